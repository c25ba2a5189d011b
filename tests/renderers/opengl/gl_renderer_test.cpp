// The OpenGL renderer's start-up, identity and destruction, and its state, matrix and
// geometry operations, against the recording OpenGL: the calls each operation makes,
// the ones it skips, and what it reads back.
#include "renderers/opengl/gl_renderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/math/quat.h"
#include "core/texture/image.h"
#include "tests/support/recording_gl.h"
#include "viewer/renderer_registry.h"

namespace kor {
namespace {

using test::RecordingGL;
using Calls = std::vector<std::string>;

// Unlike a fixture that starts the renderer in SetUp, this one only installs the recorder. Tests
// can then change the simulated screen, driver or failures first and call Start afterwards,
// because start-up reads them.
class GLRendererTest : public ::testing::Test {
 protected:
  void SetUp() override { gl_.Install(); }
  // Destroys the renderer while the recorder is still there to take the calls its destructor
  // makes.
  void TearDown() override { renderer_.reset(); }

  // Returns a plain pointer for convenience; renderer_ keeps ownership. Create runs before reset
  // deletes the previous renderer, so a test that starts twice should reset renderer_ itself
  // first, or both exist for a moment.
  GLRenderer* Start(uint32_t double_buffer = 1) {
    RendererContext context;
    context.device_context = gl_.FakeDC();
    context.double_buffer = double_buffer;
    renderer_.reset(static_cast<GLRenderer*>(GLRenderer::Create(&context)));
    // Start-up calls are dropped, so a test that wants to see them has to call Create directly.
    gl_.ClearCalls();
    return renderer_.get();
  }

  RecordingGL gl_;
  std::unique_ptr<GLRenderer> renderer_;
};

// Pins the whole start-up sequence, which is why it does not use Start.
TEST_F(GLRendererTest, StartUpSetsThePixelFormatContextLightMaterialAndProbesTheDriver) {
  RendererContext context;
  context.device_context = gl_.FakeDC();
  context.double_buffer = 1;
  renderer_.reset(static_cast<GLRenderer*>(GLRenderer::Create(&context)));
  // The order carries rules of the platform: the pixel format is set before the context is
  // created, and the context is current before the first gl call. The ambient value 100663296 is
  // 12 times 2 to the 23rd, and 2147483647, the largest GLint, stands for a full 1.0. The two
  // strings at the end feed the driver probe.
  Calls expected = {
      "GetDeviceCaps(BITSPIXEL)",
      "ChoosePixelFormat(flags 0x80000025, colour 32, depth 32)",
      "SetPixelFormat(7)",
      "DescribePixelFormat(7)",
      "wglCreateContext()",
      "wglMakeCurrent(context)",
      "glEnable(GL_LIGHT0)",
      "glLightModelfv(GL_LIGHT_MODEL_AMBIENT, 0 0 0 1)",
      "glLightfv(GL_LIGHT0, GL_AMBIENT, 1 1 1 1)",
      "glLightfv(GL_LIGHT0, GL_DIFFUSE, 1 1 1 1)",
      "glMaterialiv(GL_FRONT_AND_BACK, GL_AMBIENT, 100663296 100663296 100663296 2147483647)",
      "glColor4ub(204, 204, 204, 0)",
      "glMaterialiv(GL_FRONT_AND_BACK, GL_SPECULAR, 0 0 0 2147483647)",
      "glMaterialiv(GL_FRONT_AND_BACK, GL_EMISSION, 0 0 0 2147483647)",
      "glMateriali(GL_FRONT_AND_BACK, GL_SHININESS, 25)",
      "glMatrixMode(GL_MODELVIEW)",
      "glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE)",
      "glEnable(GL_COLOR_MATERIAL)",
      "glGetString(GL_RENDERER)",
      "glGetString(GL_VERSION)",
  };
  EXPECT_EQ(gl_.Calls(), expected);
  EXPECT_EQ(renderer_->DeviceContext(), gl_.FakeDC());
  EXPECT_NE(renderer_->RenderingContext(), nullptr);
  // -1 means that no text lists exist yet; the first DrawText makes them.
  EXPECT_EQ(renderer_->TextListBase(), -1);
  EXPECT_FALSE(renderer_->HasBackgroundImage());
  EXPECT_FALSE(renderer_->HasClipRect());
  // -1 here means that there is no cache.
  EXPECT_EQ(renderer_->BackgroundCacheWidth(), -1);
}

// Compares the descriptor byte by byte, so a wrong field offset or a stray non-zero field is
// caught as well as a wrong value.
TEST_F(GLRendererTest, PixelFormatDescriptorBytes) {
  // The colour bits, at byte 9, follow the device: 24 here, against the 32 seen in the start-up
  // test.
  gl_.device_bits = 24;
  Start(1);
  // Hand-laid: size 40, version 1, flags draw-to-window | OpenGL | double buffer |
  // stereo don't-care, RGBA, 24 colour bits, 32 depth bits, everything else 0.
  const uint8_t double_buffered[40] = {40, 0, 1, 0, 0x25, 0, 0, 0x80, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0,  0, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&gl_.chosen_format, double_buffered, 40), 0);
  // The renderer goes first because its destructor still calls through the loaded functions.
  // Unloading them then makes the second Start load everything again.
  renderer_.reset();
  GLFunctions::Unload();
  Start(0);
  // Without double buffering both the double-buffer bit and the stereo bit disappear, leaving
  // 0x24.
  const uint8_t single_buffered[40] = {40, 0, 1, 0, 0x24, 0, 0, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0,  0, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&gl_.chosen_format, single_buffered, 40), 0);
}

