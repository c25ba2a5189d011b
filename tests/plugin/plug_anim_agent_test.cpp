// The platter agent on a periodic host ticked by hand under a fake clock, turning a real
// trackball without a window: its running condition, the spin, the yaw swing and the
// settings it refuses.
#include "plugin/plug_anim_agent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/base/ref_obj.h"
#include "viewer/q_trackball.h"

namespace {

using kor::BoundValue;
using kor::FVector;
using kor::PlugAnimAgent;
using kor::Quat;

// Time in seconds. The trackball and the agent both get FakeClock, so they see the same time, and
// it moves only when a test moves it. SetUp puts it back to 100 so that no test depends on the one
// before.
double g_now = 100.0;
double FakeClock() { return g_now; }

struct FakeInstance : kor::PlugAnimInstance {
  bool IsDragging() const override { return dragging; }
  bool dragging = false;
};

class AgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 100.0;
    holder_ = kor::QTrackballImpl::Create(nullptr, &FakeClock);
    // A plain pointer into the object that holder_ keeps alive. It must not be used after holder_
    // lets go.
    trackball_ = holder_.As<kor::QTrackball>();
    agent_ = new PlugAnimAgent(&FakeClock);
    agent_->Attach(&host_, true);
    agent_->Plug().SetValue(&instance_);
    // overall_ is still false here, so the agent starts out attached but not running.
    overall_.Connect(&agent_->AnimEnable());
  }
  void TearDown() override {
    // Takes the agent off the host while the host, the flags and the trackball still exist.
    if (agent_) agent_->Unregister();
  }
  // Everything the agent needs to run.
  void Enable() {
    // The instance was set in SetUp. With the overall flag set last, the agent starts when its
    // other conditions already hold.
    agent_->TrackballValue().SetValue(trackball_);
    agent_->BBoxComputed().SetValue(true);
    overall_.SetValue(true);
  }
  void Tick(double seconds_later) {
    // The clock moves before the host ticks, so the agent sees the new time within this tick.
    g_now += seconds_later;
    host_.Tick();
  }
  // The view's turn in degrees about the axis (all turns here share it), signed.
  float TurnedDegrees(const FVector& axis = FVector(0, 1, 0)) {
    kor::XForm view;
    trackball_->GetXForm(view);
    // A unit quaternion holds axis * sin(a/2) and cos(a/2). Projecting the first part on the
    // wanted axis keeps the sign, and twice the atan2 gives the turn: 90 degrees about y has y = w
    // = 0.7071, atan2 gives 45, doubled 90. A turn about a perpendicular axis projects to 0.
    FVector v = view.rotation.Axis();
    float along = v.Dot(axis.Normalized());
    return float(2 * std::atan2(double(along), double(view.rotation.w)) * 180 / 3.14159265358979);
  }

  // Members are destroyed in reverse order, so the agent's reference goes first and the flag, the
  // instance, the trackball and the host outlast it.
  kor::QPeriodicEventHost host_;
  kor::IRefPtr holder_;
  kor::QTrackball* trackball_ = nullptr;
  FakeInstance instance_;
  BoundValue<bool> overall_{false};
  kor::RefPtr<PlugAnimAgent> agent_;
};

TEST(AnimEnableFlag, TrueOnlyWithSourcesThatAreAllTrue) {
  PlugAnimAgent::AnimEnableFlag flag;
  // An empty set of sources counts as false, unlike a plain "and" over nothing, so an agent that
  // nobody has enabled stays still.
  EXPECT_FALSE(flag.Value());
  BoundValue<bool> first(true), second(false);
  // Connecting takes the source's present value into account at once, without waiting for its next
  // change.
  first.Connect(&flag);
  EXPECT_TRUE(flag.Value());
  second.Connect(&flag);
  EXPECT_FALSE(flag.Value());
  second.SetValue(true);
  EXPECT_TRUE(flag.Value());
  first.Disconnect(&flag);
  second.Disconnect(&flag);
  EXPECT_FALSE(flag.Value());  // no source at all
}

TEST_F(AgentTest, RunsExactlyWhileEveryConditionHolds) {
  EXPECT_FALSE(agent_->IsRunning());
  agent_->TrackballValue().SetValue(trackball_);
  EXPECT_TRUE(agent_->TrackballValue().Present().Value());
  agent_->BBoxComputed().SetValue(true);
  EXPECT_FALSE(agent_->IsRunning());  // the page has not allowed it
  overall_.SetValue(true);
  EXPECT_TRUE(agent_->IsRunning());

  // A further source simply joins the condition: a true one changes nothing, a false one stops the
  // agent although the other conditions still hold.
  BoundValue<bool> menu(true);
  menu.Connect(&agent_->AnimEnable());
  EXPECT_TRUE(agent_->IsRunning());
  menu.SetValue(false);
  EXPECT_FALSE(agent_->IsRunning());
  menu.SetValue(true);
  EXPECT_TRUE(agent_->IsRunning());

  // Taking the trackball away turns its Present flag false, and that flag is what stops the agent.
  agent_->TrackballValue().SetValue(nullptr);
  EXPECT_FALSE(agent_->TrackballValue().Present().Value());
  EXPECT_FALSE(agent_->IsRunning());
}

