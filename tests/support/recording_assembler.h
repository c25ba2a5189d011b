// Test-only primitive assembler of the recording renderer: turns Begin/End groups and
// array draws, vertex by vertex, into resolved points, lines and triangles, and notes
// every misuse (a vertex outside Begin/End, a nested Begin, an End of another kind, a
// triangle list cut short) as an error text instead of failing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/math/fvector.h"

namespace kor::test {

// One vertex as the renderer would have drawn it: the attributes that were current (or
// came from the bound arrays) when it was emitted, and its position through the
// model-view and projection of that moment.
struct RecordedVertex {
  FVector position;           // as sent, object coordinates
  FVector normal{0, 0, 1};
  float color[4] = {1, 1, 1, 1};
  FPoint tex_coord;
  FVector eye;                // model-view x position
  float clip[4] = {0, 0, 0, 1};  // projection x eye
  int32_t array_index = -1;   // the array vertex it came from; -1 for Vertex2fv/Vertex3fv
};

// The renderer state a primitive was drawn with.
struct RecordedState {
  bool lighting = false;
  bool two_sided_lighting = false;
  bool depth_test = false;
  bool texturing = false;
  bool polygon_offset = false;
  bool flat_shading = false;
  bool texture_modulate = true;
  int fill_mode = 1;          // 1 filled, 2 lines, 3 points
  int cull_mode = 0;          // 0 none, 1 front, 2 back
  int texture = -1;           // the selected texture id, -1 when none is selected
};

enum class PrimitiveKind { Points, Lines, LineStrip, Triangles, TriStrip };

// Name of a kind for messages: "Points", "Lines", "LineStrip", "Triangles", "TriStrip".
const char* PrimitiveKindName(PrimitiveKind kind);

// One Begin/End group or one array draw, with its vertices in emission order.
struct RecordedPrimitive {
  PrimitiveKind kind;
  RecordedState state;
  std::vector<RecordedVertex> vertices;
  bool from_arrays = false;   // DrawArray* or DrawIndexed*, not Begin/End
};

// Resolved primitives; primitive is the index of the group they came from.
struct RecordedTriangle {
  RecordedVertex v[3];
  RecordedState state;
  int32_t primitive;
};
struct RecordedLine {
  RecordedVertex v[2];
  RecordedState state;
  int32_t primitive;
};
struct RecordedPoint {
  RecordedVertex v;
  RecordedState state;
  int32_t primitive;
};

// Strips resolve as OpenGL resolves them: triangle i of a strip is (i, i+1, i+2) for
// even i and (i+1, i, i+2) for odd i, so every triangle keeps the strip's winding; a
// line strip of n vertices gives n - 1 lines. A strip too short for one primitive gives
// none and is no error; a triangle list whose count is not a multiple of 3, or a line
// list with an odd count, drops the rest and notes an error. One thread.
class PrimitiveAssembler {
 public:
  // Opens a group; inside another group notes an error and closes that one first.
  void Begin(PrimitiveKind kind, const RecordedState& state);
  // Adds a vertex to the open group; outside any group notes an error and drops it.
  void Add(const RecordedVertex& vertex);
  // Closes the open group, which must be of kind; otherwise notes an error (the group
  // open, if any, is still closed).
  void End(PrimitiveKind kind);
  // One whole group at once (the array draws); inside a Begin/End group notes an error
  // and draws nothing.
  void Draw(PrimitiveKind kind, const RecordedState& state, const std::vector<RecordedVertex>& vertices);
  bool InsideBegin() const noexcept { return open_; }

  const std::vector<RecordedPrimitive>& Primitives() const noexcept { return primitives_; }
  const std::vector<RecordedTriangle>& Triangles() const noexcept { return triangles_; }
  const std::vector<RecordedLine>& Lines() const noexcept { return lines_; }
  const std::vector<RecordedPoint>& Points() const noexcept { return points_; }
  // The errors since the last Reset, in order; the renderer reports them as they come
  // (TakeNewErrors).
  const std::vector<std::string>& Errors() const noexcept { return errors_; }
  // The errors noted since the previous call.
  std::vector<std::string> TakeNewErrors();
  // The vertex count of every group of kind, in order (for "12 strips of 10").
  std::vector<int> VertexCounts(PrimitiveKind kind) const;

  // Forgets everything drawn and every error; an open group is dropped.
  void Reset();

 private:
  void Resolve(int32_t index);
  void Error(std::string text);

  bool open_ = false;
  RecordedPrimitive current_{PrimitiveKind::Points, {}, {}, false};
  std::vector<RecordedPrimitive> primitives_;
  std::vector<RecordedTriangle> triangles_;
  std::vector<RecordedLine> lines_;
  std::vector<RecordedPoint> points_;
  std::vector<std::string> errors_;
  size_t reported_errors_ = 0;
};

}  // namespace kor::test
