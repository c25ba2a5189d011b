// The OpenGL renderer's textures, background image and cache, viewport, clearing, text
// and presentation, against the recording OpenGL.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/texture/image.h"
#include "renderers/opengl/gl_renderer.h"
#include "tests/support/recording_gl.h"

namespace kor {
namespace {

using test::RecordingGL;
using Calls = std::vector<std::string>;

// An image whose pixel (x, y) holds bytes (x, y, x ^ y, ...), at the default stride.
std::unique_ptr<Image> PatternImage(int width, int height, int bytes_per_pixel) {
  // The zero stride selects the default, which rounds rows up to a multiple of 4 bytes: a 3-pixel
  // grey row takes 4 bytes.
  auto image = std::make_unique<Image>(width, height, 0, bytes_per_pixel);
  // Filling the whole buffer first puts 0xEE into the row padding as well, so padding uploaded by
  // mistake shows up as 238 and cannot pass for a zero or a pattern value.
  std::memset(image->Pixels(), 0xEE, image->ByteSize());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* pixel = image->PixelAddress(x, y);
      // The casts wrap at 256, so coordinates stay distinct only in images of at most 256 pixels a
      // side. The array has four bytes, so bytes_per_pixel must be 1 to 4.
      const uint8_t bytes[4] = {uint8_t(x), uint8_t(y), uint8_t(x ^ y), uint8_t(200)};
      std::memcpy(pixel, bytes, size_t(bytes_per_pixel));
    }
  }
  return image;
}

// Gives each test a started renderer on a fresh recorder. The recorder is declared before the
// renderer and so outlives it, which matters because destroying a renderer makes further OpenGL
// calls.
class GLRendererFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recorder must be in place before Create, which loads the OpenGL entry points and calls
    // them at once.
    gl_.Install();
    RendererContext context;
    context.device_context = gl_.FakeDC();
    context.double_buffer = 1;
    renderer_.reset(static_cast<GLRenderer*>(GLRenderer::Create(&context)));
    // Clearing drops the start-up calls from the list but not the OpenGL state they set, so tests
    // can compare Calls() with exactly what they trigger themselves.
    gl_.ClearCalls();
  }
  void TearDown() override { renderer_.reset(); }

  RecordingGL gl_;
  std::unique_ptr<GLRenderer> renderer_;
};

// Pins the exact upload order. One error check sits on either side of glGenTextures and of
// glTexImage2D, so an old error can be told from one that the call itself raised. Mipmaps come
// last, after the base level is known to be good, and no bind to 0 follows.
TEST_F(GLRendererFrameTest, UploadSequenceAndTheTextureIsLeftBound) {
  // 8 x 4 is already a power of two and its 24-byte rows are a multiple of 4, so the pixels need
  // no padding and fit an unpack alignment of 4 with row length 0.
  auto image = PatternImage(8, 4, 3);
  ASSERT_TRUE(renderer_->LoadTexture(image.get(), 0, true));
  EXPECT_EQ(gl_.Calls(), (Calls{"glGetError()", "glGenTextures(1)", "glGetError()",
                                "glPixelStorei(GL_UNPACK_ALIGNMENT, 4)", "glPixelStorei(GL_UNPACK_ROW_LENGTH, 0)",
                                "glBindTexture(GL_TEXTURE_2D, 1)", "glGetError()",
                                "glTexImage2D(GL_TEXTURE_2D, 0, 3, 8, 4, 0, GL_RGB, GL_UNSIGNED_BYTE)",
                                "glGetError()", "gluBuild2DMipmaps(GL_TEXTURE_2D, 3, 8, 4, GL_RGB, GL_UNSIGNED_BYTE)"}));
  EXPECT_EQ(gl_.bound_texture, 1u);
  EXPECT_TRUE(renderer_->IsTextureLoaded(0));
  // The id 0 is the caller's index; 1 is the first name OpenGL handed out. The two number spaces
  // are separate.
  EXPECT_EQ(renderer_->TextureName(0), 1);
}

