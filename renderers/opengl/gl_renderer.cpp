// Start-up, identity and queries, destruction, and the state, matrix and geometry
// operations of the OpenGL renderer; textures, the background, clearing, text and
// presentation are in gl_renderer_frame.cpp.
#include "renderers/opengl/gl_renderer.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "core/base/error.h"
#include "viewer/q_window.h"

namespace kor {

namespace {

constexpr const char kScreenTooShallow[] = "#W2006 Screen must have at least 32768 colors to use OpenGL";
// 15 bits give 2^15 = 32768 colors, the number in the message above: a 15- or 16-bit screen
// passes, an 8-bit one is refused.
constexpr int kMinimumScreenDepth = 15;
constexpr uint32_t kPolygonSmoothOption = FourCC("plsm");

// Bytes of one element of each client array, in ArrayKind order.
constexpr int kArrayElementBytes[] = {3 * int(sizeof(float)), 3 * int(sizeof(float)), 4,
                                      2 * int(sizeof(float))};
// PointArray indexes this table and the one above with the same kind, so a new kind needs an entry
// in both, in the same position.
constexpr GLenum kArrayStates[] = {gl::kVertexArray, gl::kNormalArray, gl::kColorArray,
                                   gl::kTextureCoordArray};

// The driver whose per-vertex colours must come one corner at a time.
bool IsQuirkyDriver(const GLubyte* renderer, const GLubyte* version) {
  // glGetString returns null when it fails, and strstr must not be given null, so a text that
  // matches neither pattern takes its place.
  const char* renderer_text = renderer ? reinterpret_cast<const char*>(renderer) : "(null)";
  const char* version_text = version ? reinterpret_cast<const char*>(version) : "(null)";
  return std::strstr(renderer_text, "REALimage") && std::strstr(version_text, "1.1 Fire Release ");
}

}  // namespace

// The platform is taken once, here. ReleaseAll therefore closes the DrawDib handle through this
// renderer's own platform even if SetGLPlatform has chosen another since.
GLRenderer::GLRenderer() noexcept : platform_(GetGLPlatform()) {}

GLRenderer::~GLRenderer() { ReleaseAll(); }

// The order matters: textures go while their context still exists, then the context, then what
// belongs to the platform. The context and DrawDib handles are nulled once released, so running
// this again does not release them twice.
void GLRenderer::ReleaseAll() noexcept {
  // A context exists only after a complete Load, so no call below goes through an
  // unset table.
  if (context_) {
    // glDeleteTextures works on the current context, which may belong to another renderer. Without
    // this call the names would be deleted there, where the same numbers can stand for other
    // textures.
    wglMakeCurrent(dc_, context_);
    for (int32_t i = 0; i < texture_names_.Count(); ++i) {
      // -1 marks an id that has no OpenGL texture.
      if (texture_names_[i] != -1) {
        GLuint name = GLuint(texture_names_[i]);
        glDeleteTextures(1, &name);
      }
    }
    wglDeleteContext(context_);
    context_ = nullptr;
  }
  DropBackgroundCache();
  if (draw_dib_) {
    platform_->CloseDrawDib(draw_dib_);
    draw_dib_ = nullptr;
  }
  texture_names_.Free();
}

// Init can throw at several points, some of them after the context exists. Deleting the renderer
// runs ReleaseAll, which frees what was made so far, and the caller then gets the original error.
VirtRenderer* GLRenderer::Create(const RendererContext* context) {
  GLRenderer* renderer = new GLRenderer();
  try {
    renderer->Init(context);
  } catch (...) {
    delete renderer;
    throw;
  }
  return renderer;
}

// Runs in a fixed order: the screen depth is checked before any library is loaded, Load fills the
// table before the first OpenGL or WGL call, the pixel format is set before the context is
// created, and the context is current before any state is set. Each CheckSyscall is handed the
// failure condition, not the success.
void GLRenderer::Init(const RendererContext* context) {
  if (GetScreenDepth() < kMinimumScreenDepth) throw ErrorX(kGLRendererWhere, kScreenTooShallow, false);
  Load();

  text_list_base_ = -1;
  swap_copy_ = false;
  driver_quirk_ = false;
  clip_left_ = clip_top_ = clip_right_ = clip_bottom_ = 0;
  clip_set_ = false;
  viewport_height_ = 0;

  // The window's class keeps one device context for the window's life; it is
  // borrowed, never released.
  dc_ = context && context->device_context ? context->device_context
                                           : QWindow::GetDeviceContext(context ? context->window : nullptr);
  CheckSyscall(dc_ == nullptr);

  GLPixelFormat format;
  // Fields left at zero ask for nothing in particular, so only the ones set below steer the choice
  // of format.
  std::memset(&format, 0, sizeof(format));
  format.size = sizeof(GLPixelFormat);
  format.version = 1;
  format.flags = GLPixelFormat::kDrawToWindow | GLPixelFormat::kSupportOpenGL;
  if (context && context->double_buffer) format.flags |= GLPixelFormat::kDoubleBuffer | GLPixelFormat::kStereoDontCare;
  format.pixel_type = 0;
  format.color_bits = uint8_t(platform_->DeviceBitsPerPixel(dc_));
  // A wish, not a demand: ChoosePixelFormat returns the nearest format the device has, which may
  // have a shallower depth buffer.
  format.depth_bits = 32;

  int index = platform_->ChoosePixelFormat(dc_, format);
  CheckSyscall(index == 0);
  // A context takes its pixel format from the device context, so this must come before
  // wglCreateContext. Windows lets a window's pixel format be set only once, so a later renderer
  // on the same window cannot switch to a different one.
  CheckSyscall(!platform_->SetPixelFormat(dc_, index, format));
  // Overwrites the request with the format really in use. The swap-copy flag tested next was not
  // asked for above, so finding it set is the driver's own answer; GetCapability reports it.
  CheckSyscall(platform_->DescribePixelFormat(dc_, index, &format) == 0);
  if (format.flags & GLPixelFormat::kSwapCopy) swap_copy_ = true;

  context_ = wglCreateContext(dc_);
  CheckSyscall(context_ == nullptr);
  // If this fails, context_ is already set, so the cleanup in Create still deletes the context.
  CheckSyscall(!wglMakeCurrent(dc_, context_));

  // Only light 0 is switched on here. Lighting as a whole stays off, as OpenGL starts, until
  // EnableLighting.
  glEnable(gl::kLight0);
  const GLfloat no_ambient[4] = {0, 0, 0, 1};
  const GLfloat white[4] = {1, 1, 1, 1};
  // OpenGL starts with a global ambient light of 0.2. Setting it to black leaves light 0 as the
  // only source of ambient light, so SetLightAmbient controls all of it.
  glLightModelfv(gl::kLightModelAmbient, no_ambient);
  glLightfv(gl::kLight0, gl::kAmbient, white);
  glLightfv(gl::kLight0, gl::kDiffuse, white);

  SetMaterialAmbient(0x0c0c0c);
  SetMaterialDiffuse(0xcccccc);
  SetMaterialSpecular(0);
  SetMaterialEmission(0);
  SetMaterialShininess(25);

  glMatrixMode(gl::kModelView);
  // The tracked property must be chosen before tracking is enabled. OpenGL's default is ambient
  // and diffuse together, so enabling first would overwrite the ambient material set above with
  // the current color.
  glColorMaterial(gl::kFrontAndBack, gl::kDiffuse);
  // From here the diffuse material follows the current color, and it takes the color that
  // SetMaterialDiffuse set above at once.
  glEnable(gl::kColorMaterial);

  const GLubyte* renderer_string = glGetString(gl::kRenderer);
  const GLubyte* version_string = glGetString(gl::kVersion);
  driver_quirk_ = IsQuirkyDriver(renderer_string, version_string);

  background_ = nullptr;
  draw_dib_ = nullptr;
  cache_bitmap_ = nullptr;
  cache_bits_ = nullptr;
  cache_width_ = cache_height_ = -1;
}

void GLRenderer::GetViewport(int* x, int* y, int* w, int* h) {
  // A query that fails writes nothing, so the zeros keep the caller from getting garbage.
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(gl::kViewport, viewport);
  *x = viewport[0];
  *y = viewport[1];
  *w = viewport[2];
  *h = viewport[3];
}

// The drawing and state calls below go to whichever context is current on the thread and do not
// switch to this one themselves. With more than one renderer alive, this must be called before
// using another of them.
void GLRenderer::MakeCurrent() { wglMakeCurrent(dc_, context_); }

uint32_t GLRenderer::GetType() { return kOpenGLRendererKind; }

const char* GLRenderer::GetName() { return "OpenGL Renderer 1.0"; }

void GLRenderer::BeginScene() {}

// Takes a row-major 4 x 4 matrix and replaces the projection matrix with it. The matrix mode is
// put back afterwards, so a caller in the middle of model-view work is not disturbed.
void GLRenderer::SetProjection(const float* m16) {
  GLint mode = GLint(gl::kModelView);
  // The mode starts as model-view so that a failed query still restores a valid mode.
  glGetIntegerv(gl::kMatrixMode, &mode);
  glMatrixMode(gl::kProjection);
  GLfloat columns[16];
  for (int row = 0; row < 4; ++row) {
    // OpenGL wants the matrix column by column, so rows and columns are swapped: m16[3], row 0 and
    // column 3, goes to columns[12].
    for (int column = 0; column < 4; ++column) columns[column * 4 + row] = m16[row * 4 + column];
  }
  glLoadMatrixf(columns);
  glMatrixMode(GLenum(mode));
}

// Takes the upper three rows of a row-major matrix, 12 floats; the fourth row is taken to be 0 0 0
// 1. The current matrix is replaced, not multiplied.
void GLRenderer::SetModelView(const float* m12) {
  GLint mode = GLint(gl::kModelView);
  glGetIntegerv(gl::kMatrixMode, &mode);
  glMatrixMode(gl::kModelView);
  GLfloat columns[16];
  for (int row = 0; row < 3; ++row) {
    // The translation sits in column 3: m12[3], m12[7] and m12[11] go to columns[12], [13] and
    // [14].
    for (int column = 0; column < 4; ++column) columns[column * 4 + row] = m12[row * 4 + column];
  }
  // Elements 3, 7, 11 and 15 are the bottom row in column order, which the loop above does not
  // fill.
  columns[3] = columns[7] = columns[11] = 0;
  columns[15] = 1;
  glLoadMatrixf(columns);
  glMatrixMode(GLenum(mode));
}

// Undoes the transposition of SetProjection. The query names its matrix, so the current matrix
// mode does not matter.
void GLRenderer::GetProjection(float* m16) {
  GLfloat columns[16] = {};
  glGetFloatv(gl::kProjectionMatrix, columns);
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) m16[row * 4 + column] = columns[column * 4 + row];
  }
}

