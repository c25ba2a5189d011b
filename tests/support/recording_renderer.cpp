/*
 * Records every renderer call by name and arguments, then applies it to plain member state, so a
 * test can check what drawing code asked for without a screen. Vertices come either one at a time
 * between a begin and an end call, or in bulk from arrays that the caller keeps alive; both ways
 * transform them with the matrices of that moment and pass them to the assembler. The assembler
 * gets a snapshot of the drawing state when a primitive starts. Misuse and the assembler's
 * complaints meet in Fault, which stores them and can fail the running test. Clearing the log
 * keeps the drawing state, so setup can be separated from the calls under test.
 */
#include "tests/support/recording_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <utility>

#include "core/texture/image.h"

namespace kor::test {

namespace {

// %g keeps six significant digits, so 1.0 logs as "1" and 0.1f as "0.1" despite the widening to
// double. Values that differ only beyond the sixth digit log alike.
std::string Num(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// No zero padding: 0x000000ff logs as "0xff". The longest result is ten characters and the
// terminator, which fits the buffer.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

// A null pointer gives the word null instead of a read; otherwise n floats must be readable.
std::string Floats(const float* values, int n) {
  if (!values) return "null";
  std::string text;
  for (int i = 0; i < n; ++i) {
    if (i) text += ", ";
    text += Num(values[i]);
  }
  return text;
}

// The elements are long long so that int and uint8_t values widen without a cast in the braces,
// and bytes print as numbers, not as characters. An empty text marks the first value, since no
// number prints as nothing.
std::string Ints(std::initializer_list<long long> values) {
  std::string text;
  for (long long value : values) {
    if (!text.empty()) text += ", ";
    text += std::to_string(value);
  }
  return text;
}

// The five bytes hold four characters and the terminator.
std::string Kind(uint32_t kind) {
  char text[5];
  FourCCToString(kind, text);
  return std::string("'") + text + "'";
}

// rfind with position 0 can match only at the start, so each test is a "starts with". StateCalls
// depends on these names: a new query method needs one of the prefixes, or its own entry here, to
// be left out of that list.
bool IsQuery(const std::string& name) {
  return name.rfind("Get", 0) == 0 || name.rfind("Is", 0) == 0 || name.rfind("Has", 0) == 0 ||
         name == "SharesTexturesWith";
}

}  // namespace

RecordingRenderer::RecordingRenderer(uint32_t type) : type_(type) {}

// The flag belongs to the test and outlives the renderer, so the test can see the destruction
// afterwards. It must still be valid at this point.
RecordingRenderer::~RecordingRenderer() {
  if (destroyed_flag_) *destroyed_flag_ = true;
}

// ---- Bookkeeping ------------------------------------------------------------------------

void RecordingRenderer::Record(const char* name, std::string args) { log_.push_back(Call{name, std::move(args)}); }

// ADD_FAILURE marks the test as failed but does not stop it, so callers return by themselves where
// they cannot go on. With report_errors_ off the text is only stored, which lets a test provoke
// misuse and then inspect it. The report comes before the move, which gives the text away.
void RecordingRenderer::Fault(std::string text) {
  if (report_errors_) ADD_FAILURE() << "RecordingRenderer: " << text;
  errors_.push_back(std::move(text));
}

// Runs right after the assembler calls in Begin, End, the vertex methods and the draws, so a
// complaint shows up at the call that caused it.
void RecordingRenderer::ReportAssemblerErrors() {
  for (std::string& text : assembler_.TakeNewErrors()) Fault(std::move(text));
}

std::vector<std::string> RecordingRenderer::Calls() const {
  std::vector<std::string> names;
  for (const Call& call : log_) names.push_back(call.name);
  return names;
}

// Drops only what IsQuery accepts, so an expected sequence does not depend on how often the code
// reads state back. Drawing calls such as Vertex3fv stay in.
std::vector<std::string> RecordingRenderer::StateCalls() const {
  std::vector<std::string> names;
  for (const Call& call : log_) {
    if (!IsQuery(call.name)) names.push_back(call.name);
  }
  return names;
}

// Gives each call as it would be written, for example "SetViewport(0, 0, 64, 48)".
std::vector<std::string> RecordingRenderer::CallsWith() const {
  std::vector<std::string> texts;
  for (const Call& call : log_) texts.push_back(call.name + "(" + call.args + ")");
  return texts;
}

// Compares the whole name, and adds the comparison as 0 or 1. Both overloads of Scale count under
// the one name.
int RecordingRenderer::CountCalls(const std::string& name) const {
  int n = 0;
  for (const Call& call : log_) n += call.name == name;
  return n;
}

std::vector<std::string> RecordingRenderer::CallsNamed(const std::string& name) const {
  std::vector<std::string> texts;
  for (const Call& call : log_) {
    if (call.name == name) texts.push_back(call.name + "(" + call.args + ")");
  }
  return texts;
}

// Matrices, arrays, textures, options and the load and release counts stay as they are, so a test
// can set up, clear, and then look only at what follows. Failures already reported to the test
// framework stay reported.
void RecordingRenderer::ClearLog() {
  log_.clear();
  assembler_.Reset();
  errors_.clear();
}

// Counts calls of LoadTexture, including those that returned false. Looking up with find keeps an
// unknown id from being added to the map.
int RecordingRenderer::load_count(int id) const {
  auto it = load_counts_.find(id);
  return it == load_counts_.end() ? 0 : it->second;
}

// Counts calls of ReleaseTexture, also for an id that was never loaded.
int RecordingRenderer::release_count(int id) const {
  auto it = release_counts_.find(id);
  return it == release_counts_.end() ? 0 : it->second;
}

int RecordingRenderer::option(uint32_t option, int fallback) const {
  auto it = options_.find(option);
  return it == options_.end() ? fallback : it->second;
}

// Taken once when a primitive begins or an array is drawn. Colour, normal, texture coordinates and
// transformed positions are not part of it; they travel with each vertex.
RecordedState RecordingRenderer::Snapshot() const {
  RecordedState state;
  state.lighting = lighting_;
  state.two_sided_lighting = two_sided_;
  state.depth_test = depth_test_;
  state.texturing = texturing_;
  state.polygon_offset = polygon_offset_;
  state.flat_shading = flat_shading_;
  state.texture_modulate = modulate_;
  state.fill_mode = fill_mode_;
  state.cull_mode = cull_mode_;
  state.texture = selected_texture_;
  return state;
}

// Takes the position as a column vector with w = 1, the translation being in column 3. With a
// model view that only translates by (0, 0, -5), the point (1, 2, 3) gets the eye position (1, 2,
// -2). The model view's bottom row is left out, because SetModelView sets it to 0 0 0 1.
void RecordingRenderer::Transform(RecordedVertex* vertex) const {
  const FVector& p = vertex->position;
  const FMatrix44& m = model_view_;
  vertex->eye.Set(m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2) * p.z + m(0, 3),
                  m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2) * p.z + m(1, 3),
                  m(2, 0) * p.x + m(2, 1) * p.y + m(2, 2) * p.z + m(2, 3));
  const FVector& e = vertex->eye;
  // All four clip components are kept undivided; WindowPosition does the division by w.
  for (int row = 0; row < 4; ++row) {
    vertex->clip[row] = projection_(row, 0) * e.x + projection_(row, 1) * e.y + projection_(row, 2) * e.z +
                        projection_(row, 3);
  }
}