// Both arguments are checked before the table grows and before OpenGL is touched, hence the empty
// call list and the count of 0.
TEST_F(GLRendererFrameTest, NegativeIdsAndMissingImagesFailAndChangeNothing) {
  auto image = PatternImage(4, 4, 3);
  EXPECT_FALSE(renderer_->LoadTexture(image.get(), -1, false));
  EXPECT_FALSE(renderer_->LoadTexture(nullptr, 0, false));
  EXPECT_EQ(gl_.Calls(), Calls{});
  EXPECT_EQ(renderer_->TextureNameCount(), 0);
}

// The id is an index into the table of names, so loading id 10 into an empty table makes 11
// entries. The ten skipped ones hold -1, the mark for no texture.
TEST_F(GLRendererFrameTest, TheTableGrowsToTheLargestIdPlusOne) {
  auto image = PatternImage(4, 4, 3);
  ASSERT_TRUE(renderer_->LoadTexture(image.get(), 10, false));
  EXPECT_EQ(renderer_->TextureNameCount(), 11);
  for (int id = 0; id < 10; ++id) {
    EXPECT_EQ(renderer_->TextureName(id), -1) << id;
    EXPECT_FALSE(renderer_->IsTextureLoaded(id)) << id;
  }
  EXPECT_TRUE(renderer_->IsTextureLoaded(10));
  // Ids one past the end and below zero must be answered with false, not used as an index.
  EXPECT_FALSE(renderer_->IsTextureLoaded(11));
  EXPECT_FALSE(renderer_->IsTextureLoaded(-1));
  // Loading a smaller id must not shrink the table, or the name held for id 10 would be lost.
  ASSERT_TRUE(renderer_->LoadTexture(image.get(), 2, false));
  EXPECT_EQ(renderer_->TextureNameCount(), 11);
}

// 100 rounds up to 128 and 50 to 64. The image is neither scaled nor centred: it keeps its pixels
// at the origin, and the columns and rows added to the right and after it are zero.
TEST_F(GLRendererFrameTest, ANonPowerOfTwoImageBecomesTheNextPowersOfTwoWithAZeroBorder) {
  auto image = PatternImage(100, 50, 3);
  ASSERT_TRUE(renderer_->LoadTexture(image.get(), 0, false));
  // Using at() makes a missing texture fail the test, where operator[] on a map would add an empty
  // entry.
  const RecordingGL::Texture& texture = gl_.textures.at(1);
  EXPECT_EQ(texture.width, 128);
  EXPECT_EQ(texture.height, 64);
  EXPECT_EQ(texture.internal_format, 3);
  EXPECT_EQ(texture.format, gl::kRGB);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 128; ++x) {
      // Recorded texels are packed without row padding: (2, 1) lies at (1 * 128 + 2) * 3 = 390.
      const uint8_t* texel = texture.pixels.data() + (size_t(y) * 128 + size_t(x)) * 3;
      if (x < 100 && y < 50) {
        ASSERT_TRUE(texel[0] == x && texel[1] == y && texel[2] == (x ^ y)) << x << ", " << y;
      } else {
        ASSERT_TRUE(texel[0] == 0 && texel[1] == 0 && texel[2] == 0) << "padding at " << x << ", " << y;
      }
    }
  }
}