// Gives back the three rows that SetModelView takes. The bottom row is dropped, so a matrix with a
// perspective part would not survive the round trip.
void GLRenderer::GetModelView(float* m12) {
  GLfloat columns[16] = {};
  glGetFloatv(gl::kModelViewMatrix, columns);
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column) m12[row * 4 + column] = columns[column * 4 + row];
  }
}

// Client arrays. OpenGL reads every enabled array at each index it draws, so an array
// shorter than the vertex array would be read past its end: such an array goes to
// OpenGL as a zero-padded copy of the vertex array's length. Pointers may not change
// between glBegin and glEnd, so the copies are made when an array is bound, never at
// draw time.

void GLRenderer::PointArray(ArrayKind kind) {
  ClientArray& array = arrays_[kind];
  const void* pointer = array.data;
  const ClientArray& vertices = arrays_[kVertexArrayKind];
  // Any earlier copy is given up first, so an array that is now long enough goes back to the
  // caller's own data. OpenGL still holds the old address at this point, which is why every path
  // below sets a new pointer or disables the array.
  array.padded.clear();
  if (kind != kVertexArrayKind && vertices.enabled && array.count < vertices.count) {
    const size_t element = size_t(kArrayElementBytes[kind]);
    try {
      // With 10 vertices and 4 normals the copy is 10 x 12 = 120 bytes: the first 48 come from the
      // caller and the remaining 72 are zero. An array bound with null data becomes all zeros.
      array.padded.assign(size_t(vertices.count) * element, 0);
      if (array.data && array.count > 0) std::memcpy(array.padded.data(), array.data, size_t(array.count) * element);
      // OpenGL keeps this address and reads it at draw time, so the copy must not be resized
      // without setting the pointer again.
      pointer = array.padded.data();
    } catch (const std::bad_alloc&) {
      // No room for the copy: the array stays off and the current value serves.
      array.padded.clear();
      array.enabled = false;
      // Clearing enabled as well takes the array out of the limit that UpdateArrayLimit computes.
      glDisableClientState(kArrayStates[kind]);
      return;
    }
  }
  switch (kind) {
    case kVertexArrayKind:
      glVertexPointer(3, gl::kFloat, 0, pointer);
      break;
    case kNormalArrayKind:
      glNormalPointer(gl::kFloat, 0, pointer);
      break;
    case kColorArrayKind:
      glColorPointer(4, gl::kUnsignedByte, 0, pointer);
      break;
    case kTexCoordArrayKind:
      glTexCoordPointer(2, gl::kFloat, 0, pointer);
      break;
    case kArrayKinds:
      break;
  }
  glEnableClientState(kArrayStates[kind]);
}