// Copies the current attributes and transforms at once, so a later change of colour or matrix
// affects only later vertices. The normal stays as it was given: it is neither transformed nor
// normalised.
RecordedVertex RecordingRenderer::ImmediateVertex(const FVector& position) const {
  RecordedVertex vertex;
  vertex.position = position;
  vertex.normal = normal_;
  for (int i = 0; i < 4; ++i) vertex.color[i] = color_[i];
  vertex.tex_coord = tex_coord_;
  Transform(&vertex);
  return vertex;
}

// Shared by ArrayElement and the array draws. Every array in use is checked before any is read,
// and on failure *out is untouched and the fault names the caller.
bool RecordingRenderer::ArrayVertex(int i, const char* caller, RecordedVertex* out) {
  if (!vertex_array_.data) {
    Fault(std::string(caller) + "(" + std::to_string(i) + ") without a vertex array");
    return false;
  }
  // Counts are in elements, not floats: an array of 8 vertices accepts indices 0 to 7. The lower
  // bound also catches the -1 that the indexed draws pass for an index too large for int.
  auto check = [&](int count, const char* what) {
    if (i >= 0 && i < count) return true;
    Fault(std::string(caller) + "(" + std::to_string(i) + ") outside the " + what + " of " +
          std::to_string(count));
    return false;
  };
  if (!check(vertex_array_.count, "vertex array")) return false;
  if (normal_array_.data && !check(normal_array_.count, "normal array")) return false;
  if (color_array_.data && !check(color_array_.count, "colour array")) return false;
  if (tex_coord_array_.data && !check(tex_coord_array_.count, "texture-coordinate array")) return false;

  const float* p = vertex_array_.data + 3 * i;
  // Starting from an immediate vertex gives the current normal, colour and texture coordinates to
  // any attribute that has no array. Those with an array are overwritten below.
  RecordedVertex vertex = ImmediateVertex(FVector(p[0], p[1], p[2]));
  vertex.array_index = i;
  if (normal_array_.data) {
    const float* n = normal_array_.data + 3 * i;
    vertex.normal.Set(n[0], n[1], n[2]);
  }
  // Four bytes for each vertex, scaled so that 255 becomes 1.0 and 51 becomes 0.2.
  if (color_array_.data) {
    const uint8_t* c = color_array_.data + 4 * i;
    for (int k = 0; k < 4; ++k) vertex.color[k] = float(c[k]) / 255.0f;
  }
  if (tex_coord_array_.data) {
    const float* t = tex_coord_array_.data + 2 * i;
    vertex.tex_coord = FPoint(t[0], t[1]);
  }
  *out = vertex;
  return true;
}

// Divides by w, which must not be zero, then maps -1..1 onto the viewport. In a viewport of 0, 0,
// 64, 48 the centre (0, 0) lands on (32, 24), and y = 1 on 48, so y grows upwards. The viewport
// used is the one set now, not the one in force when the vertex was recorded.
FPoint RecordingRenderer::WindowPosition(const RecordedVertex& vertex) const {
  float w = vertex.clip[3];
  float ndc_x = vertex.clip[0] / w;
  float ndc_y = vertex.clip[1] / w;
  return FPoint(float(viewport_[0]) + (ndc_x + 1.0f) * 0.5f * float(viewport_[2]),
                float(viewport_[1]) + (ndc_y + 1.0f) * 0.5f * float(viewport_[3]));
}

