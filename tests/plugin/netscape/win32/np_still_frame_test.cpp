// The antialiased still frame through the test browser: with "AntiAlias" the instance
// draws one still frame once the scene has arrived and nothing moves, on every renderer
// that starts here, and the software renderer's picture on the screen gains smooth edges
// where the plain picture has hard ones.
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

// A torus in full, written once per test program.
const std::string& TorusScene() {
  static const std::string path = [] {
    std::string file = OutputPath("np_still_frame_torus.tlm");
    EXPECT_TRUE(kor::test::WriteProgressiveSceneFile(file, kor::test::TorusMesh(48, 24, 1.0f, 0.35f, true), 46))
        << file;
    return file;
  }();
  return path;
}

// How many still frames the instance reported with passes passes.
int StillFrames(const HostRun& run, int passes) {
  const std::string line = "antialias: " + std::to_string(passes) + " passes";
  int count = 0;
  for (size_t at = 0; (at = run.output.find(line, at)) != std::string::npos; at += line.size()) ++count;
  return count;
}

TEST(NpStillFrame, EveryRendererDrawsAStillFrameOnceTheSceneIsAtRest) {
  for (const char* kind : {"lttr", "d3d ", "opgl"}) {
    HostRun run = RunHost({"start", std::string("new AntiAlias=9 Renderer=") + kind, "window 160 120",
                           "stream " + TorusScene(), "wait 30000", "pump 1500", "destroy", "check faults"});
    ExpectClean(run);
    // A kind that does not start gives way to another; the still frame comes on whichever
    // drew. Nine passes asked for are eight (the 3 x 3 grid's first eight points).
    EXPECT_GE(StillFrames(run, 8), 1) << kind << "\n" << run.output;
  }
}

TEST(NpStillFrame, WithoutAntiAliasNoStillFrameIsDrawn) {
  HostRun run = RunHost({"start", "new Renderer=lttr", "window 160 120", "stream " + TorusScene(), "wait 30000",
                         "pump 1000", "destroy", "check faults"});
  ExpectClean(run);
  EXPECT_EQ(run.output.find("antialias: "), std::string::npos) << run.output;
}

// The same view with and without the still frame: the lit surface is the same within a
// level or two, the silhouette against the background is not.
TEST(NpStillFrame, TheSoftwarePictureOnTheScreenGainsSmoothEdges) {
  const std::string plain_shot = OutputPath("np_still_frame_plain.png");
  const std::string still_shot = OutputPath("np_still_frame_antialiased.png");
  HostRun plain = RunHost({"start", "new Renderer=lttr", "window 200 160", "stream " + TorusScene(),
                           "wait 30000", "pump 1500", "screenshot " + plain_shot, "destroy", "check faults"});
  ExpectClean(plain);
  HostRun still = RunHost({"start", "new Renderer=lttr AntiAlias=16", "window 200 160",
                           "stream " + TorusScene(), "wait 30000", "pump 1500", "screenshot " + still_shot, "destroy",
                           "check faults"});
  ExpectClean(still);
  ASSERT_GE(StillFrames(still, 16), 1) << still.output;

  int32_t width = 0, height = 0, still_width = 0, still_height = 0;
  const std::vector<uint8_t> a = ReadStoredPng(plain_shot, width, height);
  const std::vector<uint8_t> b = ReadStoredPng(still_shot, still_width, still_height);
  ASSERT_EQ(width, still_width);
  ASSERT_EQ(height, still_height);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_FALSE(a.empty());
  int edge_changes = 0, pixels = width * height;
  for (int i = 0; i < pixels; ++i) {
    int most = 0;
    for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(int(a[3 * i + c]) - int(b[3 * i + c])));
    edge_changes += most > 24;
  }
  // The torus's outline crosses a few hundred pixels; the still frame softens many of
  // them and leaves the rest of the picture as it was.
  EXPECT_GT(edge_changes, 40);
  EXPECT_LT(edge_changes, pixels / 10);
}

}  // namespace
