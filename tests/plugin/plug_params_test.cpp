// Page parameters through a recording target: every name of the table, its condition and
// the numeric rule, the value parsers (numbers, colours, platter axis, camera) and the
// refusals of values that would break the view.
#include "plugin/plug_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "plugin/plug_anim_agent.h"
#include "plugin/view_point.h"
#include "viewer/virt_renderer.h"

namespace {

using kor::ApplyPageParams;
using kor::BoundValue;
using kor::FVector;

// %g drops trailing zeros and keeps six significant digits, so 128/255 is logged as 0.501961. The
// expected strings in the tables depend on this format.
std::string F(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", double(v));
  return text;
}
std::string C(const FVector& c) { return F(c.x) + "," + F(c.y) + "," + F(c.z); }

// Writes each call as one line; the agent and the two flags are real.
class RecordingTarget : public kor::PlugParamTarget {
 public:
  // The agent is attached to no host, so nothing ticks it. The tests read the values that the
  // parameters left in it.
  RecordingTarget() : agent_(new kor::PlugAnimAgent()) {}

  void RequestURL(const char* url) override { Log("url " + std::string(url)); }
  void SetBaudRate(int32_t v) override { Log("baud " + std::to_string(v)); }
  void SetMinFaces(int32_t v) override { Log("minfaces " + std::to_string(v)); }
  void SetSizeLimit(int32_t v) override { Log("sizelimit " + std::to_string(v)); }
  void AutoResOn() override { Log("autores on"); }
  void SetMinFps(float v) override { Log("minfps " + F(v)); }
  void SetRotationMode(int32_t v) override { Log("rotmode " + std::to_string(v)); }
  void SetZoom(bool on) override { Log(std::string("zoom ") + (on ? "on" : "off")); }
  void SetPan(bool on) override { Log(std::string("pan ") + (on ? "on" : "off")); }
  void LockAxis(char c) override { Log(std::string("lock ") + c); }
  void UnlockAxis(char c) override { Log(std::string("unlock ") + c); }
  void SetUIStyle(bool fancy) override { Log(fancy ? "ui fancy" : "ui black"); }
  void AddUIFlags(uint32_t f) override { Log("uiflags " + std::to_string(f)); }
  void SetMouseInteraction(bool on) override { Log(std::string("mouse ") + (on ? "on" : "off")); }
  void SetMouseResolution(bool on) override { Log(std::string("mouseres ") + (on ? "on" : "off")); }
  void SetMouseOverBackground(const FVector& c) override { Log("overbg " + C(c)); }
  void SetMouseOverColorActive(bool on) override { Log(std::string("overactive ") + (on ? "on" : "off")); }
  void SetBackground(const FVector& c) override { Log("bg " + C(c)); }
  // Both flags are written out, with "-" for false, so "on-" means on without off and a call with
  // both set would show as well.
  void SetTextureShading(bool on, bool off) override {
    Log(std::string("txshade ") + (on ? "on" : "-") + (off ? "off" : "-"));
  }
  void SetFastAntiAlias(bool on) override { Log(std::string("fastaa ") + (on ? "on" : "off")); }
  void SetAntiAlias(int32_t n) override { Log("aa " + std::to_string(n)); }
  void SetRendererKind(uint32_t k) override { Log("renderer " + std::to_string(k)); }
  void SetScale2D(float s) override { Log("scale2d " + F(s)); }
  void SetShadingMode(int32_t m) override { Log("shading " + std::to_string(m)); }
  void SetCulling(bool on) override { Log(std::string("cull ") + (on ? "on" : "off")); }
  // Runs the real camera parser on this target's view point and logs what is there afterwards. A
  // refused text after a good one would therefore log "set".
  void SetCamera(const char* text) override {
    kor::ApplyCameraText(text, view_point_);
    Log(std::string("camera ") + (view_point_ ? "set" : "none"));
  }
  void SetLinkName(const char* t) override { Log("linkname " + std::string(t)); }
  void SetLink(const char* t) override { Log("link " + std::string(t)); }
  void SetLinkTarget(const char* t) override { Log("linktarget " + std::string(t)); }
  kor::PlugAnimAgent* AnimAgent() override { return agent_.Get(); }
  BoundValue<bool>* OverallAnimEnable() override { return &overall_; }
  BoundValue<bool>* MouseOverMode() override { return &mouse_over_; }

