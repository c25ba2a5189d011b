/*
 * Plays the part of the OpenGL, WGL and GLU libraries and of the window platform, writing each
 * call as a line of text into one ordered log. Install registers the single live instance as
 * library loader and platform; Open and Find then hand out plain functions from the table built by
 * MakeEntries. Those functions have no object argument, so they reach the instance through
 * g_instance. Functions with their own fake also update state such as matrices, enabled
 * capabilities and textures, which the query functions read back, while the rest log a name and
 * return a zero value. Switches on the instance make chosen steps fail, and errors queued by a
 * fake come out through glGetError.
 */
#include "tests/support/recording_gl.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace kor::test {

namespace {

// The one live instance, set by the constructor and cleared by the destructor. It is not owned
// here.
RecordingGL* g_instance = nullptr;

// Function pointers handed out by Find can outlive the instance, so a late call stops here with a
// message instead of going through a null pointer.
RecordingGL& Gl() {
  if (!g_instance) {
    std::fprintf(stderr, "RecordingGL: an entry point was called with no instance alive\n");
    std::abort();
  }
  return *g_instance;
}

// Holds at most 511 characters and cuts the rest off. Texts of unbounded length, such as those of
// glCallLists and glDeleteTextures, are therefore joined as strings around short Printf pieces.
std::string Printf(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  return buffer;
}

// Returns null for a value not listed, which lets E fall back to the number. The values in the
// switch must all differ, since a repeated case label does not compile.
const char* EnumName(GLenum value) {
  switch (value) {
    case gl::kLight0: return "GL_LIGHT0";
    case gl::kFront: return "GL_FRONT";
    case gl::kBack: return "GL_BACK";
    case gl::kFrontAndBack: return "GL_FRONT_AND_BACK";
    case gl::kPoint: return "GL_POINT";
    case gl::kLine: return "GL_LINE";
    case gl::kFill: return "GL_FILL";
    case gl::kFlat: return "GL_FLAT";
    case gl::kSmooth: return "GL_SMOOTH";
    case gl::kCurrentColor: return "GL_CURRENT_COLOR";
    case gl::kPointSmooth: return "GL_POINT_SMOOTH";
    case gl::kLineSmooth: return "GL_LINE_SMOOTH";
    case gl::kLineStipple: return "GL_LINE_STIPPLE";
    case gl::kPolygonMode: return "GL_POLYGON_MODE";
    case gl::kPolygonSmooth: return "GL_POLYGON_SMOOTH";
    case gl::kPolygonStipple: return "GL_POLYGON_STIPPLE";
    case gl::kCullFace: return "GL_CULL_FACE";
    case gl::kCullFaceMode: return "GL_CULL_FACE_MODE";
    case gl::kLighting: return "GL_LIGHTING";
    case gl::kLightModelTwoSide: return "GL_LIGHT_MODEL_TWO_SIDE";
    case gl::kLightModelAmbient: return "GL_LIGHT_MODEL_AMBIENT";
    case gl::kShadeModel: return "GL_SHADE_MODEL";
    case gl::kColorMaterial: return "GL_COLOR_MATERIAL";
    case gl::kFog: return "GL_FOG";
    case gl::kDepthTest: return "GL_DEPTH_TEST";
    case gl::kStencilTest: return "GL_STENCIL_TEST";
    case gl::kMatrixMode: return "GL_MATRIX_MODE";
    case gl::kNormalize: return "GL_NORMALIZE";
    case gl::kViewport: return "GL_VIEWPORT";
    case gl::kModelViewMatrix: return "GL_MODELVIEW_MATRIX";
    case gl::kProjectionMatrix: return "GL_PROJECTION_MATRIX";
    case gl::kAlphaTest: return "GL_ALPHA_TEST";
    case gl::kDither: return "GL_DITHER";
    case gl::kBlend: return "GL_BLEND";
    case gl::kIndexLogicOp: return "GL_INDEX_LOGIC_OP";
    case gl::kScissorTest: return "GL_SCISSOR_TEST";
    case gl::kUnpackRowLength: return "GL_UNPACK_ROW_LENGTH";
    case gl::kUnpackAlignment: return "GL_UNPACK_ALIGNMENT";
    case gl::kPackRowLength: return "GL_PACK_ROW_LENGTH";
    case gl::kPackAlignment: return "GL_PACK_ALIGNMENT";
    case gl::kTexture1D: return "GL_TEXTURE_1D";
    case gl::kTexture2D: return "GL_TEXTURE_2D";
    case gl::kPolygonOffsetFill: return "GL_POLYGON_OFFSET_FILL";
    case gl::kUnsignedByte: return "GL_UNSIGNED_BYTE";
    case gl::kUnsignedInt: return "GL_UNSIGNED_INT";
    case gl::kFloat: return "GL_FLOAT";
    case gl::kRGB: return "GL_RGB";
    case gl::kRGBA: return "GL_RGBA";
    case gl::kLuminance: return "GL_LUMINANCE";
    case gl::kLuminanceAlpha: return "GL_LUMINANCE_ALPHA";
    case gl::kAmbient: return "GL_AMBIENT";
    case gl::kDiffuse: return "GL_DIFFUSE";
    case gl::kSpecular: return "GL_SPECULAR";
    case gl::kEmission: return "GL_EMISSION";
    case gl::kShininess: return "GL_SHININESS";
    case gl::kModelView: return "GL_MODELVIEW";
    case gl::kProjection: return "GL_PROJECTION";
    case gl::kTexture: return "GL_TEXTURE";
    case gl::kRenderer: return "GL_RENDERER";
    case gl::kVersion: return "GL_VERSION";
    case gl::kVendor: return "GL_VENDOR";
    case gl::kModulate: return "GL_MODULATE";
    case gl::kDecal: return "GL_DECAL";
    case gl::kTextureEnvMode: return "GL_TEXTURE_ENV_MODE";
    case gl::kTextureEnv: return "GL_TEXTURE_ENV";
    case gl::kNearest: return "GL_NEAREST";
    case gl::kLinear: return "GL_LINEAR";
    case gl::kTextureMagFilter: return "GL_TEXTURE_MAG_FILTER";
    case gl::kTextureMinFilter: return "GL_TEXTURE_MIN_FILTER";
    case gl::kTextureWrapS: return "GL_TEXTURE_WRAP_S";
    case gl::kTextureWrapT: return "GL_TEXTURE_WRAP_T";
    case gl::kClamp: return "GL_CLAMP";
    case gl::kRepeat: return "GL_REPEAT";
    case gl::kVertexArray: return "GL_VERTEX_ARRAY";
    case gl::kNormalArray: return "GL_NORMAL_ARRAY";
    case gl::kColorArray: return "GL_COLOR_ARRAY";
    case gl::kTextureCoordArray: return "GL_TEXTURE_COORD_ARRAY";
    default: return nullptr;
  }
}

// The fallback has at least four hex digits, so 0x0504 is logged as "0x0504" rather than "0x504".
std::string E(GLenum value) {
  const char* name = EnumName(value);
  return name ? name : Printf("0x%04X", value);
}

// Primitive modes have their own table because they are small numbers, starting with GL_POINTS as
// 0, which would mean something else as a general enum value.
const char* PrimitiveName(GLenum mode) {
  switch (mode) {
    case gl::kPoints: return "GL_POINTS";
    case gl::kLines: return "GL_LINES";
    case gl::kLineStrip: return "GL_LINE_STRIP";
    case gl::kTriangles: return "GL_TRIANGLES";
    case gl::kTriangleStrip: return "GL_TRIANGLE_STRIP";
    default: return "?";
  }
}

// %g keeps six significant digits and drops trailing zeros: 1.0f is logged as "1" and one third as
// "0.333333". Values that differ only beyond that look the same in the log.
std::string F(float value) { return Printf("%g", double(value)); }

using Matrix = RecordingGL::Matrix;

// The braces zero all elements first, so only the diagonal needs setting.
Matrix Identity() {
  Matrix m{};
  m[0] = m[5] = m[10] = m[15] = 1;
  return m;
}

// a x b, both column-major.
Matrix Multiply(const Matrix& a, const Matrix& b) {
  // The element at a given row and column sits at index column * 4 + row. The product is built in
  // a separate matrix, so the caller may assign it over one of the inputs, as MultiplyCurrent
  // does.
  Matrix out{};
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[column * 4 + k];
      out[column * 4 + row] = sum;
    }
  }
  return out;
}