// The byte count picks both the internal format, which is the number itself, and the pixel format.
TEST_F(GLRendererFrameTest, FormatFollowsTheBytesPerPixel) {
  const struct {
    int bytes;
    GLenum format;
  } cases[] = {{1, gl::kLuminance}, {2, gl::kLuminanceAlpha}, {3, gl::kRGB}, {4, gl::kRGBA}};
  for (const auto& c : cases) {
    auto image = PatternImage(4, 2, c.bytes);
    // The byte count doubles as the texture id, so each case gets its own table entry and name.
    ASSERT_TRUE(renderer_->LoadTexture(image.get(), c.bytes, false)) << c.bytes;
    const RecordingGL::Texture& texture = gl_.textures.at(GLuint(renderer_->TextureName(c.bytes)));
    EXPECT_EQ(texture.internal_format, c.bytes);
    EXPECT_EQ(texture.format, c.format);
    // In a 4-pixel row, pixel (1, 1) has index 1 * 4 + 1 = 5. Its first byte is its x, which is 1.
    EXPECT_EQ(texture.pixels[size_t(c.bytes) * 5], 1) << "first byte of pixel (1, 1)";
  }
  // A grey non-power-of-two image keeps one byte per pixel in its padded form.
  auto grey = PatternImage(3, 3, 1);
  ASSERT_TRUE(renderer_->LoadTexture(grey.get(), 9, false));
  const RecordingGL::Texture& texture = gl_.textures.at(GLuint(renderer_->TextureName(9)));
  EXPECT_EQ(texture.width, 4);
  EXPECT_EQ(texture.format, gl::kLuminance);
  // Row 2, column 2 of the 4-wide result, where the pattern's first byte is x = 2.
  EXPECT_EQ(texture.pixels[4 * 2 + 2], 2);
  // Column 3 is the added one. The source row has a padding byte of 0xEE at the same offset, so
  // copying whole source rows instead of 3 pixels would fail here.
  EXPECT_EQ(texture.pixels[3], 0);
}

// A 2 x 2 RGB image whose rows lie 6 bytes apart, in a buffer of exactly 12 bytes:
// read at the 8-byte default stride it would be read past its end.
TEST_F(GLRendererFrameTest, AnImageWithTightRowsIsUploadedFromACopy) {
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(12));
  const uint8_t bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::memcpy(buffer, bytes, 12);
  // 2 x 2 is already a power of two, so the tight stride of 6 is the sole reason for a copy.
  Image image(buffer, 2, 2, 6, 3, true);
  ASSERT_TRUE(renderer_->LoadTexture(&image, 0, false));
  const RecordingGL::Texture& texture = gl_.textures.at(1);
  // The second row must start with 7, the byte at offset 6. Stepping by 8 would start it with 9.
  EXPECT_EQ(texture.pixels, (std::vector<uint8_t>(bytes, bytes + 12)));
}

// A reload writes into the existing OpenGL texture, so the name stays valid while size and format
// change from 4 x 4 RGB to 8 x 8 RGBA.
TEST_F(GLRendererFrameTest, ReloadingAnIdKeepsItsNameAndReplacesTheContents) {
  auto first = PatternImage(4, 4, 3);
  auto second = PatternImage(8, 8, 4);
  ASSERT_TRUE(renderer_->LoadTexture(first.get(), 5, false));
  // The mark limits the search to the second load, since the first one does call glGenTextures.
  size_t mark = gl_.Mark();
  ASSERT_TRUE(renderer_->LoadTexture(second.get(), 5, false));
  EXPECT_TRUE(gl_.SinceMatching(mark, "glGenTextures").empty());
  EXPECT_EQ(renderer_->TextureName(5), 1);
  EXPECT_EQ(gl_.textures.at(1).width, 8);
  EXPECT_EQ(gl_.textures.at(1).format, gl::kRGBA);
}

// When a reload fails, the old texture goes too: its name is deleted and the id counts as empty,
// so no half-replaced texture stays in use.
TEST_F(GLRendererFrameTest, AFailedUploadLeavesTheIdWithoutATexture) {
  auto image = PatternImage(4, 4, 3);
  ASSERT_TRUE(renderer_->LoadTexture(image.get(), 0, false));
  // Set only after the first load, so that there is a good texture to lose.
  gl_.tex_image_error = gl::kOutOfMemory;
  gl_.ClearCalls();
  EXPECT_FALSE(renderer_->LoadTexture(image.get(), 0, true));
  EXPECT_FALSE(renderer_->IsTextureLoaded(0));
  EXPECT_EQ(gl_.SinceMatching(0, "glDeleteTextures"), Calls{"glDeleteTextures(1, 1)"});
  // Mipmaps were requested with true, so their absence is due to the failed base level.
  EXPECT_TRUE(gl_.SinceMatching(0, "gluBuild2DMipmaps").empty());
}