TEST_F(AgentTest, SpinsDegreesPerSecondAboutTheAxis) {
  Enable();
  agent_->Speed().SetValue(90);
  Tick(0);  // the first tick only takes the time
  EXPECT_NEAR(TurnedDegrees(), 0, 1e-4);
  // 90 degrees per second for 0.5 s make 45 degrees.
  Tick(0.5);
  EXPECT_NEAR(TurnedDegrees(), 45, 1e-3);
  // StepAngle is in radians and covers the latest step alone, here 45 degrees or pi/4.
  EXPECT_NEAR(agent_->StepAngle(), 3.14159265 / 4, 1e-6);
  Tick(0.5);
  EXPECT_NEAR(TurnedDegrees(), 90, 1e-3);

}

TEST_F(AgentTest, AnyAxisLengthTurnsAboutItsDirection) {
  Enable();
  // The axis has length 2. If it went into the quaternion as it is, the step would scale as well
  // as turn, so it has to be brought to length 1 first.
  agent_->Axis().SetValue(FVector(0, 0, 2));
  Tick(0);
  // The speed is the default of 120 degrees per second, so 0.75 s make 90 degrees.
  Tick(0.75);
  EXPECT_NEAR(TurnedDegrees(FVector(0, 0, 1)), 90, 1e-3);
  EXPECT_NEAR(TurnedDegrees(FVector(0, 1, 0)), 0, 1e-4);
  // For a turn about z, w and z are the cosine and sine of the half angle, so their squares add up
  // to 1 only when the step is a unit quaternion.
  EXPECT_NEAR(agent_->LastRotation().w * agent_->LastRotation().w + agent_->LastRotation().z * agent_->LastRotation().z,
              1, 1e-6);
}

TEST_F(AgentTest, FirstTickAfterAResumeOnlyTakesTheTime) {
  Enable();
  Tick(0);
  Tick(1);
  float before = TurnedDegrees();
  overall_.SetValue(false);
  EXPECT_FALSE(agent_->IsRunning());
  g_now += 30;  // a long pause must not become a jump
  overall_.SetValue(true);
  Tick(0);
  EXPECT_NEAR(TurnedDegrees(), before, 1e-4);
  // The tick before took the time anew, so this one covers 0.25 s at 120 degrees per second, which
  // is 30 degrees.
  Tick(0.25);
  EXPECT_NEAR(TurnedDegrees(), before + 30, 1e-3);
}

TEST_F(AgentTest, WaitsWhileTheUserDragsOrWithoutAnInstance) {
  Enable();
  Tick(0);
  // Dragging does not change the running condition. The agent is still ticked and has to look at
  // the instance by itself.
  instance_.dragging = true;
  Tick(1);
  EXPECT_NEAR(TurnedDegrees(), 0, 1e-4);
  instance_.dragging = false;
  // At 120 degrees per second these 5 s would be 600 degrees if the agent had kept its old time.
  Tick(5);  // starts afresh: the drag's time is not made up
  EXPECT_NEAR(TurnedDegrees(), 0, 1e-4);
  // Two ticks are needed: the first might merely take the time, and the second would then turn if
  // the missing instance did not hold the agent back.
  agent_->Plug().SetValue(nullptr);
  Tick(0.5);
  Tick(0.5);
  EXPECT_NEAR(TurnedDegrees(), 0, 1e-4);
}

TEST_F(AgentTest, NegativeOrNonFiniteSpeedStandsStill) {
  Enable();
  const float speeds[] = {-5.0f, std::nanf(""), INFINITY};
  for (float speed : speeds) {
    // Starting from 120 each time shows that a bad speed is stored as 0 and does not leave the
    // previous one in force.
    agent_->Speed().SetValue(120);
    agent_->Speed().SetValue(speed);
    EXPECT_EQ(agent_->Speed().Value(), 0) << speed;
  }
  Tick(0);
  Tick(1);
  // Speed is not part of the running condition: at 0 the agent goes on ticking and turns by
  // nothing.
  EXPECT_TRUE(agent_->IsRunning());
  EXPECT_NEAR(TurnedDegrees(), 0, 1e-4);
  kor::XForm view;
  trackball_->GetXForm(view);
  EXPECT_FALSE(std::isnan(view.rotation.w));
}

