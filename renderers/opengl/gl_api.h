// The OpenGL 1.1 types, calling convention and the enumerated values the renderer
// passes, declared here so that no platform header is needed: the renderer reaches
// OpenGL only through the entry-point table of gl_functions.h, natively as well as
// in the Windows builds.
#pragma once

#include <cstdint>

// opengl32.dll, glu32.dll and WGL use the Windows API convention, which differs from
// the compiler's default only on 32-bit x86.
#if defined(_WIN32) && defined(__i386__)
#define KOR_GL_APIENTRY __attribute__((stdcall))
#else
#define KOR_GL_APIENTRY
#endif

namespace kor {

// The OpenGL scalar types, with the widths of the published ABI.
using GLenum = unsigned int;
using GLboolean = unsigned char;
using GLbitfield = unsigned int;
using GLvoid = void;
using GLbyte = signed char;
using GLshort = short;
using GLint = int;
using GLubyte = unsigned char;
using GLushort = unsigned short;
using GLuint = unsigned int;
using GLsizei = int;
using GLfloat = float;
using GLclampf = float;
using GLdouble = double;
using GLclampd = double;

// The WGL handle and integer types in portable form: HDC and HGLRC are opaque
// pointers, BOOL an int, DWORD and UINT 32-bit unsigned; a PROC comes back as a
// plain pointer.
using WglDC = void*;
using WglContext = void*;
using WglBool = int;
using WglDword = uint32_t;

namespace gl {

// Errors.
constexpr GLenum kNoError = 0;
constexpr GLenum kInvalidEnum = 0x0500;
constexpr GLenum kInvalidValue = 0x0501;
constexpr GLenum kInvalidOperation = 0x0502;
constexpr GLenum kOutOfMemory = 0x0505;

// Primitives.
constexpr GLenum kPoints = 0x0000;
constexpr GLenum kLines = 0x0001;
constexpr GLenum kLineStrip = 0x0003;
constexpr GLenum kTriangles = 0x0004;
constexpr GLenum kTriangleStrip = 0x0005;

// Buffers.
constexpr GLbitfield kDepthBufferBit = 0x0100;
constexpr GLbitfield kColorBufferBit = 0x4000;

// Faces and polygon modes.
constexpr GLenum kFront = 0x0404;
constexpr GLenum kBack = 0x0405;
constexpr GLenum kFrontAndBack = 0x0408;
constexpr GLenum kPoint = 0x1B00;
constexpr GLenum kLine = 0x1B01;
constexpr GLenum kFill = 0x1B02;
constexpr GLenum kFlat = 0x1D00;
constexpr GLenum kSmooth = 0x1D01;

// Capabilities and queried state.
constexpr GLenum kCurrentColor = 0x0B00;
constexpr GLenum kPointSmooth = 0x0B10;
constexpr GLenum kLineSmooth = 0x0B20;
constexpr GLenum kLineStipple = 0x0B24;
constexpr GLenum kPolygonMode = 0x0B40;
constexpr GLenum kPolygonSmooth = 0x0B41;
constexpr GLenum kPolygonStipple = 0x0B42;
constexpr GLenum kCullFace = 0x0B44;
constexpr GLenum kCullFaceMode = 0x0B45;
constexpr GLenum kLighting = 0x0B50;
constexpr GLenum kLightModelTwoSide = 0x0B52;
constexpr GLenum kLightModelAmbient = 0x0B53;
constexpr GLenum kShadeModel = 0x0B54;
constexpr GLenum kColorMaterial = 0x0B57;
constexpr GLenum kFog = 0x0B60;
constexpr GLenum kDepthTest = 0x0B71;
constexpr GLenum kStencilTest = 0x0B90;
constexpr GLenum kMatrixMode = 0x0BA0;
constexpr GLenum kNormalize = 0x0BA1;
constexpr GLenum kViewport = 0x0BA2;
constexpr GLenum kModelViewMatrix = 0x0BA6;
constexpr GLenum kProjectionMatrix = 0x0BA7;
constexpr GLenum kAlphaTest = 0x0BC0;
constexpr GLenum kDither = 0x0BD0;
constexpr GLenum kBlend = 0x0BE2;
constexpr GLenum kIndexLogicOp = 0x0BF1;
constexpr GLenum kScissorTest = 0x0C11;
constexpr GLenum kUnpackRowLength = 0x0CF2;
constexpr GLenum kUnpackAlignment = 0x0CF5;
constexpr GLenum kPackRowLength = 0x0D02;
constexpr GLenum kPackAlignment = 0x0D05;
constexpr GLenum kTexture1D = 0x0DE0;
constexpr GLenum kTexture2D = 0x0DE1;
constexpr GLenum kTextureWidth = 0x1000;
constexpr GLenum kTextureHeight = 0x1001;
constexpr GLenum kTextureInternalFormat = 0x1003;
constexpr GLenum kPolygonOffsetFill = 0x8037;
constexpr GLenum kTextureBinding2D = 0x8069;

// Pixel data.
constexpr GLenum kUnsignedByte = 0x1401;
constexpr GLenum kUnsignedInt = 0x1405;
constexpr GLenum kFloat = 0x1406;
constexpr GLenum kRGB = 0x1907;
constexpr GLenum kRGBA = 0x1908;
constexpr GLenum kLuminance = 0x1909;
constexpr GLenum kLuminanceAlpha = 0x190A;

// Lights and materials.
constexpr GLenum kLight0 = 0x4000;
constexpr GLenum kAmbient = 0x1200;
constexpr GLenum kDiffuse = 0x1201;
constexpr GLenum kSpecular = 0x1202;
constexpr GLenum kPosition = 0x1203;
constexpr GLenum kEmission = 0x1600;
constexpr GLenum kShininess = 0x1601;

// Matrix modes.
constexpr GLenum kModelView = 0x1700;
constexpr GLenum kProjection = 0x1701;
constexpr GLenum kTexture = 0x1702;

// Driver strings.
constexpr GLenum kVendor = 0x1F00;
constexpr GLenum kRenderer = 0x1F01;
constexpr GLenum kVersion = 0x1F02;

// Texturing.
constexpr GLenum kModulate = 0x2100;
constexpr GLenum kDecal = 0x2101;
constexpr GLenum kTextureEnvMode = 0x2200;
constexpr GLenum kTextureEnv = 0x2300;
constexpr GLenum kNearest = 0x2600;
constexpr GLenum kLinear = 0x2601;
constexpr GLenum kTextureMagFilter = 0x2800;
constexpr GLenum kTextureMinFilter = 0x2801;
constexpr GLenum kTextureWrapS = 0x2802;
constexpr GLenum kTextureWrapT = 0x2803;
constexpr GLenum kClamp = 0x2900;
constexpr GLenum kRepeat = 0x2901;

// Client arrays.
constexpr GLenum kVertexArray = 0x8074;
constexpr GLenum kNormalArray = 0x8075;
constexpr GLenum kColorArray = 0x8076;
constexpr GLenum kTextureCoordArray = 0x8078;

}  // namespace gl
}  // namespace kor