// Keeps the caller's pointer, not its data. OpenGL reads the data at each draw, and a padded array
// is copied from it again when the vertex array changes, so the data must stay alive until the
// kind is bound anew or DisableArrays runs. Null data or a count of zero or less binds an empty
// array.
void GLRenderer::BindArray(ArrayKind kind, const void* data, int count) {
  ClientArray& array = arrays_[kind];
  array.data = data;
  array.count = data && count > 0 ? count : 0;
  array.enabled = true;
  PointArray(kind);
  if (kind == kVertexArrayKind) {
    // The other arrays' padding follows the vertex array's length.
    for (int other = kNormalArrayKind; other < kArrayKinds; ++other) {
      ClientArray& bound = arrays_[other];
      // An array needs pointing again if it is now too short or if it has a copy made for the old
      // length. With 4 normals padded to 10, binding 3 vertices makes the count sufficient, and
      // the second test drops the copy.
      if (bound.enabled && (bound.count < array.count || !bound.padded.empty())) PointArray(ArrayKind(other));
    }
  }
  // Must follow the loop, since padding or a failed copy there changes which counts apply.
  UpdateArrayLimit();
}

// The limit is the smallest element count among the enabled arrays, and the draw calls keep their
// indices below it. With no array enabled it is INT_MAX, meaning no bound.
void GLRenderer::UpdateArrayLimit() noexcept {
  int limit = INT_MAX;
  const ClientArray& vertices = arrays_[kVertexArrayKind];
  for (int kind = 0; kind < kArrayKinds; ++kind) {
    const ClientArray& array = arrays_[kind];
    if (!array.enabled) continue;
    // A padded array is as long as the vertex array. So 10 vertices, 4 padded normals and 12
    // colors give 10; without vertices nothing is padded, and the same normals and colors give 4.
    int count = kind != kVertexArrayKind && vertices.enabled && !array.padded.empty() ? vertices.count : array.count;
    if (count < limit) limit = count;
  }
  array_limit_ = limit;
}