// Returns a reference, so callers change the member itself. The model view is the fallback for any
// other mode.
FMatrix44& RecordingRenderer::CurrentMatrix() {
  if (matrix_mode_ == kTextureMatrix) return texture_matrix_;
  if (matrix_mode_ == kProjectionMatrix) return projection_;
  return model_view_;
}

// The current matrix is both an input and the output, so this relies on MulMatrix44 allowing them
// to be the same object.
void RecordingRenderer::MultiplyCurrent(const FMatrix44& m) {
  FMatrix44& current = CurrentMatrix();
  MulMatrix44(current, m, current);
}

// The call is logged before the assembler sees it, so the log also shows a begin that the
// assembler complains about. The snapshot is taken here, not at the end call, so state must be set
// before the primitive begins.
void RecordingRenderer::Begin(const char* name, PrimitiveKind kind) {
  Record(name);
  assembler_.Begin(kind, Snapshot());
  ReportAssemblerErrors();
}

void RecordingRenderer::End(const char* name, PrimitiveKind kind) {
  Record(name);
  assembler_.End(kind);
  ReportAssemblerErrors();
}

// Stores the components as they come, without clamping: 1.5 stays 1.5.
void RecordingRenderer::SetColor(float r, float g, float b, float a) {
  color_[0] = r;
  color_[1] = g;
  color_[2] = b;
  color_[3] = a;
}

// ---- VirtRenderer ------------------------------------------------------------------------

void RecordingRenderer::GetViewport(int* x, int* y, int* w, int* h) {
  Record("GetViewport");
  *x = viewport_[0];
  *y = viewport_[1];
  *w = viewport_[2];
  *h = viewport_[3];
}

// The base class does the work. Any of this class's methods it calls add their own entries after
// this one.
void RecordingRenderer::GetMatrices(float* projection16, float* model_view12) {
  Record("GetMatrices");
  VirtRenderer::GetMatrices(projection16, model_view12);
}

void RecordingRenderer::MakeCurrent() { Record("MakeCurrent"); }

uint32_t RecordingRenderer::GetType() {
  Record("GetType");
  return type_;
}

// The pointer is into name_, so it holds only while the renderer lives and the name is not
// changed.
const char* RecordingRenderer::GetName() {
  Record("GetName");
  return name_.c_str();
}

// The call is logged and init_called_ set before the throw, so a test can tell a failed Init from
// one that never ran. The context is copied member by member; pointers inside it still belong to
// the caller. A null context leaves the stored one alone.
void RecordingRenderer::Init(const RendererContext* context) {
  Record("Init");
  init_called_ = true;
  if (context) init_context_ = *context;
  if (init_fails_) throw init_error_;
}

void RecordingRenderer::BeginScene() { Record("BeginScene"); }

// Keeps only the pointer; the image stays the caller's. The log says "image" instead of an
// address, which would differ from run to run.
void RecordingRenderer::SetBackgroundImage(const Image* image) {
  Record("SetBackgroundImage", image ? "image" : "null");
  background_ = image;
}

bool RecordingRenderer::HasBackgroundImage() {
  Record("HasBackgroundImage");
  return background_ != nullptr;
}

void RecordingRenderer::SetViewport(int x, int y, int w, int h) {
  Record("SetViewport", Ints({x, y, w, h}));
  viewport_[0] = x;
  viewport_[1] = y;
  viewport_[2] = w;
  viewport_[3] = h;
}

void RecordingRenderer::ClearAll() { Record("ClearAll"); }
void RecordingRenderer::Clear(int flags) { Record("Clear", std::to_string(flags)); }

// Needs 16 floats, copied in the element order of FMatrix44, so the caller's memory may go away
// afterwards.
void RecordingRenderer::SetProjection(const float* m16) {
  Record("SetProjection", Floats(m16, 16));
  for (int i = 0; i < 16; ++i) projection_.m[i] = m16[i];
}

// Twelve floats fill the first twelve elements, and the bottom row is then set to 0 0 0 1.
// Transform counts on that row.
void RecordingRenderer::SetModelView(const float* m12) {
  Record("SetModelView", Floats(m12, 12));
  for (int i = 0; i < 12; ++i) model_view_.m[i] = m12[i];
  model_view_(3, 0) = model_view_(3, 1) = model_view_(3, 2) = 0;
  model_view_(3, 3) = 1;
}

void RecordingRenderer::GetProjection(float* m16) {
  Record("GetProjection");
  for (int i = 0; i < 16; ++i) m16[i] = projection_.m[i];
}

// The counterpart of SetModelView: the bottom row is not handed out.
void RecordingRenderer::GetModelView(float* m12) {
  Record("GetModelView");
  for (int i = 0; i < 12; ++i) m12[i] = model_view_.m[i];
}

// Keeps the pointer, not the data, so the memory must live until the array is replaced or
// disabled. The count is in vertices of three floats. A negative count is a fault and is stored as
// 0, so that every later index is refused. A null pointer means no array.
void RecordingRenderer::SetVertexArray(const float* xyz, int count) {
  Record("SetVertexArray", std::to_string(count));
  if (count < 0) Fault("SetVertexArray with a negative count");
  vertex_array_ = {xyz, count < 0 ? 0 : count};
}

void RecordingRenderer::SetNormalArray(const float* xyz, int count) {
  Record("SetNormalArray", std::to_string(count));
  if (count < 0) Fault("SetNormalArray with a negative count");
  normal_array_ = {xyz, count < 0 ? 0 : count};
}