  // The count comes from the names alone, so both lists must have the same length or values would
  // be read past their end.
  void Apply(std::vector<const char*> names, std::vector<const char*> values) {
    ApplyPageParams(*this, int32_t(names.size()), names.data(), values.data());
  }
  // Joins the calls in the order they came. An empty string means that no recorded call was made,
  // which is how the tables express an ignored or refused value.
  std::string Joined() const {
    std::string all;
    for (const std::string& line : log_) all += (all.empty() ? "" : "; ") + line;
    return all;
  }

  kor::RefPtr<kor::PlugAnimAgent> agent_;
  BoundValue<bool> overall_{false};
  BoundValue<bool> mouse_over_{false};
  kor::IRefPtr view_point_;

 private:
  void Log(const std::string& line) { log_.push_back(line); }
  std::vector<std::string> log_;
};

// One pair each: what every name of the table does with its value, including the
// conditions on the numeric value and the ignored case of names and value words.
TEST(PageParams, EveryNameOfTheTable) {
  struct Case {
    const char* name;
    const char* value;
    const char* calls;
  };
  // Baud turns bits into bytes per second: 28800 / 8 = 3600, and the lower limit of 300 gives 37
  // after truncation. SizeLimit counts in units of 1024, so 64 becomes 65536, and it reads signs
  // where Baud and MinFaces take the plain numeric rule. Colours are clamped to 0..255 and divided
  // by 255. MinFps also switches on the automatic resolution, while PlatterFPS sets the same rate
  // without it.
  const Case cases[] = {
      {"script", "a.js", "url a.js"},
      {"Baud", "28800", "baud 3600"},
      {"Baud", "100", "baud 37"},               // at least 300 bits per second
      {"Baud", "fast", "baud 37"},              // not a number: 1, then at least 300
      {"MinFaces", "500", "minfaces 500"},
      {"SizeLimit", "64", "sizelimit 65536"},
      {"SizeLimit", " -2", "sizelimit -2048"},  // %d: white space and a sign
      {"SizeLimit", "big", "sizelimit 0"},
      {"AutoRes", "1", "autores on"},
      {"AutoRes", "0", ""},
      {"MinFps", "0", "minfps 0; autores on"},
      {"MinFps", "12.5", "minfps 12.5; autores on"},
      {"Mouse", "align", "rotmode 1"},
      {"Mouse", "PLATTER", "rotmode 2"},
      {"Mouse", "free", ""},
      {"Zoom", "1", ""},
      {"Zoom", "0", "zoom off"},
      {"Pan", "0", "pan off"},
      {"Pan", "yes", ""},
      {"LockX", "1", "lock x"},
      {"LockX", "0", "unlock x"},
      {"LOCKY", "yes", "lock y"},  // the name ignores case, the value counts as 1
      {"LockY", "0", ""},
      {"LockZ", "2", "lock z"},
      {"UI", "black", "ui black"},
      {"ui", "Fancy", "ui fancy"},
      {"UI", "plain", ""},
      {"Logo", "0", "uiflags 24; ui black"},
      {"Logo", "1", ""},
      {"Faces", "0", "uiflags 16; ui black"},
      {"Menu", "0", "uiflags 32"},
      {"MouseRotate", "0", "mouse off"},
      {"MouseRes", "0", "mouseres off"},
      {"BgImg", "sky.jpg", "url sky.jpg"},
      {"MouseOverBackground", "0 255 0", "overbg 0,1,0; overactive on"},
      {"MouseOverBackground", "0 255", ""},
      {"Background", "300 -5 128", "bg 1,0,0.501961"},
      {"Background", "10 20", ""},
      {"TextureShade", "1", "txshade on-"},
      {"TextureShade", "0", "txshade -off"},
      {"AntiAlias", "FAST", "fastaa on"},
      {"AntiAlias", "9", "aa 9"},
      {"AntiAlias", "0", "aa 0"},
      {"2DScale", "2.5", "scale2d 2.5"},
      {"2DScale", "-1", ""},   // refused: the previous scale stays
      {"2DScale", "nan", ""},  // refused
      {"2DScale", "x", "scale2d 0"},
      {"Surface", "flatshaded", "shading 1"},
      {"Surface", "WireFrame", "shading 0"},
      {"Surface", "Smooth", ""},
      {"Cull", "none", "cull off"},
      {"Cull", "Back", "cull on"},
      {"Camera", "0 0 0 0 1 0 270 0 0 0 1", "camera set"},
      {"Camera", "0 0 0 0 1 0 270 0 0 0", "camera none"},
      {"LinkName", "Home page", "linkname Home page"},
      {"Link", "http://a/", "link http://a/"},
      {"LinkTarget", "_blank", "linktarget _blank"},
      {"PlatterFPS", "15", "minfps 15"},
      {"MouseOver", "0", ""},
      {"Nothing", "1", ""},
      {"Links", "http://a/", ""},  // whole names only
  };
  for (const Case& c : cases) {
    // A fresh target for each row, so no row sees calls or settings of the one before.
    RecordingTarget target;
    target.Apply({c.name}, {c.value});
    EXPECT_EQ(target.Joined(), c.calls) << c.name << " = " << c.value;
  }
}

TEST(PageParams, RendererIsAFourCharacterKindOrNone) {
  RecordingTarget target;
  // "gl" is not four characters long and gives kind 0. The call is still made, so a bad name
  // resets the choice and does not keep the earlier one.
  target.Apply({"Renderer", "renderer", "Renderer"}, {"opgl", "gl", "lttr"});
  EXPECT_EQ(target.Joined(), "renderer " + std::to_string(kor::kOpenGLRendererKind) + "; renderer 0; renderer " +
                                 std::to_string(kor::kSoftwareRendererKind));
}

TEST(PageParams, PairsApplyInOrderAndNullEntriesAreSkipped) {
  RecordingTarget target;
  // The pairs with a null name or a null value are passed over, and the ones after them still
  // apply. Order matters here: Logo = 0 sets the black style itself, so it overrides the fancy one
  // asked for before it.
  target.Apply({"UI", nullptr, "Logo", "Zoom"}, {"Fancy", "1", "0", nullptr});
  EXPECT_EQ(target.Joined(), "ui fancy; uiflags 24; ui black");

  RecordingTarget none;
  // A positive count with null arrays must not be followed into them, and the counts 0 and -5
  // below must leave valid arrays unread.
  ApplyPageParams(none, 3, nullptr, nullptr);
  const char* names[] = {"Zoom"};
  const char* values[] = {"0"};
  ApplyPageParams(none, 0, names, values);
  ApplyPageParams(none, -5, names, values);
  EXPECT_EQ(none.Joined(), "");
}

TEST(PageParams, PlatterParametersDriveTheAgentAndTheOverallFlag) {
  RecordingTarget target;
  target.Apply({"PlatterAngularSpeed"}, {"45"});
  EXPECT_FLOAT_EQ(target.agent_->Speed().Value(), 45);
  EXPECT_TRUE(target.overall_.Value());
  // The overall flag follows the number in the text, not the speed the agent ends up with, so 0
  // here turns the platter off again.
  target.Apply({"PlatterAngularSpeed"}, {"0"});
  EXPECT_FALSE(target.overall_.Value());
  target.Apply({"PlatterAngularSpeed"}, {"-5"});  // stored as 0, but not 0 as a value
  EXPECT_EQ(target.agent_->Speed().Value(), 0);
  EXPECT_TRUE(target.overall_.Value());

  RecordingTarget yaw;
  // One parameter has three effects: it sets the amplitude, puts the agent in swing mode and
  // raises the overall flag.
  yaw.Apply({"YawLimit"}, {"30"});
  EXPECT_TRUE(yaw.overall_.Value());
  EXPECT_TRUE(yaw.agent_->YawMode().Value());
  EXPECT_FLOAT_EQ(yaw.agent_->YawAmplitude().Value(), 30);

  RecordingTarget over;
  over.Apply({"MouseOver"}, {"1"});
  EXPECT_TRUE(over.mouse_over_.Value());
}

// The axis needs three numbers and a direction: a zero, NaN or infinite axis would make
// every step a scaling instead of a turn, so the previous axis stays.
TEST(PageParams, PlatterAxisTable) {
  struct Case {
    const char* text;
    bool taken;
    FVector axis;
  };
  // Three leading numbers are enough and the rest of the text is ignored, as "extra" shows. In the
  // overflow row 1e30 squared is 1e60, far beyond the float maximum of about 3.4e38.
  const Case cases[] = {
      {"1 0 0", true, FVector(1, 0, 0)},
      {"  0.5 -2 3e0 extra", true, FVector(0.5f, -2, 3)},
      {"0 0 1e-20", false, {}},
      {"1 0", false, {}},
      {"0 0 0", false, {}},
      {"nan 1 0", false, {}},
      {"inf 0 0", false, {}},
      {"1e30 1e30 0", false, {}},  // the squared length overflows
      {"", false, {}},
  };
  for (const Case& c : cases) {
    RecordingTarget target;
    target.Apply({"PlatterAxis"}, {c.text});
    // The overall flag rises only with an accepted axis, so a bad one does not start the platter
    // about the default axis.
    EXPECT_EQ(target.overall_.Value(), c.taken) << c.text;
    // A new agent turns about (0, 1, 0), so this is the previous axis that a refusal keeps.
    FVector expected = c.taken ? c.axis : FVector(0, 1, 0);
    EXPECT_EQ(target.agent_->Axis().Value(), expected) << c.text;
  }
}

TEST(PageParams, NumericRule) {
  struct Case {
    const char* text;
    int32_t number;
  };
  // A text counts as a number only if its first character is a digit; then its leading digits are
  // read and held at 2147483647. Anything else counts as 1, even "-3", " 7" and the empty text,
  // which is why a value such as "yes" switches an option on.
  const Case cases[] = {
      {"0", 0},          {"42abc", 42}, {"abc", 1},        {"-3", 1},  {" 7", 1}, {"", 1},
      {"2147483647", 2147483647}, {"2147483648", 2147483647}, {"99999999999999999999999", 2147483647},
  };
  for (const Case& c : cases) EXPECT_EQ(kor::ParamNumber(c.text), c.number) << c.text;
  EXPECT_EQ(kor::ParamNumber(nullptr), 1);
}

TEST(PageParams, SaturatingIntegersAndSizeLimit) {
  struct Case {
    const char* text;
    bool read;
    int32_t value;
  };
  // Unlike ParamNumber, this parser skips leading white space and takes a sign, and it reports
  // failure when no digit follows directly. Values outside the 32-bit range stop at its nearer
  // end, whose lowest value is written as -2147483647 - 1 because 2147483648 is no int literal.
  const Case cases[] = {
      {"12", true, 12},
      {"  -12x", true, -12},
      {"+5", true, 5},
      {"-", false, 0},
      {"- 5", false, 0},
      {"2147483647", true, 2147483647},
      {"2147483648", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"-99999999999999", true, -2147483647 - 1},
  };
  for (const Case& c : cases) {
    int32_t value = 0;
    EXPECT_EQ(kor::ParseInt(c.text, value), c.read) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  RecordingTarget target;
  // 3000000 * 1024 is 3072000000, more than 32 bits hold with a sign. The product has to be formed
  // in a wider type and then clamped, or the limit would change its sign.
  target.Apply({"SizeLimit", "SizeLimit"}, {"3000000", "-3000000"});
  EXPECT_EQ(target.Joined(), "sizelimit 2147483647; sizelimit -2147483648");
}

TEST(ParseColor, ClampsAndScalesThreeIntegers) {
  struct Case {
    const char* text;
    bool read;
    FVector colour;
  };
  // 51 / 255 gives 0.2. The numbers of eleven digits do not fit an int32_t, so they are held at
  // its ends first and then clamped to 255 and 0.
  const Case cases[] = {
      {"255 0 51", true, FVector(1, 0, 0.2f)},
      {"300 -5 128", true, FVector(1, 0, 128.0f / 255)},
      {"  1\t254\n255", true, FVector(1.0f / 255, 254.0f / 255, 1)},
      {"99999999999 -99999999999 0", true, FVector(1, 0, 0)},
      {"10 20", false, {}},
      {"10 x 20", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    // The sevens lie outside the 0..1 of a parsed colour. They must survive a failed parse, so no
    // component may be written before the third number has been read.
    FVector colour(7, 7, 7);
    EXPECT_EQ(kor::ParseColor(c.text, colour), c.read) << c.text;
    FVector expected = c.read ? c.colour : FVector(7, 7, 7);
    EXPECT_NEAR(colour.x, expected.x, 1e-6) << c.text;
    EXPECT_NEAR(colour.y, expected.y, 1e-6) << c.text;
    EXPECT_NEAR(colour.z, expected.z, 1e-6) << c.text;
  }
  FVector colour;
  EXPECT_FALSE(kor::ParseColor(nullptr, colour));
}

// Eleven numbers make a view point, fewer clear it, and an axis that cannot be turned
// about keeps the one there is.
TEST(CameraText, SetsClearsOrKeepsTheViewPoint) {
  kor::IRefPtr view_point;
  // The order is centre (1 2 3), axis (0 1 0), angle 270 in degrees, translation (4 5 6) and scale
  // 2.
  EXPECT_EQ(kor::ApplyCameraText("1 2 3 0 1 0 270 4 5 6 2", view_point), kor::CameraTextResult::kSet);
  ASSERT_TRUE(view_point);
  // Borrowed from view_point. The comparisons below use it to show that a refusal leaves the very
  // same object in place and not an equal copy.
  auto* first = view_point.As<kor::QOldStyleViewPoint>();
  EXPECT_EQ(first->centre, FVector(1, 2, 3));
  EXPECT_EQ(first->translation, FVector(4, 5, 6));
  EXPECT_EQ(first->scale, 2);
  // The stored rotation is the opposite of the one in the text: 270 degrees about y equals -90,
  // and its inverse is 90 about +y. The next line checks the sign, as the y part is +sin(45
  // degrees).
  EXPECT_NEAR(first->rotation.AngleDegrees(), 90, 1e-3);
  EXPECT_NEAR(first->rotation.y, std::sin(3.14159265 / 4), 1e-6);

  // Eleven numbers were read, so the text is complete, but a zero axis gives no turn. That is
  // refused and keeps the old view, whereas a text too short clears it.
  EXPECT_EQ(kor::ApplyCameraText("0 0 0 0 0 0 90 0 0 0 1", view_point), kor::CameraTextResult::kRefused);
  EXPECT_EQ(view_point.Get(), first);
  EXPECT_EQ(kor::ApplyCameraText("0 0 0 nan 1 0 90 0 0 0 1", view_point), kor::CameraTextResult::kRefused);
  EXPECT_EQ(view_point.Get(), first);

  EXPECT_EQ(kor::ApplyCameraText("0 0 0 0 1 0 270 0 0 0", view_point), kor::CameraTextResult::kCleared);
  EXPECT_FALSE(view_point);
  EXPECT_EQ(kor::ApplyCameraText(nullptr, view_point), kor::CameraTextResult::kCleared);
}

// 2^n' passes with n' the larger of 2 and floor(sqrt(n)), never more than 16 passes.
TEST(AntiAlias, ExponentIsClampedToSixteenPasses) {
  // 9 has the root 3 and so 2^3 = 8 passes. 15 still rounds down to 3. 25 would give 5 and is held
  // at 4, which is 16 passes. A negative number has no real root and takes the lower limit of 2.
  const int32_t cases[][2] = {{1, 2}, {4, 2}, {8, 2}, {9, 3}, {15, 3}, {16, 4}, {25, 4},
                              {2147483647, 4}, {-7, 2}};
  for (const auto& c : cases) EXPECT_EQ(kor::AntiAliasExponent(c[0]), c[1]) << c[0];
}

TEST(ParseFloats, ReadsUntilTheFirstThatIsNoNumber) {
  float values[4] = {};
  // The result is the count of numbers read. Reading ends at "x", so the 4 behind it does not
  // count.
  EXPECT_EQ(kor::ParseFloats(" 1.5 -2e1 x 4", values, 4), 2);
  EXPECT_EQ(values[0], 1.5f);
  EXPECT_EQ(values[1], -20.0f);
  // The capacity ends the reading too, so the fifth number is not written past the array.
  EXPECT_EQ(kor::ParseFloats("1 2 3 4 5", values, 4), 4);
  EXPECT_EQ(kor::ParseFloats(nullptr, values, 4), 0);
  // Text that is no number gives 0 and an overflow gives infinity, without any error result.
  // Callers for whom such values matter have to check them, as the refused "nan" for 2DScale
  // shows.
  EXPECT_EQ(kor::ParseFloat("junk"), 0);
  EXPECT_TRUE(std::isinf(kor::ParseFloat("1e99")));
}

TEST(Links, TargetsAndMailLinks) {
  struct Case {
    const char* url;
    const char* target;
    bool navigate;
    const char* expected_target;  // "(null)" for none
    bool mail_link;
  };
  // An empty or null target and the exact word "_this" come out as no target. A mail link goes to
  // "_self" whatever was asked for; its scheme is found in any case and after white space, but
  // needs the colon, so "mailto" alone is an ordinary address. Without an address there is no
  // navigation.
  const Case cases[] = {
      {"http://a/b.tlm", "_blank", true, "_blank", false},
      {"http://a/b.tlm", "_this", true, "(null)", false},
      {"http://a/b.tlm", "_THIS", true, "_THIS", false},  // exact case only
      {"http://a/b.tlm", "", true, "(null)", false},
      {"http://a/b.tlm", nullptr, true, "(null)", false},
      {" \tMAILTO:someone@example.org", "_blank", true, "_self", true},
      {"mailto:x", nullptr, true, "_self", true},
      {"mailto", "_top", true, "_top", false},
      {"", "_self", false, "(null)", false},
      {nullptr, "_self", false, "(null)", false},
  };
  for (const Case& c : cases) {
    kor::LinkRequest request = kor::ResolveLink(c.url, c.target);
    const char* label = c.url ? c.url : "(null)";
    EXPECT_EQ(request.navigate, c.navigate) << label;
    // For a null or empty address the other fields are left unchecked, so the targets in those two
    // rows say nothing about the result.
    if (!request.navigate) continue;
    EXPECT_EQ(request.url, c.url) << label;  // passed on unchanged, white space and all
    EXPECT_STREQ(request.target ? request.target : "(null)", c.expected_target) << label;
    EXPECT_EQ(request.mail_link, c.mail_link) << label;
  }
}

}  // namespace
