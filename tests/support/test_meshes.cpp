/*
 * Produces indexed triangle lists and turns them into linked DuTriang records. SubdividedSphere
 * refines the icosahedron, while Grid tiles a rectangle. BuildMesh works in stages that depend on
 * their order: it checks the input and records directed edges, allocates vertices and faces, links
 * corners across shared edges, closes open fans if asked, and only then puts the records on the
 * mesh's lists. FacesById reads such a list back into a table indexed by id.
 */
#include "tests/support/test_meshes.h"

#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/base/array.h"

namespace kor {
namespace test {

IndexedMesh Icosahedron() {
  IndexedMesh m;
  m.vertexCount = 12;
  m.triangles = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9},  {5, 11, 4},
                 {11, 10, 2}, {10, 7, 6}, {7, 1, 8},   {3, 9, 4},  {3, 4, 2},   {3, 2, 6},  {3, 6, 8},
                 {3, 8, 9},  {4, 9, 5},  {2, 4, 11},  {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
  return m;
}

IndexedMesh SubdividedSphere(int32_t levels) {
  if (levels < 0 || levels > 6) throw std::invalid_argument("subdivision levels must lie in 0..6");
  IndexedMesh m = Icosahedron();
  for (int32_t level = 0; level < levels; ++level) {
    // Two triangles sharing an edge must get the same midpoint, or the surface would split open
    // there. At the first level {0, 11, 5} creates vertices 12, 13 and 14, the last one on edge
    // 5-0; {0, 5, 1} then asks for 0-5 and gets 14 again. The smaller index goes first in the key,
    // so the direction of the request does not matter.
    std::map<std::pair<int32_t, int32_t>, int32_t> midpoints;
    auto midpoint = [&](int32_t a, int32_t b) {
      std::pair<int32_t, int32_t> key(a < b ? a : b, a < b ? b : a);
      auto it = midpoints.find(key);
      if (it != midpoints.end()) return it->second;
      int32_t index = m.vertexCount++;
      midpoints.emplace(key, index);
      return index;
    };
    std::vector<std::array<int32_t, 3>> finer;
    finer.reserve(m.triangles.size() * 4);
    for (const auto& t : m.triangles) {
      int32_t ab = midpoint(t[0], t[1]);
      int32_t bc = midpoint(t[1], t[2]);
      int32_t ca = midpoint(t[2], t[0]);
      // The three corner triangles and the middle one keep the parent's orientation, so neighbours
      // still run along shared edges in opposite directions.
      finer.push_back({t[0], ab, ca});
      finer.push_back({t[1], bc, ab});
      finer.push_back({t[2], ca, bc});
      finer.push_back({ab, bc, ca});
    }
    m.triangles.swap(finer);
  }
  return m;
}

IndexedMesh Grid(int32_t w, int32_t h) {
  if (w < 1 || h < 1 || w > 4096 || h > 4096) throw std::invalid_argument("grid sides must lie in 1..4096");
  IndexedMesh m;
  m.vertexCount = (w + 1) * (h + 1);
  for (int32_t j = 0; j < h; ++j) {
    for (int32_t i = 0; i < w; ++i) {
      // For w = 3, j = 1, i = 2 the four corners are 6, 7, 10 and 11. Both triangles use the
      // diagonal v00-v11, in opposite directions.
      int32_t v00 = j * (w + 1) + i;
      int32_t v10 = v00 + 1;
      int32_t v01 = v00 + w + 1;
      int32_t v11 = v01 + 1;
      m.triangles.push_back({v00, v10, v11});
      m.triangles.push_back({v00, v11, v01});
    }
  }
  return m;
}

namespace {

uint64_t EdgeKey(int32_t from, int32_t to) {
  // Edge 2 to 5 becomes 0x0000000200000005. The casts through uint32_t keep a sign from spreading
  // into the upper half.
  return (uint64_t(uint32_t(from)) << 32) | uint32_t(to);
}

}  // namespace

BuiltMesh BuildMesh(DuTriang& mesh, const IndexedMesh& indexed, OpenEdges open) {
  const int32_t faceCount = int32_t(indexed.triangles.size());
  if (indexed.vertexCount < 0) throw std::invalid_argument("negative vertex count");

  // Directed edge (from vtx[next(c)] to vtx[prev(c)]) -> (face index, c).
  std::unordered_map<uint64_t, std::pair<int32_t, int32_t>> edges;
  edges.reserve(size_t(faceCount) * 3);
  for (int32_t i = 0; i < faceCount; ++i) {
    const auto& t = indexed.triangles[size_t(i)];
    for (int32_t c = 0; c < 3; ++c) {
      if (t[size_t(c)] < 0 || t[size_t(c)] >= indexed.vertexCount)
        throw std::invalid_argument("triangle " + std::to_string(i) + " has an index out of range");
    }
    if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])
      throw std::invalid_argument("triangle " + std::to_string(i) + " is degenerate");
    for (int32_t c = 0; c < 3; ++c) {
      // A corner is filed under the edge opposite to it, so the later lookup yields the
      // neighbour's far corner directly.
      uint64_t key = EdgeKey(t[size_t(NextCorner(c))], t[size_t(PrevCorner(c))]);
      if (!edges.emplace(key, std::make_pair(i, c)).second)
        throw std::invalid_argument("triangle " + std::to_string(i) + " repeats a directed edge");
    }
  }

