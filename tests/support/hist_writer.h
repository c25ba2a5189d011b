// Test-only writer of history blocks (the body of "hist" tags) and a generator of
// progressive meshes in that form, built on the container writer's BitWriter so that the
// reader is checked against a second implementation of the format.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/scene_writer.h"
#include "tests/support/test_meshes.h"

namespace kor {
class DuHistory;
class DuTriang;
}  // namespace kor

namespace kor::test {

// One entry of a block's plug-in table and the data it writes. The block reads: magic,
// flags, signature, the seven counts, the table (each entry's name and codes followed by its
// header), base vertices, base faces, records, footers. The codes are stored with the
// block's bias (HistBias); a section writer that is null writes nothing. Vertex writers
// get the index among the non-hole base vertices, face writers the block face index,
// record writers the record index.
struct HistPlugInData {
  std::string name;
  int32_t header = 0, vertex = 0, record = 0, face = 0, footer = 0;
  std::function<void(BitWriter&)> writeHeader;
  std::function<void(BitWriter&, int32_t)> writeVertex;
  std::function<void(BitWriter&, int32_t)> writeRecord;
  std::function<void(BitWriter&, int32_t)> writeFace;
  std::function<void(BitWriter&)> writeFooter;
};

// One vertex split: the index into the reader's face list (base faces in block order, then
// FB and FC of every earlier record), the corners a (of that face), b (FB), c (FC) and the
// flip runs (ones per run; a valid record has 3 + total ones runs).
struct HistRecordData {
  int32_t face = 0;
  int32_t a = 0, b = 1, c = 2;
  std::vector<int> runs{0, 0, 0};
};

// A whole block as the writer lays it out. Hole vertices are the first holeVertices,
// hole faces the first holeFaces. Neighbours are 0 (none) or 1 + a face index; empty:
// computed from the faces (HistNeighbours). counts[i] >= 0 overrides the i-th stored count
// (V, F, R, H, HF, 0, 0), for tests of hostile counts.
struct HistBlockData {
  uint32_t magic = 0x68697374u;
  uint32_t flags = 0;
  std::string signature = "histio";
  std::vector<HistPlugInData> plugIns;
  int32_t vertexCount = 0;
  int32_t holeVertices = 0;
  int32_t holeFaces = 0;
  std::vector<std::array<int32_t, 3>> faces;
  std::vector<std::array<int32_t, 3>> neighbours;
  std::vector<HistRecordData> records;
  std::array<int64_t, 7> counts{{-1, -1, -1, -1, -1, -1, -1}};
};

// The bias table codes are stored with: 16 with flag bit 3, else 2 with bit 1, else 1.
int32_t HistBias(uint32_t flags);
// Neighbour fields of closed (or open: 0) triangle lists, across the edge opposite each
// corner. Throws std::invalid_argument for an edge used twice in one direction.
std::vector<std::array<int32_t, 3>> HistNeighbours(const std::vector<std::array<int32_t, 3>>& faces);
// Appends the block's bits; with footers (flag bit 0) every entry's footer at the end.
void WriteHistBlock(BitWriter& out, const HistBlockData& block);
std::vector<uint8_t> HistBlockBytes(const HistBlockData& block);

// A progressive mesh made by splitting random faces of a base mesh with random corners and
// flip runs, keeping the splits a reference DuHistory accepts. mesh is the reference at the
// top level with its history attached (owned); block writes exactly that mesh. With holes,
// a Grid's boundary is closed by one hole vertex (block index 0) and its fan of hole faces
// (the first faces), as the format closes every boundary.
struct GeneratedHistory {
  HistBlockData block;
  std::unique_ptr<DuTriang> mesh;
  DuHistory* history = nullptr;
  GeneratedHistory();
  GeneratedHistory(GeneratedHistory&&) noexcept;
  ~GeneratedHistory();
};
GeneratedHistory GenerateHistory(const IndexedMesh& base, int32_t records, uint32_t seed, bool holes = false);
// base with its boundary loop closed by a hole vertex fan: the hole vertex comes first.
// Only a single boundary loop is supported (std::invalid_argument otherwise).
IndexedMesh CloseWithHoleVertex(const IndexedMesh& base, int32_t* holeFaces);

}  // namespace kor::test