// Four bytes for each vertex, alpha included; the pointer is kept as in SetVertexArray.
void RecordingRenderer::SetColorArray(const uint8_t* rgba, int count) {
  Record("SetColorArray", std::to_string(count));
  if (count < 0) Fault("SetColorArray with a negative count");
  color_array_ = {rgba, count < 0 ? 0 : count};
}

// Two floats for each vertex.
void RecordingRenderer::SetTexCoordArray(const float* uv, int count) {
  Record("SetTexCoordArray", std::to_string(count));
  if (count < 0) Fault("SetTexCoordArray with a negative count");
  tex_coord_array_ = {uv, count < 0 ? 0 : count};
}

// Forgets the four arrays but not the lists of SetNormalList and SetTexCoordList, which are kept
// apart.
void RecordingRenderer::DisableArrays() {
  Record("DisableArrays");
  vertex_array_ = {};
  normal_array_ = {};
  color_array_ = {};
  tex_coord_array_ = {};
}

// Gathers all vertices first and hands them over in one piece. A count of 0 is no fault and passes
// an empty set to the assembler.
void RecordingRenderer::DrawArrayPoints(int first, int count) {
  Record("DrawArrayPoints", Ints({first, count}));
  if (first < 0 || count < 0) {
    Fault("DrawArrayPoints with a negative range " + Ints({first, count}));
    return;
  }
  std::vector<RecordedVertex> vertices;
  // The sum is taken in 64 bits because first + count can exceed int, as with 2147483647 and 2.
  // The cast back to int is exact: no array count exceeds the int maximum, so ArrayVertex refuses
  // that index at the latest and the loop ends.
  for (int64_t i = first; i < int64_t(first) + count; ++i) {
    RecordedVertex vertex;
    // One bad index drops the whole draw, so no partial primitive reaches the assembler.
    if (!ArrayVertex(int(i), "DrawArrayPoints", &vertex)) return;
    vertices.push_back(vertex);
  }
  assembler_.Draw(PrimitiveKind::Points, Snapshot(), vertices);
  ReportAssemblerErrors();
}

// Works as DrawArrayPoints does, with the same 64-bit loop and the same all-or-nothing rule.
void RecordingRenderer::DrawArrayLineStrip(int first, int count) {
  Record("DrawArrayLineStrip", Ints({first, count}));
  if (first < 0 || count < 0) {
    Fault("DrawArrayLineStrip with a negative range " + Ints({first, count}));
    return;
  }
  std::vector<RecordedVertex> vertices;
  for (int64_t i = first; i < int64_t(first) + count; ++i) {
    RecordedVertex vertex;
    if (!ArrayVertex(int(i), "DrawArrayLineStrip", &vertex)) return;
    vertices.push_back(vertex);
  }
  assembler_.Draw(PrimitiveKind::LineStrip, Snapshot(), vertices);
  ReportAssemblerErrors();
}

void RecordingRenderer::DrawIndexedTriStrip(const uint32_t* indices, int count) {
  Record("DrawIndexedTriStrip", std::to_string(count));
  // Null indices are accepted only together with a count of 0.
  if (count < 0 || (count > 0 && !indices)) {
    Fault("DrawIndexedTriStrip with bad indices");
    return;
  }
  std::vector<RecordedVertex> vertices;
  for (int k = 0; k < count; ++k) {
    RecordedVertex vertex;
    // An index above the int maximum becomes -1, which ArrayVertex refuses; the fault text then
    // shows -1, not the original value.
    int i = indices[k] > 0x7fffffffu ? -1 : int(indices[k]);
    if (!ArrayVertex(i, "DrawIndexedTriStrip", &vertex)) return;
    vertices.push_back(vertex);
  }
  assembler_.Draw(PrimitiveKind::TriStrip, Snapshot(), vertices);
  ReportAssemblerErrors();
}

// Each index makes its own vertex, so a vertex shared by two triangles is read and recorded twice.
// The index checks are those of DrawIndexedTriStrip.
void RecordingRenderer::DrawIndexedTriangles(const uint32_t* indices, int count) {
  Record("DrawIndexedTriangles", std::to_string(count));
  if (count < 0 || (count > 0 && !indices)) {
    Fault("DrawIndexedTriangles with bad indices");
    return;
  }
  std::vector<RecordedVertex> vertices;
  for (int k = 0; k < count; ++k) {
    RecordedVertex vertex;
    int i = indices[k] > 0x7fffffffu ? -1 : int(indices[k]);
    if (!ArrayVertex(i, "DrawIndexedTriangles", &vertex)) return;
    vertices.push_back(vertex);
  }
  assembler_.Draw(PrimitiveKind::Triangles, Snapshot(), vertices);
  ReportAssemblerErrors();
}

void RecordingRenderer::Finish() { Record("Finish"); }
void RecordingRenderer::Present() { Record("Present"); }

// Acts on the matrix chosen by SetMatrixMode, as do the translate, scale and rotate calls.
void RecordingRenderer::LoadIdentity() {
  Record("LoadIdentity");
  CurrentMatrix().SetIdentity();
}

// Sets only the translation column and so counts on a new FMatrix44 being the identity. The scale
// and rotate methods do the same.
void RecordingRenderer::Translate(float x, float y, float z) {
  Record("Translate", Num(x) + ", " + Num(y) + ", " + Num(z));
  FMatrix44 m;
  m(0, 3) = x;
  m(1, 3) = y;
  m(2, 3) = z;
  MultiplyCurrent(m);
}

