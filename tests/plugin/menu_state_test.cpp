// The context menu's item states, the About picture's link areas and the step of a
// right-button drag over the level of detail.
#include "plugin/menu_state.h"

#include <gtest/gtest.h>

#include <climits>

#include "resources/resource_ids.h"
#include "viewer/virt_renderer.h"

namespace {

using kor::ComputeMenuStates;
using kor::MenuStateInput;
using kor::MenuStates;

// One expected menu entry. A list of these may name just the entries a case cares about; the
// others go unchecked.
struct Expected {
  uint32_t id;
  bool enabled;
  bool checked;
};

void ExpectStates(const MenuStates& states, std::initializer_list<Expected> expected, const char* label) {
  for (const Expected& e : expected) {
    const kor::MenuItemState* item = states.Find(e.id);
    // Must be an ASSERT, since the next lines read through the pointer. It leaves this helper
    // only, and the calling test continues.
    ASSERT_NE(item, nullptr) << label << " id " << e.id;
    EXPECT_EQ(item->enabled, e.enabled) << label << " id " << e.id;
    EXPECT_EQ(item->checked, e.checked) << label << " id " << e.id;
  }
}

TEST(MenuStates, EveryCommandOfTheMenuHasOneEntry) {
  const MenuStates states = ComputeMenuStates(MenuStateInput());
  const uint32_t ids[] = {IDM_SHADING_WIRE_FRAME, IDM_SHADING_FLAT, IDM_SHADING_SMOOTH, IDM_BACK_FACE_CULLING,
                          IDM_TEXTURING, IDM_TEXTURE_SHADING_DEFAULT, IDM_TEXTURE_SHADING_ON,
                          IDM_TEXTURE_SHADING_OFF, IDM_RENDERER_OPENGL, IDM_RENDERER_PIXUM,
                          IDM_RENDERER_DIRECT3D, IDM_HOME, IDM_ANIMATION, IDM_AUTO_RESOLUTION, IDM_HELP,
                          IDM_ABOUT};
  for (uint32_t id : ids) EXPECT_NE(states.Find(id), nullptr) << id;
  // An id outside the menu yields null rather than a default entry, so callers have to test the
  // result of Find.
  EXPECT_EQ(states.Find(4999), nullptr);
}

// A new instance's state without textures, on a renderer that cannot switch culling.
TEST(MenuStates, NewInstanceWithoutTexturesGreysTextureEntries) {
  MenuStateInput input;
  input.renderer_kind = kor::kSoftwareRendererKind;
  const MenuStates states = ComputeMenuStates(input);
  // Smooth shading is the default mode. Enabled and checked are independent: the animation entry
  // is greyed here and still carries its check mark.
  ExpectStates(states,
               {{IDM_SHADING_WIRE_FRAME, true, false},
                {IDM_SHADING_FLAT, true, false},
                {IDM_SHADING_SMOOTH, true, true},
                {IDM_BACK_FACE_CULLING, false, false},
                {IDM_TEXTURING, false, false},
                {IDM_TEXTURE_SHADING_DEFAULT, false, false},
                {IDM_RENDERER_PIXUM, true, true},
                {IDM_RENDERER_OPENGL, true, false},
                {IDM_RENDERER_DIRECT3D, true, false},
                {IDM_ANIMATION, false, true},
                {IDM_AUTO_RESOLUTION, true, false}},
               "new");
  EXPECT_FALSE(states.texture_shading_enabled);
}

TEST(MenuStates, ModesMarkTheirEntries) {
  struct Case {
    const char* label;
    MenuStateInput input;
    std::initializer_list<Expected> expected;
    bool shading_submenu;
  };
  MenuStateInput flat_gl;
  // Mode 1 marks the flat entry and mode 0, used below, marks wire frame. The default input marks
  // smooth.
  flat_gl.shading_mode = 1;
  flat_gl.renderer_kind = kor::kOpenGLRendererKind;
  flat_gl.can_cull = true;
  flat_gl.culling = true;
  flat_gl.auto_res = true;
  // These two flags are set apart on purpose. The expected entry is enabled but unchecked, the
  // reverse of the animation entry in a new instance.
  flat_gl.overall_anim_enable = true;
  flat_gl.menu_anim_enable = false;

  MenuStateInput textured;
  textured.shading_mode = 0;
  // An unlisted kind is expected to check the Direct3D entry, so some renderer entry is marked
  // even then.
  textured.renderer_kind = 0x12345678;  // a kind of no entry of its own
  textured.has_textures = true;
  textured.can_cull = true;
  textured.culling = false;

  // The variants copy the textured input and change only the flags under test. With neither
  // shading flag set, as in the original, the Default entry is the checked one.
  MenuStateInput shading_off = textured;
  shading_off.texture_shading_off = true;
  MenuStateInput shading_on = textured;
  shading_on.texture_shading_on = true;
  MenuStateInput texturing_off = textured;
  texturing_off.texturing = false;
  // The flag stays set while texturing is off, yet the On entry must lose its check mark and be
  // greyed along with the submenu. The texturing entry itself stays enabled so that it can be
  // switched back on.
  texturing_off.texture_shading_on = true;

  const Case cases[] = {
      {"flat on OpenGL",
       flat_gl,
       {{IDM_SHADING_FLAT, true, true},
        {IDM_SHADING_SMOOTH, true, false},
        {IDM_RENDERER_OPENGL, true, true},
        {IDM_RENDERER_DIRECT3D, true, false},
        {IDM_BACK_FACE_CULLING, true, true},
        {IDM_AUTO_RESOLUTION, true, true},
        {IDM_ANIMATION, true, false}},
       false},
      {"textured wire frame",
       textured,
       {{IDM_SHADING_WIRE_FRAME, true, true},
        {IDM_RENDERER_DIRECT3D, true, true},
        {IDM_BACK_FACE_CULLING, true, false},
        {IDM_TEXTURING, true, true},
        {IDM_TEXTURE_SHADING_DEFAULT, true, true},
        {IDM_TEXTURE_SHADING_ON, true, false},
        {IDM_TEXTURE_SHADING_OFF, true, false}},
       true},
      {"texture shading off",
       shading_off,
       {{IDM_TEXTURE_SHADING_DEFAULT, true, false}, {IDM_TEXTURE_SHADING_OFF, true, true}},
       true},
      {"texture shading on",
       shading_on,
       {{IDM_TEXTURE_SHADING_ON, true, true}, {IDM_TEXTURE_SHADING_OFF, true, false}},
       true},
      {"texturing off",
       texturing_off,
       {{IDM_TEXTURING, true, false}, {IDM_TEXTURE_SHADING_ON, false, false}},
       false},
  };
  for (const Case& c : cases) {
    const MenuStates states = ComputeMenuStates(c.input);
    ExpectStates(states, c.expected, c.label);
    EXPECT_EQ(states.texture_shading_enabled, c.shading_submenu) << c.label;
  }
}

TEST(MenuStates, RendererCommands) {
  EXPECT_EQ(kor::RendererKindOfCommand(IDM_RENDERER_OPENGL), kor::kOpenGLRendererKind);
  EXPECT_EQ(kor::RendererKindOfCommand(IDM_RENDERER_PIXUM), kor::kSoftwareRendererKind);
  EXPECT_EQ(kor::RendererKindOfCommand(IDM_RENDERER_DIRECT3D), kor::kD3dRendererKind);
  // Zero is the answer for a command that selects no renderer.
  EXPECT_EQ(kor::RendererKindOfCommand(IDM_HOME), 0u);
}

TEST(AboutLinks, AreasParseAndHitTest) {
  // Four times -1 describes no area, so the point (-1, -1) must miss as well. The second text
  // gives left, top, right and bottom.
  const kor::LinkArea areas[] = {kor::ParseLinkArea(3, "-1 -1 -1 -1"), kor::ParseLinkArea(6, "28 369 206 381")};
  EXPECT_FALSE(areas[0].valid);
  ASSERT_TRUE(areas[1].valid);
  struct Case {
    int32_t x, y, id;
  };
  // Left and top belong to the area, right and bottom do not: x = 28 and 205 hit while 206 misses,
  // y = 369 and 380 hit while 381 misses. An id of 0 means no area was hit.
  const Case cases[] = {{28, 369, 6}, {205, 380, 6}, {100, 375, 6}, {27, 375, 0}, {206, 375, 0},
                        {100, 368, 0}, {100, 381, 0}, {-1, -1, 0},  {0, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(kor::HitTestLinkAreas(areas, 2, c.x, c.y), c.id) << c.x << "," << c.y;
  }
  // A null array is tolerated even with a count above zero.
  EXPECT_EQ(kor::HitTestLinkAreas(nullptr, 2, 100, 375), 0);
}

TEST(AboutLinks, MalformedAreaTextsContainNothing) {
  // Besides missing or non-numeric text, this covers a right edge left of the left one (10 to 5),
  // a height of zero (10 to 10) and numbers too large for int32_t.
  const char* texts[] = {nullptr, "", "1 2 3", "a b c d", "10 10 5 20", "10 10 20 10",
                         "99999999999 0 99999999999 10"};
  for (const char* text : texts) {
    const kor::LinkArea area = kor::ParseLinkArea(3, text);
    EXPECT_FALSE(area.valid) << (text ? text : "(null)");
    EXPECT_FALSE(area.Contains(12, 12));
  }
  // Only the first 79 characters are read: a fourth number beyond them is not there.
  std::string long_text(76, ' ');
  // The 76 blanks and "1 2" use up the 79 characters, so the last two numbers are cut off.
  long_text += "1 2 3 4";
  EXPECT_FALSE(kor::ParseLinkArea(3, long_text.c_str()).valid);
}

TEST(ResolutionDrag, StepCoversTheRangeOverTheWidth) {
  struct Case {
    // The step is dx x (maximum - minimum) / width with the fraction dropped: 7 x 100 / 400 = 1.75
    // gives 1. A width of zero or less gives 0 instead of a division. The full int range does not
    // fit in int32_t, so the product needs wider arithmetic and the result is clamped to INT_MIN
    // or INT_MAX.
    int32_t minimum, maximum, dx, width, step;
  };
  const Case cases[] = {
      {0, 100, 3, 400, 0},   {0, 100, 4, 400, 1},     {0, 100, -4, 400, -1},  {0, 100, 400, 400, 100},
      {0, 100, 7, 400, 1},   {0, 100, 8, 400, 2},     {50, 50, 400, 400, 0},  {0, 100, 4, 0, 0},
      {0, 100, 4, -3, 0},    {INT_MIN, INT_MAX, INT_MAX, 1, INT_MAX},    {INT_MIN, INT_MAX, INT_MIN, 1, INT_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kor::ResolutionDragStep(c.minimum, c.maximum, c.dx, c.width), c.step)
        << c.minimum << ".." << c.maximum << " dx " << c.dx << " width " << c.width;
  }
}

}  // namespace
