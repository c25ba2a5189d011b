/*
 * Tests the links between the faces of a DuTriang and writes the mesh as text, so that a test can
 * report either a broken rule or the first change. Both jobs, and the corner table check, begin
 * with one bounded walk of the face and vertex lists, which gives each record a position used for
 * lookups and names. The ring check then runs in passes, where an earlier pass checks the indices
 * and targets that a later one follows, and stops at the first violation. Results travel as
 * strings, empty for success, and two thin wrappers turn them into gtest results.
 */
#include "tests/support/ring_checker.h"

#include <cstdio>
#include <sstream>
#include <unordered_map>
#include <vector>

namespace kor {
namespace test {

namespace {

using Face = DuTriang::Face;
using Vertex = DuTriang::Vertex;
using CornerRef = DuTriang::CornerRef;

std::string Hex(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%x", value);
  return buffer;
}

// The listed records of a mesh with their list positions, gathered by walks bounded by
// the counts so that a damaged list cannot make the checker loop.
struct Listing {
  std::vector<const Face*> faces;
  std::vector<const Vertex*> vertices;
  // Inverse of the vectors: faces[faceIndex[f]] == f, and likewise for vertices. Presence in a map
  // is also the test for "listed".
  std::unordered_map<const Face*, int32_t> faceIndex;
  std::unordered_map<const Vertex*, int32_t> vertexIndex;
};

// On failure, out keeps what was gathered up to the fault, which DumpMesh still prints. Faces come
// first, so a fault in the face list leaves the vertex part of out empty.
std::string GatherLists(const DuTriang& mesh, Listing& out) {
  if (mesh.FaceCount() < 0) return "face count " + std::to_string(mesh.FaceCount()) + " is negative";
  if (mesh.VertexCount() < 0) return "vertex count " + std::to_string(mesh.VertexCount()) + " is negative";
  const Face* f = mesh.FirstFace();
  for (int32_t i = 0; f; ++i, f = f->next) {
    // Tested before f is recorded: with a count of 4, a fifth record (i = 4) ends the walk.
    if (i >= mesh.FaceCount()) return "face list is longer than the face count " + std::to_string(mesh.FaceCount());
    if (reinterpret_cast<uintptr_t>(f) & 3) return "face #" + std::to_string(i) + " is not 4-byte aligned";
    // A refused emplace leaves the older entry in place, so the message can give the first
    // position. With count 3 and a list 0, 1, 0 the walk reports face #0 again at position 2.
    if (!out.faceIndex.emplace(f, i).second)
      return "face list runs into face #" + std::to_string(out.faceIndex[f]) + " again at position " + std::to_string(i);
    out.faces.push_back(f);
  }
  // Only a list that ends too early gets here, since a longer one has returned inside the loop.
  if (int32_t(out.faces.size()) != mesh.FaceCount())
    return "face list holds " + std::to_string(out.faces.size()) + " faces, face count says " +
           std::to_string(mesh.FaceCount());
  const Vertex* v = mesh.FirstVertex();
  for (int32_t i = 0; v; ++i, v = v->next) {
    if (i >= mesh.VertexCount()) return "vertex list is longer than the vertex count " + std::to_string(mesh.VertexCount());
    if (!out.vertexIndex.emplace(v, i).second)
      return "vertex list runs into vertex #" + std::to_string(out.vertexIndex[v]) + " again at position " +
             std::to_string(i);
    out.vertices.push_back(v);
  }
  if (int32_t(out.vertices.size()) != mesh.VertexCount())
    return "vertex list holds " + std::to_string(out.vertices.size()) + " vertices, vertex count says " +
           std::to_string(mesh.VertexCount());
  return "";
}

std::string FaceName(const Listing& l, const Face* f) {
  auto it = l.faceIndex.find(f);
  std::string name = it == l.faceIndex.end() ? std::string("unlisted face") : "face #" + std::to_string(it->second);
  return name + " (id " + std::to_string(f->id) + ")";
}

std::string CornerName(const Listing& l, const Face* f, int32_t c) {
  return FaceName(l, f) + " corner " + std::to_string(c);
}

// MakeCorner takes a non-const face, hence the cast. The checker uses the result for comparisons,
// as a map key and as the start of a walk, and changes no face through it.
CornerRef Ref(const Face* f, int32_t c) {
  return MakeCorner(const_cast<Face*>(f), c);
}

}  // namespace

std::string CheckRings(const DuTriang& mesh, const RingCheckOptions& options) {
  Listing l;
  std::string problem = GatherLists(mesh, l);
  if (!problem.empty()) return problem;

  // Structure first (vertices, then well-formed links), so that the report names the
  // damaged record rather than a neighbour that merely disagrees with it.
  for (const Face* f : l.faces) {
    for (int32_t c = 0; c < 3; ++c) {
      const Vertex* v = f->vtx[c];
      if (!v) return CornerName(l, f, c) + " has no vertex";
      if (options.requireListedVertices && !l.vertexIndex.count(v))
        return CornerName(l, f, c) + " names a vertex (id " + std::to_string(v->id) + ") that is not listed";
    }
    // A face that names a vertex twice has two corners at it, which the fan count below would also
    // have to account for.
    if (!options.allowDegenerateFaces &&
        (f->vtx[0] == f->vtx[1] || f->vtx[1] == f->vtx[2] || f->vtx[0] == f->vtx[2]))
      return FaceName(l, f) + " is degenerate (a vertex twice)";
  }
  // This loop finishes for all faces before the next one starts, because that one reads vtx and
  // nbr of the link's target. A corner of 3 would index past their three entries, and an unlisted
  // target may not be a face of this mesh at all.
  for (const Face* f : l.faces) {
    for (int32_t c = 0; c < 3; ++c) {
      CornerRef link = f->nbr[c];
      if (!link) {
        if (!options.allowOpenEdges) return CornerName(l, f, c) + " has a null link";
        continue;
      }
      if (CornerIndex(link) == 3) return CornerName(l, f, c) + " links to corner 3";
      if (!l.faceIndex.count(CornerFace(link))) return CornerName(l, f, c) + " links to a face that is not listed";
    }
  }
  for (const Face* f : l.faces) {
    for (int32_t c = 0; c < 3; ++c) {
      CornerRef link = f->nbr[c];
      if (!link) continue;
      const Face* g = CornerFace(link);
      int32_t d = CornerIndex(link);
      // Slot (f, c) is the outgoing link of the lead corner (f, next(c)) around
      // f.vtx[prev(c)]; its target must lead to the same vertex.
      if (g->vtx[NextCorner(d)] != f->vtx[PrevCorner(c)])
        return CornerName(l, f, c) + " links to " + CornerName(l, g, d) + ", which leads around another vertex";
      // The test above covers one end of the shared edge, this block the way back and the other
      // end. For c = 0 the edge of f runs between vtx[1] and vtx[2]: vtx[2] has been compared
      // already, vtx[1] is compared here. One-way links skip both tests.
      if (options.requireMutual) {
        if (g->nbr[d] != Ref(f, c))
          return CornerName(l, f, c) + " links to " + CornerName(l, g, d) + ", which does not link back";
        if (g->vtx[PrevCorner(d)] != f->vtx[NextCorner(c)])
          return CornerName(l, f, c) + " and " + CornerName(l, g, d) + " disagree on a vertex of their shared edge";
      }
    }
  }

  // The successor map on lead corners must be injective, and onto where no fan is open:
  // then every walk around a vertex is a simple path or cycle.
  std::unordered_map<CornerRef, CornerRef> predecessor;
  predecessor.reserve(l.faces.size() * 3);
  for (const Face* f : l.faces) {
    for (int32_t p = 0; p < 3; ++p) {
      CornerRef x = Ref(f, p);
      CornerRef y = LeadSuccessor(x);
      // A null successor is the open end of a fan, so it adds no entry.
      if (!y) continue;
      // The map is keyed by the successor, so a refused insert means that two fans run into the
      // same lead corner. The entry found is the earlier of the two, which lets the message name
      // both.
      auto inserted = predecessor.emplace(y, x);
      if (!inserted.second) {
        const Face* g = CornerFace(y);
        return "lead corner " + std::to_string(CornerIndex(y)) + " of " + FaceName(l, g) +
               " is the successor of two lead corners: " + CornerName(l, CornerFace(inserted.first->second),
                                                                     CornerIndex(inserted.first->second)) +
               " and " + CornerName(l, f, p);
      }
    }
  }
  if (!options.allowOpenEdges) {
    for (const Face* f : l.faces) {
      for (int32_t p = 0; p < 3; ++p) {
        if (!predecessor.count(Ref(f, p)))
          return "lead " + CornerName(l, f, p) + " is the successor of no lead corner";
      }
    }
  }

  // Each vertex is walked once, from the first corner met, and the length of that fan is compared
  // with the number of corners at the vertex. Two triangles that touch only in one vertex give it
  // 2 corners, but the fan holds 1, so the bowtie is reported.
  if (options.oneFanPerVertex) {
    std::unordered_map<const Vertex*, int32_t> corners;
    for (const Face* f : l.faces)
      for (int32_t c = 0; c < 3; ++c) ++corners[f->vtx[c]];
    std::unordered_map<const Vertex*, bool> seen;
    // One more than the number of lead corners in the mesh, so an intact walk ends before it: 2
    // faces have 6 lead corners and a bound of 7.
    const int64_t bound = int64_t(l.faces.size()) * 3 + 1;
    for (const Face* f : l.faces) {
      for (int32_t c = 0; c < 3; ++c) {
        const Vertex* v = f->vtx[c];
        if (seen[v]) continue;
        seen[v] = true;
        // Back to the start of the fan (or round the cycle), then count forwards.
        CornerRef start = Ref(f, PrevCorner(c));
        CornerRef x = start;
        for (int64_t i = 0; i < bound; ++i) {
          auto it = predecessor.find(x);
          // No predecessor means the start of an open fan. In a cycle the walk stops one step
          // before it would return to start, and counting from there still covers the full circle.
          if (it == predecessor.end() || it->second == start) break;
          x = it->second;
        }
        CornerRef first = x;
        int64_t count = 0;
        do {
          ++count;
          x = LeadSuccessor(x);
        } while (x && x != first && count < bound);
        if (count != corners[v])
          return "vertex id " + std::to_string(v->id) + " has " + std::to_string(corners[v]) +
                 " corners but its fan from " + CornerName(l, f, c) + " holds " + std::to_string(count) +
                 " (more than one fan)";
      }
    }
  }
  return "";
}

::testing::AssertionResult RingsHold(const DuTriang& mesh, const RingCheckOptions& options) {
  std::string problem = CheckRings(mesh, options);
  if (problem.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "mesh invariant broken: " << problem;
}

std::string CheckCornerTable(const DuTriang& mesh, const DuTriang::CornerRef* entries, int32_t count,
                             CornerKind kind) {
  Listing l;
  std::string problem = GatherLists(mesh, l);
  if (!problem.empty()) return problem;
  std::unordered_map<int32_t, const Vertex*> byId;
  // If two listed vertices share an id, the later one in the list replaces the earlier.
  for (const Vertex* v : l.vertices) byId[v->id] = v;
  for (int32_t id = 0; id < count; ++id) {
    CornerRef r = entries[id];
    // Null entries pass, as not every id needs a corner.
    if (!r) continue;
    std::string name = "corner table entry of vertex id " + std::to_string(id);
    // Must come before the vertex lookup, which uses the corner as an index into vtx.
    if (CornerIndex(r) == 3) return name + " has corner bits 3";
    const Face* f = CornerFace(r);
    if (!l.faceIndex.count(f)) return name + " names a face that is not listed";
    // A lead corner sits one before its vertex, so an entry with corner 1 is compared with vtx[1]
    // for AtVertex and with vtx[2] for Lead.
    int32_t c = kind == CornerKind::AtVertex ? CornerIndex(r) : NextCorner(CornerIndex(r));
    auto it = byId.find(id);
    if (it == byId.end()) return name + ": no listed vertex has this id";
    if (f->vtx[c] != it->second)
      return name + " is " + CornerName(l, f, CornerIndex(r)) + ", which is not at that vertex";
  }
  return "";
}

namespace {

// Prints bytes from..to-1 of a record in hex, with a dot after each group of four: six bytes look
// like 00112233.4455. A record without reserved bytes has to <= from and prints nothing.
void DumpBytes(std::ostringstream& out, const void* record, int32_t from, int32_t to) {
  if (to <= from) return;
  out << " data=";
  const unsigned char* bytes = static_cast<const unsigned char*>(record);
  char buffer[4];
  for (int32_t i = from; i < to; ++i) {
    if (i > from && (i - from) % 4 == 0) out << '.';
    std::snprintf(buffer, sizeof buffer, "%02x", bytes[i]);
    out << buffer;
  }
}

}  // namespace

std::string DumpMesh(const DuTriang& mesh, const DumpOptions& options) {
  Listing l;
  std::string problem = GatherLists(mesh, l);
  std::ostringstream out;
  out << "mesh flags=" << Hex(mesh.Flags()) << " faces=" << mesh.FaceCount() << " vertices=" << mesh.VertexCount()
      << " face-size=" << mesh.FaceRecordSize() << " vertex-size=" << mesh.VertexRecordSize() << '\n';
  // The dump goes on with the records gathered before the fault, so a damaged mesh can still be
  // compared.
  if (!problem.empty()) out << "lists damaged: " << problem << '\n';
  auto vertexName = [&](const Vertex* v) {
    if (!v) return std::string("-");
    auto it = l.vertexIndex.find(v);
    if (it == l.vertexIndex.end()) return "?v(id " + std::to_string(v->id) + ")";
    return "v" + std::to_string(it->second);
  };
  auto linkName = [&](CornerRef r) {
    if (!r) return std::string("-");
    const Face* g = CornerFace(r);
    auto it = l.faceIndex.find(g);
    std::string name = it == l.faceIndex.end() ? "?f(id " + std::to_string(g->id) + ")" : "f" + std::to_string(it->second);
    return name + "." + std::to_string(CornerIndex(r));
  };
  // The reserved bytes begin where the declared fields end, so these sizes are the start offsets
  // for DumpBytes and the record sizes of the mesh the ends.
  const int32_t vertexFields = int32_t(sizeof(Vertex));
  const int32_t faceFields = int32_t(sizeof(Face));
  for (size_t i = 0; i < l.vertices.size(); ++i) {
    const Vertex* v = l.vertices[i];
    // The mask is applied before printing, so masked-out bits cannot make two dumps differ.
    out << 'v' << i << " id=" << v->id << " flags=" << Hex(v->flags & options.vertexFlagMask);
    if (options.extraData) DumpBytes(out, v, vertexFields, mesh.VertexRecordSize());
    out << '\n';
  }
  for (size_t i = 0; i < l.faces.size(); ++i) {
    const Face* f = l.faces[i];
    out << 'f' << i << " id=" << f->id << " flags=" << Hex(f->flags & options.faceFlagMask) << " vtx=("
        << vertexName(f->vtx[0]) << ',' << vertexName(f->vtx[1]) << ',' << vertexName(f->vtx[2]) << ") nbr=("
        << linkName(f->nbr[0]) << ',' << linkName(f->nbr[1]) << ',' << linkName(f->nbr[2]) << ')';
    if (options.extraData) DumpBytes(out, f, faceFields, mesh.FaceRecordSize());
    out << '\n';
  }
  return out.str();
}

std::string FirstDumpDifference(const std::string& expected, const std::string& actual) {
  if (expected == actual) return "";
  std::istringstream a(expected), b(actual);
  std::string la, lb;
  for (int line = 1;; ++line) {
    bool ga = bool(std::getline(a, la));
    bool gb = bool(std::getline(b, lb));
    // Reached when the strings differ but each line read is equal: "a\n" and "a" both give the
    // single line "a".
    if (!ga && !gb) return "dumps differ only in line endings";
    if (!ga) la = "<end>";
    if (!gb) lb = "<end>";
    // The two flags are tested besides the text, so a real line reading "<end>" still differs from
    // a dump that has ended.
    if (!ga || !gb || la != lb)
      return "line " + std::to_string(line) + ":\n  expected: " + la + "\n  actual:   " + lb;
  }
}

::testing::AssertionResult SameDump(const std::string& expected, const std::string& actual) {
  std::string difference = FirstDumpDifference(expected, actual);
  if (difference.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "mesh dumps differ at " << difference;
}

}  // namespace test
}  // namespace kor