void RecordingRenderer::Scale(float s) {
  Record("Scale", Num(s));
  FMatrix44 m;
  m(0, 0) = m(1, 1) = m(2, 2) = s;
  MultiplyCurrent(m);
}

void RecordingRenderer::Scale(float x, float y, float z) {
  Record("Scale", Num(x) + ", " + Num(y) + ", " + Num(z));
  FMatrix44 m;
  m(0, 0) = x;
  m(1, 1) = y;
  m(2, 2) = z;
  MultiplyCurrent(m);
}

// A bad axis is logged and faulted, and the matrix stays as it was.
void RecordingRenderer::RotateAxis(int axis, float degrees) {
  Record("RotateAxis", std::to_string(axis) + ", " + Num(degrees));
  if (axis < 0 || axis > 2) {
    Fault("RotateAxis about axis " + std::to_string(axis));
    return;
  }
  // Only one component is set below, so a new FVector has to start at zero.
  FVector unit;
  (axis == 0 ? unit.x : axis == 1 ? unit.y : unit.z) = 1;
  // The first factor is 1/180 and the second is pi, so 90 degrees become 0.5 and then about 1.5708
  // radians.
  MultiplyRotation(Quat(unit, degrees * 0.0055555557f * 3.14159265f));
}

void RecordingRenderer::Rotate(const Quat& q) {
  Record("Rotate", Num(q.x) + ", " + Num(q.y) + ", " + Num(q.z) + ", " + Num(q.w));
  MultiplyRotation(q);
}

// Used by both Rotate and RotateAxis, so they share one convention while each logs a single entry
// under its own name.
void RecordingRenderer::MultiplyRotation(const Quat& q) {
  // Column j is q.Rotate of axis j, so M x R turns a point by q first, with the system's
  // own quaternion convention (as FMatrix34::Rotate does).
  FMatrix44 m;
  const FVector axes[3] = {FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, 0, 1)};
  for (int j = 0; j < 3; ++j) {
    FVector column = q.Rotate(axes[j]);
    m(0, j) = column.x;
    m(1, j) = column.y;
    m(2, j) = column.z;
  }
  MultiplyCurrent(m);
}

// Only the switch; factor and units are set separately, and only the switch goes into the
// snapshot.
void RecordingRenderer::EnablePolygonOffset() {
  Record("EnablePolygonOffset");
  polygon_offset_ = true;
}

void RecordingRenderer::DisablePolygonOffset() {
  Record("DisablePolygonOffset");
  polygon_offset_ = false;
}

void RecordingRenderer::OnResize() { Record("OnResize"); }
void RecordingRenderer::OnMove() { Record("OnMove"); }

// The range check takes the mode constants as consecutive, from the model view to the projection.
// A refused mode leaves the old one in force, so CurrentMatrix sees only known values.
void RecordingRenderer::SetMatrixMode(int mode) {
  Record("SetMatrixMode", std::to_string(mode));
  if (mode < kModelViewMatrix || mode > kProjectionMatrix) {
    Fault("SetMatrixMode(" + std::to_string(mode) + ")");
    return;
  }
  matrix_mode_ = mode;
}

int RecordingRenderer::GetMatrixMode() {
  Record("GetMatrixMode");
  return matrix_mode_;
}

// This list is separate from the normal array: ArrayElement and the draws do not read it, only
// NormalFromList does. The pointer is kept, so the memory must stay alive.
void RecordingRenderer::SetNormalList(const float* normals, int count) {
  Record("SetNormalList", std::to_string(count));
  if (count < 0) Fault("SetNormalList with a negative count");
  normal_list_ = {normals, count < 0 ? 0 : count};
}

void RecordingRenderer::SetTexCoordList(const float* uv, int count) {
  Record("SetTexCoordList", std::to_string(count));
  if (count < 0) Fault("SetTexCoordList with a negative count");
  tex_coord_list_ = {uv, count < 0 ? 0 : count};
}

// Makes entry i the current normal, which following vertices carry until it changes. A bad index
// leaves the previous normal in place.
void RecordingRenderer::NormalFromList(int i) {
  Record("NormalFromList", std::to_string(i));
  if (!normal_list_.data || i < 0 || i >= normal_list_.count) {
    Fault("NormalFromList(" + std::to_string(i) + ") outside the normal list of " + std::to_string(normal_list_.count));
    return;
  }
  const float* n = normal_list_.data + 3 * i;
  normal_.Set(n[0], n[1], n[2]);
}

// Entries are pairs, so index 3 reads floats 6 and 7.
void RecordingRenderer::TexCoordFromList(int i) {
  Record("TexCoordFromList", std::to_string(i));
  if (!tex_coord_list_.data || i < 0 || i >= tex_coord_list_.count) {
    Fault("TexCoordFromList(" + std::to_string(i) + ") outside the texture-coordinate list of " +
          std::to_string(tex_coord_list_.count));
    return;
  }
  const float* t = tex_coord_list_.data + 2 * i;
  tex_coord_ = FPoint(t[0], t[1]);
}

// This and the similar pairs below pass their own public name to Begin and End, so the log shows
// the call that the drawing code made.
void RecordingRenderer::BeginTriStrip() { Begin("BeginTriStrip", PrimitiveKind::TriStrip); }
void RecordingRenderer::EndTriStrip() { End("EndTriStrip", PrimitiveKind::TriStrip); }