TEST_F(GLRendererFrameTest, ErrorsLeftByEarlierCallsDoNotFailAnUpload) {
  auto image = PatternImage(4, 4, 3);
  // glGetError reports one error at a time. With two waiting, the renderer has to keep reading
  // until none is left, or the second would be taken for a failure of the upload.
  gl_.pending_errors = {gl::kInvalidEnum, gl::kInvalidValue};
  ASSERT_TRUE(renderer_->LoadTexture(image.get(), 0, false));
  ASSERT_TRUE(renderer_->LoadTexture(image.get(), 1, false));
  renderer_->ReleaseTexture(1);
  EXPECT_FALSE(renderer_->IsTextureLoaded(1));
  EXPECT_TRUE(renderer_->IsTextureLoaded(0));
}

// Covers ids in three states: loaded, inside the table but empty, and outside the table.
TEST_F(GLRendererFrameTest, ReleaseAndSelect) {
  auto image = PatternImage(4, 4, 3);
  // The table is still empty here, so both ids are out of range and releasing them does nothing.
  renderer_->ReleaseTexture(3);
  renderer_->ReleaseTexture(-2);
  EXPECT_EQ(gl_.Calls(), Calls{});
  ASSERT_TRUE(renderer_->LoadTexture(image.get(), 3, false));
  gl_.ClearCalls();
  renderer_->SelectTexture(3);
  // Id 2 has an empty entry and 99 has none. Both bind texture 0, so that the texture selected
  // before does not stay in effect.
  renderer_->SelectTexture(2);
  renderer_->SelectTexture(99);
  renderer_->ReleaseTexture(3);
  // The first release also clears the table entry, so the second finds nothing and the name is
  // deleted once.
  renderer_->ReleaseTexture(3);
  EXPECT_FALSE(renderer_->IsTextureLoaded(3));
  EXPECT_EQ(gl_.Calls(), (Calls{"glBindTexture(GL_TEXTURE_2D, 1)", "glBindTexture(GL_TEXTURE_2D, 0)",
                                "glBindTexture(GL_TEXTURE_2D, 0)", "glDeleteTextures(1, 1)"}));
}

TEST_F(GLRendererFrameTest, ViewportChangesOnlyWhatDiffersAndClampsTheHeight) {
  // The recorder's viewport already is 0, 0, 64, 48, so the renderer reads it, finds no difference
  // and skips glViewport.
  renderer_->SetViewport(0, 0, 64, 48);
  EXPECT_EQ(gl_.Calls(), Calls{"glGetIntegerv(GL_VIEWPORT)"});
  gl_.ClearCalls();
  // A height of 0 is raised to 1 before it reaches OpenGL.
  renderer_->SetViewport(0, 0, 64, 0);
  EXPECT_EQ(gl_.Calls(), (Calls{"glGetIntegerv(GL_VIEWPORT)", "glViewport(0, 0, 64, 1)"}));
}

// The cache holds the image stretched to the viewport's width and height, so it depends on the
// size and not on the position.
TEST_F(GLRendererFrameTest, APositionChangeKeepsTheBackgroundCacheAndASizeChangeDropsIt) {
  auto image = PatternImage(4, 4, 3);
  renderer_->SetBackgroundImage(image.get());
  // Clearing the colour draws the background, and the first drawing builds the cache.
  renderer_->Clear(1);
  ASSERT_TRUE(renderer_->HasBackgroundCache());
  renderer_->SetViewport(5, 6, 64, 48);
  EXPECT_TRUE(renderer_->HasBackgroundCache());
  renderer_->SetViewport(5, 6, 32, 48);
  EXPECT_FALSE(renderer_->HasBackgroundCache());
  EXPECT_EQ(renderer_->BackgroundCacheWidth(), -1);
  // The bitmap must really be freed, not just forgotten; the recorder counts those still alive.
  EXPECT_EQ(gl_.live_bitmaps, 0);
}