// The new matrix goes on the right, as in OpenGL, so the transform issued last acts on a vertex
// first. After a scale by 2, a translation by (1, 0, 0) moves the origin to x = 2, not 1.
void MultiplyCurrent(const Matrix& by) {
  Matrix& current = Gl().Current();
  current = Multiply(current, by);
}

// Components per pixel of a format.
int Components(GLenum format) {
  // GL_RGB and any format not listed count as three components.
  switch (format) {
    case gl::kLuminance: return 1;
    case gl::kLuminanceAlpha: return 2;
    case gl::kRGBA: return 4;
    default: return 3;
  }
}

// Reads width x height pixels of the format at the unpack row length and alignment,
// tightly packed.
std::vector<uint8_t> ReadUnpacked(int width, int height, GLenum format, const void* data) {
  // Works from the unpack state last set by glPixelStorei, so the caller's memory must match that
  // layout. A positive row length replaces width as the distance between source rows, which allows
  // a part of a wider image to be read.
  RecordingGL& gl = Gl();
  const size_t bytes = size_t(Components(format));
  const size_t row_pixels = size_t(gl.unpack_row_length > 0 ? gl.unpack_row_length : width);
  const size_t alignment = size_t(gl.unpack_alignment > 0 ? gl.unpack_alignment : 1);
  // Rounds the row up to the alignment. Five RGB pixels take 15 bytes, so with an alignment of 4
  // the next row starts at byte 16.
  const size_t stride = (row_pixels * bytes + alignment - 1) / alignment * alignment;
  const size_t row = size_t(width) * bytes;
  std::vector<uint8_t> out(row * size_t(height));
  const uint8_t* source = static_cast<const uint8_t*>(data);
  // Only the wanted bytes of each row are copied, so padding after the last row is never read.
  for (int y = 0; y < height; ++y) std::memcpy(out.data() + size_t(y) * row, source + size_t(y) * stride, row);
  return out;
}

// One array element as OpenGL reads it: every enabled array at index i.
void ReadElement(int i) {
  // Slots of array_pointers are 0 for vertices, 1 for normals, 2 for colours and 3 for texture
  // coordinates. An array takes part only when its client state is enabled and its pointer is set.
  // The elements are addressed as tightly packed.
  RecordingGL& gl = Gl();
  // volatile forces the reads to take place although their values are not used, so the arrays
  // really must hold element i.
  volatile float sink = 0;
  if (gl.client_states.count(gl::kNormalArray) && gl.array_pointers[1]) {
    const float* n = static_cast<const float*>(gl.array_pointers[1]) + 3 * size_t(i);
    sink = sink + n[0] + n[1] + n[2];
  }
  if (gl.client_states.count(gl::kColorArray) && gl.array_pointers[2]) {
    // Colours are four unsigned bytes per element, unlike the float arrays around it.
    const uint8_t* c = static_cast<const uint8_t*>(gl.array_pointers[2]) + 4 * size_t(i);
    sink = sink + float(c[0] + c[1] + c[2] + c[3]);
  }
  if (gl.client_states.count(gl::kTextureCoordArray) && gl.array_pointers[3]) {
    const float* t = static_cast<const float*>(gl.array_pointers[3]) + 2 * size_t(i);
    sink = sink + t[0] + t[1];
  }
  if (gl.client_states.count(gl::kVertexArray) && gl.array_pointers[0]) {
    const float* v = static_cast<const float*>(gl.array_pointers[0]) + 3 * size_t(i);
    // Only the vertex array adds to vertices, and the position is kept as sent, without the
    // current matrices.
    gl.vertices.push_back({v[0], v[1], v[2]});
  }
  (void)sink;
}

