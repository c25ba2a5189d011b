/*
 * Turns a HistBlockData into bits and generates random blocks together with the mesh they should
 * produce. GenerateHistory closes the base with CloseWithHoleVertex if asked, then tries random
 * splits on a live DuTriang and keeps those its DuHistory refines without an error. WriteHistBlock
 * later replays the kept records. Both sides must grow the face list in the same order, FB then FC
 * after each record, because a record names its face by position in that list and the width of
 * that field follows the list's length.
 */
#include "tests/support/hist_writer.h"

#include <map>
#include <random>
#include <stdexcept>
#include <utility>

#include "core/mesh/du_history.h"
#include "core/mesh/du_triang.h"
#include "core/base/error.h"

namespace kor::test {

namespace {

// Number of bits needed to hold v: 0 gives 0, 5 gives 3, 8 gives 4. Testing w first keeps the
// shift below 32, where it would be undefined.
int Width(uint32_t v) {
  int w = 0;
  while (w < 32 && (v >> w)) ++w;
  return w;
}

void WriteString(BitWriter& out, const std::string& text) {
  out.UInt(uint32_t(text.size()));
  out.Text(text);
}

// The bias makes negative codes storable: -2 with bias 2 is written as 0. A code below -bias would
// wrap to a huge unsigned value.
void WriteCode(BitWriter& out, int32_t code, int32_t bias) { out.UInt(uint32_t(code + bias)); }

}  // namespace

int32_t HistBias(uint32_t flags) { return (flags & 8u) ? 16 : (flags & 2u) ? 2 : 1; }

std::vector<std::array<int32_t, 3>> HistNeighbours(const std::vector<std::array<int32_t, 3>>& faces) {
  std::map<std::pair<int32_t, int32_t>, std::pair<int32_t, int32_t>> edges;  // directed edge -> face, corner
  for (size_t f = 0; f < faces.size(); ++f) {
    for (int k = 0; k < 3; ++k) {
      // The edge opposite corner k, in the face's own direction. A neighbour with matching
      // orientation runs along it the other way, which is why the second loop looks up the
      // reversed pair. For faces (0,1,2) and (2,1,3), corner 0 of the first has edge 1 to 2, finds
      // 2 to 1 in the second, and stores 2, one more than that face's index.
      const std::pair<int32_t, int32_t> e{faces[f][(k + 1) % 3], faces[f][(k + 2) % 3]};
      if (!edges.emplace(e, std::make_pair(int32_t(f), k)).second) throw std::invalid_argument("edge used twice");
    }
  }
  std::vector<std::array<int32_t, 3>> out(faces.size(), {{0, 0, 0}});
  for (size_t f = 0; f < faces.size(); ++f) {
    for (int k = 0; k < 3; ++k) {
      auto it = edges.find({faces[f][(k + 2) % 3], faces[f][(k + 1) % 3]});
      if (it != edges.end()) out[f][size_t(k)] = it->second.first + 1;
    }
  }
  return out;
}

void WriteHistBlock(BitWriter& out, const HistBlockData& block) {
  const int32_t bias = HistBias(block.flags);
  const bool footers = (block.flags & 1u) != 0;
  out.Bits(block.magic, 32);
  out.Bits(block.flags, 32);
  WriteString(out, block.signature);
  const int64_t natural[7] = {block.vertexCount, int64_t(block.faces.size()), int64_t(block.records.size()),
                              block.holeVertices, block.holeFaces, 0, 0};
  for (int i = 0; i < 7; ++i) out.UInt(uint32_t(block.counts[size_t(i)] >= 0 ? block.counts[size_t(i)] : natural[i]));
  for (const HistPlugInData& p : block.plugIns) {
    WriteString(out, p.name);
    WriteCode(out, p.header, bias);
    WriteCode(out, p.vertex, bias);
    WriteCode(out, p.record, bias);
    WriteCode(out, p.face, bias);
    if (footers) WriteCode(out, p.footer, bias);
    if (p.writeHeader) p.writeHeader(out);
  }
  WriteString(out, "");
  // Hole vertices carry no plug-in data, and the index passed on starts again at 0 after them.
  for (int32_t i = block.holeVertices; i < block.vertexCount; ++i) {
    for (const HistPlugInData& p : block.plugIns) {
      if (p.writeVertex) p.writeVertex(out, i - block.holeVertices);
    }
  }
  const std::vector<std::array<int32_t, 3>> neighbours =
      block.neighbours.empty() ? HistNeighbours(block.faces) : block.neighbours;
  // Ids run from 0 to vertexCount - 1, so 8 vertices take 3 bits. Without the test, a count of 0
  // would wrap and give 32 bits.
  const int vertex_width = block.vertexCount > 0 ? Width(uint32_t(block.vertexCount - 1)) : 0;
  // Neighbour fields run from 0 to the face count inclusive, since 0 means none; 8 faces therefore
  // need 4 bits, not 3.
  const int face_width = Width(uint32_t(block.faces.size()));
  for (size_t f = 0; f < block.faces.size(); ++f) {
    for (size_t k = 0; k < 3; ++k) {
      out.Bits(uint32_t(block.faces[f][k]), vertex_width);
      out.Bits(uint32_t(neighbours[f][k]), face_width);
    }
    // Hole faces keep their corners and neighbours in the block but get no face data.
    if (int32_t(f) < block.holeFaces) continue;
    for (const HistPlugInData& p : block.plugIns) {
      if (p.writeFace) p.writeFace(out, int32_t(f));
    }
  }
  // Length of the reader's face list before the current record. With 8 base faces the first index
  // takes 3 bits; the list then holds 10 and the second takes 4.
  int64_t list = int64_t(block.faces.size());
  for (size_t r = 0; r < block.records.size(); ++r) {
    const HistRecordData& record = block.records[r];
    out.Bits(uint32_t(record.face), list > 0 ? Width(uint32_t(list - 1)) : 0);
    // Two bits per corner with c lowest: a = 0, b = 1, c = 2 gives 2 + 4 + 0 = 6.
    out.Bits(uint32_t(record.c) | uint32_t(record.b) << 2 | uint32_t(record.a) << 4, 6);
    for (const HistPlugInData& p : block.plugIns) {
      if (p.writeRecord) p.writeRecord(out, int32_t(r));
    }
    // Each run is its ones closed by a zero, so runs 2 and 0 become 1 1 0 0. They follow the
    // plug-ins' record data.
    for (int n : record.runs) {
      for (int i = 0; i < n; ++i) out.Bits(1, 1);
      out.Bits(0, 1);
    }
    list += 2;
  }
  if (footers) {
    for (const HistPlugInData& p : block.plugIns) {
      if (p.writeFooter) p.writeFooter(out);
    }
  }
}

std::vector<uint8_t> HistBlockBytes(const HistBlockData& block) {
  BitWriter out;
  WriteHistBlock(out, block);
  return out.Data();
}

// A base without a boundary still gains the extra vertex, with no hole faces. holeFaces must not
// be null.
IndexedMesh CloseWithHoleVertex(const IndexedMesh& base, int32_t* holeFaces) {
  // Boundary edges run (from, to) in a face; the hole face over one is (hole, to, from).
  std::map<int32_t, int32_t> next;  // boundary walk: to -> from of the hole's orientation
  std::map<std::pair<int32_t, int32_t>, int> used;
  for (const auto& t : base.triangles) {
    for (int k = 0; k < 3; ++k) used[{t[size_t(k)], t[size_t((k + 1) % 3)]}]++;
  }
  IndexedMesh out;
  out.vertexCount = base.vertexCount + 1;
  std::vector<std::array<int32_t, 3>> holes;
  for (const auto& e : used) {
    if (used.count({e.first.second, e.first.first})) continue;
    // An edge with no reverse partner lies on the boundary. The hole face runs along it backwards,
    // and ids move up by one because the hole vertex takes 0: edge 3 to 5 gives (0, 6, 4).
    holes.push_back({{0, e.first.second + 1, e.first.first + 1}});
    next[e.first.second] = e.first.first;
  }
  // One loop only: following the boundary from any vertex must visit every boundary edge.
  if (!holes.empty()) {
    // The step limit stops a walk that enters a cycle without coming back to start.
    int32_t start = next.begin()->first, v = start;
    size_t steps = 0;
    do {
      auto it = next.find(v);
      if (it == next.end()) throw std::invalid_argument("open boundary");
      v = it->second;
      ++steps;
    } while (v != start && steps <= next.size());
    // Fewer steps than entries means a second loop. Fewer entries than hole faces means two
    // boundary edges end at the same vertex, so one overwrote the other in next.
    if (steps != next.size() || next.size() != holes.size()) throw std::invalid_argument("more than one hole");
  }
  out.triangles = holes;
  for (const auto& t : base.triangles) out.triangles.push_back({{t[0] + 1, t[1] + 1, t[2] + 1}});
  *holeFaces = int32_t(holes.size());
  return out;
}

GeneratedHistory::GeneratedHistory() = default;
GeneratedHistory::GeneratedHistory(GeneratedHistory&&) noexcept = default;
GeneratedHistory::~GeneratedHistory() = default;

GeneratedHistory GenerateHistory(const IndexedMesh& input, int32_t records, uint32_t seed, bool holes) {
  using Face = DuTriang::Face;
  using Vertex = DuTriang::Vertex;
  GeneratedHistory g;
  int32_t hole_faces = 0;
  const IndexedMesh base = holes ? CloseWithHoleVertex(input, &hole_faces) : input;
  const int32_t hole_vertices = holes ? 1 : 0;
  g.block.vertexCount = base.vertexCount;
  g.block.holeVertices = hole_vertices;
  g.block.holeFaces = hole_faces;
  g.block.faces = base.triangles;
  g.mesh.reset(new DuTriang(-1, -1, 1000));
  g.mesh->EnsurePools();
  BuiltMesh built = BuildMesh(*g.mesh, base);
  // The reader's numbering: hole vertices have id -1, the others count from 0.
  for (int32_t i = 0; i < base.vertexCount; ++i) {
    Vertex* v = built.vertices[size_t(i)];
    if (i < hole_vertices) {
      v->id = -1;
      v->flags |= 1u;
    } else {
      v->id = i - hole_vertices;
    }
  }
  for (int32_t f = 0; f < hole_faces; ++f) built.faces[size_t(f)]->flags |= 0x100u;
  g.history = g.mesh->CreateDuHistory();
  std::vector<Face*> list = built.faces;
  int32_t next_vertex = base.vertexCount - hole_vertices;
  // The standard fixes the output of mt19937, and plain remainders are used on it, so a seed gives
  // the same choices with every standard library.
  std::mt19937 random(seed);
  // Splits that the history refuses are dropped; give up after many refusals in a row so
  // a mesh where nothing fits cannot loop.
  for (int32_t tries = 0; int32_t(g.block.records.size()) < records && tries < 100 * (records + 1); ++tries) {
    HistRecordData record;
    record.face = int32_t(random() % list.size());
    record.a = int32_t(random() % 3);
    record.b = int32_t(random() % 3);
    record.c = int32_t(random() % 3);
    record.runs.clear();
    // Each one in a run owes a further run, so a first run of 2 leaves 4 to come, 5 in all. After
    // 12 runs only empty ones are added, which ends the loop.
    for (int pending = 3; pending > 0; --pending) {
      const int n = (record.runs.size() < 12 && random() % 3 == 0) ? int(random() % 3) : 0;
      record.runs.push_back(n);
      pending += n;
    }
    Face* fa = list[size_t(record.face)];
    const int32_t a = record.a, b = record.b, c = record.c;
    // next_vertex moves on only when the split is accepted, so ids stay without gaps.
    Vertex* v = g.mesh->AllocVertex(0, next_vertex);
    Face* fb = g.mesh->AllocFace(0, g.mesh->FaceCount());
    Face* fc = g.mesh->AllocFace(0, g.mesh->FaceCount() + 1);
    fc->next = fb;
    // FC and FB are linked as they stand after the split, when V takes corner a of FA; FA itself
    // is only read here. If FA is (5, 6, 7) with a = 0 and V is 9, FC is (9, 5, 6) from c and FB
    // is (9, 7, 5) from b, leaving (9, 6, 7) for FA.
    fc->nbr[c] = fa->nbr[PrevCorner(a)];
    fc->nbr[PrevCorner(c)] = MakeCorner(fb, NextCorner(b));
    fc->nbr[NextCorner(c)] = MakeCorner(fa, PrevCorner(a));
    fb->nbr[b] = fa->nbr[NextCorner(a)];
    fb->nbr[PrevCorner(b)] = MakeCorner(fa, NextCorner(a));
    fb->nbr[NextCorner(b)] = MakeCorner(fc, PrevCorner(c));
    fc->vtx[c] = v;
    fc->vtx[PrevCorner(c)] = fa->vtx[NextCorner(a)];
    fc->vtx[NextCorner(c)] = fa->vtx[a];
    fb->vtx[b] = v;
    fb->vtx[PrevCorner(b)] = fa->vtx[a];
    fb->vtx[NextCorner(b)] = fa->vtx[PrevCorner(a)];
    g.history->AddRecord(MakeCorner(fc, c));
    BitBuffer& bits = g.history->FlipBits();
    // The flips are written in the same form as in WriteHistBlock. The cursor must then go back to
    // the start of this record's bits, because the refinement reads from there.
    const int64_t start = bits.Cursor();
    for (int n : record.runs) {
      for (int i = 0; i < n; ++i) bits.WriteBits(1, 1);
      bits.WriteBits(0, 1);
    }
    bits.SetFill(bits.Cursor());
    bits.SetCursor(start);
    try {
      g.history->RefineChecked(1);
    } catch (const ErrorX&) {
      // Takes the refused record off the history before the next try. Skipping the rest keeps its
      // faces out of the list and its data out of the block.
      g.history->Trim();
      continue;
    }
    // FB goes before FC, as record indices expect: after 8 base faces, the first split's FB is 8
    // and its FC is 9.
    list.push_back(fb);
    list.push_back(fc);
    ++next_vertex;
    g.block.records.push_back(record);
  }
  return g;
}

}  // namespace kor::test
