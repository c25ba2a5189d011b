// The instance's own answers to the pointer in the test browser: the context menu from a
// right click and the commands it runs, the view copied to the clipboard and pasted back
// as "Camera", right drags over the level of detail, the Help and About pictures with
// their link, and an instance that ends while its About picture is open.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tests/plugin/netscape/win32/np_host_run.h"
#include "tests/support/progressive_encoder.h"
#include "tests/support/tri_mesh.h"

namespace {

using kor::test::ExpectClean;
using kor::test::Has;
using kor::test::HostRun;
using kor::test::OutputPath;
using kor::test::ReadStoredPng;
using kor::test::RunHost;

// A torus of 256 faces refined from 56: 100 records between the coarsest and the whole
// mesh, so a 400-pixel window gives one record per 4 pixels of right drag.
const std::string& TorusScene() {
  static const std::string path = [] {
    std::string file = OutputPath("np_ui_torus.tlm");
    EXPECT_TRUE(kor::test::WriteProgressiveSceneFile(file, kor::test::TorusMesh(16, 8, 1.0f, 0.35f), 56)) << file;
    return file;
  }();
  return path;
}

std::vector<std::string> Loaded(const std::string& params = std::string()) {
  return {"start", "new Renderer=lttr " + params, "window 400 300", "stream " + TorusScene(), "wait 30000",
          "pump 800"};
}

std::vector<std::string> Plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

Picture Read(const std::string& path) {
  Picture p;
  p.rgb = ReadStoredPng(path, p.width, p.height);
  return p;
}

// Distinct colours among the pixels that are not the black background.
size_t ObjectColours(const Picture& p) {
  std::set<uint32_t> colours;
  for (size_t i = 0; i + 2 < p.rgb.size(); i += 3) {
    uint32_t c = uint32_t(p.rgb[i]) << 16 | uint32_t(p.rgb[i + 1]) << 8 | p.rgb[i + 2];
    if (c != 0) colours.insert(c);
  }
  return colours.size();
}

// Mean absolute channel difference of two pictures of one size.
double MeanDifference(const Picture& a, const Picture& b) {
  if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 255;
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
  return sum / double(a.rgb.size());
}

// The text after the last "clipboard: " of the log, up to the line's end.
std::string ClipboardText(const std::string& log) {
  size_t at = log.rfind("clipboard: ");
  if (at == std::string::npos) return std::string();
  at += 11;
  size_t end = log.find_first_of("\r\n", at);
  return log.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::vector<float> Numbers(const std::string& text) {
  std::vector<float> numbers;
  const char* at = text.c_str();
  char* end = nullptr;
  for (float v = std::strtof(at, &end); end != at; v = std::strtof(at, &end)) {
    numbers.push_back(v);
    at = end;
  }
  return numbers;
}

TEST(NpInstanceUI, RightClickOpensTheMenuAndFlatShadingRendersFlat) {
  const std::string smooth = OutputPath("np_ui_smooth.png");
  const std::string flat = OutputPath("np_ui_flat.png");
  HostRun run = RunHost(Plus(Loaded(), {"screenshot " + smooth, "on-modal menu \"menu-key down down enter\"",
                                        "click 200 150 button=right", "pump 600", "screenshot " + flat, "destroy",
                                        "check faults"}));
  ExpectClean(run);
  ASSERT_TRUE(Has(run, "modal #32768 open")) << run.output;
  const Picture a = Read(smooth), b = Read(flat);
  const size_t smooth_colours = ObjectColours(a), flat_colours = ObjectColours(b);
  // Flat: one colour per visible face; smooth: a gradient across every face.
  EXPECT_GE(flat_colours, 1u);
  EXPECT_LE(flat_colours, 256u);
  EXPECT_GT(smooth_colours, 2 * flat_colours) << smooth_colours << " smooth, " << flat_colours << " flat";
}

TEST(NpInstanceUI, EscapeClosesTheMenuWithoutAChange) {
  const std::string before = OutputPath("np_ui_escape_before.png");
  const std::string after = OutputPath("np_ui_escape_after.png");
  HostRun run = RunHost(Plus(Loaded(), {"screenshot " + before, "on-modal menu \"menu-key escape\"",
                                        "click 200 150 button=right", "pump 400", "screenshot " + after, "destroy",
                                        "check faults"}));
  ExpectClean(run);
  ASSERT_TRUE(Has(run, "modal #32768 open")) << run.output;
  EXPECT_LT(MeanDifference(Read(before), Read(after)), 0.5);
}

TEST(NpInstanceUI, MenuZeroForbidsMenuAndCopy) {
  HostRun run = RunHost(Plus(Loaded("Menu=0"), {"on-modal menu \"menu-key escape\" ms=1500",
                                                "click 200 150 button=right", "pump 1800",
                                                "click 200 150 button=right mods=shift+ctrl+alt", "pump 300",
                                                "destroy", "check faults"}));
  EXPECT_FALSE(Has(run, "modal #32768 open")) << run.output;
  EXPECT_TRUE(Has(run, "FAIL: on-modal: no #32768 showed")) << run.output;
  EXPECT_EQ(run.exit_code, 1u) << run.output;  // only the awaited menu's failure
}

// The eleven numbers of a turned view, pasted back as "Camera", give the same picture.
TEST(NpInstanceUI, CopiedViewRestoresThroughCamera) {
  const std::string turned = OutputPath("np_ui_turned.png");
  const std::string pasted = OutputPath("np_ui_pasted.png");
  // Under Wine on a virtual display, the first right press after the left drag moves the
  // keyboard focus, and Wine then takes the key state from the display, where keys sent
  // by the test browser are not held: a plain right click (its menu closed) comes first.
  // The drag leaves the object spinning; a click holds it still.
  const std::string still = OutputPath("np_ui_still.png");
  const std::string home = OutputPath("np_ui_home.png");
  HostRun first = RunHost(Plus(Loaded(), {"screenshot " + home, "drag 150 150 230 110 steps=8 ms=30", "pump 500",
                                          "click 200 150",
                                          "pump 300", "screenshot " + still, "on-modal menu \"menu-key escape\"",
                                          "click 200 150 button=right", "pump 300",
                                          "click 200 150 button=right mods=shift+ctrl+alt", "pump 300",
                                          "clipboard", "screenshot " + turned, "destroy", "check faults"}));
  ExpectClean(first);
  ASSERT_LT(MeanDifference(Read(still), Read(turned)), 0.5) << "the view still moves";
  EXPECT_GT(MeanDifference(Read(turned), Read(home)), 2.0) << "the drag turned nothing";
  const std::string text = ClipboardText(first.output);
  const std::vector<float> numbers = Numbers(text);
  ASSERT_EQ(numbers.size(), 11u) << first.output;
  HostRun second = RunHost(Plus(Loaded("\"Camera=" + text + "\""),
                                {"screenshot " + pasted, "destroy", "check faults"}));
  ExpectClean(second);
  EXPECT_LT(MeanDifference(Read(turned), Read(pasted)), 1.5) << text;
}

TEST(NpInstanceUI, CameraOf270DegreesTurnsTheViewAQuarterAboutY) {
  const std::string plain = OutputPath("np_ui_plain.png");
  const std::string quarter = OutputPath("np_ui_quarter.png");
  HostRun a = RunHost(Plus(Loaded(), {"screenshot " + plain, "destroy", "check faults"}));
  ExpectClean(a);
  // A plain right click first, as in the clipboard test: Wine forgets the held modifier
  // keys when the focus first moves to the view.
  HostRun b = RunHost(Plus(Loaded("\"Camera=0 0 0 0 1 0 270 0 0 0 1\""),
                           {"screenshot " + quarter, "on-modal menu \"menu-key escape\"", "click 200 150 button=right",
                            "pump 300", "click 200 150 button=right mods=shift+ctrl+alt", "pump 300",
                            "clipboard", "destroy", "check faults"}));
  ExpectClean(b);
  // The view the instance holds is a quarter turn about y: the vector part (0, sin 45, 0)
  // and 360 - 90.
  const std::vector<float> numbers = Numbers(ClipboardText(b.output));
  ASSERT_EQ(numbers.size(), 11u) << b.output;
  EXPECT_NEAR(numbers[3], 0, 0.002);
  EXPECT_NEAR(std::fabs(numbers[4]), 0.707, 0.002);
  EXPECT_NEAR(numbers[5], 0, 0.002);
  EXPECT_NEAR(numbers[4] > 0 ? numbers[6] : 360 - numbers[6], 270, 0.01);
  EXPECT_GT(MeanDifference(Read(plain), Read(quarter)), 2.0);
}

TEST(NpInstanceUI, RightDragMovesOneRecordPerFourPixelsOf400) {
  // Without chrome pieces, so that the view is the whole 400 pixels.
  HostRun run = RunHost(Plus(Loaded("Logo=0"), {"on-modal menu \"menu-key escape\"",
                                        "drag 200 150 197 150 steps=3 button=right", "pump 500",
                                        "drag 200 150 196 150 steps=4 button=right", "pump 300", "echo four",
                                        "pump 700", "drag 250 150 210 150 steps=10 button=right", "pump 300",
                                        "destroy",
                                        "check faults"}));
  ExpectClean(run);
  ASSERT_TRUE(Has(run, "resolution: records 0 to 100")) << run.output;
  // Three pixels: no record, so it was a click and the menu opened.
  const size_t three = run.output.find("> drag 200 150 197 150");
  const size_t four = run.output.find("> drag 200 150 196 150");
  const size_t forty = run.output.find("> drag 250 150 210 150");
  ASSERT_NE(forty, std::string::npos);
  EXPECT_EQ(run.output.find("resolution: record ", three), run.output.find("resolution: record 99", four))
      << run.output;
  const size_t menu = run.output.find("modal #32768 open", three);
  EXPECT_LT(menu, four) << run.output;
  EXPECT_EQ(run.output.find("modal #32768 open", four), std::string::npos) << run.output;
  // Forty pixels more: ten records further down, one at a time.
  EXPECT_NE(run.output.find("resolution: record 89", forty), std::string::npos) << run.output;
}

// The records a right drag printed, in order.
std::vector<int> DraggedRecords(const std::string& log, size_t from, size_t to) {
  std::vector<int> records;
  const std::string mark = "resolution: record ";
  for (size_t at = log.find(mark, from); at < to; at = log.find(mark, at + 1)) {
    records.push_back(std::atoi(log.c_str() + at + mark.size()));
  }
  return records;
}

// In the fancy frame the view is narrower than the window and the slider below it shows
// the level: a right drag in the view moves the level by the drag alone, a record at a
// time, and nothing else (the slider that shows it) moves it on between the records.
TEST(NpInstanceUI, RightDragInTheFancyFrameMovesTheLevelByTheDragAlone) {
  HostRun run = RunHost(Plus(Loaded("UI=Fancy"), {"drag 250 150 210 150 steps=40 button=right", "pump 300",
                                                  "echo second", "drag 200 150 188 150 steps=12 button=right",
                                                  "pump 300", "destroy", "check faults"}));
  ExpectClean(run);
  ASSERT_TRUE(Has(run, "resolution: records 0 to 100")) << run.output;
  const size_t second = run.output.find("> echo second");
  ASSERT_NE(second, std::string::npos) << run.output;
  const std::vector<int> first_drag = DraggedRecords(run.output, 0, second);
  const std::vector<int> second_drag = DraggedRecords(run.output, second, std::string::npos);
  // Forty pixels of a view a little narrower than 400: ten or eleven records; twelve
  // pixels: three or so. Pointer moves that came late together may skip a record or two.
  ASSERT_FALSE(first_drag.empty()) << run.output;
  ASSERT_FALSE(second_drag.empty()) << run.output;
  EXPECT_EQ(first_drag.front(), 99) << run.output;
  EXPECT_GE(first_drag.back(), 89) << run.output;
  EXPECT_LE(first_drag.back(), 91) << run.output;
  std::vector<int> all = first_drag;
  all.insert(all.end(), second_drag.begin(), second_drag.end());
  for (size_t i = 1; i < all.size(); ++i) {
    EXPECT_GE(all[i - 1] - all[i], 1) << "record " << all[i] << " after " << all[i - 1] << "\n" << run.output;
    EXPECT_LE(all[i - 1] - all[i], 3) << "record " << all[i] << " after " << all[i - 1] << "\n" << run.output;
  }
  EXPECT_GE(first_drag.back() - second_drag.back(), 2) << run.output;
  EXPECT_LE(first_drag.back() - second_drag.back(), 4) << run.output;
}

TEST(NpInstanceUI, AboutLinkOpensTheMailLinkInSelf) {
  HostRun run = RunHost(Plus(Loaded(), {"on-modal menu \"menu-key up enter\"", "on-modal dialog \"dialog-click 100 375\"",
                                        "click 200 150 button=right", "pump 500", "destroy", "check faults"}));
  ExpectClean(run);
  ASSERT_TRUE(Has(run, "modal #32770 open: \"About Trellum\"")) << run.output;
  const size_t geturl = run.output.find("npn NPN_GetURL");
  ASSERT_NE(geturl, std::string::npos) << run.output;
  const std::string line = run.output.substr(geturl, run.output.find('\n', geturl) - geturl);
  EXPECT_NE(line.find("mailto:"), std::string::npos) << line;
  EXPECT_NE(line.find("_self"), std::string::npos) << line;
}

TEST(NpInstanceUI, ClickOutsideTheLinkClosesAboutAndHelpCloses) {
  HostRun run = RunHost(Plus(Loaded(), {"on-modal menu \"menu-key up enter\"", "on-modal dialog \"dialog-click 5 5\"",
                                        "click 200 150 button=right", "pump 500",
                                        "on-modal menu \"menu-key up up enter\"", "on-modal dialog dialog-close",
                                        "click 200 150 button=right", "pump 500", "destroy", "check faults"}));
  ExpectClean(run);
  EXPECT_TRUE(Has(run, "modal #32770 open: \"About Trellum\"")) << run.output;
  EXPECT_TRUE(Has(run, "modal #32770 open: \"Trellum Help\"")) << run.output;
  EXPECT_FALSE(Has(run, "NPN_GetURL")) << run.output;
}

TEST(NpInstanceUI, DestroyWithAboutOpenIsClean) {
  HostRun run = RunHost(Plus(Loaded(), {"on-modal menu \"menu-key up enter\"", "on-modal dialog destroy",
                                        "click 200 150 button=right", "pump 800", "check faults", "check memory"}));
  ExpectClean(run);
  EXPECT_TRUE(Has(run, "modal #32770 open: \"About Trellum\"")) << run.output;
  EXPECT_TRUE(Has(run, "call NPP_Destroy")) << run.output;
}

TEST(NpInstanceUI, DestroyWithTheMenuOpenIsClean) {
  HostRun run = RunHost(Plus(Loaded(), {"on-modal menu destroy", "click 200 150 button=right", "pump 800",
                                        "check faults", "check memory"}));
  ExpectClean(run);
  EXPECT_TRUE(Has(run, "modal #32768 open")) << run.output;
  EXPECT_TRUE(Has(run, "call NPP_Destroy")) << run.output;
}

}  // namespace

namespace {

// The mean colour of a picture, per channel.
void Mean(const Picture& p, double rgb[3]) {
  rgb[0] = rgb[1] = rgb[2] = 0;
  const size_t n = p.rgb.size() / 3;
  for (size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) rgb[c] += p.rgb[i * 3 + c];
  }
  for (int c = 0; c < 3; ++c) rgb[c] /= double(n ? n : 1);
}

// The pointer over the view shows the mouse-over colour and, in mouse-over mode, turns
// the platter; once it has left, the blur tick brings the background back and the
// platter stops.
TEST(NpInstanceUI, PointerInsideShowsTheMouseOverColourAndTurnsThePlatter) {
  const std::string outside = OutputPath("np_ui_outside.png");
  const std::string inside1 = OutputPath("np_ui_inside1.png");
  const std::string inside2 = OutputPath("np_ui_inside2.png");
  const std::string left1 = OutputPath("np_ui_left1.png");
  const std::string left2 = OutputPath("np_ui_left2.png");
  HostRun run = RunHost({"start", "new Renderer=lttr MouseOver=1 PlatterAngularSpeed=90 \"MouseOverBackground=0 0 200\"",
                         "window 400 300", "move 600 500", "stream " + TorusScene(), "wait 30000", "pump 800",
                         "screenshot " + outside, "move 380 270", "pump 400", "screenshot " + inside1, "pump 400",
                         "screenshot " + inside2, "move 600 500", "pump 600", "screenshot " + left1, "pump 400",
                         "screenshot " + left2, "destroy", "check faults"});
  ExpectClean(run);
  double out[3], in[3], gone[3];
  Mean(Read(outside), out);
  Mean(Read(inside1), in);
  Mean(Read(left1), gone);
  EXPECT_LT(out[2], 60) << "background while outside";
  EXPECT_GT(in[2], 120) << "mouse-over colour inside";
  EXPECT_LT(gone[2], 60) << "background again after leaving";
  EXPECT_GT(MeanDifference(Read(inside1), Read(inside2)), 0.5) << "the platter turns under the pointer";
  EXPECT_LT(MeanDifference(Read(left1), Read(left2)), 0.2) << "and stands still without it";
  EXPECT_TRUE(Has(run, "NPN_Status")) << run.output;
}

}  // namespace

namespace {

// Home from the menu flies back to the page's view point, not to the fitted view.
TEST(NpInstanceUI, HomeReturnsToThePagesViewPoint) {
  const std::string start = OutputPath("np_ui_home_start.png");
  const std::string turned = OutputPath("np_ui_home_turned.png");
  const std::string back = OutputPath("np_ui_home_back.png");
  HostRun run = RunHost(Plus(Loaded("\"Camera=0 0 -3.46 1 0 0 300 0 0 0 1\""),
                             {"screenshot " + start, "drag 150 150 230 110 steps=8 ms=30", "pump 300",
                              "click 200 150", "pump 300", "screenshot " + turned,
                              "on-modal menu \"menu-key up up up up up enter\"", "click 200 150 button=right",
                              "pump 2500", "screenshot " + back, "destroy", "check faults"}));
  ExpectClean(run);
  EXPECT_GT(MeanDifference(Read(start), Read(turned)), 2.0);
  EXPECT_LT(MeanDifference(Read(start), Read(back)), 1.0);
}

}  // namespace