// The restart itself is the base class's; methods of this class that it calls are logged after
// this entry.
void RecordingRenderer::RestartTriStrip() {
  Record("RestartTriStrip");
  VirtRenderer::RestartTriStrip();
}

void RecordingRenderer::BeginLines() { Begin("BeginLines", PrimitiveKind::Lines); }
void RecordingRenderer::EndLines() { End("EndLines", PrimitiveKind::Lines); }
void RecordingRenderer::BeginLineStrip() { Begin("BeginLineStrip", PrimitiveKind::LineStrip); }
void RecordingRenderer::EndLineStrip() { End("EndLineStrip", PrimitiveKind::LineStrip); }
void RecordingRenderer::BeginTriangles() { Begin("BeginTriangles", PrimitiveKind::Triangles); }
void RecordingRenderer::EndTriangles() { End("EndTriangles", PrimitiveKind::Triangles); }
void RecordingRenderer::BeginPoints() { Begin("BeginPoints", PrimitiveKind::Points); }
void RecordingRenderer::EndPoints() { End("EndPoints", PrimitiveKind::Points); }

// Colours given with three components set alpha to 1 instead of keeping the previous alpha.
void RecordingRenderer::SetColor3fv(const float* rgb) {
  Record("SetColor3fv", Floats(rgb, 3));
  SetColor(rgb[0], rgb[1], rgb[2], 1.0f);
}

void RecordingRenderer::SetColor3f(float r, float g, float b) {
  Record("SetColor3f", Num(r) + ", " + Num(g) + ", " + Num(b));
  SetColor(r, g, b, 1.0f);
}

// Red is in the lowest byte, then green, then blue; the top byte is ignored. 0x00ff8000 gives red
// 0, green about 0.502 and blue 1.
void RecordingRenderer::SetColorPacked(uint32_t packed) {
  Record("SetColorPacked", Hex(packed));
  SetColor(float(packed & 0xff) / 255.0f, float((packed >> 8) & 0xff) / 255.0f, float((packed >> 16) & 0xff) / 255.0f,
           1.0f);
}

void RecordingRenderer::SetColor3ubv(const uint8_t* rgb) {
  Record("SetColor3ubv", Ints({rgb[0], rgb[1], rgb[2]}));
  SetColor(float(rgb[0]) / 255.0f, float(rgb[1]) / 255.0f, float(rgb[2]) / 255.0f, 1.0f);
}

void RecordingRenderer::SetColor4ubv(const uint8_t* rgba) {
  Record("SetColor4ubv", Ints({rgba[0], rgba[1], rgba[2], rgba[3]}));
  SetColor(float(rgba[0]) / 255.0f, float(rgba[1]) / 255.0f, float(rgba[2]) / 255.0f, float(rgba[3]) / 255.0f);
}

void RecordingRenderer::SetColor4fv(const float* rgba) {
  Record("SetColor4fv", Floats(rgba, 4));
  SetColor(rgba[0], rgba[1], rgba[2], rgba[3]);
}

void RecordingRenderer::GetColor(float* rgba) {
  Record("GetColor");
  for (int i = 0; i < 4; ++i) rgba[i] = color_[i];
}

// Stored as given, even when normalising is enabled.
void RecordingRenderer::Normal3fv(const float* n) {
  Record("Normal3fv", Floats(n, 3));
  normal_.Set(n[0], n[1], n[2]);
}

void RecordingRenderer::TexCoord2f(float u, float v) {
  Record("TexCoord2f", Num(u) + ", " + Num(v));
  tex_coord_ = FPoint(u, v);
}

void RecordingRenderer::TexCoord2fv(const float* uv) {
  Record("TexCoord2fv", Floats(uv, 2));
  tex_coord_ = FPoint(uv[0], uv[1]);
}

// Adds one vertex to the primitive begun before. Values read from the arrays go into that vertex
// only; the current colour, normal and texture coordinates do not change.
void RecordingRenderer::ArrayElement(int i) {
  Record("ArrayElement", std::to_string(i));
  RecordedVertex vertex;
  if (!ArrayVertex(i, "ArrayElement", &vertex)) return;
  assembler_.Add(vertex);
  ReportAssemblerErrors();
}

// The missing z is taken as 0 before the transform.
void RecordingRenderer::Vertex2fv(const float* xy) {
  Record("Vertex2fv", Floats(xy, 2));
  assembler_.Add(ImmediateVertex(FVector(xy[0], xy[1], 0)));
  ReportAssemblerErrors();
}

void RecordingRenderer::Vertex3fv(const float* xyz) {
  Record("Vertex3fv", Floats(xyz, 3));
  assembler_.Add(ImmediateVertex(FVector(xyz[0], xyz[1], xyz[2])));
  ReportAssemblerErrors();
}

// Only a flag that IsNormalizeEnabled reads back; it neither changes recorded normals nor appears
// in the snapshot.
void RecordingRenderer::EnableNormalize() {
  Record("EnableNormalize");
  normalize_ = true;
}

void RecordingRenderer::DisableNormalize() {
  Record("DisableNormalize");
  normalize_ = false;
}

bool RecordingRenderer::IsNormalizeEnabled() {
  Record("IsNormalizeEnabled");
  return normalize_;
}

void RecordingRenderer::EnableDepthTest() {
  Record("EnableDepthTest");
  depth_test_ = true;
}

void RecordingRenderer::DisableDepthTest() {
  Record("DisableDepthTest");
  depth_test_ = false;
}