// One way for start-up to fail. The arrange function breaks a single step in the recorder, and the
// two strings are what the thrown error must report.
struct StartFailure {
  const char* name;
  // A plain function pointer is enough, since the lambdas in the table capture nothing.
  void (*arrange)(RecordingGL&);
  const char* where;
  const char* what;
  bool context_made;  // the destruction then releases it
};

class GLRendererStartFailure : public GLRendererTest, public ::testing::WithParamInterface<StartFailure> {};

// Checks two things for each failing step: which error comes out, and that the clean-up touches
// only what had been acquired by then.
TEST_P(GLRendererStartFailure, ThrowsAndDestroysOnlyWhatWasAcquired) {
  const StartFailure& failure = GetParam();
  // The recorder has to be broken before Create, as the whole start-up runs inside that call.
  failure.arrange(gl_);
  RendererContext context;
  context.device_context = gl_.FakeDC();
  try {
    GLRenderer::Create(&context);
    // FAIL returns from the test and does not throw, so the handler below cannot swallow it.
    FAIL() << "Create returned";
  } catch (const ErrorX& error) {
    EXPECT_STREQ(error.Where(), failure.where);
    EXPECT_STREQ(error.What(), failure.what);
    EXPECT_FALSE(error.Owned());
  }
  // Keeps only names that begin with gl or wgl. Calls such as GetDeviceCaps or SetPixelFormat need
  // no context and may legitimately come before the failure.
  Calls after_failure;
  for (const std::string& call : gl_.Calls()) {
    if (call.compare(0, 2, "gl") == 0 || call.compare(0, 3, "wgl") == 0) after_failure.push_back(call);
  }
  // The first wglMakeCurrent is the start-up attempt that failed. The second opens the normal
  // destruction sequence, which goes on to delete the context although it never became current.
  if (failure.context_made) {
    EXPECT_EQ(after_failure,
              (Calls{"wglCreateContext()", "wglMakeCurrent(context)", "wglMakeCurrent(context)", "wglDeleteContext()"}));
  } else {
    // At most the attempt to make the context; nothing went through the table after.
    if (!after_failure.empty() && after_failure.front() == "wglCreateContext()") after_failure.erase(after_failure.begin());
    EXPECT_EQ(after_failure, (Calls{})) << "no OpenGL call after a start-up that failed before the context";
  }
}

// The rows follow the order of the start-up steps, from the screen depth to making the context
// current. Failures the renderer detects itself carry its own message; failed system calls are
// reported as "syscall".
INSTANTIATE_TEST_SUITE_P(
    EachStep, GLRendererStartFailure,
    ::testing::Values(
        StartFailure{"ShallowScreen", [](RecordingGL& gl) { gl.screen_depth = 8; }, "OpenGL Renderer",
                     "#W2006 Screen must have at least 32768 colors to use OpenGL", false},
        StartFailure{"NoScreen", [](RecordingGL& gl) { gl.screen_depth = 0; }, "OpenGL Renderer",
                     "#W2006 Screen must have at least 32768 colors to use OpenGL", false},
        StartFailure{"NoOpenGL", [](RecordingGL& gl) { gl.missing_libraries.insert("opengl32.dll"); },
                     "OpenGL Renderer", "#E2004 OpenGL DLL not found.", false},
        StartFailure{"NoEntry", [](RecordingGL& gl) { gl.missing_entries.insert("glTexImage2D"); }, "OpenGL Renderer",
                     "#E2001 OpenGL 1.1 is required.", false},
        StartFailure{"ChooseFails", [](RecordingGL& gl) { gl.choose_result = 0; }, "syscall", "Error", false},
        StartFailure{"SetFails", [](RecordingGL& gl) { gl.set_pixel_format_ok = false; }, "syscall", "Error", false},
        StartFailure{"DescribeFails", [](RecordingGL& gl) { gl.describe_result = 0; }, "syscall", "Error", false},
        StartFailure{"NoContext", [](RecordingGL& gl) { gl.create_context_ok = false; }, "syscall", "Error", false},
        StartFailure{"NotCurrent", [](RecordingGL& gl) { gl.make_current_ok = false; }, "syscall", "Error", true}),
    [](const ::testing::TestParamInfo<StartFailure>& info) { return info.param.name; });

// The depth check comes first, so a screen with too few colours is turned down without loading
// OpenGL.
TEST_F(GLRendererTest, ScreenDepthAndLoadFailuresComeBeforeAnyLibraryIsLoaded) {
  // 15 bits are the least that give the required 32768 colours, as 2 to the 15th is 32768. So 14
  // must fail and 15 must pass.
  gl_.screen_depth = 14;
  RendererContext context;
  context.device_context = gl_.FakeDC();
  EXPECT_THROW(GLRenderer::Create(&context), ErrorX);
  // No library was opened, which shows that the check ran before loading.
  EXPECT_TRUE(gl_.Opened().empty());
  gl_.screen_depth = 15;
  renderer_.reset(static_cast<GLRenderer*>(GLRenderer::Create(&context)));
  // With enough colours, start-up goes on to open its two libraries.
  EXPECT_EQ(gl_.Opened().size(), 2u);
}

TEST_F(GLRendererTest, WithoutAWindowOrDeviceContextStartUpFailsAsASystemCall) {
  // The context is left as constructed, with neither window nor device context filled in.
  RendererContext context;
  try {
    GLRenderer::Create(&context);
    FAIL() << "Create returned";
  } catch (const ErrorX& error) {
    EXPECT_STREQ(error.Where(), "syscall");
  }
}