// The argument of Clear is a bit mask: 1 is colour, 2 is depth, 3 is both. A colour clear uses the
// current drawing colour, so it reads that back and passes it to glClearColor.
TEST_F(GLRendererFrameTest, ClearingWithoutABackground) {
  renderer_->Clear(2);
  EXPECT_EQ(gl_.Calls(), Calls{"glClear(GL_DEPTH_BUFFER_BIT)"});
  gl_.ClearCalls();
  const float grey[3] = {0.5f, 0.25f, 0.125f};
  renderer_->SetColor3fv(grey);
  renderer_->Clear(1);
  // Dithering is off during the clear and is switched on again only because it was on before.
  EXPECT_EQ(gl_.Calls(), (Calls{"glColor3fv(0.5, 0.25, 0.125)", "glIsEnabled(GL_DITHER)", "glDisable(GL_DITHER)",
                                "glGetFloatv(GL_CURRENT_COLOR)", "glClearColor(0.5, 0.25, 0.125, 1)",
                                "glClear(GL_COLOR_BUFFER_BIT)", "glEnable(GL_DITHER)"}));
  renderer_->DisableDither();
  gl_.ClearCalls();
  // With dithering already off, neither glDisable nor glEnable appears.
  renderer_->Clear(3);
  EXPECT_EQ(gl_.Calls(), (Calls{"glIsEnabled(GL_DITHER)", "glGetFloatv(GL_CURRENT_COLOR)",
                                "glClearColor(0.5, 0.25, 0.125, 1)",
                                "glClear(GL_COLOR_BUFFER_BIT|GL_DEPTH_BUFFER_BIT)"}));
  gl_.ClearCalls();
  // ClearAll includes the depth buffer only while the depth test is enabled.
  renderer_->EnableDepthTest();
  renderer_->ClearAll();
  EXPECT_EQ(gl_.SinceMatching(0, "glClear("), Calls{"glClear(GL_COLOR_BUFFER_BIT|GL_DEPTH_BUFFER_BIT)"});
  renderer_->DisableDepthTest();
  gl_.ClearCalls();
  renderer_->ClearAll();
  EXPECT_EQ(gl_.SinceMatching(0, "glClear("), Calls{"glClear(GL_COLOR_BUFFER_BIT)"});
}

TEST_F(GLRendererFrameTest, TheBackgroundReplacesTheColourClear) {
  auto image = PatternImage(4, 4, 3);
  renderer_->SetBackgroundImage(image.get());
  EXPECT_TRUE(renderer_->HasBackgroundImage());
  renderer_->Clear(1);
  // The prefix has no bracket, so it matches glClearColor as well as glClear. Neither may be
  // called for the colour when a background is set.
  EXPECT_EQ(gl_.SinceMatching(0, "glClear"), Calls{});
  EXPECT_EQ(gl_.SinceMatching(0, "glDrawPixels"), Calls{"glDrawPixels(64, 48, GL_RGB, GL_UNSIGNED_BYTE)"});
  EXPECT_EQ(gl_.SinceMatching(0, "CreateDIBSection"), Calls{"CreateDIBSection(64, 48)"});
  gl_.ClearCalls();
  // Depth has no replacement, so its bit still reaches glClear, now alone.
  renderer_->Clear(3);
  EXPECT_EQ(gl_.SinceMatching(0, "glClear"), Calls{"glClear(GL_DEPTH_BUFFER_BIT)"});
  EXPECT_EQ(gl_.SinceMatching(0, "CreateDIBSection"), Calls{}) << "the cache is made once per image and size";
  EXPECT_EQ(gl_.SinceMatching(0, "DrawDibOpen"), Calls{});
  renderer_->SetBackgroundImage(nullptr);
  EXPECT_FALSE(renderer_->HasBackgroundImage());
  EXPECT_EQ(gl_.live_bitmaps, 0);
  gl_.ClearCalls();
  renderer_->Clear(1);
  // This is the start-up colour, glColor4ub(204, 204, 204, 0): 204 / 255 = 0.8.
  EXPECT_EQ(gl_.SinceMatching(0, "glClear"), (Calls{"glClearColor(0.8, 0.8, 0.8, 0)", "glClear(GL_COLOR_BUFFER_BIT)"}));
}