  BuiltMesh built;
  built.vertices.reserve(size_t(indexed.vertexCount));
  for (int32_t i = 0; i < indexed.vertexCount; ++i) built.vertices.push_back(mesh.AllocVertex(0, i));
  built.faces.reserve(size_t(faceCount));
  for (int32_t i = 0; i < faceCount; ++i) {
    DuTriang::Face* f = mesh.AllocFace(0, i);
    const auto& t = indexed.triangles[size_t(i)];
    for (int32_t c = 0; c < 3; ++c) f->vtx[c] = built.vertices[size_t(t[size_t(c)])];
    built.faces.push_back(f);
  }
  for (int32_t i = 0; i < faceCount; ++i) {
    const auto& t = indexed.triangles[size_t(i)];
    for (int32_t c = 0; c < 3; ++c) {
      // The face across an edge runs along it the other way, hence the swapped ends. Both faces
      // find each other like this, and a missing entry means an open edge.
      auto it = edges.find(EdgeKey(t[size_t(PrevCorner(c))], t[size_t(NextCorner(c))]));
      built.faces[size_t(i)]->nbr[c] =
          it == edges.end() ? 0 : MakeCorner(built.faces[size_t(it->second.first)], it->second.second);
    }
  }

  if (open == OpenEdges::CloseFans) {
    // Find every fan's first lead corner before any link changes, since the backward
    // walks read the null links that mark the fan ends.
    std::vector<std::pair<DuTriang::CornerRef, DuTriang::CornerRef>> closing;
    for (DuTriang::Face* f : built.faces) {
      for (int32_t c = 0; c < 3; ++c) {
        if (f->nbr[c]) continue;
        DuTriang::CornerRef x = MakeCorner(f, NextCorner(c));
        // Turns about the vertex at PrevCorner(c), going from face to face until a null link marks
        // the other end of the fan. A fan of one face stops at once and keeps the starting corner.
        // The step limit bounds the walk by the number of faces.
        for (int32_t steps = 0; steps <= faceCount; ++steps) {
          DuTriang::CornerRef in = LinkSlot(x);
          if (!in) break;
          x = MakeCorner(CornerFace(in), NextCorner(CornerIndex(in)));
        }
        closing.emplace_back(MakeCorner(f, c), x);
      }
    }
    for (const auto& slot : closing) LinkSlot(slot.first) = slot.second;
  }

  built.corners.assign(size_t(indexed.vertexCount), 0);
  for (int32_t i = 0; i < faceCount; ++i) {
    for (int32_t c = 0; c < 3; ++c) {
      DuTriang::CornerRef& corner = built.corners[size_t(indexed.triangles[size_t(i)][size_t(c)])];
      // The first face in index order that uses the vertex supplies its corner; later ones leave
      // it alone.
      if (!corner) corner = MakeCorner(built.faces[size_t(i)], c);
    }
  }

  for (DuTriang::Vertex* v : built.vertices) mesh.PushVertex(v);
  Array<DuTriang::Face*> faces(faceCount, false);
  for (DuTriang::Face* f : built.faces) faces.PushBack(f);
  mesh.AddToMesh(faces, Array<DuTriang::Vertex*>());
  return built;
}

std::vector<DuTriang::Face*> FacesById(const DuTriang& mesh) {
  std::vector<DuTriang::Face*> faces;
  DuTriang::Face* f = mesh.FirstFace();
  // The count ends the walk even if the list is linked as a ring, and the null test ends it if the
  // list is shorter.
  for (int32_t i = 0; f && i < mesh.FaceCount(); ++i, f = f->next) {
    if (f->id < 0) continue;
    // Ids may come in any order and leave gaps: 2 followed by 0 gives three entries with a null at
    // 1. If an id occurs twice, the face later in the list wins.
    if (size_t(f->id) >= faces.size()) faces.resize(size_t(f->id) + 1, nullptr);
    faces[size_t(f->id)] = f;
  }
  return faces;
}

}  // namespace test
}  // namespace kor
