/*
 * Runs the message head parser over a table of texts and compares the three fields it returns. A
 * code needs '#' followed by E or W in either case; other texts, null included, give no code and
 * id 0.
 */
#include "plugin/message_code.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageCode, HeadOfTheTextNamesWarningErrorAndEntry) {
  struct Case {
    const char* text;
    bool has_code;
    bool warning;
    // A head without digits still counts as a code, with id 0, while an oversized number becomes
    // -1.
    int32_t id;
  };
  const Case cases[] = {
      {"#E9000 Cannot open window", true, false, 9000},
      {"#W1002 Screen must have at least 32768 colors to use Direct3D", true, true, 1002},
      {"#w1004", true, true, 1004},
      {"#e2004 OpenGL DLL not found.", true, false, 2004},
      {"#E", true, false, 0},
      {"#W 12", true, true, 12},          // strtol skips the blank
      {"#E99999999999", true, false, -1},  // beyond every table entry
      {"#X1000 other", false, false, 0},
      {"#", false, false, 0},
      {"E1000 no hash", false, false, 0},
      {"", false, false, 0},
      {nullptr, false, false, 0},
  };
  for (const Case& c : cases) {
    kor::MessageCode code = kor::ParseMessageCode(c.text);
    const char* shown = c.text ? c.text : "(null)";
    EXPECT_EQ(code.has_code, c.has_code) << shown;
    EXPECT_EQ(code.warning, c.warning) << shown;
    EXPECT_EQ(code.id, c.id) << shown;
  }
}

}  // namespace