void GLRenderer::SetVertexArray(const float* xyz, int count) { BindArray(kVertexArrayKind, xyz, count); }

void GLRenderer::SetNormalArray(const float* xyz, int count) { BindArray(kNormalArrayKind, xyz, count); }

void GLRenderer::SetColorArray(const uint8_t* rgba, int count) { BindArray(kColorArrayKind, rgba, count); }

void GLRenderer::SetTexCoordArray(const float* uv, int count) { BindArray(kTexCoordArrayKind, uv, count); }

void GLRenderer::DisableArrays() {
  for (int kind = 0; kind < kArrayKinds; ++kind) {
    // OpenGL stops using each array before its copy is freed below.
    glDisableClientState(kArrayStates[kind]);
    ClientArray& array = arrays_[kind];
    array.enabled = false;
    array.data = nullptr;
    array.count = 0;
    array.padded.clear();
    array.padded.shrink_to_fit();
  }
  array_limit_ = INT_MAX;
  // The normal and texture coordinate lists are dropped too, so NormalFromList and
  // TexCoordFromList do nothing until new lists are set.
  normal_list_ = nullptr;
  normal_list_count_ = 0;
  texcoord_list_ = nullptr;
  texcoord_list_count_ = 0;
}

void GLRenderer::DrawArrayPoints(int first, int count) {
  if (first < 0 || count <= 0 || first >= array_limit_) return;
  // Comparing with the remainder avoids first + count, which could overflow. With a limit of 10, a
  // first of 8 and a count of 5, two points are drawn.
  if (count > array_limit_ - first) count = array_limit_ - first;
  glDrawArrays(gl::kPoints, first, count);
}

void GLRenderer::DrawArrayLineStrip(int first, int count) {
  if (first < 0 || count <= 0 || first >= array_limit_) return;
  // Cuts the strip at the last element all enabled arrays have, as in DrawArrayPoints.
  if (count > array_limit_ - first) count = array_limit_ - first;
  glDrawArrays(gl::kLineStrip, first, count);
}

