/*
 * Collects vertices into groups and breaks each finished group into separate points, lines and
 * triangles. Begin, Add and End build one group in current_, while Draw supplies a complete one;
 * both ways store it in primitives_ and pass its index to Resolve, which appends to the resolved
 * lists. Misuse adds a text to errors_ and work goes on from a consistent state.
 */
#include "tests/support/recording_assembler.h"

#include <utility>

namespace kor::test {

const char* PrimitiveKindName(PrimitiveKind kind) {
  switch (kind) {
    case PrimitiveKind::Points: return "Points";
    case PrimitiveKind::Lines: return "Lines";
    case PrimitiveKind::LineStrip: return "LineStrip";
    case PrimitiveKind::Triangles: return "Triangles";
    case PrimitiveKind::TriStrip: return "TriStrip";
  }
  return "?";
}

void PrimitiveAssembler::Error(std::string text) { errors_.push_back(std::move(text)); }

// reported_errors_ marks how far errors_ has been handed out. With three errors and a mark of 1,
// this returns the last two and moves the mark to 3; errors_ keeps all three.
std::vector<std::string> PrimitiveAssembler::TakeNewErrors() {
  std::vector<std::string> fresh(errors_.begin() + std::ptrdiff_t(reported_errors_), errors_.end());
  reported_errors_ = errors_.size();
  return fresh;
}

void PrimitiveAssembler::Begin(PrimitiveKind kind, const RecordedState& state) {
  if (open_) {
    Error(std::string("Begin") + PrimitiveKindName(kind) + " inside an open " + PrimitiveKindName(current_.kind));
    // Closing under the group's own kind adds no second error and resolves its vertices before
    // current_ is overwritten below.
    End(current_.kind);
  }
  open_ = true;
  current_ = RecordedPrimitive{kind, state, {}, false};
}

void PrimitiveAssembler::Add(const RecordedVertex& vertex) {
  if (!open_) {
    Error("vertex outside Begin/End");
    return;
  }
  current_.vertices.push_back(vertex);
}

void PrimitiveAssembler::End(PrimitiveKind kind) {
  if (!open_) {
    Error(std::string("End") + PrimitiveKindName(kind) + " without Begin");
    return;
  }
  // A wrong kind is only reported; the group is stored and resolved under the kind given to Begin.
  if (kind != current_.kind) {
    Error(std::string("End") + PrimitiveKindName(kind) + " closes a " + PrimitiveKindName(current_.kind));
  }
  open_ = false;
  primitives_.push_back(std::move(current_));
  // The move leaves the vertex list unspecified, so current_ gets a known value again.
  current_ = RecordedPrimitive{PrimitiveKind::Points, {}, {}, false};
  Resolve(int32_t(primitives_.size() - 1));
}

void PrimitiveAssembler::Draw(PrimitiveKind kind, const RecordedState& state,
                              const std::vector<RecordedVertex>& vertices) {
  if (open_) {
    Error(std::string("array draw of ") + PrimitiveKindName(kind) + " inside an open " +
          PrimitiveKindName(current_.kind));
    return;
  }
  primitives_.push_back(RecordedPrimitive{kind, state, vertices, true});
  Resolve(int32_t(primitives_.size() - 1));
}

void PrimitiveAssembler::Resolve(int32_t index) {
  // These references stay valid because nothing in Resolve appends to primitives_.
  const RecordedPrimitive& p = primitives_[size_t(index)];
  const std::vector<RecordedVertex>& v = p.vertices;
  const size_t n = v.size();
  switch (p.kind) {
    case PrimitiveKind::Points:
      for (size_t i = 0; i < n; ++i) points_.push_back(RecordedPoint{v[i], p.state, index});
      break;
    case PrimitiveKind::Lines:
      if (n % 2) Error("Lines with an odd vertex count " + std::to_string(n));
      // Written as i + 1 < n because n is unsigned: for an empty group n - 1 would wrap to a huge
      // bound.
      for (size_t i = 0; i + 1 < n; i += 2) lines_.push_back(RecordedLine{{v[i], v[i + 1]}, p.state, index});
      break;
    case PrimitiveKind::LineStrip:
      for (size_t i = 0; i + 1 < n; ++i) lines_.push_back(RecordedLine{{v[i], v[i + 1]}, p.state, index});
      break;
    case PrimitiveKind::Triangles:
      if (n % 3) Error("Triangles with a vertex count " + std::to_string(n) + " that is not a multiple of 3");
      for (size_t i = 0; i + 2 < n; i += 3) {
        triangles_.push_back(RecordedTriangle{{v[i], v[i + 1], v[i + 2]}, p.state, index});
      }
      break;
    case PrimitiveKind::TriStrip:
      // Vertices 0 to 3 give (0, 1, 2) and then (2, 1, 3).
      for (size_t i = 0; i + 2 < n; ++i) {
        if (i % 2 == 0) {
          triangles_.push_back(RecordedTriangle{{v[i], v[i + 1], v[i + 2]}, p.state, index});
        } else {
          triangles_.push_back(RecordedTriangle{{v[i + 1], v[i], v[i + 2]}, p.state, index});
        }
      }
      break;
  }
}

std::vector<int> PrimitiveAssembler::VertexCounts(PrimitiveKind kind) const {
  std::vector<int> counts;
  for (const RecordedPrimitive& p : primitives_) {
    // A group that is still open is not counted, since End is what stores it.
    if (p.kind == kind) counts.push_back(int(p.vertices.size()));
  }
  return counts;
}

void PrimitiveAssembler::Reset() {
  open_ = false;
  current_ = RecordedPrimitive{PrimitiveKind::Points, {}, {}, false};
  primitives_.clear();
  triangles_.clear();
  lines_.clear();
  points_.clear();
  errors_.clear();
  // The mark must drop together with errors_, or TakeNewErrors would start past the end of the
  // list.
  reported_errors_ = 0;
}

}  // namespace kor::test