// Drawing the background must leave no trace in the caller's state. The test sets up non-default
// state, spells out the full call sequence, and then reads the state back.
TEST_F(GLRendererFrameTest, DrawBackgroundSwitchesOffTheSeventeenCapabilitiesAndRestoresEverything) {
  auto image = PatternImage(4, 4, 3);
  renderer_->SetBackgroundImage(image.get());
  // Building the cache beforehand keeps the bitmap and DrawDib calls out of the list checked
  // below.
  renderer_->PrepareBackground();
  renderer_->EnableDepthTest();
  renderer_->EnableLighting();
  renderer_->EnableTexturing();
  // Mode 2 is the texture matrix, which the drawing itself does not use, so a missing restore
  // would be noticed.
  renderer_->SetMatrixMode(2);
  const float projection[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  renderer_->SetProjection(projection);
  RecordingGL::Matrix model_view = gl_.matrices[gl::kModelView];
  gl_.ClearCalls();
  ASSERT_TRUE(renderer_->DrawBackground());
  Calls expected = {"glGetIntegerv(GL_VIEWPORT)", "glGetIntegerv(GL_VIEWPORT)", "glGetIntegerv(GL_MATRIX_MODE)",
                    "glMatrixMode(GL_PROJECTION)", "glPushMatrix()", "glLoadIdentity()",
                    "glMatrixMode(GL_MODELVIEW)", "glPushMatrix()", "glLoadIdentity()"};
  const char* const capabilities[17] = {"GL_ALPHA_TEST",     "GL_BLEND",         "GL_COLOR_MATERIAL",
                                        "GL_DEPTH_TEST",     "GL_DITHER",        "GL_FOG",
                                        "GL_LIGHTING",       "GL_LINE_SMOOTH",   "GL_LINE_STIPPLE",
                                        "GL_INDEX_LOGIC_OP", "GL_POINT_SMOOTH",  "GL_POLYGON_SMOOTH",
                                        "GL_POLYGON_STIPPLE", "GL_SCISSOR_TEST", "GL_STENCIL_TEST",
                                        "GL_TEXTURE_1D",     "GL_TEXTURE_2D"};
  // The test enables depth test, lighting and 2D texturing. Colour material is on since start-up,
  // and dithering is on by default in OpenGL.
  const std::string on[] = {"GL_COLOR_MATERIAL", "GL_DEPTH_TEST", "GL_DITHER", "GL_LIGHTING", "GL_TEXTURE_2D"};
  auto is_on = [&](const std::string& name) {
    for (const std::string& o : on) {
      if (o == name) return true;
    }
    return false;
  };
  for (const char* capability : capabilities) {
    expected.push_back(std::string("glIsEnabled(") + capability + ")");
    // A capability is disabled, and later enabled again, only if the query found it on.
    if (is_on(capability)) expected.push_back(std::string("glDisable(") + capability + ")");
  }
  // The centre of the corner pixel under identity matrices, half a pixel in from -1: -1 + 1/64 *
  // 0.5 * 2 / 2 = -0.992188 across and -1 + 0.5/48 = -0.989583 up.
  expected.push_back("glRasterPos2f(-0.992188, -0.989583)");
  expected.push_back("glPixelStorei(GL_UNPACK_ROW_LENGTH, 64)");
  expected.push_back("glDrawPixels(64, 48, GL_RGB, GL_UNSIGNED_BYTE)");
  expected.push_back("glPixelStorei(GL_UNPACK_ROW_LENGTH, 0)");
  for (const char* capability : capabilities) {
    if (is_on(capability)) expected.push_back(std::string("glEnable(") + capability + ")");
  }
  // The matrices are popped in the reverse of the push order: model-view, which is still the
  // current mode, then projection, then the caller's mode.
  expected.insert(expected.end(), {"glPopMatrix()", "glMatrixMode(GL_PROJECTION)", "glPopMatrix()",
                                   "glMatrixMode(GL_TEXTURE)"});
  EXPECT_EQ(gl_.Calls(), expected);
  EXPECT_EQ(renderer_->GetMatrixMode(), 2) << "the matrix mode found at entry";
  EXPECT_EQ(gl_.matrices[gl::kModelView], model_view);
  float projection_back[16];
  renderer_->GetProjection(projection_back);
  EXPECT_EQ(std::memcmp(projection_back, projection, sizeof(projection)), 0);
  EXPECT_TRUE(renderer_->IsDepthTestEnabled());
  EXPECT_TRUE(renderer_->IsLightingEnabled());
  EXPECT_TRUE(renderer_->IsTexturingEnabled());
}

// The cache holds the viewport's pixels only; an origin away from the window's corner
// must not move the read into (or past) the cache's end.
TEST_F(GLRendererFrameTest, ABackgroundAtAViewportAwayFromTheCornerIsDrawnFromTheCacheStart) {
  auto image = PatternImage(16, 8, 3);
  renderer_->SetViewport(40, 30, 16, 8);
  renderer_->SetBackgroundImage(image.get());
  gl_.ClearCalls();
  renderer_->Clear(1);
  // Half a pixel of a 16 x 8 viewport: -1 + 0.5/16 and -1 + 0.5/8. The origin (40, 30) does not
  // enter into it.
  EXPECT_EQ(gl_.SinceMatching(0, "glRasterPos2f"), Calls{"glRasterPos2f(-0.96875, -0.9375)"});
  ASSERT_EQ(gl_.drawn_width, 16);
  ASSERT_EQ(gl_.drawn_height, 8);
  // Same size as the viewport: the cache is the image, row for row.
  const size_t stride = (16 * 3 + 3) & ~size_t(3);
  for (int y = 0; y < 8; ++y) {
    EXPECT_EQ(std::memcmp(gl_.drawn_pixels.data() + size_t(y) * 48, renderer_->BackgroundCacheBits() + size_t(y) * stride, 48), 0);
    EXPECT_EQ(std::memcmp(gl_.drawn_pixels.data() + size_t(y) * 48, image->PixelAddress(0, y), 48), 0) << "row " << y;
  }
}

TEST_F(GLRendererFrameTest, TheCacheHeaderDescribesTheImage) {
  auto grey = PatternImage(6, 3, 1);
  renderer_->SetBackgroundImage(grey.get());
  renderer_->SetViewport(0, 0, 12, 6);
  renderer_->Clear(1);
  // One byte per pixel becomes an 8-bit source, stretched from 6 x 3 to the 12 x 6 viewport.
  EXPECT_EQ(gl_.SinceMatching(0, "DrawDibDraw"), Calls{"DrawDibDraw(12, 6 <- 6, 3, 8 bits)"});
  // The grey table maps level 2 to grey 2: pixel (4, 2) of the cache comes from (2, 1).
  const uint8_t* cache = renderer_->BackgroundCacheBits();
  const size_t stride = (12 * 3 + 3) & ~size_t(3);
  // The cache has 3 bytes per pixel, so the offset is 2 * 36 + 4 * 3 = 84. Checking the first and
  // third channel shows that the level was spread to grey.
  EXPECT_EQ(cache[2 * stride + 4 * 3], 2);
  EXPECT_EQ(cache[2 * stride + 4 * 3 + 2], 2);
}

// A background that cannot be prepared must not leave the window uncleared, so Clear goes back to
// the colour clear and DrawBackground reports false.
TEST_F(GLRendererFrameTest, WithoutDrawDibOrABitmapTheClearFallsBackToTheColour) {
  auto image = PatternImage(4, 4, 3);
  renderer_->SetBackgroundImage(image.get());
  gl_.draw_dib_ok = false;
  renderer_->Clear(1);
  EXPECT_EQ(gl_.SinceMatching(0, "glClear("), Calls{"glClear(GL_COLOR_BUFFER_BIT)"});
  EXPECT_FALSE(renderer_->DrawBackground());
  // DrawDib works again, so the second fallback is down to the bitmap alone.
  gl_.draw_dib_ok = true;
  gl_.create_bitmap_ok = false;
  gl_.ClearCalls();
  renderer_->Clear(1);
  EXPECT_EQ(gl_.SinceMatching(0, "glClear("), Calls{"glClear(GL_COLOR_BUFFER_BIT)"});
  EXPECT_EQ(gl_.SinceMatching(0, "glDrawPixels"), Calls{});
}

// The first text makes one display list per character from the system font. With the list base at
// 1, a byte calls the list numbered one higher: 'H' is 72 and calls list 73.
TEST_F(GLRendererFrameTest, TextListsAreBuiltOnceAndReused) {
  const float position[3] = {1, 2, 3};
  renderer_->DrawText(position, "Hi");
  EXPECT_EQ(gl_.Calls(), (Calls{"glGenLists(256)", "SelectObject(SYSTEM_FONT)", "wglUseFontBitmapsA(0, 255, 1)",
                                "glRasterPos3fv(1, 2, 3)", "glListBase(1)",
                                "glCallLists(2, GL_UNSIGNED_BYTE, \"Hi\")"}));
  EXPECT_EQ(renderer_->TextListBase(), 1);
  gl_.ClearCalls();
  // Empty and null text are treated alike: the position is still set and zero lists are called. No
  // glGenLists appears, so the lists are reused.
  renderer_->DrawText(position, "");
  renderer_->DrawText(position, nullptr);
  EXPECT_EQ(gl_.Calls(), (Calls{"glRasterPos3fv(1, 2, 3)", "glListBase(1)", "glCallLists(0, GL_UNSIGNED_BYTE, \"\")",
                                "glRasterPos3fv(1, 2, 3)", "glListBase(1)",
                                "glCallLists(0, GL_UNSIGNED_BYTE, \"\")"}));
}

// The clip rectangle reaches the driver as a swap hint just before the swap, and only when one has
// been set.
TEST_F(GLRendererFrameTest, PresentSwapsAndHintsTheClipRectangle) {
  renderer_->Present();
  EXPECT_EQ(gl_.Calls(), Calls{"SwapBuffers()"});
  gl_.ClearCalls();
  renderer_->SetClipRect(10, 20, 30, 40);
  renderer_->Present();
  EXPECT_EQ(gl_.Calls(), (Calls{"glAddSwapHintRectWIN(10, 20, 30, 40)", "SwapBuffers()"}));
}

TEST(GLRendererPresent, WithoutTheSwapHintOnlySwaps) {
  RecordingGL gl;
  gl.Install();
  // The hint entry is an optional extension. Start-up must succeed without it, and Present must
  // then skip the call even with a clip rectangle set.
  gl.missing_entries.insert("glAddSwapHintRectWIN");
  RendererContext context;
  context.device_context = gl.FakeDC();
  std::unique_ptr<VirtRenderer> renderer(GLRenderer::Create(&context));
  renderer->SetClipRect(1, 2, 3, 4);
  gl.ClearCalls();
  renderer->Present();
  EXPECT_EQ(gl.Calls(), Calls{"SwapBuffers()"});
}

}  // namespace
}  // namespace kor
