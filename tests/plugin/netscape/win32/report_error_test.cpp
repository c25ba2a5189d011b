// The error display in process, with the module's string table: boxes on threads of
// their own, codes replaced by their texts, one box per instance at a time.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "plugin/modal_thread.h"
#include "plugin/plug_inst.h"
#include "plugin/plugin_module.h"
#include "plugin/report_error.h"

namespace {

// The module's resources stand in for this program's.
class ReportErrorTest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test. The fatal assertion ends the setup when the library
  // does not load, so OnPluginModuleLoad is not called with a null handle.
  static void SetUpTestSuite() {
    module_ = LoadLibraryA(KOR_NPKOR_MODULE);
    ASSERT_NE(module_, nullptr);
    kor::OnPluginModuleLoad(module_);
  }
  static HMODULE module_;
};
HMODULE ReportErrorTest::module_ = nullptr;

// The thread's dialog box, once it has its controls.
BOOL CALLBACK FindDialog(HWND window, LPARAM found) {
  // Zeroed so that a failing GetClassNameA leaves an empty name, which does not match and lets the
  // search go on.
  char name[64] = {0};
  GetClassNameA(window, name, sizeof name);
  // "#32770" is the window class Windows gives to dialog boxes, message boxes included. TRUE asks
  // for the next window, so a hidden or foreign window is passed over.
  if (std::string(name) != "#32770" || !IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  // FALSE stops the enumeration, so the caller keeps the first match. With no match its handle
  // stays null.
  return FALSE;
}

BOOL CALLBACK CollectText(HWND window, LPARAM text) {
  // A control without text leaves the zeroed buffer empty and adds just the separator. Texts
  // beyond 511 characters are cut here.
  char buffer[512] = {0};
  // For a window of the same process this sends WM_GETTEXT, so the call waits until the box's own
  // thread handles messages.
  GetWindowTextA(window, buffer, sizeof buffer);
  *reinterpret_cast<std::string*>(text) += buffer;
  *reinterpret_cast<std::string*>(text) += "|";
  return TRUE;
}

struct Shown {
  std::string title;
  std::string text;  // the texts of the box's controls
};

// The box its thread shows, once it is up (within five seconds).
Shown WaitForBox(kor::MT_Msg* box) {
  Shown shown;
  // 500 rounds with a sleep of 10 ms make the five seconds. On a timeout the last title and text
  // seen are returned, empty if no box came up, so the caller's expectations fail and the test
  // does not hang.
  for (int i = 0; i < 500; ++i) {
    HWND window = nullptr;
    EnumThreadWindows(box->ThreadId(), &FindDialog, reinterpret_cast<LPARAM>(&window));
    if (window) {
      char title[256] = {0};
      GetWindowTextA(window, title, sizeof title);
      shown.title = title;
      // CollectText appends, so the text of the previous round has to go first.
      shown.text.clear();
      EnumChildWindows(window, &CollectText, reinterpret_cast<LPARAM>(&shown.text));
      // A dialog can be visible before its controls are filled. The wait therefore ends when the
      // box's own text is found in one of them, not at the first sight of the window.
      if (shown.text.find(box->Text().CStr()) != std::string::npos) break;
    }
    Sleep(10);
  }
  return shown;
}

// Polls every 10 ms, so 5000 gives 500 looks. The look after the loop catches a thread that ended
// during the last sleep.
bool EndsWithin(kor::MT_Msg* box, int ms) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (!box->IsRunning()) return true;
    Sleep(10);
  }
  return !box->IsRunning();
}

