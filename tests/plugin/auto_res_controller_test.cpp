// The automatic-resolution controller over a scene stand-in under a fake clock: the step
// it takes for a frame-time error, its dead bands and caps, and the samples it refuses.
#include "plugin/auto_res_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/mesh/virt_dyna_res.h"

namespace {

using kor::AutoResController;

// Test time in seconds. It is a global because the controller takes a plain function pointer as
// its clock. It moves only where a test assigns it, so the 0.4 s spacing can be checked without
// sleeping.
double g_now = 100.0;
double FakeClock() { return g_now; }

// Only the record family is used; SetRecord stops at the ends as a real history does.
class FakeScene : public kor::VirtDynaRes {
 public:
  FakeScene(int32_t min, int32_t cur, int32_t max) : min_(min), cur_(cur), max_(max) {}
  void GetFaceRange(int32_t& min, int32_t& cur, int32_t& max) override { min = cur = max = 0; }
  int32_t SetFaceCount(int32_t) override { return 0; }
  int32_t MinFaces() override { return 0; }
  int32_t CurFaces() override { return 0; }
  int32_t MaxFaces() override { return 0; }
  void GetVertexRange(int32_t& min, int32_t& cur, int32_t& max) override { min = cur = max = 0; }
  int32_t SetVertexCount(int32_t) override { return 0; }
  int32_t MinVertices() override { return 0; }
  int32_t CurVertices() override { return 0; }
  int32_t MaxVertices() override { return 0; }
  void GetRecordRange(int32_t& min, int32_t& cur, int32_t& max) override {
    min = min_;
    cur = cur_;
    max = max_;
  }
  int32_t SetRecord(int32_t target) override {
    ++set_calls;
    // The request is kept before it is clamped, so a test can tell an index the controller limited
    // itself from one the scene had to limit.
    last_target = target;
    cur_ = target < min_ ? min_ : target > max_ ? max_ : target;
    return cur_;
  }
  int32_t MinRecord() override { return min_; }
  int32_t CurRecord() override { return cur_; }
  int32_t MaxRecord() override { return max_; }

  int set_calls = 0;
  int32_t last_target = -1;

