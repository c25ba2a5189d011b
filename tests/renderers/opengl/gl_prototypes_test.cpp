// The entry-point table's prototypes and enumerated values against the platform's own
// OpenGL header (Mesa's natively, MinGW-w64's in the Windows builds), used here for its
// declarations only: nothing of it is called or linked.
#if defined(_WIN32)
#include <windows.h>
#endif
#include <GL/gl.h>

#include <gtest/gtest.h>

#include <type_traits>

#include "renderers/opengl/gl_functions.h"

namespace kor {
namespace {

// The check happens entirely at compile time. decltype does not evaluate its operand, so naming
// &::name needs the header's declaration but no OpenGL library to link against. The leading ::
// picks the platform's function, and the member of the same name supplies the type to compare.
// Where the calling convention is part of a function's type, as on 32-bit Windows, a wrong one
// fails here as well.
#define KOR_SAME_PROTOTYPE(ret, name, params)                                       \
  static_assert(std::is_same_v<decltype(&::name), decltype(GLFunctions::name)>, \
                #name " has the published prototype and calling convention");
// Expands to one assertion per entry, so a mismatch stops the build with the entry's name in the
// message. An entry that the platform header does not declare stops it too. The wgl, optional and
// GLU lists are not put through this check.
KOR_GL11_ENTRIES(KOR_SAME_PROTOTYPE)
#undef KOR_SAME_PROTOTYPE

static_assert(std::is_same_v<kor::GLenum, ::GLenum> && std::is_same_v<kor::GLbitfield, ::GLbitfield> &&
                  std::is_same_v<kor::GLint, ::GLint> && std::is_same_v<kor::GLsizei, ::GLsizei> &&
                  std::is_same_v<kor::GLubyte, ::GLubyte> && std::is_same_v<kor::GLfloat, ::GLfloat>,
              "scalar types agree");

// The table's constants are written out independently of the platform header, so each row sets one
// beside the header's macro. Only constants with a row are compared; a new one needs its own row
// here.
TEST(GLPrototypes, EnumeratedValuesAgreeWithThePlatformHeader) {
  const struct {
    kor::GLenum ours;
    // The macros are integer literals; as constants that fit, they convert to unsigned inside the
    // braces without a narrowing error.
    unsigned theirs;
    const char* name;
  } values[] = {
      {gl::kTriangleStrip, GL_TRIANGLE_STRIP, "GL_TRIANGLE_STRIP"},
      {gl::kLineStrip, GL_LINE_STRIP, "GL_LINE_STRIP"},
      {gl::kColorBufferBit, GL_COLOR_BUFFER_BIT, "GL_COLOR_BUFFER_BIT"},
      {gl::kDepthBufferBit, GL_DEPTH_BUFFER_BIT, "GL_DEPTH_BUFFER_BIT"},
      {gl::kFrontAndBack, GL_FRONT_AND_BACK, "GL_FRONT_AND_BACK"},
      {gl::kCurrentColor, GL_CURRENT_COLOR, "GL_CURRENT_COLOR"},
      {gl::kPolygonMode, GL_POLYGON_MODE, "GL_POLYGON_MODE"},
      {gl::kCullFaceMode, GL_CULL_FACE_MODE, "GL_CULL_FACE_MODE"},
      {gl::kLightModelTwoSide, GL_LIGHT_MODEL_TWO_SIDE, "GL_LIGHT_MODEL_TWO_SIDE"},
      {gl::kLightModelAmbient, GL_LIGHT_MODEL_AMBIENT, "GL_LIGHT_MODEL_AMBIENT"},
      {gl::kShadeModel, GL_SHADE_MODEL, "GL_SHADE_MODEL"},
      {gl::kColorMaterial, GL_COLOR_MATERIAL, "GL_COLOR_MATERIAL"},
      {gl::kMatrixMode, GL_MATRIX_MODE, "GL_MATRIX_MODE"},
      {gl::kViewport, GL_VIEWPORT, "GL_VIEWPORT"},
      {gl::kModelViewMatrix, GL_MODELVIEW_MATRIX, "GL_MODELVIEW_MATRIX"},
      {gl::kProjectionMatrix, GL_PROJECTION_MATRIX, "GL_PROJECTION_MATRIX"},
      {gl::kIndexLogicOp, GL_INDEX_LOGIC_OP, "GL_INDEX_LOGIC_OP"},
      {gl::kScissorTest, GL_SCISSOR_TEST, "GL_SCISSOR_TEST"},
      {gl::kStencilTest, GL_STENCIL_TEST, "GL_STENCIL_TEST"},
      {gl::kPolygonStipple, GL_POLYGON_STIPPLE, "GL_POLYGON_STIPPLE"},
      {gl::kUnpackRowLength, GL_UNPACK_ROW_LENGTH, "GL_UNPACK_ROW_LENGTH"},
      {gl::kUnpackAlignment, GL_UNPACK_ALIGNMENT, "GL_UNPACK_ALIGNMENT"},
      {gl::kPackAlignment, GL_PACK_ALIGNMENT, "GL_PACK_ALIGNMENT"},
      {gl::kTexture1D, GL_TEXTURE_1D, "GL_TEXTURE_1D"},
      {gl::kLuminanceAlpha, GL_LUMINANCE_ALPHA, "GL_LUMINANCE_ALPHA"},
      {gl::kLight0, GL_LIGHT0, "GL_LIGHT0"},
      {gl::kEmission, GL_EMISSION, "GL_EMISSION"},
      {gl::kShininess, GL_SHININESS, "GL_SHININESS"},
      {gl::kTexture, GL_TEXTURE, "GL_TEXTURE"},
      {gl::kRenderer, GL_RENDERER, "GL_RENDERER"},
      {gl::kVersion, GL_VERSION, "GL_VERSION"},
      {gl::kDecal, GL_DECAL, "GL_DECAL"},
      {gl::kTextureEnvMode, GL_TEXTURE_ENV_MODE, "GL_TEXTURE_ENV_MODE"},
      {gl::kTextureEnv, GL_TEXTURE_ENV, "GL_TEXTURE_ENV"},
      {gl::kTextureWrapT, GL_TEXTURE_WRAP_T, "GL_TEXTURE_WRAP_T"},
      {gl::kClamp, GL_CLAMP, "GL_CLAMP"},
      {gl::kRepeat, GL_REPEAT, "GL_REPEAT"},
      {gl::kPolygonOffsetFill, GL_POLYGON_OFFSET_FILL, "GL_POLYGON_OFFSET_FILL"},
      {gl::kTextureBinding2D, GL_TEXTURE_BINDING_2D, "GL_TEXTURE_BINDING_2D"},
      {gl::kTextureCoordArray, GL_TEXTURE_COORD_ARRAY, "GL_TEXTURE_COORD_ARRAY"},
      {gl::kColorArray, GL_COLOR_ARRAY, "GL_COLOR_ARRAY"},
      {gl::kOutOfMemory, GL_OUT_OF_MEMORY, "GL_OUT_OF_MEMORY"},
  };
  // Does not stop at the first mismatch, so one run reports all wrong constants, and the name
  // identifies the row where two bare numbers would not.
  for (const auto& value : values) EXPECT_EQ(value.ours, value.theirs) << value.name;
}

}  // namespace
}  // namespace kor