// The strip is cut rather than having single indices removed: leaving one out would join the wrong
// corners and reverse the winding of the triangles after it.
void GLRenderer::DrawIndexedTriStrip(const uint32_t* indices, int count) {
  if (!indices || count <= 0) return;
  // A strip ends at its first index outside the arrays.
  int valid = 0;
  while (valid < count && indices[valid] < uint32_t(array_limit_)) ++valid;
  if (valid > 0) glDrawElements(gl::kTriangleStrip, valid, gl::kUnsignedInt, indices);
}

// Unlike a strip, separate triangles do not depend on each other, so one with a bad index is
// dropped and the rest are still drawn.
void GLRenderer::DrawIndexedTriangles(const uint32_t* indices, int count) {
  if (!indices || count <= 0) return;
  const uint32_t limit = uint32_t(array_limit_);
  // Leftover indices that make no full triangle are ignored: a count of 8 gives 6.
  int whole = count - count % 3;
  int first_bad = 0;
  while (first_bad < whole && indices[first_bad] < limit) ++first_bad;
  // When every index is in range the caller's array is drawn as it is, with no copy.
  if (first_bad == whole) {
    if (whole > 0) glDrawElements(gl::kTriangles, whole, gl::kUnsignedInt, indices);
    return;
  }
  // Only the triangles whose three corners lie inside the arrays.
  std::vector<uint32_t> kept;
  try {
    // Room for all the indices is taken here, so the inserts below never allocate and cannot throw
    // outside the try. If there is no room, nothing is drawn.
    kept.reserve(size_t(whole));
  } catch (const std::bad_alloc&) {
    return;
  }
  for (int i = 0; i < whole; i += 3) {
    // With a limit of 10, the indices 0 1 2 3 4 12 keep the first triangle and lose the second.
    if (indices[i] < limit && indices[i + 1] < limit && indices[i + 2] < limit) {
      kept.insert(kept.end(), indices + i, indices + i + 3);
    }
  }
  if (!kept.empty()) glDrawElements(gl::kTriangles, GLsizei(kept.size()), gl::kUnsignedInt, kept.data());
}

void GLRenderer::Finish() { glFinish(); }

// This and the translate, scale and rotate calls below change whichever matrix SetMatrixMode chose
// last, not the model-view matrix as such.
void GLRenderer::LoadIdentity() { glLoadIdentity(); }

void GLRenderer::Translate(float x, float y, float z) {
  if (x == 0.0f && y == 0.0f && z == 0.0f) return;
  glTranslatef(x, y, z);
}

void GLRenderer::Scale(float s) {
  if (s == 1.0f) return;
  glScalef(s, s, s);
}

void GLRenderer::Scale(float x, float y, float z) {
  if (x == 1.0f && y == 1.0f && z == 1.0f) return;
  glScalef(x, y, z);
}

void GLRenderer::RotateAxis(int axis, float degrees) {
  // Written as a negated comparison so that a NaN angle is refused along with a negligible one.
  if (axis < 0 || axis > 2 || !(std::fabs(degrees) > 1.1920929e-7f)) return;
  glRotatef(degrees, axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f);
}

void GLRenderer::Rotate(const Quat& q) {
  float angle = q.AngleDegrees();
  // Returns before the axis is asked for, because a rotation by nothing has no definite axis. The
  // negation also stops a NaN angle.
  if (!(std::fabs(angle) >= 1e-7f)) return;
  FVector axis = q.Axis();
  glRotatef(angle, axis.x, axis.y, axis.z);
}

// OpenGL 1.1 counts the units of the offset in the smallest resolvable depth step,
// so a fraction of a unit gives no bias at all: one whole step pushes the faces
// behind the edges drawn over them.
void GLRenderer::EnablePolygonOffset() {
  glEnable(gl::kPolygonOffsetFill);
  glPolygonOffset(1.0f, 1.0f);
}

void GLRenderer::DisablePolygonOffset() { glDisable(gl::kPolygonOffsetFill); }

void GLRenderer::OnResize() {}

void GLRenderer::OnMove() {}

void GLRenderer::SetMatrixMode(int mode) {
  // Any value other than the model-view and projection constants selects the texture matrix.
  glMatrixMode(mode == kModelViewMatrix ? gl::kModelView : mode == kProjectionMatrix ? gl::kProjection : gl::kTexture);
}

int GLRenderer::GetMatrixMode() {
  GLint mode = 0;
  glGetIntegerv(gl::kMatrixMode, &mode);
  if (GLenum(mode) == gl::kModelView) return kModelViewMatrix;
  if (GLenum(mode) == gl::kProjection) return kProjectionMatrix;
  return kTextureMatrix;
}