 private:
  int32_t min_, cur_, max_;
};

class AutoResTest : public ::testing::Test {
 protected:
  // g_now outlives each fixture. Without the reset, a test that ends at 100.41 would hand that
  // time on to the next one.
  void SetUp() override { g_now = 100.0; }
  // The default count fills the ring exactly. ASSERT_TRUE returns from Feed only, so a refused
  // sample marks the test as failed but the caller still goes on.
  void Feed(double frame_time, double rate, int count = AutoResController::kSampleCount) {
    for (int i = 0; i < count; ++i) ASSERT_TRUE(controller_.RecordFrameSample(frame_time, rate));
  }
  AutoResController controller_{&FakeClock};
};

TEST_F(AutoResTest, StartsAtTenFramesPerSecondEnabledWithoutSamples) {
  EXPECT_DOUBLE_EQ(controller_.TargetTime(), 0.1);
  EXPECT_FLOAT_EQ(controller_.MinFps(), 10.0f);
  EXPECT_TRUE(controller_.IsEnabled());
  EXPECT_EQ(controller_.Recorded(), 0);
  EXPECT_EQ(controller_.MinimumRecord(), 0);
}

// The step is d x rate x -0.3 truncated, capped to [-half, half - 1] of the range above
// the floor, and a change below 100 records is not made.
TEST_F(AutoResTest, StepFollowsFrameTimeErrorWithinCapsAndDeadBands) {
  struct Case {
    const char* what;
    double frame_time, rate;
    int32_t min, cur, max, min_record;
    bool moves;
    // Worked rows: 0.6 s is 0.5 s over the 0.1 s target, so 0.5 x 900 x -0.3 = -135 and 500
    // becomes 365. With a minimum record of 420 the same step stops at 420. That is a change of
    // only 80, so nothing moves: the minimum change is tested after the floor is applied.
    int32_t target;  // index handed to the scene when it moves
  };
  const Case cases[] = {
      {"slow frames coarsen: step -135", 0.6, 900, 0, 500, 900, 0, true, 365},
      {"fast frames refine", 0.0, 20000, 0, 500, 10000, 0, true, 1100},
      {"inside the 1 ms dead band", 0.1005, 900, 0, 500, 900, 0, false, 0},
      {"step +40 is below the minimum change", 0.0, 1334, 0, 500, 900, 0, false, 0},
      {"negative step capped at half of (100, 130)", 5.0, 1e6, 100, 120, 130, 0, false, 0},
      {"negative cap: half of 900 is 450", 5.0, 1e6, 0, 800, 900, 0, true, 350},
      {"positive cap: half - 1", 0.0, 1e9, 0, 100, 1000, 0, true, 599},
      {"never below the scene's minimum", 0.6, 9000, 400, 500, 1000, 0, true, 400},
      {"minimum record raises the floor", 0.6, 900, 0, 500, 900, 420, false, 0},
      {"minimum record floor reached by a big step", 2.0, 1e5, 0, 800, 1000, 600, true, 600},
      {"huge rate stays within the cap", 10.0, 1e300, 0, 1000, 3000, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row needs its own controller. The clock stands still in this loop, so a shared one
    // would refuse every row after the first adjustment for coming too soon.
    AutoResController controller(&FakeClock);
    controller.SetMinimumRecord(c.min_record);
    for (int i = 0; i < AutoResController::kSampleCount; ++i) controller.RecordFrameSample(c.frame_time, c.rate);
    FakeScene scene(c.min, c.cur, c.max);
    // A value no row can produce, which shows that a refused evaluation leaves the output
    // untouched.
    int32_t out = -7;
    EXPECT_EQ(controller.Evaluate(scene, out), c.moves);
    if (c.moves) {
      // Compares the index as requested, before the scene clamps it. In the row with minimum 400
      // the capped step of -300 would lead to 200, so the controller itself must raise it to 400.
      EXPECT_EQ(scene.last_target, c.target);
      EXPECT_EQ(out, scene.CurRecord());
      EXPECT_EQ(controller.Recorded(), 0) << "an adjustment starts a fresh ring";
    } else {
      EXPECT_EQ(scene.set_calls, 0);
      EXPECT_EQ(out, -7);
      EXPECT_EQ(controller.Recorded(), 4) << "no adjustment keeps the samples";
    }
  }
}

TEST_F(AutoResTest, ThreeSamplesDoNothing) {
  Feed(0.6, 900, 3);
  FakeScene scene(0, 500, 900);
  int32_t out = 0;
  EXPECT_FALSE(controller_.Evaluate(scene, out));
  EXPECT_EQ(scene.set_calls, 0);
  // The clock has not moved since the refused call, so success here also shows that an evaluation
  // with too few samples does not start the 0.4 s wait.
  Feed(0.6, 900, 1);
  EXPECT_TRUE(controller_.Evaluate(scene, out));
  EXPECT_EQ(out, 365);
}

TEST_F(AutoResTest, AdjustmentsAreAtLeastFourTenthsOfASecondApart) {
  FakeScene scene(0, 5000, 10000);
  int32_t out = 0;
  Feed(0.6, 9000);
  ASSERT_TRUE(controller_.Evaluate(scene, out));
  // 0.5 x 9000 x -0.3 = -1350, well inside the cap of half the range, 5000. The second step starts
  // from the index reached here, 3650.
  EXPECT_EQ(out, 5000 - 1350);
  Feed(0.6, 9000);
  // 0.39 s and 0.41 s lie on either side of the limit, so rounding of the clock difference cannot
  // decide the result.
  g_now = 100.39;
  EXPECT_FALSE(controller_.Evaluate(scene, out));
  EXPECT_EQ(controller_.Recorded(), 4) << "too soon keeps the samples";
  g_now = 100.41;
  EXPECT_TRUE(controller_.Evaluate(scene, out));
  EXPECT_EQ(out, 3650 - 1350);
}

// A small change passes the time test, so the next try must wait another 0.4 s.
TEST_F(AutoResTest, IgnoredSmallChangeStillCountsAsAnEvaluation) {
  FakeScene scene(0, 500, 900);
  int32_t out = 0;
  Feed(0.0, 1334);  // step +40
  EXPECT_FALSE(controller_.Evaluate(scene, out));
  Feed(0.6, 900, 4);  // the ring now holds four slow frames
  g_now = 100.2;
  EXPECT_FALSE(controller_.Evaluate(scene, out));
  g_now = 100.41;
  // Only 0.21 s have passed since the try at 100.2. The wait therefore runs from the ignored
  // change at 100.0, and a call refused as too early does not restart it.
  EXPECT_TRUE(controller_.Evaluate(scene, out));
  EXPECT_EQ(out, 365);
}

TEST_F(AutoResTest, RingAveragesTheLastFourSamples) {
  FakeScene scene(0, 500, 900);
  int32_t out = 0;
  // If one of these samples survived, the mean would drive the step to its cap of -450 and the
  // result would be 50, not 365.
  Feed(50.0, 1e6, 3);  // overwritten below
  controller_.RecordFrameSample(0.6, 900);
  Feed(0.6, 900, 3);
  EXPECT_TRUE(controller_.Evaluate(scene, out));
  EXPECT_EQ(out, 365);
}

TEST_F(AutoResTest, NegativeMeanFrameTimeForgetsTheSamples) {
  FakeScene scene(0, 500, 900);
  int32_t out = 0;
  // A negative frame time is accepted as a sample. It is the negative mean that Evaluate rejects,
  // and it then empties the ring.
  Feed(-0.5, 900);
  EXPECT_FALSE(controller_.Evaluate(scene, out));
  EXPECT_EQ(controller_.Recorded(), 0);
  Feed(0.6, 900, 3);
  EXPECT_FALSE(controller_.Evaluate(scene, out)) << "four fresh samples are needed";
  Feed(0.6, 900, 1);
  // This succeeds at the same clock time as the rejected mean, so that rejection does not start
  // the 0.4 s wait either.
  EXPECT_TRUE(controller_.Evaluate(scene, out));
}

TEST_F(AutoResTest, UnmeasurableSamplesAreRefused) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double frame_time, rate;
  } refused[] = {{0.6, inf}, {0.6, -inf}, {0.6, nan}, {0.6, 0.0}, {0.6, -5.0}, {inf, 900}, {nan, 900}};
  for (const auto& sample : refused) {
    EXPECT_FALSE(controller_.RecordFrameSample(sample.frame_time, sample.rate))
        << sample.frame_time << " " << sample.rate;
  }
  EXPECT_EQ(controller_.Recorded(), 0);
  FakeScene scene(0, 500, 900);
  int32_t out = 0;
  Feed(0.6, 900);
  EXPECT_TRUE(controller_.Evaluate(scene, out));
  EXPECT_EQ(out, 365) << "refused samples never entered the ring";
}