TEST_F(ReportErrorTest, WarningCodeShowsItsTextOnTheInstancesOwnThread) {
  kor::PlugInst instance;
  // The code at the front selects the entry and the kind: "#w1004" brings up a warning whose text
  // comes from the module's table. The words after the code differ from the ones expected in the
  // box below, which proves that they were replaced.
  kor::ReportError(&instance, "#w1004 DirectX v5.00 or later required", "Direct3D");
  kor::RefPtr<kor::MT_Msg> box(instance.CurrentMessageBox());
  ASSERT_TRUE(box);
  // ReportError has to return while the box is open, or the test would stop here waiting for a
  // click.
  EXPECT_NE(box->ThreadId(), GetCurrentThreadId());
  EXPECT_TRUE(box->IsWarning());
  EXPECT_EQ(box->Style(), uint32_t(MB_TASKMODAL | MB_ICONEXCLAMATION));
  Shown shown = WaitForBox(box.Get());
  EXPECT_EQ(shown.title, "Direct3D Warning");
  EXPECT_NE(shown.text.find("Direct3D cannot run without DirectX 5.0 drivers installed"), std::string::npos)
      << shown.text;
}

TEST_F(ReportErrorTest, SecondReportClosesTheFirstBoxAndDestructionTheLast) {
  // Declared outside the block so that both boxes can still be asked for their state after the
  // instance has replaced the first and ended itself.
  kor::RefPtr<kor::MT_Msg> first, second;
  {
    kor::PlugInst instance;
    kor::ReportError(&instance, "#E9000 Cannot open window", "Plugin");
    first = instance.CurrentMessageBox();
    ASSERT_TRUE(first);
    // Waits until the first box is on the screen, so the second report has to close a box that is
    // showing and not one still starting.
    EXPECT_EQ(WaitForBox(first.Get()).title, "Plugin Error");
    kor::ReportError(&instance, "#E2004 OpenGL DLL not found.", "OpenGL");
    second = instance.CurrentMessageBox();
    ASSERT_TRUE(second);
    EXPECT_NE(second.Get(), first.Get());
    EXPECT_TRUE(EndsWithin(first.Get(), 5000));
    Shown shown = WaitForBox(second.Get());
    EXPECT_NE(shown.text.find("OpenGL32.DLL not found."), std::string::npos) << shown.text;
  }
  EXPECT_TRUE(EndsWithin(second.Get(), 5000));
}

// Texts that name no entry are shown as they stand, as errors.
TEST_F(ReportErrorTest, TextsWithoutAnEntryAreShownAsTheyStand) {
  struct Case {
    const char* text;
    const char* where;
    const char* title;
  };
  // The first row has the form of a code but no entry, the second a letter that is no kind, the
  // third no code at all. Even "#W4242" is titled as an error, since without an entry its W does
  // not count. A null place becomes "Unknown".
  const Case cases[] = {
      {"#W4242 no such entry", "Test", "Test Error"},
      {"#Q1000 not a code", "Test", "Test Error"},
      {"plain text", nullptr, "Unknown Error"},
  };
  kor::PlugInst instance;
  for (const Case& c : cases) {
    kor::ReportError(&instance, c.text, c.where);
    kor::RefPtr<kor::MT_Msg> box(instance.CurrentMessageBox());
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->IsWarning()) << c.text;
    EXPECT_EQ(box->Title(), c.title);
    EXPECT_STREQ(box->Text().CStr(), c.text);
    // Waits for the box before the next turn of the loop reports again on the same instance and so
    // closes it.
    Shown shown = WaitForBox(box.Get());
    EXPECT_NE(shown.text.find(c.text), std::string::npos) << shown.text;
  }
}

TEST_F(ReportErrorTest, ErrorXReportUsesWhereOrUnknown) {
  kor::PlugInst instance;
  // A null place takes the same "Unknown" as in ReportError. The second report below replaces the
  // box, so the title is read from the current one again.
  kor::ReportErrorX(kor::ErrorX(nullptr, "No Window", false), &instance);
  ASSERT_TRUE(instance.CurrentMessageBox());
  EXPECT_EQ(instance.CurrentMessageBox()->Title(), "Unknown Error");
  kor::ReportErrorX(kor::ErrorX("NPP_StreamAsFile", "Not supported", false), &instance);
  EXPECT_EQ(instance.CurrentMessageBox()->Title(), "NPP_StreamAsFile Error");
}

}  // namespace