// The list is borrowed and read only when NormalFromList is called, so it must outlive those
// calls. It is separate from the client arrays and does not affect their limit.
void GLRenderer::SetNormalList(const float* normals, int count) {
  normal_list_ = normals;
  normal_list_count_ = normals && count > 0 ? count : 0;
}

void GLRenderer::SetTexCoordList(const float* uv, int count) {
  texcoord_list_ = uv;
  texcoord_list_count_ = uv && count > 0 ? count : 0;
}

void GLRenderer::NormalFromList(int i) {
  // An index outside the list leaves the current normal as it was.
  if (i < 0 || i >= normal_list_count_) return;
  // Three floats per normal: index 5 reads floats 15 to 17. The size_t product cannot overflow as
  // an int one could for a large index.
  Normal3fv(normal_list_ + 3 * size_t(i));
}

void GLRenderer::TexCoordFromList(int i) {
  if (i < 0 || i >= texcoord_list_count_) return;
  TexCoord2fv(texcoord_list_ + 2 * size_t(i));
}

// Each Begin needs its matching End. Between them OpenGL accepts little more than per-vertex calls
// such as colors, normals, texture coordinates, ArrayElement and vertices; matrix changes and
// state queries there are errors.
void GLRenderer::BeginTriStrip() { glBegin(gl::kTriangleStrip); }
void GLRenderer::EndTriStrip() { glEnd(); }
void GLRenderer::BeginLines() { glBegin(gl::kLines); }
void GLRenderer::EndLines() { glEnd(); }
void GLRenderer::BeginLineStrip() { glBegin(gl::kLineStrip); }
void GLRenderer::EndLineStrip() { glEnd(); }
void GLRenderer::BeginTriangles() { glBegin(gl::kTriangles); }
void GLRenderer::EndTriangles() { glEnd(); }
void GLRenderer::BeginPoints() { glBegin(gl::kPoints); }
void GLRenderer::EndPoints() { glEnd(); }

void GLRenderer::SetColor3fv(const float* rgb) { glColor3fv(rgb); }
void GLRenderer::SetColor3f(float r, float g, float b) { glColor3f(r, g, b); }

void GLRenderer::SetColorPacked(uint32_t packed) {
  // Red is the lowest byte and alpha the highest: 0x80FF2010 gives red 0x10, green 0x20, blue 0xFF
  // and alpha 0x80.
  glColor4ub(GLubyte(packed), GLubyte(packed >> 8), GLubyte(packed >> 16), GLubyte(packed >> 24));
}

void GLRenderer::SetColor3ubv(const uint8_t* rgb) { glColor3ubv(rgb); }
void GLRenderer::SetColor4ubv(const uint8_t* rgba) { glColor4ubv(rgba); }
void GLRenderer::SetColor4fv(const float* rgba) { glColor4fv(rgba); }
// Writes four floats, so the caller's buffer must have room for alpha as well.
void GLRenderer::GetColor(float* rgba) { glGetFloatv(gl::kCurrentColor, rgba); }
void GLRenderer::Normal3fv(const float* n) { glNormal3fv(n); }
void GLRenderer::TexCoord2f(float u, float v) { glTexCoord2f(u, v); }
void GLRenderer::TexCoord2fv(const float* uv) { glTexCoord2fv(uv); }

void GLRenderer::ArrayElement(int i) {
  if (i < 0 || i >= array_limit_) return;
  glArrayElement(i);
}

void GLRenderer::Vertex2fv(const float* xy) { glVertex2fv(xy); }
void GLRenderer::Vertex3fv(const float* xyz) { glVertex3fv(xyz); }

void GLRenderer::EnableNormalize() { glEnable(gl::kNormalize); }
void GLRenderer::DisableNormalize() { glDisable(gl::kNormalize); }
bool GLRenderer::IsNormalizeEnabled() { return glIsEnabled(gl::kNormalize) != 0; }
void GLRenderer::EnableDepthTest() { glEnable(gl::kDepthTest); }
void GLRenderer::DisableDepthTest() { glDisable(gl::kDepthTest); }
bool GLRenderer::IsDepthTestEnabled() { return glIsEnabled(gl::kDepthTest) != 0; }
void GLRenderer::EnableLighting() { glEnable(gl::kLighting); }
void GLRenderer::DisableLighting() { glDisable(gl::kLighting); }
bool GLRenderer::IsLightingEnabled() { return glIsEnabled(gl::kLighting) != 0; }
void GLRenderer::EnableTwoSidedLighting() { glLightModeli(gl::kLightModelTwoSide, 1); }
void GLRenderer::DisableTwoSidedLighting() { glLightModeli(gl::kLightModelTwoSide, 0); }