// The fake entry points. Each records itself; those whose results the renderer reads
// keep the state behind them.
namespace fake {

// The parameter list arrives in its own parentheses so that its commas do not split the macro
// argument. KOR_REAL later casts the functions to void*, so the compiler does not check that a
// signature here agrees with the GLFunctions member; it has to be kept in step by hand.
#define KOR_FAKE(ret, name, params) ret KOR_GL_APIENTRY name params

KOR_FAKE(void, glEnable, (GLenum cap)) {
  Gl().Record("glEnable(" + E(cap) + ")");
  Gl().enabled.insert(cap);
}
KOR_FAKE(void, glDisable, (GLenum cap)) {
  Gl().Record("glDisable(" + E(cap) + ")");
  // One disable is enough however often the capability was enabled, as OpenGL keeps a flag and not
  // a count.
  Gl().enabled.erase(cap);
}
KOR_FAKE(GLboolean, glIsEnabled, (GLenum cap)) {
  Gl().Record("glIsEnabled(" + E(cap) + ")");
  return Gl().enabled.count(cap) ? 1 : 0;
}
KOR_FAKE(void, glEnableClientState, (GLenum array)) {
  Gl().Record("glEnableClientState(" + E(array) + ")");
  // ReadElement looks here to decide which arrays take part in a draw.
  Gl().client_states.insert(array);
}
KOR_FAKE(void, glDisableClientState, (GLenum array)) {
  Gl().Record("glDisableClientState(" + E(array) + ")");
  Gl().client_states.erase(array);
}
// The query itself is logged, then answered from the state the other fakes keep. The caller's
// buffer must have room for four values for the viewport and two for the polygon mode; the other
// cases write one.
KOR_FAKE(void, glGetIntegerv, (GLenum pname, GLint* params)) {
  RecordingGL& gl = Gl();
  gl.Record("glGetIntegerv(" + E(pname) + ")");
  switch (pname) {
    case gl::kViewport:
      for (int i = 0; i < 4; ++i) params[i] = gl.viewport[i];
      break;
    case gl::kMatrixMode:
      params[0] = GLint(gl.matrix_mode);
      break;
    case gl::kPolygonMode:
      params[0] = GLint(gl.polygon_mode[0]);
      params[1] = GLint(gl.polygon_mode[1]);
      break;
    case gl::kCullFaceMode:
      params[0] = GLint(gl.cull_face_mode);
      break;
    case gl::kShadeModel:
      params[0] = GLint(gl.shade_model);
      break;
    case gl::kLightModelTwoSide:
      params[0] = gl.two_sided;
      break;
    default:
      // A query without kept state writes a single 0, so the caller does not read an unset first
      // value.
      params[0] = 0;
      break;
  }
}
KOR_FAKE(void, glGetFloatv, (GLenum pname, GLfloat* params)) {
  RecordingGL& gl = Gl();
  gl.Record("glGetFloatv(" + E(pname) + ")");
  switch (pname) {
    case gl::kCurrentColor:
      for (int i = 0; i < 4; ++i) params[i] = gl.current_color[i];
      break;
    case gl::kModelViewMatrix:
      // Each matrix is read by its own key, so the answer does not depend on the current matrix
      // mode. sizeof(Matrix) covers 16 floats.
      std::memcpy(params, gl.matrices[gl::kModelView].data(), sizeof(Matrix));
      break;
    case gl::kProjectionMatrix:
      std::memcpy(params, gl.matrices[gl::kProjection].data(), sizeof(Matrix));
      break;
    default:
      params[0] = 0;
      break;
  }
}
KOR_FAKE(const GLubyte*, glGetString, (GLenum name)) {
  RecordingGL& gl = Gl();
  gl.Record("glGetString(" + E(name) + ")");
  if (name == gl::kRenderer) {
    // The pointer leads into a string owned by the instance and is good only while that string is
    // unchanged and the instance is alive. Clearing have_renderer_string gives the null answer for
    // tests of that path.
    return gl.have_renderer_string ? reinterpret_cast<const GLubyte*>(gl.renderer_string.c_str()) : nullptr;
  }
  if (name == gl::kVersion) return reinterpret_cast<const GLubyte*>(gl.version_string.c_str());
  return nullptr;
}
KOR_FAKE(GLenum, glGetError, (void)) {
  RecordingGL& gl = Gl();
  gl.Record("glGetError()");
  // Errors leave in the order they were queued, one per call. The final kNoError lets a loop that
  // drains the errors come to an end.
  if (gl.pending_errors.empty()) return gl::kNoError;
  GLenum error = gl.pending_errors.front();
  gl.pending_errors.erase(gl.pending_errors.begin());
  return error;
}
KOR_FAKE(void, glMatrixMode, (GLenum mode)) {
  Gl().Record("glMatrixMode(" + E(mode) + ")");
  // The mode is also the key into stacks, so pushes and pops made in different modes do not mix.
  Gl().matrix_mode = mode;
}
KOR_FAKE(void, glLoadMatrixf, (const GLfloat* m)) {
  Gl().Record("glLoadMatrixf(" + FormatMatrix(m) + ")");
  std::memcpy(Gl().Current().data(), m, sizeof(Matrix));
}
KOR_FAKE(void, glLoadIdentity, (void)) {
  Gl().Record("glLoadIdentity()");
  Gl().Current() = Identity();
}
KOR_FAKE(void, glPushMatrix, (void)) {
  Gl().Record("glPushMatrix()");
  // The current matrix stays as it is; only a copy goes on the stack of the current mode.
  Gl().stacks[Gl().matrix_mode].push_back(Gl().Current());
}
KOR_FAKE(void, glPopMatrix, (void)) {
  RecordingGL& gl = Gl();
  gl.Record("glPopMatrix()");
  std::vector<Matrix>& stack = gl.stacks[gl.matrix_mode];
  // Popping an empty stack leaves the current matrix alone and queues the error, which the next
  // glGetError calls can deliver. Without this test, back() would be called on an empty vector.
  if (stack.empty()) {
    gl.pending_errors.push_back(0x0504);  // stack underflow
    return;
  }
  gl.Current() = stack.back();
  stack.pop_back();
}
KOR_FAKE(void, glTranslatef, (GLfloat x, GLfloat y, GLfloat z)) {
  Gl().Record("glTranslatef(" + F(x) + ", " + F(y) + ", " + F(z) + ")");
  Matrix t = Identity();
  // Elements 12 to 14 are the top of the fourth column, where a column-major matrix holds its
  // translation.
  t[12] = x;
  t[13] = y;
  t[14] = z;
  MultiplyCurrent(t);
}
KOR_FAKE(void, glScalef, (GLfloat x, GLfloat y, GLfloat z)) {
  Gl().Record("glScalef(" + F(x) + ", " + F(y) + ", " + F(z) + ")");
  Matrix s = Identity();
  s[0] = x;
  s[5] = y;
  s[10] = z;
  MultiplyCurrent(s);
}
// Builds the rotation about a normalised axis in double precision, narrowing to float only when
// the elements are stored.
KOR_FAKE(void, glRotatef, (GLfloat angle, GLfloat x, GLfloat y, GLfloat z)) {
  Gl().Record("glRotatef(" + F(angle) + ", " + F(x) + ", " + F(y) + ", " + F(z) + ")");
  double length = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
  // A zero axis has no direction and would divide by zero below, so the call is logged but the
  // matrix stays unchanged.
  if (length == 0) return;
  double ux = x / length, uy = y / length, uz = z / length;
  double radians = double(angle) * 3.14159265358979323846 / 180.0;
  double c = std::cos(radians), s = std::sin(radians), t = 1 - c;
  Matrix r = Identity();
  // Filled column by column. For 90 degrees about (0, 0, 1), c is about 0 and s is 1, so r[1] is 1
  // and r[4] is -1: the x axis turns onto the y axis, counter-clockwise as in OpenGL.
  r[0] = float(t * ux * ux + c);
  r[1] = float(t * ux * uy + s * uz);
  r[2] = float(t * ux * uz - s * uy);
  r[4] = float(t * ux * uy - s * uz);
  r[5] = float(t * uy * uy + c);
  r[6] = float(t * uy * uz + s * ux);
  r[8] = float(t * ux * uz + s * uy);
  r[9] = float(t * uy * uz - s * ux);
  r[10] = float(t * uz * uz + c);
  MultiplyCurrent(r);
}
KOR_FAKE(void, glViewport, (GLint x, GLint y, GLsizei w, GLsizei h)) {
  Gl().Record(Printf("glViewport(%d, %d, %d, %d)", x, y, w, h));
  // Kept so that glGetIntegerv can give the same four numbers back.
  int* v = Gl().viewport;
  v[0] = x;
  v[1] = y;
  v[2] = w;
  v[3] = h;
}
// With both bits set the text is "GL_COLOR_BUFFER_BIT|GL_DEPTH_BUFFER_BIT", in that order whatever
// way the mask was written. Other bits do not show in the log.
KOR_FAKE(void, glClear, (GLbitfield mask)) {
  std::string bits;
  if (mask & gl::kColorBufferBit) bits = "GL_COLOR_BUFFER_BIT";
  if (mask & gl::kDepthBufferBit) bits += bits.empty() ? "GL_DEPTH_BUFFER_BIT" : "|GL_DEPTH_BUFFER_BIT";
  Gl().Record("glClear(" + bits + ")");
}
KOR_FAKE(void, glClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a)) {
  Gl().Record("glClearColor(" + F(r) + ", " + F(g) + ", " + F(b) + ", " + F(a) + ")");
}
// Common end of the colour calls, not an entry point itself. It stores the colour as floats for
// the GL_CURRENT_COLOR query and logs nothing, so each caller logs its own form.
void SetColor(float r, float g, float b, float a) {
  float* c = Gl().current_color;
  c[0] = r;
  c[1] = g;
  c[2] = b;
  c[3] = a;
}
KOR_FAKE(void, glColor3f, (GLfloat r, GLfloat g, GLfloat b)) {
  Gl().Record("glColor3f(" + F(r) + ", " + F(g) + ", " + F(b) + ")");
  // The three-component colour calls set alpha to 1, as OpenGL does, rather than keeping the
  // previous alpha.
  SetColor(r, g, b, 1);
}
KOR_FAKE(void, glColor3fv, (const GLfloat* v)) {
  Gl().Record("glColor3fv(" + F(v[0]) + ", " + F(v[1]) + ", " + F(v[2]) + ")");
  SetColor(v[0], v[1], v[2], 1);
}
KOR_FAKE(void, glColor4fv, (const GLfloat* v)) {
  Gl().Record("glColor4fv(" + F(v[0]) + ", " + F(v[1]) + ", " + F(v[2]) + ", " + F(v[3]) + ")");
  SetColor(v[0], v[1], v[2], v[3]);
}
KOR_FAKE(void, glColor4ub, (GLubyte r, GLubyte g, GLubyte b, GLubyte a)) {
  Gl().Record(Printf("glColor4ub(%d, %d, %d, %d)", r, g, b, a));
  // Bytes are scaled so that 255 becomes exactly 1 and 128 about 0.502. The log line above keeps
  // the bytes as passed.
  SetColor(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}
KOR_FAKE(void, glColor3ubv, (const GLubyte* v)) {
  Gl().Record(Printf("glColor3ubv(%d, %d, %d)", v[0], v[1], v[2]));
  SetColor(v[0] / 255.0f, v[1] / 255.0f, v[2] / 255.0f, 1);
}
KOR_FAKE(void, glColor4ubv, (const GLubyte* v)) {
  Gl().Record(Printf("glColor4ubv(%d, %d, %d, %d)", v[0], v[1], v[2], v[3]));
  SetColor(v[0] / 255.0f, v[1] / 255.0f, v[2] / 255.0f, v[3] / 255.0f);
}
// Normals and texture coordinates sent one at a time only appear in the log; no state is kept for
// them.
KOR_FAKE(void, glNormal3fv, (const GLfloat* v)) { Gl().Record("glNormal3fv(" + F(v[0]) + ", " + F(v[1]) + ", " + F(v[2]) + ")"); }
KOR_FAKE(void, glTexCoord2f, (GLfloat u, GLfloat v)) { Gl().Record("glTexCoord2f(" + F(u) + ", " + F(v) + ")"); }
KOR_FAKE(void, glTexCoord2fv, (const GLfloat* v)) { Gl().Record("glTexCoord2fv(" + F(v[0]) + ", " + F(v[1]) + ")"); }
KOR_FAKE(void, glVertex2fv, (const GLfloat* v)) {
  Gl().Record("glVertex2fv(" + F(v[0]) + ", " + F(v[1]) + ")");
  // A two-component vertex gets z = 0, so both vertex calls fill the same list.
  Gl().vertices.push_back({v[0], v[1], 0});
}
KOR_FAKE(void, glVertex3fv, (const GLfloat* v)) {
  Gl().Record("glVertex3fv(" + F(v[0]) + ", " + F(v[1]) + ", " + F(v[2]) + ")");
  Gl().vertices.push_back({v[0], v[1], v[2]});
}
// Begin and end change no state. Positions from all groups run together in vertices, and the log
// is what shows where a group starts and stops.
KOR_FAKE(void, glBegin, (GLenum mode)) { Gl().Record(std::string("glBegin(") + PrimitiveName(mode) + ")"); }
KOR_FAKE(void, glEnd, (void)) { Gl().Record("glEnd()"); }
KOR_FAKE(void, glArrayElement, (GLint i)) {
  Gl().Record(Printf("glArrayElement(%d)", i));
  ReadElement(i);
}
KOR_FAKE(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count)) {
  Gl().Record(Printf("glDrawArrays(%s, %d, %d)", PrimitiveName(mode), first, count));
  // The draw is one log line, however many elements follow. With first 4 and count 3, elements 4,
  // 5 and 6 are read and, if the vertex array is on, three positions are added.
  for (int i = first; i < first + count; ++i) ReadElement(i);
}
KOR_FAKE(void, glDrawElements, (GLenum mode, GLsizei count, GLenum type, const GLvoid* indices)) {
  Gl().Record(Printf("glDrawElements(%s, %d, %s)", PrimitiveName(mode), count, E(type).c_str()));
  // The list is read as 32-bit indices, so callers need to pass GL_UNSIGNED_INT data; type itself
  // is only logged.
  const uint32_t* index = static_cast<const uint32_t*>(indices);
  for (int i = 0; i < count; ++i) ReadElement(int(index[i]));
}
KOR_FAKE(void, glVertexPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* pointer)) {
  Gl().Record(Printf("glVertexPointer(%d, %s, %d)", size, E(type).c_str(), stride));
  // The pointer is stored without copying the data, so the array must stay alive until the last
  // draw that uses it. Size, type and stride go to the log only, and ReadElement assumes three
  // packed floats.
  Gl().array_pointers[0] = pointer;
}
KOR_FAKE(void, glNormalPointer, (GLenum type, GLsizei stride, const GLvoid* pointer)) {
  Gl().Record(Printf("glNormalPointer(%s, %d)", E(type).c_str(), stride));
  Gl().array_pointers[1] = pointer;
}
KOR_FAKE(void, glColorPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* pointer)) {
  Gl().Record(Printf("glColorPointer(%d, %s, %d)", size, E(type).c_str(), stride));
  // ReadElement takes this as four bytes per element.
  Gl().array_pointers[2] = pointer;
}
KOR_FAKE(void, glTexCoordPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* pointer)) {
  Gl().Record(Printf("glTexCoordPointer(%d, %s, %d)", size, E(type).c_str(), stride));
  Gl().array_pointers[3] = pointer;
}
// Four values are read whatever pname is, so v must point to at least four floats. The same holds
// for the other light and material calls that take a pointer.
KOR_FAKE(void, glLightfv, (GLenum light, GLenum pname, const GLfloat* v)) {
  Gl().Record("glLightfv(" + E(light) + ", " + E(pname) + ", " + F(v[0]) + " " + F(v[1]) + " " + F(v[2]) + " " +
              F(v[3]) + ")");
}
KOR_FAKE(void, glLightiv, (GLenum light, GLenum pname, const GLint* v)) {
  Gl().Record("glLightiv(" + E(light) + ", " + E(pname) + Printf(", %d %d %d %d)", v[0], v[1], v[2], v[3]));
}
KOR_FAKE(void, glLightModelfv, (GLenum pname, const GLfloat* v)) {
  Gl().Record("glLightModelfv(" + E(pname) + ", " + F(v[0]) + " " + F(v[1]) + " " + F(v[2]) + " " + F(v[3]) + ")");
}
KOR_FAKE(void, glLightModeli, (GLenum pname, GLint value)) {
  Gl().Record("glLightModeli(" + E(pname) + Printf(", %d)", value));
  // This is the one light model setting that glGetIntegerv can report; others stay in the log.
  if (pname == gl::kLightModelTwoSide) Gl().two_sided = value;
}
KOR_FAKE(void, glMaterialiv, (GLenum face, GLenum pname, const GLint* v)) {
  Gl().Record("glMaterialiv(" + E(face) + ", " + E(pname) + Printf(", %d %d %d %d)", v[0], v[1], v[2], v[3]));
}
KOR_FAKE(void, glMateriali, (GLenum face, GLenum pname, GLint value)) {
  Gl().Record("glMateriali(" + E(face) + ", " + E(pname) + Printf(", %d)", value));
}
KOR_FAKE(void, glColorMaterial, (GLenum face, GLenum mode)) {
  Gl().Record("glColorMaterial(" + E(face) + ", " + E(mode) + ")");
}
KOR_FAKE(void, glCullFace, (GLenum mode)) {
  Gl().Record("glCullFace(" + E(mode) + ")");
  Gl().cull_face_mode = mode;
}
KOR_FAKE(void, glPolygonMode, (GLenum face, GLenum mode)) {
  Gl().Record("glPolygonMode(" + E(face) + ", " + E(mode) + ")");
  // Both entries take the mode whatever face is, and glGetIntegerv reports the pair.
  Gl().polygon_mode[0] = Gl().polygon_mode[1] = mode;
}
KOR_FAKE(void, glPolygonOffset, (GLfloat factor, GLfloat units)) {
  Gl().Record("glPolygonOffset(" + F(factor) + ", " + F(units) + ")");
}
KOR_FAKE(void, glShadeModel, (GLenum mode)) {
  Gl().Record("glShadeModel(" + E(mode) + ")");
  Gl().shade_model = mode;
}
KOR_FAKE(void, glTexParameteri, (GLenum target, GLenum pname, GLint value)) {
  // The value is printed by name because filters and wrap modes are enums passed as integers.
  Gl().Record("glTexParameteri(" + E(target) + ", " + E(pname) + ", " + E(GLenum(value)) + ")");
}
KOR_FAKE(void, glTexEnvi, (GLenum target, GLenum pname, GLint value)) {
  Gl().Record("glTexEnvi(" + E(target) + ", " + E(pname) + ", " + E(GLenum(value)) + ")");
}
KOR_FAKE(void, glGenTextures, (GLsizei n, GLuint* names)) {
  Gl().Record(Printf("glGenTextures(%d)", n));
  // Names only go up and are not given out again after glDeleteTextures, so a stale name cannot
  // come to mean a newer texture.
  for (int i = 0; i < n; ++i) names[i] = Gl().next_texture_name++;
}
KOR_FAKE(void, glDeleteTextures, (GLsizei n, const GLuint* names)) {
  // The text is gathered while the textures are erased, so the log gets one line for the whole
  // call. Erasing a name that has no stored image does nothing.
  std::string text = Printf("glDeleteTextures(%d", n);
  for (int i = 0; i < n; ++i) {
    text += Printf(", %u", names[i]);
    Gl().textures.erase(names[i]);
  }
  Gl().Record(text + ")");
}
KOR_FAKE(void, glBindTexture, (GLenum target, GLuint name)) {
  Gl().Record("glBindTexture(" + E(target) + Printf(", %u)", name));
  // Names the texture that the next glTexImage2D fills. No image needs to exist for it yet.
  Gl().bound_texture = name;
}
KOR_FAKE(void, glTexImage2D, (GLenum target, GLint level, GLint internal_format, GLsizei width, GLsizei height,
                              GLint border, GLenum format, GLenum type, const GLvoid* pixels)) {
  RecordingGL& gl = Gl();
  gl.Record("glTexImage2D(" + E(target) + Printf(", %d, %d, %d, %d, %d, ", level, internal_format, width, height, border) +
            E(format) + ", " + E(type) + ")");
  RecordingGL::Texture texture;
  texture.width = width;
  texture.height = height;
  texture.internal_format = internal_format;
  texture.format = format;
  // The pixels are read before the error test, so even an upload that is set to fail needs valid
  // memory of the full size.
  texture.pixels = ReadUnpacked(width, height, format, pixels);
  // A non-zero tex_image_error makes each upload fail: the code is queued for glGetError and any
  // image already stored under the bound name stays.
  if (gl.tex_image_error != 0) {
    gl.pending_errors.push_back(gl.tex_image_error);
    return;
  }
  // Replaces the whole earlier image of the bound name. The level is not part of the key, so the
  // last upload is the one kept.
  gl.textures[gl.bound_texture] = std::move(texture);
}
KOR_FAKE(void, glPixelStorei, (GLenum pname, GLint value)) {
  Gl().Record("glPixelStorei(" + E(pname) + Printf(", %d)", value));
  // Only the two unpack settings affect later reads, through ReadUnpacked. Pack settings are
  // logged and have no other effect here.
  if (pname == gl::kUnpackAlignment) Gl().unpack_alignment = value;
  if (pname == gl::kUnpackRowLength) Gl().unpack_row_length = value;
}
KOR_FAKE(void, glRasterPos2f, (GLfloat x, GLfloat y)) { Gl().Record("glRasterPos2f(" + F(x) + ", " + F(y) + ")"); }
KOR_FAKE(void, glRasterPos3fv, (const GLfloat* v)) {
  Gl().Record("glRasterPos3fv(" + F(v[0]) + ", " + F(v[1]) + ", " + F(v[2]) + ")");
}
KOR_FAKE(void, glDrawPixels, (GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels)) {
  RecordingGL& gl = Gl();
  gl.Record(Printf("glDrawPixels(%d, %d, ", width, height) + E(format) + ", " + E(type) + ")");
  // Only the image of the latest call is kept, as tightly packed rows without the source padding.
  gl.drawn_pixels = ReadUnpacked(width, height, format, pixels);
  gl.drawn_width = width;
  gl.drawn_height = height;
}
KOR_FAKE(GLuint, glGenLists, (GLsizei range)) {
  Gl().Record(Printf("glGenLists(%d)", range));
  GLuint base = Gl().next_list_base;
  // Moves past the whole range so that the next call gets names that do not overlap. If the base
  // is 1000 and range 256, this call returns 1000 and the next one 1256.
  Gl().next_list_base += GLuint(range);
  return base;
}
KOR_FAKE(void, glListBase, (GLuint base)) { Gl().Record(Printf("glListBase(%u)", base)); }
KOR_FAKE(void, glCallLists, (GLsizei n, GLenum type, const GLvoid* lists)) {
  // The list names are taken as single characters, which makes drawn text readable in the log. The
  // length comes from n, so no terminating zero is needed, and a negative n counts as 0.
  std::string text(static_cast<const char*>(lists), size_t(n > 0 ? n : 0));
  Gl().Record(Printf("glCallLists(%d, ", n) + E(type) + ", \"" + text + "\")");
}
KOR_FAKE(void, glFinish, (void)) { Gl().Record("glFinish()"); }
KOR_FAKE(void, glAddSwapHintRectWIN, (GLint x, GLint y, GLsizei w, GLsizei h)) {
  Gl().Record(Printf("glAddSwapHintRectWIN(%d, %d, %d, %d)", x, y, w, h));
}
KOR_FAKE(WglContext, wglCreateContext, (WglDC)) {
  Gl().Record("wglCreateContext()");
  // Only the address matters: it serves as a non-null handle, the same one for every context
  // created.
  static int context;
  return Gl().create_context_ok ? &context : nullptr;
}
KOR_FAKE(WglBool, wglMakeCurrent, (WglDC, WglContext context)) {
  Gl().Record(context ? "wglMakeCurrent(context)" : "wglMakeCurrent(null)");
  // The switch decides the result for a null context as well, so releasing the context also
  // reports failure when it is off.
  return Gl().make_current_ok ? 1 : 0;
}
KOR_FAKE(WglBool, wglDeleteContext, (WglContext)) {
  Gl().Record("wglDeleteContext()");
  return 1;
}
KOR_FAKE(WglBool, wglUseFontBitmapsA, (WglDC, WglDword first, WglDword count, WglDword base)) {
  Gl().Record(Printf("wglUseFontBitmapsA(%u, %u, %u)", unsigned(first), unsigned(count), unsigned(base)));
  return 1;
}
KOR_FAKE(int, gluBuild2DMipmaps, (GLenum target, GLint components, GLint width, GLint height, GLenum format,
                                  GLenum type, const void* data)) {
  Gl().Record("gluBuild2DMipmaps(" + E(target) + Printf(", %d, %d, %d, ", components, width, height) + E(format) +
              ", " + E(type) + ")");
  // The copy is thrown away; the call makes sure that the source memory is really read at its full
  // size. No texture is stored, and 0 is the success value of GLU.
  ReadUnpacked(width, height, format, data);
  return 0;
}