TEST_F(AutoResTest, MinFpsSetsTargetTimeAndRefusesNonFiniteRates) {
  const struct {
    float fps;
    double target;
  } cases[] = {{10, 0.1}, {25, 1.0 / 25.0}, {1, 1.0}, {0.5f, 1.0}, {0, 1.0}, {-3, 1.0}};
  for (const auto& c : cases) {
    EXPECT_TRUE(controller_.SetMinFps(c.fps));
    EXPECT_FLOAT_EQ(controller_.MinFps(), c.fps);
    EXPECT_DOUBLE_EQ(controller_.TargetTime(), c.target) << c.fps;
  }
  // Sets a value other than the last table row, so the loop below can see that a refused rate
  // changes neither the rate nor the target.
  controller_.SetMinFps(20);
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
    EXPECT_FALSE(controller_.SetMinFps(bad));
    EXPECT_FLOAT_EQ(controller_.MinFps(), 20.0f);
    EXPECT_DOUBLE_EQ(controller_.TargetTime(), 0.05);
  }
}

TEST_F(AutoResTest, TargetFollowsMinFps) {
  controller_.SetMinFps(2);  // target 0.5 s: a 0.6 s frame is only 0.1 s too slow
  FakeScene scene(0, 5000, 9000);
  int32_t out = 0;
  // With the default target of 0.1 s the same samples would ask for -1350.
  Feed(0.6, 9000);
  EXPECT_TRUE(controller_.Evaluate(scene, out));
  EXPECT_EQ(out, 5000 - 270);
}

TEST_F(AutoResTest, SwitchingResetsOnlyOnAChangeAndDisabledDoesNothing) {
  FakeScene scene(0, 500, 900);
  int32_t out = 0;
  Feed(0.6, 900);
  controller_.SetEnabled(true);
  EXPECT_EQ(controller_.Recorded(), 4) << "no change, no reset";
  controller_.SetEnabled(false);
  EXPECT_EQ(controller_.Recorded(), 0);
  // Samples are still accepted while the controller is disabled. Enabling it drops them, so the
  // first adjustment afterwards rests on fresh frames only.
  Feed(0.6, 900);
  EXPECT_FALSE(controller_.Evaluate(scene, out));
  EXPECT_EQ(scene.set_calls, 0);
  controller_.SetEnabled(true);
  EXPECT_EQ(controller_.Recorded(), 0);
  Feed(0.6, 900);
  EXPECT_TRUE(controller_.Evaluate(scene, out));
}

}  // namespace