bool GLRenderer::IsTwoSidedLighting() {
  GLint two_sided = 0;
  glGetIntegerv(gl::kLightModelTwoSide, &two_sided);
  return two_sided != 0;
}

void GLRenderer::SetCullMode(int mode) {
  switch (mode) {
    case kCullNone:
      glDisable(gl::kCullFace);
      break;
    case kCullFront:
      glEnable(gl::kCullFace);
      glCullFace(gl::kFront);
      break;
    case kCullBack:
      glEnable(gl::kCullFace);
      glCullFace(gl::kBack);
      break;
    // An unknown mode changes nothing.
    default:
      break;
  }
}

int GLRenderer::GetCullMode() {
  // OpenGL remembers the chosen face while culling is off, so the face alone would not show that
  // nothing is culled.
  if (!glIsEnabled(gl::kCullFace)) return kCullNone;
  GLint face = 0;
  glGetIntegerv(gl::kCullFaceMode, &face);
  return GLenum(face) == gl::kFront ? kCullFront : kCullBack;
}

void GLRenderer::EnableDither() { glEnable(gl::kDither); }
void GLRenderer::DisableDither() { glDisable(gl::kDither); }
bool GLRenderer::IsDitherEnabled() { return glIsEnabled(gl::kDither) != 0; }

// Shares its state with EnablePolygonOffset: the last call of either sets the values, and either
// disabling call turns the offset off for both.
void GLRenderer::SetPolygonOffset(float factor, float units) {
  glEnable(gl::kPolygonOffsetFill);
  glPolygonOffset(factor, units);
}

void GLRenderer::ResetPolygonOffset() { glDisable(gl::kPolygonOffsetFill); }

void GLRenderer::SetFillMode(int mode) {
  glPolygonMode(gl::kFrontAndBack, mode == kFillPoints ? gl::kPoint : mode == kFillLines ? gl::kLine : gl::kFill);
}

int GLRenderer::GetFillMode() {
  // OpenGL returns two values here, front and back, so the array must hold both. SetFillMode sets
  // them alike, so looking at the front is enough.
  GLint modes[2] = {0, 0};
  glGetIntegerv(gl::kPolygonMode, modes);
  if (GLenum(modes[0]) == gl::kFill) return kFillSolid;
  if (GLenum(modes[0]) == gl::kLine) return kFillLines;
  return kFillPoints;
}

void GLRenderer::EnableTexturing() { glEnable(gl::kTexture2D); }
void GLRenderer::DisableTexturing() { glDisable(gl::kTexture2D); }
bool GLRenderer::IsTexturingEnabled() { return glIsEnabled(gl::kTexture2D) != 0; }

// Filters and wrapping belong to the texture bound at the time of the call, so they must be set
// again for each new texture.
void GLRenderer::SetTextureFilter(bool min_linear, bool mag_linear) {
  // Neither filter uses mipmaps, so only the base level of the texture is sampled.
  glTexParameteri(gl::kTexture2D, gl::kTextureMinFilter, GLint(min_linear ? gl::kLinear : gl::kNearest));
  glTexParameteri(gl::kTexture2D, gl::kTextureMagFilter, GLint(mag_linear ? gl::kLinear : gl::kNearest));
}

void GLRenderer::SetTextureWrap(bool repeat_s, bool repeat_t) {
  glTexParameteri(gl::kTexture2D, gl::kTextureWrapS, GLint(repeat_s ? gl::kRepeat : gl::kClamp));
  glTexParameteri(gl::kTexture2D, gl::kTextureWrapT, GLint(repeat_t ? gl::kRepeat : gl::kClamp));
}

void GLRenderer::SetTextureModulate(bool modulate) {
  // Modulate multiplies the texture with the lit color, while decal lets the texture cover it.
  // This setting belongs to the context, not to the bound texture.
  glTexEnvi(gl::kTextureEnv, gl::kTextureEnvMode, GLint(modulate ? gl::kModulate : gl::kDecal));
}

bool GLRenderer::SharesTexturesWith(VirtRenderer*) { return false; }

void GLRenderer::SetFlatShading() { glShadeModel(gl::kFlat); }
void GLRenderer::SetSmoothShading() { glShadeModel(gl::kSmooth); }

