// A scene streamed into the module in the test browser: the picture refines while the
// bytes arrive at modem speed, the instance dies cleanly in the middle of a stream, and
// a renderer the machine lacks gives way to the first registered one.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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

constexpr int32_t kTorusFaces = 48 * 24 * 2;

// A coloured torus refined from 46 faces, written once per test program.
const std::string& TorusScene() {
  static const std::string path = [] {
    std::string file = OutputPath("np_scene_torus.tlm");
    EXPECT_TRUE(kor::test::WriteProgressiveSceneFile(file, kor::test::TorusMesh(48, 24, 1.0f, 0.35f, true), 46))
        << file;
    return file;
  }();
  return path;
}

// The face counts the instance logged frame by frame, up to the first line holding
// until (the whole log without it).
std::vector<int32_t> FaceCounts(const std::string& log, const std::string& until = std::string()) {
  std::vector<int32_t> counts;
  size_t end = until.empty() ? std::string::npos : log.find(until);
  size_t at = 0;
  while ((at = log.find("frame: ", at)) != std::string::npos && at < end) {
    counts.push_back(int32_t(std::strtol(log.c_str() + at + 7, nullptr, 10)));
    at += 7;
  }
  return counts;
}

int64_t LitPixels(const std::vector<uint8_t>& rgb) {
  int64_t lit = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) lit += (rgb[i] | rgb[i + 1] | rgb[i + 2]) != 0;
  return lit;
}

TEST(NpSceneStream, ThrottledSceneShowsACoarseObjectFirstAndAFinerOneLater) {
  const std::string first = OutputPath("np_scene_first.png");
  const std::string final_shot = OutputPath("np_scene_final.png");
  HostRun run = RunHost({"start", "new Baud=28800 Renderer=lttr", "window 200 160", "stream " + TorusScene(),
                         "pump 1500", "screenshot " + first, "wait 30000", "pump 1500",
                         "screenshot " + final_shot, "destroy", "check faults"});
  ExpectClean(run);
  ASSERT_TRUE(Has(run, "window: renderer 'lttr'")) << run.output;
  std::vector<int32_t> before = FaceCounts(run.output, "> screenshot " + first);
  std::vector<int32_t> all = FaceCounts(run.output);
  ASSERT_FALSE(before.empty()) << run.output;
  ASSERT_FALSE(all.empty()) << run.output;
  // Coarse at the first picture, the whole torus at the end, never fewer on the way.
  EXPECT_GT(before.back(), 0) << run.output;
  EXPECT_LT(before.back(), kTorusFaces) << run.output;
  EXPECT_EQ(all.back(), kTorusFaces) << run.output;
  for (size_t i = 1; i < all.size(); ++i) EXPECT_GE(all[i], all[i - 1]) << run.output;

  int32_t width = 0, height = 0;
  std::vector<uint8_t> coarse = ReadStoredPng(first, width, height);
  std::vector<uint8_t> fine = ReadStoredPng(final_shot, width, height);
  ASSERT_EQ(coarse.size(), fine.size());
  EXPECT_GT(LitPixels(coarse), 2000);
  EXPECT_GT(LitPixels(fine), 2000);
  int64_t changed = 0;
  for (size_t i = 0; i < fine.size(); ++i) changed += coarse[i] != fine[i];
  EXPECT_GT(changed, 300);
}

TEST(NpSceneStream, UnthrottledSceneArrivesWhole) {
  HostRun run = RunHost({"start", "new Renderer=lttr", "window 120 90", "stream " + TorusScene(), "wait 30000",
                         "pump 1500", "destroy", "check faults"});
  ExpectClean(run);
  std::vector<int32_t> all = FaceCounts(run.output);
  ASSERT_FALSE(all.empty()) << run.output;
  EXPECT_EQ(all.back(), kTorusFaces) << run.output;
}