// With the defaults (120 degrees per second, 60 degrees) the swing has a 3 s period.
TEST_F(AgentTest, YawSwingRocksBetweenTheLimits) {
  Enable();
  agent_->YawMode().SetValue(true);
  Tick(0);
  struct Case {
    double at;
    float degrees;
  };
  // The period is 360 / 120 = 3 s, so a quarter takes 0.75 s: out to 60 degrees, back through 0,
  // to -60 and home again.
  const Case cases[] = {{0.75, 60}, {1.5, 0}, {2.25, -60}, {3.0, 0}, {3.75, 60}};
  double elapsed = 0;
  for (const Case& c : cases) {
    // Adding 0.05 repeatedly gathers rounding errors. The small margin keeps a sum just short of
    // c.at from causing one tick too many.
    while (elapsed < c.at - 1e-9) {
      Tick(0.05);
      elapsed += 0.05;
    }
    EXPECT_NEAR(TurnedDegrees(), c.degrees, 0.05) << c.at;
  }
}

TEST_F(AgentTest, RefusesAxesThatCannotTurn) {
  // The last axis is not zero, but its squared length of 1e-40 lies below the smallest normal
  // float, about 1.2e-38, and leaves too little precision to normalise it.
  const FVector bad[] = {FVector(0, 0, 0), FVector(std::nanf(""), 1, 0), FVector(INFINITY, 0, 0),
                         FVector(1e-20f, 0, 0)};
  for (const FVector& axis : bad) {
    agent_->Axis().SetValue(axis);
    EXPECT_EQ(agent_->Axis().Value(), FVector(0, 1, 0));
  }
  // A refused amplitude keeps the previous value, here the default of 60, whereas a refused speed
  // falls to 0.
  agent_->YawAmplitude().SetValue(std::nanf(""));
  EXPECT_EQ(agent_->YawAmplitude().Value(), 60);
}

TEST_F(AgentTest, MouseOverModeMakesThePointerAConditionWhileItIsOn) {
  Enable();
  BoundValue<bool> mouse_in_window(false);
  kor::MouseOverModeFlag mouse_over;
  // Bind only tells the mode flag which source belongs to which condition. The source is connected
  // when the mode goes on.
  mouse_over.Bind(&mouse_in_window, &agent_->AnimEnable());
  EXPECT_TRUE(agent_->IsRunning());  // mode off: the pointer does not matter
  mouse_over.SetValue(true);
  EXPECT_FALSE(agent_->IsRunning());
  mouse_in_window.SetValue(true);
  EXPECT_TRUE(agent_->IsRunning());
  mouse_in_window.SetValue(false);
  EXPECT_FALSE(agent_->IsRunning());
  mouse_over.SetValue(false);
  EXPECT_TRUE(agent_->IsRunning());
  // Turning the mode off has to disconnect the pointer flag again. Left connected, its false value
  // would hold the agent still.
  EXPECT_EQ(mouse_in_window.DependentCount(), 0);
}

// The instance's flags may end before or after the agent.
TEST(PlugAnimAgent, EndsCleanlyBeforeOrAfterTheFlagsFeedingIt) {
  kor::QPeriodicEventHost host;
  {
    // Held by pointer so that this source can end while the agent it feeds is still alive. The
    // other one outlives the agent.
    auto early = std::make_unique<BoundValue<bool>>(true);
    BoundValue<bool> late(true);
    kor::RefPtr<PlugAnimAgent> agent(new PlugAnimAgent());
    agent->Attach(&host, true);
    early->Connect(&agent->AnimEnable());
    late.Connect(&agent->AnimEnable());
    early.reset();
    // Two sources are the agent's own, as the count in the second block shows. The third is
    // `late`, since `early` took itself out when it ended.
    EXPECT_EQ(agent->AnimEnable().SourceCount(), 3);
    // Unregister ends the host's hold on the agent, so the Release after it drops the last
    // reference. The agent's end must then remove it from the dependents of `late`, or that flag
    // would later notify a destroyed object.
    agent->Unregister();
    agent.Release();
    EXPECT_EQ(late.DependentCount(), 0);
  }
  {
    kor::RefPtr<PlugAnimAgent> agent(new PlugAnimAgent());
    agent->Attach(&host, true);
    {
      BoundValue<bool> flag(true);
      flag.Connect(&agent->AnimEnable());
    }
    EXPECT_EQ(agent->AnimEnable().SourceCount(), 2);
    // The host lets the agent go with its own end.
  }
}

}  // namespace