// One set of driver strings and the answer expected from GetCapability(1). With have_renderer
// false the driver supplies no renderer string, and the probe must cope with that.
struct Probe {
  bool have_renderer;
  const char* renderer;
  const char* version;
  int quirk;
};

class GLRendererDriverProbe : public GLRendererTest, public ::testing::WithParamInterface<Probe> {};

// The quirk needs both strings to match, each in its own place.
TEST_P(GLRendererDriverProbe, SetsTheQuirkOnlyForBothStrings) {
  // The strings are set before Start because the driver is probed once, during start-up.
  gl_.have_renderer_string = GetParam().have_renderer;
  gl_.renderer_string = GetParam().renderer;
  gl_.version_string = GetParam().version;
  EXPECT_EQ(Start()->GetCapability(1), GetParam().quirk);
}

// The rows show a substring search: text before or after the match does no harm. The space after
// "Release" is part of the match, so "1.1 Fire Release" without it gives 0, and so do the two
// strings swapped.
INSTANTIATE_TEST_SUITE_P(Strings, GLRendererDriverProbe,
                         ::testing::Values(Probe{true, "REALimage 3D", "1.1 Fire Release 2", 1},
                                           Probe{true, "x REALimage", "v 1.1 Fire Release ", 1},
                                           Probe{true, "REALimage", "1.1 Fire Release", 0},
                                           Probe{true, "1.1 Fire Release ", "REALimage", 0},
                                           Probe{true, "Mesa", "1.1 Fire Release 2", 0},
                                           Probe{false, "", "1.1 Fire Release 2", 0}));

TEST_F(GLRendererTest, CapabilitiesIdentityAndFeatures) {
  // The recorder adds this flag when the chosen format is described, so the renderer has to read
  // it from there and not from the format it asked for.
  gl_.described_flags_added = GLPixelFormat::kSwapCopy;
  GLRenderer* renderer = Start();
  EXPECT_EQ(renderer->GetCapability(2), 1);
  EXPECT_EQ(renderer->GetCapability(1), 0);
  // -1 marks a query the renderer does not know, as distinct from 0 for a known capability that is
  // absent.
  for (int query : {0, 3, -1, 0x33646161}) EXPECT_EQ(renderer->GetCapability(query), -1) << query;
  EXPECT_EQ(renderer->GetType(), FourCC("opgl"));
  EXPECT_STREQ(renderer->GetName(), "OpenGL Renderer 1.0");
  EXPECT_EQ(renderer->GetFeatureFlags(), 1u);
  // Textures are not shared even with the renderer itself.
  EXPECT_FALSE(renderer->SharesTexturesWith(renderer));
  // Line antialiasing is not offered: enabling reports false and the state stays off.
  EXPECT_FALSE(renderer->EnableLineAntialiasing());
  EXPECT_FALSE(renderer->IsLineAntialiasing());
  renderer->DisableLineAntialiasing();
  // These hooks have nothing to do here, and the empty call list below holds them to that.
  renderer->BeginScene();
  renderer->OnResize();
  renderer->OnMove();
  renderer->InvalidateLitVertices();
  EXPECT_EQ(gl_.Calls(), Calls{});
}

TEST_F(GLRendererTest, WithoutSwapCopyThePresentDoesNotKeepTheBackBuffer) {
  EXPECT_EQ(Start()->GetCapability(2), 0);
}

// MakeCurrent gives the caller no result, so a failed bind passes silently.
TEST_F(GLRendererTest, MakeCurrentBindsTheContextAndIgnoresFailure) {
  GLRenderer* renderer = Start();
  // Set after Start, because the same failure during start-up throws.
  gl_.make_current_ok = false;
  renderer->MakeCurrent();
  EXPECT_EQ(gl_.Calls(), Calls{"wglMakeCurrent(context)"});
}

// The context is made current first, since texture names belong to it, and the textures go before
// the context does. The background bitmap and DrawDib handle do not depend on OpenGL and are
// released last.
TEST_F(GLRendererTest, DestructionDeletesTexturesAndTheContextThenTheBackgroundCache) {
  GLRenderer* renderer = Start();
  Image image(4, 4, 0, 3);
  std::memset(image.Pixels(), 0, image.ByteSize());
  ASSERT_TRUE(renderer->LoadTexture(&image, 1, false));
  // Ids 1 and 3 receive the names 1 and 2. The gaps at ids 0 and 2 must not produce a delete call.
  ASSERT_TRUE(renderer->LoadTexture(&image, 3, false));
  renderer->SetBackgroundImage(&image);
  // Clearing the colour draws the background and so creates the bitmap that the destructor has to
  // free.
  renderer->Clear(1);
  ASSERT_EQ(gl_.live_bitmaps, 1);
  size_t mark = gl_.Mark();
  renderer_.reset();
  EXPECT_EQ(gl_.Since(mark), (Calls{"wglMakeCurrent(context)", "glDeleteTextures(1, 1)", "glDeleteTextures(1, 2)",
                                    "wglDeleteContext()", "DeleteObject(bitmap)", "DrawDibClose()"}));
  EXPECT_EQ(gl_.live_bitmaps, 0);
}

