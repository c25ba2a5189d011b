// The message codes that lead error and warning texts: "#E9000 ..." or "#W1002 ...".
#pragma once

#include <cstdint>

namespace kor {

// What the head of a report's text says. A text of "#", then "W" or "E" in either case,
// then a decimal number names string-table entry id as a warning or an error; any other
// text (null included) is an error shown as it stands.
struct MessageCode {
  bool has_code = false;  // "#W" or "#E" led the text
  bool warning = false;   // "#W"
  int32_t id = 0;         // the number after the two characters, as strtol reads it (0 when none)
};

MessageCode ParseMessageCode(const char* text) noexcept;

}  // namespace kor