#undef KOR_FAKE

}  // namespace fake

// Every other entry point only records its name.
#define KOR_ENTRY_NAME(ret, name, params) constexpr char kNameOf_##name[] = #name;
// A string literal cannot be a template argument, but a named constant array can, so each entry
// gets one holding its name. The lists expanded here must cover those in MakeEntries, or the names
// used there are undeclared.
KOR_GL11_ENTRIES(KOR_ENTRY_NAME)
KOR_WGL_ENTRIES(KOR_ENTRY_NAME)
KOR_GL_OPTIONAL_ENTRIES(KOR_ENTRY_NAME)
KOR_GLU_ENTRIES(KOR_ENTRY_NAME)
#undef KOR_ENTRY_NAME

template <const char* Name, typename F>
struct NameOnly;
// Matching on the function pointer type splits it into result and parameters, which gives the stub
// exactly the signature and calling convention that callers use.
template <const char* Name, typename R, typename... A>
struct NameOnly<Name, R(KOR_GL_APIENTRY*)(A...)> {
  static R KOR_GL_APIENTRY Call(A...) {
    Gl().Record(std::string(Name) + "(...)");
    // A stub with a result returns its zero value: 0, false or a null pointer. For void there is
    // nothing to return, and R{} could not be returned as a value.
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

// Fills the table in two passes. Each name in the entry lists first gets a stub, then the names
// with a fake of their own are assigned again. The order matters, because in reverse the stubs
// would replace the fakes.
std::map<std::string, void*> MakeEntries() {
  std::map<std::string, void*> entries;
// decltype takes the pointer type straight from the GLFunctions member, so a stub follows any
// change to the declaration by itself.
#define KOR_NAME_ONLY(ret, name, params) \
  entries[#name] = reinterpret_cast<void*>(&NameOnly<kNameOf_##name, decltype(GLFunctions::name)>::Call);
  // A fake added above takes effect only with a KOR_REAL line below; without it the stub stays in
  // the table.
  KOR_GL11_ENTRIES(KOR_NAME_ONLY)
  KOR_WGL_ENTRIES(KOR_NAME_ONLY)
  KOR_GL_OPTIONAL_ENTRIES(KOR_NAME_ONLY)
  KOR_GLU_ENTRIES(KOR_NAME_ONLY)
#undef KOR_NAME_ONLY
#define KOR_REAL(name) entries[#name] = reinterpret_cast<void*>(&fake::name);
  KOR_REAL(glEnable) KOR_REAL(glDisable) KOR_REAL(glIsEnabled) KOR_REAL(glEnableClientState)
  KOR_REAL(glDisableClientState) KOR_REAL(glGetIntegerv) KOR_REAL(glGetFloatv) KOR_REAL(glGetString)
  KOR_REAL(glGetError) KOR_REAL(glMatrixMode) KOR_REAL(glLoadMatrixf) KOR_REAL(glLoadIdentity)
  KOR_REAL(glPushMatrix) KOR_REAL(glPopMatrix) KOR_REAL(glTranslatef) KOR_REAL(glScalef) KOR_REAL(glRotatef)
  KOR_REAL(glViewport) KOR_REAL(glClear) KOR_REAL(glClearColor) KOR_REAL(glColor3f) KOR_REAL(glColor3fv)
  KOR_REAL(glColor4fv) KOR_REAL(glColor4ub) KOR_REAL(glColor3ubv) KOR_REAL(glColor4ubv) KOR_REAL(glNormal3fv)
  KOR_REAL(glTexCoord2f) KOR_REAL(glTexCoord2fv) KOR_REAL(glVertex2fv) KOR_REAL(glVertex3fv) KOR_REAL(glBegin)
  KOR_REAL(glEnd) KOR_REAL(glArrayElement) KOR_REAL(glDrawArrays) KOR_REAL(glDrawElements)
  KOR_REAL(glVertexPointer) KOR_REAL(glNormalPointer) KOR_REAL(glColorPointer) KOR_REAL(glTexCoordPointer)
  KOR_REAL(glLightfv) KOR_REAL(glLightiv) KOR_REAL(glLightModelfv) KOR_REAL(glLightModeli) KOR_REAL(glMaterialiv)
  KOR_REAL(glMateriali) KOR_REAL(glColorMaterial) KOR_REAL(glCullFace) KOR_REAL(glPolygonMode)
  KOR_REAL(glPolygonOffset) KOR_REAL(glShadeModel) KOR_REAL(glTexParameteri) KOR_REAL(glTexEnvi)
  KOR_REAL(glGenTextures) KOR_REAL(glDeleteTextures) KOR_REAL(glBindTexture) KOR_REAL(glTexImage2D)
  KOR_REAL(glPixelStorei) KOR_REAL(glRasterPos2f) KOR_REAL(glRasterPos3fv) KOR_REAL(glDrawPixels)
  KOR_REAL(glGenLists) KOR_REAL(glListBase) KOR_REAL(glCallLists) KOR_REAL(glFinish)
  KOR_REAL(glAddSwapHintRectWIN) KOR_REAL(wglCreateContext) KOR_REAL(wglMakeCurrent) KOR_REAL(wglDeleteContext)
  KOR_REAL(wglUseFontBitmapsA) KOR_REAL(gluBuild2DMipmaps)
#undef KOR_REAL
  return entries;
}

}  // namespace

// Starts from the state of a fresh OpenGL context: model-view mode, filled polygons, back-face
// culling mode and smooth shading. Nothing is registered globally except g_instance until Install
// is called.
RecordingGL::RecordingGL()
    : matrix_mode(gl::kModelView),
      polygon_mode{gl::kFill, gl::kFill},
      cull_face_mode(gl::kBack),
      shade_model(gl::kSmooth),
      entries_(MakeEntries()) {
  // The entry points can serve just one instance, so a second one would silently take over the
  // calls of the first. It stops the program instead.
  if (g_instance) {
    std::fprintf(stderr, "RecordingGL: only one instance at a time\n");
    std::abort();
  }
  g_instance = this;
  // The matrices need a real starting value, because a transform is multiplied onto whatever is
  // there and a zero matrix would stay zero.
  matrices[gl::kModelView] = Identity();
  matrices[gl::kProjection] = Identity();
  matrices[gl::kTexture] = Identity();
  // Dithering is the one capability here that OpenGL has switched on from the start.
  enabled.insert(gl::kDither);
}

RecordingGL::~RecordingGL() {
  // Global registrations are undone only if Install made them. Unload runs first, while this
  // object is still the registered loader, and g_instance is cleared last so that entry points
  // still work during the unloading.
  if (installed_) {
    GLFunctions::Unload();
    SetGLLibraryLoader(nullptr);
    SetGLPlatform(nullptr);
    WindowSystem::SetCurrent(nullptr);
  }
  g_instance = nullptr;
}

// Null when no instance is alive; unlike Gl, it does not abort.
RecordingGL* RecordingGL::Instance() { return g_instance; }

// The same object fills three roles: it finds the libraries, answers the platform calls and acts
// as the current window system. No library is opened here. It must outlive its use in these roles,
// and the destructor takes it out again.
void RecordingGL::Install() {
  SetGLLibraryLoader(this);
  SetGLPlatform(this);
  WindowSystem::SetCurrent(this);
  installed_ = true;
}

void RecordingGL::Record(std::string call) { calls_.push_back(std::move(call)); }

// A mark is a call count noted earlier. With five calls logged, a mark of 3 gives the last two,
// and a mark past the end is pulled back to it and gives an empty list.
std::vector<std::string> RecordingGL::Since(size_t mark) const {
  return std::vector<std::string>(calls_.begin() + std::ptrdiff_t(mark < calls_.size() ? mark : calls_.size()),
                                  calls_.end());
}

std::vector<std::string> RecordingGL::SinceMatching(size_t mark, const std::string& prefix) const {
  std::vector<std::string> out;
  for (size_t i = mark; i < calls_.size(); ++i) {
    // The prefix is compared as plain text, so "glColor3f" also finds glColor3fv calls, while
    // "glColor3f(" finds only the one function.
    if (calls_[i].compare(0, prefix.size(), prefix) == 0) out.push_back(calls_[i]);
  }
  return out;
}

// Looks only at the table and ignores missing_entries, so a test can still reach a function that
// Find is told to withhold.
void* RecordingGL::EntryPoint(const std::string& name) const {
  auto found = entries_.find(name);
  return found == entries_.end() ? nullptr : found->second;
}

void* RecordingGL::Open(const char* name) {
  // The attempt is noted before the outcome is known, so failed openings are listed too.
  opened_.push_back(name);
  if (missing_libraries.count(name)) return nullptr;
  // The address of a member serves as the library handle. Find and Close compare against it and
  // never look inside. The name must match exactly, including its lower case.
  if (std::strcmp(name, "opengl32.dll") == 0) return &gl_library_;
  if (std::strcmp(name, "glu32.dll") == 0) return &glu_library_;
  return nullptr;
}

void* RecordingGL::Find(void* library, const char* name) {
  lookups_.push_back(name);
  if (missing_entries.count(name)) return nullptr;
  // The first three letters decide which library owns a name. "gluBuild2DMipmaps" belongs to GLU,
  // while names starting with "wgl" go with the OpenGL library, and asking the wrong library gives
  // null.
  const bool from_glu = std::strncmp(name, "glu", 3) == 0;
  if (library != (from_glu ? static_cast<void*>(&glu_library_) : static_cast<void*>(&gl_library_))) return nullptr;
  return EntryPoint(name);
}

void RecordingGL::Close(void* library) {
  // Nothing is freed, as the handles are only addresses. A handle from neither library is noted as
  // "?".
  closed_.push_back(library == &gl_library_ ? "opengl32.dll" : library == &glu_library_ ? "glu32.dll" : "?");
}

int RecordingGL::DeviceBitsPerPixel(void*) {
  // The platform methods log the name of the Windows function they answer for, in the same list as
  // the GL calls, so the order between the two can be tested.
  Record("GetDeviceCaps(BITSPIXEL)");
  return device_bits;
}

int RecordingGL::ChoosePixelFormat(void*, const GLPixelFormat& wanted) {
  Record(Printf("ChoosePixelFormat(flags 0x%X, colour %d, depth %d)", wanted.flags, wanted.color_bits, wanted.depth_bits));
  // The request is kept for inspection but has no influence on the answer, which is whatever
  // choose_result was set to.
  chosen_format = wanted;
  return choose_result;
}

bool RecordingGL::SetPixelFormat(void*, int index, const GLPixelFormat&) {
  Record(Printf("SetPixelFormat(%d)", index));
  return set_pixel_format_ok;
}

int RecordingGL::DescribePixelFormat(void*, int index, GLPixelFormat* format) {
  Record(Printf("DescribePixelFormat(%d)", index));
  // Bits are added to what the caller already has in flags, so that field must be initialised
  // before the call. The other fields are left alone.
  format->flags |= described_flags_added;
  return describe_result;
}

bool RecordingGL::SwapBuffers(void*) {
  Record("SwapBuffers()");
  ++swaps;
  return true;
}

void RecordingGL::SelectSystemFont(void*) { Record("SelectObject(SYSTEM_FONT)"); }

void* RecordingGL::OpenDrawDib() {
  Record("DrawDibOpen()");
  // The address of a member is a non-null handle with nothing behind it to release.
  return draw_dib_ok ? &draw_dib_ : nullptr;
}

void RecordingGL::CloseDrawDib(void*) { Record("DrawDibClose()"); }

void* RecordingGL::CreateBitmap(int width, int height, uint8_t** bits) {
  Record(Printf("CreateDIBSection(%d, %d)", width, height));
  *bits = nullptr;
  // On failure both the result and *bits are null, and no live bitmap is counted.
  if (!create_bitmap_ok || width <= 0 || height <= 0) return nullptr;
  // Rows hold 24-bit pixels and are padded to a multiple of 4 bytes, as in a Windows bitmap: a
  // width of 5 needs 15 bytes and takes 16.
  size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
  // Zeroed memory makes an untouched bitmap black. The handle and the pixel pointer are the same
  // address, which DeleteBitmap and StretchIntoBitmap depend on.
  uint8_t* memory = static_cast<uint8_t*>(std::calloc(stride * size_t(height), 1));
  *bits = memory;
  ++live_bitmaps;
  return memory;
}

void RecordingGL::DeleteBitmap(void* bitmap) {
  Record("DeleteObject(bitmap)");
  std::free(bitmap);
  // Balances the count raised by CreateBitmap, so a value above zero at the end of a test means a
  // bitmap was not released.
  --live_bitmaps;
}

bool RecordingGL::StretchIntoBitmap(void*, void* bitmap, int width, int height, const GLBitmapHeader& header,
                                    const uint32_t* palette, const void* pixels) {
  Record(Printf("DrawDibDraw(%d, %d <- %d, %d, %d bits)", width, height, header.width, header.height, header.bit_count));
  // The handle can be used as the pixel address because CreateBitmap returns the memory itself.
  // The size passed here must be that of the bitmap, since the row stride is computed from it.
  StretchDIBNearest(header, palette, pixels, width, height, static_cast<uint8_t*>(bitmap));
  return true;
}

// Scales by picking one source pixel for each target pixel, without blending, and writes 24-bit
// rows. Rows keep their order, so the first source row lands in the first target row.
void StretchDIBNearest(const GLBitmapHeader& header, const uint32_t* palette, const void* pixels, int width,
                       int height, uint8_t* bits) {
  const int source_bytes = header.bit_count / 8;
  // Source rows are padded to 4 bytes as well: three 8-bit pixels take 4 bytes.
  const size_t source_stride = (size_t(header.width) * size_t(source_bytes) + 3) & ~size_t(3);
  const uint8_t* source = static_cast<const uint8_t*>(pixels);
  // The whole source is read, as DrawDib may.
  volatile uint8_t sink = 0;
  // Padding is included, so the source buffer has to hold complete rows down to the last one.
  for (size_t i = 0; i < source_stride * size_t(header.height); ++i) sink = sink ^ source[i];
  (void)sink;
  const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
  for (int y = 0; y < height; ++y) {
    // Scaling 2 rows up to 4 picks rows 0, 0, 1, 1. As y is below height, the result stays below
    // the source height, and the 64-bit product cannot overflow for large images.
    int source_y = int(int64_t(y) * header.height / height);
    for (int x = 0; x < width; ++x) {
      int source_x = int(int64_t(x) * header.width / width);
      const uint8_t* from = source + size_t(source_y) * source_stride + size_t(source_x) * size_t(source_bytes);
      uint8_t* to = bits + size_t(y) * stride + size_t(x) * 3;
      if (source_bytes == 1) {
        // The lowest byte of a palette entry goes first, so 0x112233 is stored as 0x33, 0x22,
        // 0x11. Without a palette the index is repeated in all three bytes: 0x80 gives the grey
        // 0x808080.
        uint32_t colour = palette ? palette[from[0]] : uint32_t(from[0]) * 0x010101u;
        to[0] = uint8_t(colour);
        to[1] = uint8_t(colour >> 8);
        to[2] = uint8_t(colour >> 16);
      } else if (source_bytes == 2) {
        // Two-byte pixels are not converted to colours; their raw bytes are carried over, so a
        // test can recognise the source pixel.
        to[0] = from[0];
        to[1] = from[1];
        to[2] = 0;
      } else {
        // For 32-bit pixels the fourth byte is dropped; 24-bit pixels are copied whole.
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
      }
    }
  }
}

// Writes the 16 numbers in memory order, which is column by column for an OpenGL matrix, with
// single spaces between them. glLoadMatrixf logs this same text, so an expected line can be built
// from a matrix.
std::string FormatMatrix(const float* m16) {
  std::string text;
  for (int i = 0; i < 16; ++i) text += (i ? " " : "") + F(m16[i]);
  return text;
}

}  // namespace kor::test