bool GLRenderer::IsFlatShading() {
  GLint model = 0;
  glGetIntegerv(gl::kShadeModel, &model);
  return GLenum(model) == gl::kFlat;
}

void GLRenderer::InvalidateLitVertices() {}

void GLRenderer::SetOption(uint32_t option, int value) {
  if (option != kPolygonSmoothOption) return;
  if (value != 0) {
    glEnable(gl::kPolygonSmooth);
  } else {
    glDisable(gl::kPolygonSmooth);
  }
}

// The answers are fixed at start-up, from the driver's strings and from the pixel format. -1 means
// that the query is not known.
int GLRenderer::GetCapability(int query) {
  if (query == kCapabilityColorsOneByOne) return driver_quirk_ ? 1 : 0;
  if (query == kCapabilityPresentKeepsBackBuffer) return swap_copy_ ? 1 : 0;
  return -1;
}

// OpenGL reads integer colors as fractions of 0x7FFFFFFF, so each byte is moved to bits 23 to 30,
// just below the sign bit. The byte 0xCC becomes 0x66000000, about 0.797, and 0xFF becomes
// 0x7F800000, about 0.996. The alpha byte of the packed color is ignored.
void GLRenderer::PackedToIntegerColor(uint32_t packed, GLint out[4]) noexcept {
  out[0] = GLint((packed & 0xFFu) << 23);
  out[1] = GLint((packed & 0xFF00u) << 15);
  out[2] = GLint((packed & 0xFF0000u) << 7);
  // OpenGL 1.1 takes a lit vertex's alpha from the diffuse material alone.
  out[3] = 0x7FFFFFFF;
}

void GLRenderer::SetIntegerMaterial(GLenum pname, uint32_t packed) {
  GLint colour[4];
  PackedToIntegerColor(packed, colour);
  glMaterialiv(gl::kFrontAndBack, pname, colour);
}

void GLRenderer::SetMaterialAmbient(uint32_t packed) { SetIntegerMaterial(gl::kAmbient, packed); }

// The colour-material setting of start-up makes the current colour the diffuse
// material of both faces.
void GLRenderer::SetMaterialDiffuse(uint32_t packed) { SetColorPacked(packed); }

void GLRenderer::SetMaterialSpecular(uint32_t packed) { SetIntegerMaterial(gl::kSpecular, packed); }
void GLRenderer::SetMaterialEmission(uint32_t packed) { SetIntegerMaterial(gl::kEmission, packed); }
// OpenGL accepts 0 to 128; any other value is an error and leaves the old shininess in place.
void GLRenderer::SetMaterialShininess(int shininess) { glMateriali(gl::kFrontAndBack, gl::kShininess, shininess); }

void GLRenderer::SetLightAmbient(uint32_t packed) {
  GLint colour[4];
  PackedToIntegerColor(packed, colour);
  glLightiv(gl::kLight0, gl::kAmbient, colour);
}

void GLRenderer::SetLightDiffuse(uint32_t packed) {
  GLint colour[4];
  PackedToIntegerColor(packed, colour);
  glLightiv(gl::kLight0, gl::kDiffuse, colour);
}

// Only stores the rectangle, as edges with right and bottom exclusive: an x of 10 and a width of
// 50 give a right edge of 60. No OpenGL state changes here.
void GLRenderer::SetClipRect(int x, int y, int w, int h) {
  clip_left_ = x;
  clip_top_ = y;
  clip_right_ = x + w;
  clip_bottom_ = y + h;
  clip_set_ = true;
}

bool GLRenderer::HasClipRect() { return clip_set_; }

void GLRenderer::GetClipRect(int* x, int* y, int* w, int* h) {
  *x = clip_left_;
  *y = clip_top_;
  *w = clip_right_ - clip_left_;
  *h = clip_bottom_ - clip_top_;
}

// The edges are kept, so GetClipRect still returns the old rectangle; HasClipRect tells whether it
// applies.
void GLRenderer::ClearClipRect() { clip_set_ = false; }

bool GLRenderer::EnableLineAntialiasing() { return false; }
bool GLRenderer::IsLineAntialiasing() { return false; }
void GLRenderer::DisableLineAntialiasing() {}

uint32_t GLRenderer::GetFeatureFlags() { return kFeatureCullSwitch; }

int GLRenderer::TextureName(int id) const noexcept {
  // An id out of range gives the same -1 as one without a texture, so callers need a single test.
  if (id < 0 || id >= texture_names_.Count()) return -1;
  return texture_names_[id];
}

}  // namespace kor