bool RecordingRenderer::IsDepthTestEnabled() {
  Record("IsDepthTestEnabled");
  return depth_test_;
}

void RecordingRenderer::EnableLighting() {
  Record("EnableLighting");
  lighting_ = true;
}

void RecordingRenderer::DisableLighting() {
  Record("DisableLighting");
  lighting_ = false;
}

bool RecordingRenderer::IsLightingEnabled() {
  Record("IsLightingEnabled");
  return lighting_;
}

void RecordingRenderer::EnableTwoSidedLighting() {
  Record("EnableTwoSidedLighting");
  two_sided_ = true;
}

void RecordingRenderer::DisableTwoSidedLighting() {
  Record("DisableTwoSidedLighting");
  two_sided_ = false;
}

bool RecordingRenderer::IsTwoSidedLighting() {
  Record("IsTwoSidedLighting");
  return two_sided_;
}

// A value out of range is a fault and keeps the old mode, so the snapshot holds only known modes.
// SetFillMode follows the same rule.
void RecordingRenderer::SetCullMode(int mode) {
  Record("SetCullMode", std::to_string(mode));
  if (mode < kCullNone || mode > kCullBack) {
    Fault("SetCullMode(" + std::to_string(mode) + ")");
    return;
  }
  cull_mode_ = mode;
}

int RecordingRenderer::GetCullMode() {
  Record("GetCullMode");
  return cull_mode_;
}

void RecordingRenderer::EnableDither() {
  Record("EnableDither");
  dither_ = true;
}

void RecordingRenderer::DisableDither() {
  Record("DisableDither");
  dither_ = false;
}

bool RecordingRenderer::IsDitherEnabled() {
  Record("IsDitherEnabled");
  return dither_;
}

void RecordingRenderer::SetPolygonOffset(float factor, float units) {
  Record("SetPolygonOffset", Num(factor) + ", " + Num(units));
  polygon_offset_factor_ = factor;
  polygon_offset_units_ = units;
}

// Clears the two values but leaves the switch as it is.
void RecordingRenderer::ResetPolygonOffset() {
  Record("ResetPolygonOffset");
  polygon_offset_factor_ = 0;
  polygon_offset_units_ = 0;
}

void RecordingRenderer::SetFillMode(int mode) {
  Record("SetFillMode", std::to_string(mode));
  if (mode < kFillSolid || mode > kFillPoints) {
    Fault("SetFillMode(" + std::to_string(mode) + ")");
    return;
  }
  fill_mode_ = mode;
}

int RecordingRenderer::GetFillMode() {
  Record("GetFillMode");
  return fill_mode_;
}

// Independent of the selected texture: a snapshot can show a texture id while texturing is off.
void RecordingRenderer::EnableTexturing() {
  Record("EnableTexturing");
  texturing_ = true;
}

void RecordingRenderer::DisableTexturing() {
  Record("DisableTexturing");
  texturing_ = false;
}

bool RecordingRenderer::IsTexturingEnabled() {
  Record("IsTexturingEnabled");
  return texturing_;
}

// Selecting an id that is not loaded is a fault, and the earlier selection stays.
void RecordingRenderer::SelectTexture(int id) {
  Record("SelectTexture", std::to_string(id));
  if (!textures_.count(id)) {
    Fault("SelectTexture(" + std::to_string(id) + ") of a texture that is not loaded");
    return;
  }
  selected_texture_ = id;
}

// An id that is not loaded is counted and otherwise ignored. If the selected texture goes, the
// selection becomes -1, so later snapshots do not name a released texture.
void RecordingRenderer::ReleaseTexture(int id) {
  Record("ReleaseTexture", std::to_string(id));
  ++release_counts_[id];
  textures_.erase(id);
  if (selected_texture_ == id) selected_texture_ = -1;
}

bool RecordingRenderer::LoadTexture(const Image* image, int id, bool mipmaps) {
  Record("LoadTexture", std::string(image ? "image" : "null") + ", " + std::to_string(id) + ", " +
                            (mipmaps ? "true" : "false"));
  // Counted before the checks, so failed attempts show in load_count too.
  ++load_counts_[id];
  if (!image) {
    Fault("LoadTexture(" + std::to_string(id) + ") without an image");
    return false;
  }
  // Lets a test play a failing load. This is no fault, and a texture already stored under the id,
  // as well as the selection, stays as it was.
  if (!load_texture_result_) return false;
  LoadedTexture texture;
  // The pointer is kept, not the pixels, while the sizes are copied now and do not follow later
  // changes to the image.
  texture.image = image;
  texture.width = image->Width();
  texture.height = image->Height();
  texture.bytes_per_pixel = image->BytesPerPixel();
  texture.mipmaps = mipmaps;
  textures_[id] = texture;
  // Loading also selects, so no SelectTexture is needed before drawing.
  selected_texture_ = id;
  return true;
}

bool RecordingRenderer::IsTextureLoaded(int id) {
  Record("IsTextureLoaded", std::to_string(id));
  return textures_.count(id) != 0;
}

void RecordingRenderer::SetTextureFilter(bool min_linear, bool mag_linear) {
  Record("SetTextureFilter", std::string(min_linear ? "true" : "false") + ", " + (mag_linear ? "true" : "false"));
  min_linear_ = min_linear;
  mag_linear_ = mag_linear;
}