// The destructor withdraws the renderer from the global current pointer, which would otherwise
// point at freed memory.
TEST_F(GLRendererTest, DestroyingTheCurrentRendererClearsIt) {
  GLRenderer* renderer = Start();
  SetCurrentRenderer(renderer);
  renderer_.reset();
  EXPECT_EQ(GetCurrentRenderer(), nullptr);
}

// Operations that change nothing issue no call at all.
TEST_F(GLRendererTest, IdentityTransformsIssueNoCall) {
  GLRenderer* renderer = Start();
  renderer->Translate(0, 0, 0);
  // Negative zero compares equal to zero, so it counts as no movement.
  renderer->Translate(-0.0f, 0, 0);
  renderer->Scale(1);
  renderer->Scale(1, 1, 1);
  // Angles this small, of either sign, are treated as zero instead of needing an exact 0.
  renderer->RotateAxis(0, 1e-8f);
  renderer->RotateAxis(2, -1e-8f);
  renderer->Rotate(Quat());
  renderer->Rotate(Quat(FVector(0, 1, 0), 1e-12f));
  // A mask of 0 selects no buffer.
  renderer->Clear(0);
  EXPECT_EQ(gl_.Calls(), Calls{});
  // One component that differs from the identity is enough for the call to be made, and it then
  // passes all three.
  renderer->Translate(0, 0, 0.5f);
  renderer->Scale(2);
  renderer->Scale(1, 1, 3);
  renderer->RotateAxis(1, 90);
  // The axis is 0, 1 or 2 for x, y and z. Axis 3 is ignored, so it has no entry in the list below.
  renderer->RotateAxis(3, 90);
  // The axis of length 2 comes out as the unit vector (0, 0, 1), and pi radians as 180 degrees.
  renderer->Rotate(Quat(FVector(0, 0, 2), 3.14159265f));
  EXPECT_EQ(gl_.Calls(), (Calls{"glTranslatef(0, 0, 0.5)", "glScalef(2, 2, 2)", "glScalef(1, 1, 3)",
                                "glRotatef(90, 0, 1, 0)", "glRotatef(180, 0, 0, 1)"}));
}