// Destroyed while the throttle still holds most of the scene, before the browser ends the
// stream (abrupt) or after it does: no fault, no browser memory kept.
TEST(NpSceneStream, DestroyDuringAThrottledStreamIsClean) {
  for (const char* destroy : {"destroy abrupt", "destroy"}) {
    HostRun run = RunHost({"start", "new Baud=28800 Renderer=lttr", "window 120 90", "stream " + TorusScene(),
                           "pump 900", destroy, "pump 500", "check faults", "check memory"});
    ExpectClean(run);
  }
  // And without a window at all.
  HostRun run = RunHost({"start", "new Baud=9600", "stream " + TorusScene(), "pump 700", "destroy abrupt",
                         "check faults", "check memory"});
  ExpectClean(run);
}

// A second scene replaces the first: the first stream is given up, the second drawn.
TEST(NpSceneStream, SecondSceneReplacesTheFirst) {
  HostRun run = RunHost({"start", "new Renderer=lttr", "window 120 90", "stream " + TorusScene() + " name=a hold",
                         "pump 300", "stream " + TorusScene() + " name=b", "wait 30000", "pump 1500", "destroy",
                         "check faults"});
  EXPECT_TRUE(Has(run, "call NPP_DestroyStream(b, reason=done) = 0")) << run.output;
  std::vector<int32_t> all = FaceCounts(run.output);
  ASSERT_FALSE(all.empty()) << run.output;
  EXPECT_EQ(all.back(), kTorusFaces) << run.output;
}

// A kind nobody registered falls back in registration order: the software renderer.
TEST(NpSceneStream, UnknownRendererFallsBackToTheFirstRegistered) {
  HostRun run = RunHost({"start", "new Renderer=zzzz", "window 80 60", "destroy"});
  ExpectClean(run);
  EXPECT_TRUE(Has(run, "window: renderer 'lttr'")) << run.output;
}

// Without a "Renderer" parameter the user's "DefaultRenderer" setting chooses; with one,
// the parameter does.
TEST(NpRendererChoice, UserSettingChoosesWhenThePageDoesNot) {
  const char* section = "Software\\Corvanta\\Trellum\\Settings";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, section, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  char previous[16] = {0};
  DWORD size = sizeof previous - 1;
  const bool had_value =
      RegQueryValueExA(key, "DefaultRenderer", nullptr, nullptr, reinterpret_cast<BYTE*>(previous), &size) ==
      ERROR_SUCCESS;
  ASSERT_EQ(RegSetValueExA(key, "DefaultRenderer", 0, REG_SZ, reinterpret_cast<const BYTE*>("lttr"), 5), ERROR_SUCCESS);
  HostRun by_setting = RunHost({"start", "new", "window 80 60", "destroy"});
  ASSERT_EQ(RegSetValueExA(key, "DefaultRenderer", 0, REG_SZ, reinterpret_cast<const BYTE*>("zz"), 3), ERROR_SUCCESS);
  HostRun malformed = RunHost({"start", "new", "window 80 60", "destroy"});
  RegDeleteValueA(key, "DefaultRenderer");
  HostRun by_default = RunHost({"start", "new", "window 80 60", "destroy"});
  HostRun by_page = RunHost({"start", "new Renderer=lttr", "window 80 60", "destroy"});
  if (had_value) {
    RegSetValueExA(key, "DefaultRenderer", 0, REG_SZ, reinterpret_cast<const BYTE*>(previous), DWORD(size));
  } else {
    RegDeleteValueA(key, "DefaultRenderer");
  }
  RegCloseKey(key);
  ExpectClean(by_setting);
  EXPECT_TRUE(Has(by_setting, "window: renderer 'lttr'")) << by_setting.output;
  // A setting that is no kind names none: the first registered kind starts.
  ExpectClean(malformed);
  EXPECT_TRUE(Has(malformed, "window: renderer 'lttr'")) << malformed.output;
  // Without a setting the default is Direct3D, which Wine starts; the page overrides it.
  ExpectClean(by_default);
  EXPECT_TRUE(Has(by_default, "window: renderer 'd3d '")) << by_default.output;
  ExpectClean(by_page);
  EXPECT_TRUE(Has(by_page, "window: renderer 'lttr'")) << by_page.output;
}

}  // namespace
