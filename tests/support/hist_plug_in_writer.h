// Test-only pieces for the attribute plug-ins of history blocks: table entries that write
// each plug-in's sections from plain values, a read of a block through the scene format's
// plug-ins, and the per-split facts (which vertices and faces a split touches) that a
// plug-in's record data depends on, learnt from the block reader itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/math/fvector.h"
#include "tests/support/hist_writer.h"

namespace kor {
class DuTrans;
class KFHistObject;
class TxtCacheAccess;
}  // namespace kor

namespace kor::test {

// A block read with HistIO and the plug-ins of MakeHistPlugIns into a fresh object.
struct HistReadResult {
  std::unique_ptr<KFHistObject> holder;  // owns the object
  DuTrans* object = nullptr;
  bool errorEnded = false;
  int32_t vertices = 0;  // non-hole vertices the mesh received
  std::string error;     // what-text of the error the block swallowed first, or empty
  HistReadResult();
  HistReadResult(HistReadResult&&) noexcept;
  ~HistReadResult();
};
// bits < 0 reads every byte; otherwise only the first bits (a truncated block).
HistReadResult ReadHistBlock(const std::vector<uint8_t>& bytes, TxtCacheAccess* access = nullptr, int64_t bits = -1);

// What one split looks like when the reader hands it to the plug-ins.
struct HistSplitContext {
  int32_t vertex = -1;           // the new vertex's id
  int32_t lead[3] = {-1, -1, -1};    // ids of the vertices after corners A, B and C
  int32_t around[3] = {-1, -1, -1};  // FC's vertices after and before c, and the one across FC's edge at prev(c)
  int32_t faceA = -1;            // FA's id
  int32_t faceB = -1, faceC = -1;
  int32_t neighbourB = -1;       // the face across FB's edge opposite b; -1 none
  bool neighbourBHole = false;
};
// Reads the block once with a plug-in that only watches (the table gains an entry "spy"
// with codes 0), so tests can write record data that depends on the mesh.
std::vector<HistSplitContext> HistSplitContexts(const HistBlockData& block);

// Table entries of the plug-ins with fixed-size data. values are by vertex id: the
// non-hole base vertices first, then one per record.
HistPlugInData VectorListData(const std::string& name, const std::vector<FVector>& values, int32_t baseVertices);
HistPlugInData PointListData(const std::string& name, const std::vector<FPoint>& values, int32_t baseVertices);
HistPlugInData ColourListData(const std::string& name, int32_t bits, const std::vector<uint32_t>& values,
                              int32_t baseVertices);
// "fcolor": faceValues by block face index (hole faces are not written), one bit per record.
HistPlugInData FaceValueData(const std::vector<uint32_t>& faceValues, const std::vector<int>& recordBits);
// A table entry whose only data is a length-prefixed header block (and, with footer set,
// an empty footer block): the codes -2 need flags with bit 0 and bias 2 or 16.
HistPlugInData HeaderBlockData(const std::string& name, const BitWriter& body, bool footer);

// The non-hole base vertex count and the record count of a block.
int32_t HistBaseVertices(const HistBlockData& block);

}  // namespace kor::test