void RecordingRenderer::SetTextureWrap(bool repeat_s, bool repeat_t) {
  Record("SetTextureWrap", std::string(repeat_s ? "true" : "false") + ", " + (repeat_t ? "true" : "false"));
  repeat_s_ = repeat_s;
  repeat_t_ = repeat_t;
}

void RecordingRenderer::SetTextureModulate(bool modulate) {
  Record("SetTextureModulate", modulate ? "true" : "false");
  modulate_ = modulate;
}

// The answer comes from a set of peers and covers one direction only; what the other renderer
// answers is its own affair. The log does not say which peer was asked about.
bool RecordingRenderer::SharesTexturesWith(VirtRenderer* other) {
  Record("SharesTexturesWith");
  return sharing_peers_.count(other) != 0;
}

void RecordingRenderer::SetFlatShading() {
  Record("SetFlatShading");
  flat_shading_ = true;
}

void RecordingRenderer::SetSmoothShading() {
  Record("SetSmoothShading");
  flat_shading_ = false;
}

bool RecordingRenderer::IsFlatShading() {
  Record("IsFlatShading");
  return flat_shading_;
}

void RecordingRenderer::InvalidateLitVertices() { Record("InvalidateLitVertices"); }

// The option is logged as its quoted four-character code. The last value set for an option wins.
void RecordingRenderer::SetOption(uint32_t option, int value) {
  Record("SetOption", Kind(option) + ", " + std::to_string(value));
  options_[option] = value;
}

// Only logged; no vertices are made. A null text logs like an empty one, and quotes inside the
// text are not escaped.
void RecordingRenderer::DrawText(const float* position3, const char* text) {
  Record("DrawText", Floats(position3, 3) + ", \"" + (text ? text : "") + "\"");
}

int RecordingRenderer::GetCapability(int query) {
  Record("GetCapability", std::to_string(query));
  // Once the antialias option has been set, it overrides the capability table and is reduced to 0
  // or 1, so a value of 4 answers 1. Other queries, and this one before the option is set, use the
  // table, with -1 for an unknown entry.
  if (uint32_t(query) == kAntialiasOption && options_.count(kAntialiasOption)) {
    return options_[kAntialiasOption] != 0 ? 1 : 0;
  }
  auto it = capabilities_.find(query);
  return it == capabilities_.end() ? -1 : it->second;
}

void RecordingRenderer::SetMaterialAmbient(uint32_t packed) {
  Record("SetMaterialAmbient", Hex(packed));
  material_[0] = packed;
}

// Also sets the current colour, with alpha 1, so following vertices carry the diffuse colour. The
// other material setters only store their value.
void RecordingRenderer::SetMaterialDiffuse(uint32_t packed) {
  Record("SetMaterialDiffuse", Hex(packed));
  material_[1] = packed;
  SetColor(float(packed & 0xff) / 255.0f, float((packed >> 8) & 0xff) / 255.0f, float((packed >> 16) & 0xff) / 255.0f,
           1.0f);
}

void RecordingRenderer::SetMaterialSpecular(uint32_t packed) {
  Record("SetMaterialSpecular", Hex(packed));
  material_[2] = packed;
}

void RecordingRenderer::SetMaterialEmission(uint32_t packed) {
  Record("SetMaterialEmission", Hex(packed));
  material_[3] = packed;
}

void RecordingRenderer::SetMaterialShininess(int shininess) {
  Record("SetMaterialShininess", std::to_string(shininess));
  shininess_ = shininess;
}

void RecordingRenderer::SetLightAmbient(uint32_t packed) {
  Record("SetLightAmbient", Hex(packed));
  light_ambient_ = packed;
}

void RecordingRenderer::SetLightDiffuse(uint32_t packed) {
  Record("SetLightDiffuse", Hex(packed));
  light_diffuse_ = packed;
}

// Stored as given, without cutting it to the viewport; a second call replaces the first.
void RecordingRenderer::SetClipRect(int x, int y, int w, int h) {
  Record("SetClipRect", Ints({x, y, w, h}));
  has_clip_rect_ = true;
  clip_rect_[0] = x;
  clip_rect_[1] = y;
  clip_rect_[2] = w;
  clip_rect_[3] = h;
}

bool RecordingRenderer::HasClipRect() {
  Record("HasClipRect");
  return has_clip_rect_;
}

void RecordingRenderer::GetClipRect(int* x, int* y, int* w, int* h) {
  Record("GetClipRect");
  // Without a clip rectangle the whole viewport is the clip.
  const int* rect = has_clip_rect_ ? clip_rect_ : viewport_;
  *x = rect[0];
  *y = rect[1];
  *w = rect[2];
  *h = rect[3];
}

// Only the flag is dropped, which is enough for GetClipRect to answer with the viewport again.
void RecordingRenderer::ClearClipRect() {
  Record("ClearClipRect");
  has_clip_rect_ = false;
}

// Without support the call is still logged, but it returns false and the setting does not change.
bool RecordingRenderer::EnableLineAntialiasing() {
  Record("EnableLineAntialiasing");
  if (!line_aa_supported_) return false;
  line_aa_ = true;
  return true;
}

bool RecordingRenderer::IsLineAntialiasing() {
  Record("IsLineAntialiasing");
  return line_aa_;
}

void RecordingRenderer::DisableLineAntialiasing() {
  Record("DisableLineAntialiasing");
  line_aa_ = false;
}

uint32_t RecordingRenderer::GetFeatureFlags() {
  Record("GetFeatureFlags");
  return feature_flags_;
}

}  // namespace kor::test
