// The view's clipboard text: its byte-exact form, and that the "Camera" parameter reads
// it back as the same view.
#include "plugin/view_text.h"

#include <gtest/gtest.h>

#include <cmath>

#include "plugin/plug_params.h"
#include "plugin/view_point.h"

namespace {

using kor::FVector;
using kor::Quat;
using kor::XForm;

XForm MakeXForm(float scale, const Quat& rotation, const FVector& translation) {
  XForm x;
  x.scale = scale;
  x.rotation = rotation;
  x.translation = translation;
  return x;
}

TEST(ViewText, HandComputedTexts) {
  struct Case {
    const char* label;
    XForm xform;
    FVector eye;
    const char* text;
  };
  const float k = std::sqrt(0.5f);
  const Case cases[] = {
      // 90 degrees about y: the vector part is (0, sin 45, 0), 360 - 90 = 270; the point
      // p = t - e + s q(e) with e = 0 is t.
      {"quarter turn", MakeXForm(1, Quat(0, k, 0, k), FVector(0, 0, 0)), FVector(0, 0, 0),
       "0.000 0.000 0.000 0.000 0.707 0.000 270.000 0.000 0.000 0.000 1.000"},
      // Half turn about z with an eye at (1, 0, 0), scale 2: q(e) = (-1, 0, 0), p = t - e
      // + 2 q(e) = (3, 0, 0) - (1, 0, 0) + (-2, 0, 0) = (0, 0, 0).
      {"half turn", MakeXForm(2, Quat(0, 0, 1, 0), FVector(3, 0, 0)), FVector(1, 0, 0),
       "1.000 0.000 0.000 0.000 0.000 1.000 180.000 0.000 0.000 0.000 2.000"},
      // No rotation: an axis of zeros would be refused when pasted, so y stands in.
      {"identity", MakeXForm(1, Quat(0, 0, 0, 1), FVector(0.5f, -0.25f, 1)), FVector(0, 0, -3.46f),
       "0.000 0.000 -3.460 0.000 1.000 0.000 360.000 0.500 -0.250 1.000 1.000"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(kor::FormatViewText(c.xform, c.eye).CStr(), c.text) << c.label;
  }
}

// Pasting the text as "Camera" gives a view point whose transform is the copied one and
// whose centre is the copied eye direction.
TEST(ViewText, CameraTextRestoresTheView) {
  struct Case {
    float scale;
    FVector axis;
    float degrees;
    FVector translation;
    FVector eye;
  };
  const Case cases[] = {
      {1, FVector(0, 1, 0), 90, FVector(0, 0, 0), FVector(0, 0, 0)},
      {1.5f, FVector(1, 2, 3), 200, FVector(0.25f, -1, 2), FVector(0.1f, 0.2f, -3.46f)},
      {0.75f, FVector(-1, 0, 1), 30, FVector(-2, 0.5f, 0), FVector(0, 0, -3.46f)},
      {1, FVector(0, 0, 1), 0, FVector(1, 1, 1), FVector(0, 0, -1)},
  };
  for (const Case& c : cases) {
    const XForm xform = MakeXForm(c.scale, Quat(c.axis, c.degrees * 3.1415927f / 180), c.translation);
    const kor::String text = kor::FormatViewText(xform, c.eye);
    kor::IRefPtr view_point;
    ASSERT_EQ(kor::ApplyCameraText(text.CStr(), view_point), kor::CameraTextResult::kSet) << text.CStr();
    auto* view = view_point.As<kor::QOldStyleViewPoint>();
    const XForm restored = view->Transform();
    const float tolerance = 0.01f;
    EXPECT_NEAR(restored.scale, xform.scale, tolerance) << text.CStr();
    // q and -q are one rotation: compare what they do to a few points.
    const FVector probes[] = {FVector(1, 0, 0), FVector(0, 1, 0), FVector(0.3f, -0.7f, 2)};
    for (const FVector& p : probes) {
      const FVector a = restored.Apply(p);
      const FVector b = xform.Apply(p);
      EXPECT_NEAR(a.x, b.x, tolerance) << text.CStr();
      EXPECT_NEAR(a.y, b.y, tolerance) << text.CStr();
      EXPECT_NEAR(a.z, b.z, tolerance) << text.CStr();
    }
    EXPECT_NEAR(view->centre.x, c.eye.x, 0.001f);
    EXPECT_NEAR(view->centre.y, c.eye.y, 0.001f);
    EXPECT_NEAR(view->centre.z, c.eye.z, 0.001f);
  }
}

}  // namespace