// The caller's matrices are stored row by row while OpenGL takes them column by column, so each is
// transposed on the way in and again on the way out.
TEST_F(GLRendererTest, ProjectionAndModelViewGoInTransposedAndComeBackAsTheyWere) {
  GLRenderer* renderer = Start();
  // Choosing the texture matrix first shows that setting either of the others puts the mode back
  // to what it was.
  renderer->SetMatrixMode(2);
  // Sixteen different values make any misplaced element visible. The 2 at index 1 must move to
  // index 4.
  const float projection[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  renderer->SetProjection(projection);
  EXPECT_EQ(gl_.Calls(), (Calls{"glMatrixMode(GL_TEXTURE)", "glGetIntegerv(GL_MATRIX_MODE)",
                                "glMatrixMode(GL_PROJECTION)",
                                "glLoadMatrixf(1 5 9 13 2 6 10 14 3 7 11 15 4 8 12 16)", "glMatrixMode(GL_TEXTURE)"}));
  // The model-view matrix has three rows of four. The missing last row, 0 0 0 1, is supplied on
  // loading, which is where the values after 9, 10, 11 and 12 come from.
  const float model_view[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  gl_.ClearCalls();
  renderer->SetModelView(model_view);
  EXPECT_EQ(gl_.Calls(), (Calls{"glGetIntegerv(GL_MATRIX_MODE)", "glMatrixMode(GL_MODELVIEW)",
                                "glLoadMatrixf(1 5 9 0 2 6 10 0 3 7 11 0 4 8 12 1)", "glMatrixMode(GL_TEXTURE)"}));
  EXPECT_EQ(renderer->GetMatrixMode(), 2);
  float projection_back[16];
  float model_view_back[12];
  // Reading back drops that last row again, so 12 floats are enough.
  renderer->GetMatrices(projection_back, model_view_back);
  // An exact comparison is fair here, because transposing moves values without doing arithmetic on
  // them.
  EXPECT_EQ(std::memcmp(projection_back, projection, sizeof(projection)), 0);
  EXPECT_EQ(std::memcmp(model_view_back, model_view, sizeof(model_view)), 0);
}

// Any mode other than 1 and 3 ends up as the texture matrix. So 7 and 0 are accepted but read back
// as 2, not as the number passed in.
TEST_F(GLRendererTest, MatrixModesMapBothWays) {
  GLRenderer* renderer = Start();
  const struct {
    int mode;
    const char* call;
    int read_back;
  } cases[] = {{1, "glMatrixMode(GL_MODELVIEW)", 1},
               {2, "glMatrixMode(GL_TEXTURE)", 2},
               {3, "glMatrixMode(GL_PROJECTION)", 3},
               {7, "glMatrixMode(GL_TEXTURE)", 2},
               {0, "glMatrixMode(GL_TEXTURE)", 2}};
  for (const auto& c : cases) {
    gl_.ClearCalls();
    renderer->SetMatrixMode(c.mode);
    EXPECT_EQ(gl_.Calls(), Calls{c.call}) << c.mode;
    EXPECT_EQ(renderer->GetMatrixMode(), c.read_back) << c.mode;
  }
}

// Modes 0 to 2 are valid. Other values are ignored and leave the mode as it was, unlike unknown
// matrix and fill modes, which fall back to a default.
TEST_F(GLRendererTest, CullModes) {
  GLRenderer* renderer = Start();
  EXPECT_EQ(renderer->GetCullMode(), 0);
  renderer->SetCullMode(1);
  EXPECT_EQ(renderer->GetCullMode(), 1);
  renderer->SetCullMode(2);
  EXPECT_EQ(renderer->GetCullMode(), 2);
  gl_.ClearCalls();
  // Mode 2 is still set at this point, so the check below can tell being ignored from being reset
  // to 0.
  renderer->SetCullMode(5);
  renderer->SetCullMode(-1);
  EXPECT_EQ(gl_.Calls(), Calls{});
  EXPECT_EQ(renderer->GetCullMode(), 2);
  renderer->SetCullMode(0);
  EXPECT_EQ(renderer->GetCullMode(), 0);
}

// Unknown modes such as 0 and 9 are set as filled polygons and read back as 1.
TEST_F(GLRendererTest, FillModes) {
  GLRenderer* renderer = Start();
  const struct {
    int mode;
    const char* call;
    int read_back;
  } cases[] = {{1, "glPolygonMode(GL_FRONT_AND_BACK, GL_FILL)", 1},
               {2, "glPolygonMode(GL_FRONT_AND_BACK, GL_LINE)", 2},
               {3, "glPolygonMode(GL_FRONT_AND_BACK, GL_POINT)", 3},
               {0, "glPolygonMode(GL_FRONT_AND_BACK, GL_FILL)", 1},
               {9, "glPolygonMode(GL_FRONT_AND_BACK, GL_FILL)", 1}};
  for (const auto& c : cases) {
    gl_.ClearCalls();
    renderer->SetFillMode(c.mode);
    EXPECT_EQ(gl_.Calls(), Calls{c.call}) << c.mode;
    EXPECT_EQ(renderer->GetFillMode(), c.read_back) << c.mode;
  }
}

// Runs the same enable, query, disable, query sequence over five capabilities through member
// pointers, so a switch wired to the wrong capability is caught.
TEST_F(GLRendererTest, SwitchesAndTheirQueries) {
  GLRenderer* renderer = Start();
  const struct {
    void (GLRenderer::*enable)();
    void (GLRenderer::*disable)();
    bool (GLRenderer::*query)();
    const char* capability;
  } switches[] = {
      {&GLRenderer::EnableNormalize, &GLRenderer::DisableNormalize, &GLRenderer::IsNormalizeEnabled, "GL_NORMALIZE"},
      {&GLRenderer::EnableDepthTest, &GLRenderer::DisableDepthTest, &GLRenderer::IsDepthTestEnabled, "GL_DEPTH_TEST"},
      {&GLRenderer::EnableLighting, &GLRenderer::DisableLighting, &GLRenderer::IsLightingEnabled, "GL_LIGHTING"},
      {&GLRenderer::EnableDither, &GLRenderer::DisableDither, &GLRenderer::IsDitherEnabled, "GL_DITHER"},
      {&GLRenderer::EnableTexturing, &GLRenderer::DisableTexturing, &GLRenderer::IsTexturingEnabled, "GL_TEXTURE_2D"},
  };
  for (const auto& s : switches) {
    gl_.ClearCalls();
    (renderer->*s.enable)();
    EXPECT_TRUE((renderer->*s.query)()) << s.capability;
    (renderer->*s.disable)();
    EXPECT_FALSE((renderer->*s.query)()) << s.capability;
    std::string name = s.capability;
    // Each query asks OpenGL instead of a copy kept in the renderer, hence the glIsEnabled after
    // each change.
    EXPECT_EQ(gl_.Calls(), (Calls{"glEnable(" + name + ")", "glIsEnabled(" + name + ")", "glDisable(" + name + ")",
                                  "glIsEnabled(" + name + ")"}));
  }
  // Two-sided lighting and shading are not glEnable capabilities in OpenGL, so they stand outside
  // the table and are checked by reading them back.
  renderer->EnableTwoSidedLighting();
  EXPECT_TRUE(renderer->IsTwoSidedLighting());
  renderer->DisableTwoSidedLighting();
  EXPECT_FALSE(renderer->IsTwoSidedLighting());
  renderer->SetFlatShading();
  EXPECT_TRUE(renderer->IsFlatShading());
  renderer->SetSmoothShading();
  EXPECT_FALSE(renderer->IsFlatShading());
}

// Enabling uses a factor and units of 1.
TEST_F(GLRendererTest, PolygonOffsetPushesByOneWholeDepthUnit) {
  GLRenderer* renderer = Start();
  renderer->EnablePolygonOffset();
  renderer->DisablePolygonOffset();
  // Setting an offset also enables the capability, so no separate enable is needed. Resetting only
  // disables it and leaves the values 2 and 3 in OpenGL.
  renderer->SetPolygonOffset(2, 3);
  renderer->ResetPolygonOffset();
  EXPECT_EQ(gl_.Calls(), (Calls{"glEnable(GL_POLYGON_OFFSET_FILL)", "glPolygonOffset(1, 1)",
                                "glDisable(GL_POLYGON_OFFSET_FILL)", "glEnable(GL_POLYGON_OFFSET_FILL)",
                                "glPolygonOffset(2, 3)", "glDisable(GL_POLYGON_OFFSET_FILL)"}));
}

// A packed colour has red in its lowest byte. Shifting by 23 keeps even 0xFF positive, at
// 2139095040, whereas a shift by 24 would reach the sign bit.
TEST_F(GLRendererTest, IntegerColoursAreTheChannelTimes2To23) {
  GLint colour[4];
  // Hand-computed: 0x01 << 23, 0x80 << 23 and 0xFF << 23.
  GLRenderer::PackedToIntegerColor(0x12FF8001, colour);
  EXPECT_EQ(colour[0], 0x00800000);
  EXPECT_EQ(colour[1], 0x40000000);
  EXPECT_EQ(colour[2], 0x7F800000);
  GLRenderer* renderer = Start();
  // The top byte of this value is 0, yet alpha comes out as 2147483647: materials and lights take
  // a fixed full alpha and ignore the packed one.
  renderer->SetMaterialAmbient(0xFFFFFF);
  renderer->SetMaterialSpecular(0x000001);
  renderer->SetMaterialEmission(0x010000);
  renderer->SetMaterialShininess(7);
  renderer->SetLightAmbient(0x00FF00);
  renderer->SetLightDiffuse(0x808080);
  // Diffuse goes through the current colour, because start-up lets the diffuse material follow
  // glColor. It keeps its own alpha: 0x80402010 gives 16, 32, 64 and 128.
  renderer->SetMaterialDiffuse(0x80402010);
  EXPECT_EQ(gl_.Calls(),
            (Calls{"glMaterialiv(GL_FRONT_AND_BACK, GL_AMBIENT, 2139095040 2139095040 2139095040 2147483647)",
                   "glMaterialiv(GL_FRONT_AND_BACK, GL_SPECULAR, 8388608 0 0 2147483647)",
                   "glMaterialiv(GL_FRONT_AND_BACK, GL_EMISSION, 0 0 8388608 2147483647)",
                   "glMateriali(GL_FRONT_AND_BACK, GL_SHININESS, 7)",
                   "glLightiv(GL_LIGHT0, GL_AMBIENT, 0 2139095040 0 2147483647)",
                   "glLightiv(GL_LIGHT0, GL_DIFFUSE, 1073741824 1073741824 1073741824 2147483647)",
                   "glColor4ub(16, 32, 64, 128)"}));
}

TEST_F(GLRendererTest, ColoursNormalsAndVerticesGoStraightThrough) {
  GLRenderer* renderer = Start();
  const float rgb[3] = {0.25f, 0.5f, 1};
  const float rgba[4] = {0.25f, 0.5f, 1, 0.75f};
  const uint8_t bytes[4] = {1, 2, 3, 4};
  const float xyz[3] = {1, 2, 3};
  // The lowest byte is red, so this number gives 1, 2, 3, 4.
  renderer->SetColorPacked(0x04030201);
  renderer->SetColor3fv(rgb);
  renderer->SetColor3f(1, 0, 0);
  renderer->SetColor3ubv(bytes);
  renderer->SetColor4ubv(bytes);
  // This is the last colour set, so it is the one GetColor has to return. The values are exact in
  // binary, which allows the byte comparison.
  renderer->SetColor4fv(rgba);
  float back[4];
  renderer->GetColor(back);
  EXPECT_EQ(std::memcmp(back, rgba, sizeof(back)), 0);
  renderer->Normal3fv(xyz);
  renderer->TexCoord2f(0.5f, 0.25f);
  renderer->TexCoord2fv(rgb);
  renderer->BeginTriangles();
  renderer->Vertex3fv(xyz);
  // Only the first two of the three floats are read.
  renderer->Vertex2fv(xyz);
  renderer->EndTriangles();
  // The option "plsm" switches polygon smoothing on and off. "3daa" is accepted without any call,
  // so it has no entry in the list.
  renderer->SetOption(FourCC("plsm"), 1);
  renderer->SetOption(FourCC("plsm"), 0);
  renderer->SetOption(FourCC("3daa"), 1);
  renderer->Finish();
  EXPECT_EQ(gl_.Calls(),
            (Calls{"glColor4ub(1, 2, 3, 4)", "glColor3fv(0.25, 0.5, 1)", "glColor3f(1, 0, 0)", "glColor3ubv(1, 2, 3)",
                   "glColor4ubv(1, 2, 3, 4)", "glColor4fv(0.25, 0.5, 1, 0.75)", "glGetFloatv(GL_CURRENT_COLOR)",
                   "glNormal3fv(1, 2, 3)", "glTexCoord2f(0.5, 0.25)", "glTexCoord2fv(0.25, 0.5)",
                   "glBegin(GL_TRIANGLES)", "glVertex3fv(1, 2, 3)", "glVertex2fv(1, 2)", "glEnd()",
                   "glEnable(GL_POLYGON_SMOOTH)", "glDisable(GL_POLYGON_SMOOTH)", "glFinish()"}));
}

// Each pair maps to one glBegin and one glEnd.
TEST_F(GLRendererTest, BeginAndEndOfEachPrimitive) {
  GLRenderer* renderer = Start();
  renderer->BeginTriStrip();
  // Restarting ends the current strip and begins another, so the next vertices are not joined to
  // the earlier ones.
  renderer->RestartTriStrip();
  renderer->EndTriStrip();
  renderer->BeginLines();
  renderer->EndLines();
  renderer->BeginLineStrip();
  renderer->EndLineStrip();
  renderer->BeginPoints();
  renderer->EndPoints();
  EXPECT_EQ(gl_.Calls(), (Calls{"glBegin(GL_TRIANGLE_STRIP)", "glEnd()", "glBegin(GL_TRIANGLE_STRIP)", "glEnd()",
                                "glBegin(GL_LINES)", "glEnd()", "glBegin(GL_LINE_STRIP)", "glEnd()",
                                "glBegin(GL_POINTS)", "glEnd()"}));
}

// True selects linear filtering, repeating and modulation; false selects nearest, clamping and
// decal. The arguments differ within each call to show their order: minifying before magnifying, S
// before T.
TEST_F(GLRendererTest, TextureParameters) {
  GLRenderer* renderer = Start();
  renderer->SetTextureFilter(true, false);
  renderer->SetTextureWrap(false, true);
  renderer->SetTextureModulate(true);
  renderer->SetTextureModulate(false);
  EXPECT_EQ(gl_.Calls(), (Calls{"glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR)",
                                "glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST)",
                                "glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP)",
                                "glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT)",
                                "glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE)",
                                "glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL)"}));
}

// Lists, unlike arrays, are not given to OpenGL. The renderer keeps the pointer and the count and
// looks up single entries, so setting a list makes no call.
TEST_F(GLRendererTest, ListsAreReadOnlyBelowTheirCountsAndForgottenWithTheArrays) {
  GLRenderer* renderer = Start();
  const float normals[6] = {0, 0, 1, 0, 1, 0};
  const float uv[4] = {0.5f, 0.25f, 1, 0};
  renderer->SetNormalList(normals, 2);
  renderer->SetTexCoordList(uv, 2);
  // Entry 1 is floats 3 to 5, which is 0, 1, 0.
  renderer->NormalFromList(1);
  renderer->TexCoordFromList(0);
  // An index equal to the count is already out of range. It is skipped without a call, as is a
  // negative one.
  renderer->NormalFromList(2);
  renderer->NormalFromList(-1);
  renderer->TexCoordFromList(2);
  EXPECT_EQ(gl_.Calls(), (Calls{"glNormal3fv(0, 1, 0)", "glTexCoord2fv(0.5, 0.25)"}));
  // Disabling the arrays drops the lists too, so even index 0 finds nothing afterwards.
  renderer->DisableArrays();
  gl_.ClearCalls();
  renderer->NormalFromList(0);
  renderer->TexCoordFromList(0);
  EXPECT_EQ(gl_.Calls(), Calls{});
}

// Each array is described and then enabled.
TEST_F(GLRendererTest, ArraysAreBoundAndDisabledInOrder) {
  GLRenderer* renderer = Start();
  const float xyz[6] = {0, 0, 0, 1, 1, 1};
  const uint8_t rgba[8] = {};
  const float uv[4] = {};
  renderer->SetVertexArray(xyz, 2);
  renderer->SetNormalArray(xyz, 2);
  renderer->SetColorArray(rgba, 2);
  renderer->SetTexCoordArray(uv, 2);
  // The arrays have equal lengths, so OpenGL receives the caller's own pointers and not copies.
  // The caller's storage therefore has to stay alive until the arrays are disabled or replaced.
  EXPECT_EQ(gl_.array_pointers[0], xyz);
  EXPECT_EQ(gl_.array_pointers[1], xyz);
  EXPECT_EQ(gl_.array_pointers[2], rgba);
  EXPECT_EQ(gl_.array_pointers[3], uv);
  renderer->DisableArrays();
  EXPECT_EQ(gl_.Calls(), (Calls{"glVertexPointer(3, GL_FLOAT, 0)", "glEnableClientState(GL_VERTEX_ARRAY)",
                                "glNormalPointer(GL_FLOAT, 0)", "glEnableClientState(GL_NORMAL_ARRAY)",
                                "glColorPointer(4, GL_UNSIGNED_BYTE, 0)", "glEnableClientState(GL_COLOR_ARRAY)",
                                "glTexCoordPointer(2, GL_FLOAT, 0)", "glEnableClientState(GL_TEXTURE_COORD_ARRAY)",
                                "glDisableClientState(GL_VERTEX_ARRAY)", "glDisableClientState(GL_NORMAL_ARRAY)",
                                "glDisableClientState(GL_COLOR_ARRAY)",
                                "glDisableClientState(GL_TEXTURE_COORD_ARRAY)"}));
}

// Each array in storage of exactly its own length, so that AddressSanitizer sees any
// read past it.
TEST_F(GLRendererTest, ShortArraysAreNeverReadAtOrBeyondTheirCounts) {
  GLRenderer* renderer = Start();
  std::unique_ptr<float[]> positions(new float[4 * 3]{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
  std::unique_ptr<float[]> normals(new float[2 * 3]{0, 0, 1, 0, 0, 1});
  std::unique_ptr<uint8_t[]> colours(new uint8_t[1 * 4]{9, 9, 9, 9});
  // Two normals and one colour against four vertices, set before the vertex array, so the padding
  // can only be worked out once the vertex count is known.
  renderer->SetNormalArray(normals.get(), 2);
  renderer->SetColorArray(colours.get(), 1);
  renderer->SetVertexArray(positions.get(), 4);
  // The short arrays went to OpenGL as padded copies of the vertex array's length.
  EXPECT_NE(gl_.array_pointers[1], normals.get());
  EXPECT_NE(gl_.array_pointers[2], colours.get());
  renderer->BeginTriangles();
  for (int i = 0; i < 6; ++i) renderer->ArrayElement(i);
  // A negative index is skipped like one past the end.
  renderer->ArrayElement(-1);
  renderer->EndTriangles();
  EXPECT_EQ(gl_.vertices.size(), 4u) << "indices 4 and 5 lie beyond the vertex array";
  const float* padded_normals = static_cast<const float*>(gl_.array_pointers[1]);
  // Float 5 is the z of the second normal, copied from the caller. Float 9 is the x of the fourth,
  // which the caller did not supply, so it is zero.
  EXPECT_EQ(padded_normals[5], 1.0f);
  EXPECT_EQ(padded_normals[9], 0.0f);
  // Byte 3 is the alpha of the one real colour; byte 15 is the alpha of the fourth, filled with
  // zero.
  EXPECT_EQ(static_cast<const uint8_t*>(gl_.array_pointers[2])[3], 9);
  EXPECT_EQ(static_cast<const uint8_t*>(gl_.array_pointers[2])[15], 0);

  gl_.ClearCalls();
  // From vertex 2 only two of the four remain, so the count of 10 is cut to 2.
  renderer->DrawArrayPoints(2, 10);
  renderer->DrawArrayLineStrip(0, 4);
  // Starting at the vertex count leaves nothing to draw, and a negative start is refused, so
  // neither makes a call.
  renderer->DrawArrayLineStrip(4, 1);
  renderer->DrawArrayPoints(-1, 2);
  // The first triple is kept. The second contains 7, beyond the four vertices, and is dropped
  // whole. The lone 2 at the end is not a triangle. That leaves 3 indices.
  const uint32_t triangles[7] = {0, 1, 2, 1, 7, 3, 2};
  renderer->DrawIndexedTriangles(triangles, 7);
  // A strip is cut at its first bad index, here the 9. Skipping just that index would join the 3
  // to vertices it was not meant to follow.
  const uint32_t strip[5] = {0, 1, 2, 9, 3};
  renderer->DrawIndexedTriStrip(strip, 5);
  EXPECT_EQ(gl_.Calls(), (Calls{"glDrawArrays(GL_POINTS, 2, 2)", "glDrawArrays(GL_LINE_STRIP, 0, 4)",
                                "glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT)",
                                "glDrawElements(GL_TRIANGLE_STRIP, 3, GL_UNSIGNED_INT)"}));

  // A longer vertex array later pads the others to its length again; a shorter one
  // hands them over as they are.
  std::unique_ptr<float[]> more(new float[8 * 3]());
  renderer->SetVertexArray(more.get(), 8);
  renderer->DrawArrayPoints(0, 8);
  std::unique_ptr<float[]> fewer(new float[1 * 3]());
  // With one vertex neither of the other arrays is too short, so no padded copies are needed.
  renderer->SetVertexArray(fewer.get(), 1);
  EXPECT_EQ(gl_.array_pointers[1], normals.get());
  EXPECT_EQ(gl_.array_pointers[2], colours.get());
  // The 8 is cut to the single vertex, which gives the last 1 in the sum below.
  renderer->DrawArrayPoints(0, 8);
  // The recorder's vertices add up across ClearCalls: 4 from ArrayElement, 2 points, 4 in the line
  // strip, 3 in the triangle, 3 in the strip, then 8 and 1.
  EXPECT_EQ(gl_.vertices.size(), 4u + 2 + 4 + 3 + 3 + 8 + 1);
}

TEST_F(GLRendererTest, ArraysBoundWithoutDataReadNothing) {
  GLRenderer* renderer = Start();
  std::unique_ptr<float[]> positions(new float[2 * 3]());
  renderer->SetVertexArray(positions.get(), 2);
  // The count of 5 must not be believed when there is no data behind it.
  renderer->SetTexCoordArray(nullptr, 5);
  renderer->ArrayElement(1);
  // A null vertex array counts as having no vertices whatever its count says, so both later
  // operations are dropped.
  renderer->SetVertexArray(nullptr, 2);
  gl_.ClearCalls();
  renderer->ArrayElement(0);
  renderer->DrawArrayPoints(0, 2);
  EXPECT_EQ(gl_.Calls(), Calls{});
}

// Setting the rectangle sends nothing to OpenGL; Present uses it later as a swap hint.
TEST_F(GLRendererTest, ClipRectangleIsRecordedOnly) {
  GLRenderer* renderer = Start();
  renderer->SetClipRect(10, 20, 30, 40);
  EXPECT_TRUE(renderer->HasClipRect());
  int x, y, w, h;
  renderer->GetClipRect(&x, &y, &w, &h);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  EXPECT_EQ(w, 30);
  EXPECT_EQ(h, 40);
  renderer->ClearClipRect();
  EXPECT_FALSE(renderer->HasClipRect());
  // Clearing only withdraws the rectangle. The numbers stay readable, so callers have to ask
  // HasClipRect whether they still apply.
  renderer->GetClipRect(&x, &y, &w, &h);
  EXPECT_EQ(w, 30);
  EXPECT_EQ(gl_.Calls(), Calls{});
}

TEST_F(GLRendererTest, ViewportReadsBack) {
  GLRenderer* renderer = Start();
  // All four numbers differ from the initial viewport, so none of the values read back can be a
  // leftover.
  renderer->SetViewport(3, 4, 50, 60);
  int x, y, w, h;
  renderer->GetViewport(&x, &y, &w, &h);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 4);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 60);
}

TEST_F(GLRendererTest, TheRegistryStartsItUnderItsKind) {
  RendererRegistry registry;
  // The registry is given the creating function under its kind, and Create with that kind must go
  // through it.
  registry.Register(kOpenGLRendererKind, &GLRenderer::Create);
  RendererContext context;
  context.device_context = gl_.FakeDC();
  // The caller owns what the registry returns. This local goes away before the fixture's recorder
  // does.
  std::unique_ptr<VirtRenderer> made(registry.Create(kOpenGLRendererKind, &context));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), kOpenGLRendererKind);
}

}  // namespace
}  // namespace kor
