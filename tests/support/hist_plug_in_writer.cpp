/*
 * Makes plug-in table entries whose callbacks write attribute values as bits, and reads finished
 * blocks back through HistIO. The entry builders only store closures; nothing is written until
 * WriteHistBlock calls them, so the closures hold copies of the values. HistSplitContexts is for
 * record data that depends on the mesh: it writes a copy of the block with a watching entry added,
 * reads it, and returns what the watcher noted at each split. ReadHistBlock instead reads given
 * bytes with the plug-ins of MakeHistPlugIns and gathers the object and any error.
 */
#include "tests/support/hist_plug_in_writer.h"

#include "core/stream/bit_stream.h"
#include "core/object/du_trans.h"
#include "core/base/error.h"
#include "reader/hist/hist_io.h"
#include "reader/hist/hist_plug_in_set.h"
#include "reader/hist/kf_hist_object.h"

namespace kor::test {

// The header only forward-declares KFHistObject, and unique_ptr needs the full type to delete it,
// so these members are defined here where the type is complete.
HistReadResult::HistReadResult() = default;
HistReadResult::HistReadResult(HistReadResult&&) noexcept = default;
HistReadResult::~HistReadResult() = default;

HistReadResult ReadHistBlock(const std::vector<uint8_t>& bytes, TxtCacheAccess* access, int64_t bits) {
  HistReadResult result;
  result.holder.reset(new KFHistObject(new DuTrans()));
  result.object = result.holder->Object();
  HistIO reader;
  HistPlugInSet set;
  HistPlugInContext context;
  // The context must carry the object before MakeHistPlugIns gets it, and the plug-ins must be
  // registered before Read runs.
  context.object = result.object;
  context.access = access;
  MakeHistPlugIns(set, context);
  set.RegisterAll(reader);
  MemBitStream stream;
  stream.AttachMemory(bytes.data(), 0, bits < 0 ? int64_t(bytes.size()) * 8 : bits);
  reader.Read(stream, result.holder.get());
  result.errorEnded = reader.ErrorEnded();
  result.vertices = reader.Vertices();
  // A std::string cannot be built from a null pointer, so an error without text becomes an empty
  // string.
  if (const ErrorX* e = reader.LastError()) result.error = e->What() ? e->What() : "";
  return result;
}

namespace {

class SpyPlugIn : public HistIOPlugIn {
 public:
  int32_t VertexCode() override { return 0; }
  int32_t RecordCode() override { return 0; }
  int32_t FaceCode() override { return 0; }
  // Takes nothing from the stream, in line with the codes 0 above, so the block's other data stays
  // in step. Ids are copied at once because later splits change the mesh.
  void ReadRecord(BitStream&, const HistSplit& split) override {
    HistSplitContext c;
    c.vertex = split.vertex ? split.vertex->id : -1;
    const DuTriang::CornerRef corners[3] = {split.A, split.B, split.C};
    for (int k = 0; k < 3; ++k) c.lead[k] = LeadVertex(corners[k])->id;
    DuTriang::Face* fc = CornerFace(split.C);
    const int32_t ci = CornerIndex(split.C);
    c.around[0] = fc->vtx[NextCorner(ci)]->id;
    c.around[1] = fc->vtx[PrevCorner(ci)]->id;
    c.around[2] = CornerVertex(fc->nbr[PrevCorner(ci)])->id;
    c.faceA = CornerFace(split.A)->id;
    c.faceB = CornerFace(split.B)->id;
    c.faceC = fc->id;
    // On an open boundary there is no face across this edge, hence the null tests below; the id
    // then stays -1.
    DuTriang::Face* n = CornerFace(CornerFace(split.B)->nbr[CornerIndex(split.B)]);
    c.neighbourB = n ? n->id : -1;
    // The same flag bit that GenerateHistory sets on hole faces.
    c.neighbourBHole = n && (n->flags & 0x100u);
    contexts.push_back(c);
  }
  std::vector<HistSplitContext> contexts;
};

}  // namespace

std::vector<HistSplitContext> HistSplitContexts(const HistBlockData& block) {
  HistBlockData copy = block;
  HistPlugInData spy;
  spy.name = "spy";
  copy.plugIns.push_back(spy);
  const std::vector<uint8_t> bytes = HistBlockBytes(copy);
  KFHistObject holder(new DuTrans());
  SpyPlugIn plugIn;
  HistIO reader;
  reader.Register(&plugIn, "spy");
  MemBitStream stream;
  stream.AttachMemory(bytes.data(), 0, int64_t(bytes.size()) * 8);
  reader.Read(stream, &holder);
  return plugIn.contexts;
}

// Also the id of the first record's new vertex: 10 vertices with 1 hole vertex give 9, and record
// 0 then makes vertex 9.
int32_t HistBaseVertices(const HistBlockData& block) { return block.vertexCount - block.holeVertices; }

HistPlugInData VectorListData(const std::string& name, const std::vector<FVector>& values, int32_t baseVertices) {
  HistPlugInData p;
  p.name = name;
  // Three floats of 32 bits each; the code has to equal what the writers below put out.
  p.vertex = p.record = 96;
  auto write = [values](BitWriter& out, int32_t id) {
    out.Float(values.at(size_t(id)).x);
    out.Float(values.at(size_t(id)).y);
    out.Float(values.at(size_t(id)).z);
  };
  p.writeVertex = write;
  // Record r supplies the value of the vertex it creates: with 9 base vertices, record 2 writes
  // values[11]. A list that is too short throws std::out_of_range from at().
  p.writeRecord = [write, baseVertices](BitWriter& out, int32_t r) { write(out, baseVertices + r); };
  return p;
}

HistPlugInData PointListData(const std::string& name, const std::vector<FPoint>& values, int32_t baseVertices) {
  HistPlugInData p;
  p.name = name;
  p.vertex = p.record = 64;
  auto write = [values](BitWriter& out, int32_t id) {
    out.Float(values.at(size_t(id)).x);
    out.Float(values.at(size_t(id)).y);
  };
  p.writeVertex = write;
  p.writeRecord = [write, baseVertices](BitWriter& out, int32_t r) { write(out, baseVertices + r); };
  return p;
}

HistPlugInData ColourListData(const std::string& name, int32_t bits, const std::vector<uint32_t>& values,
                              int32_t baseVertices) {
  HistPlugInData p;
  p.name = name;
  p.vertex = p.record = bits;
  auto write = [values, bits](BitWriter& out, int32_t id) { out.Bits(values.at(size_t(id)), bits); };
  p.writeVertex = write;
  p.writeRecord = [write, baseVertices](BitWriter& out, int32_t r) { write(out, baseVertices + r); };
  return p;
}

HistPlugInData FaceValueData(const std::vector<uint32_t>& faceValues, const std::vector<int>& recordBits) {
  HistPlugInData p;
  p.name = "fcolor";
  p.vertex = 0;
  p.record = 1;
  p.face = 32;
  // The index still counts the hole faces although they are skipped, so with 4 hole faces the
  // first value written is faceValues[4].
  p.writeFace = [faceValues](BitWriter& out, int32_t f) { out.Bits(faceValues.at(size_t(f)), 32); };
  p.writeRecord = [recordBits](BitWriter& out, int32_t r) { out.Bits(uint32_t(recordBits.at(size_t(r))), 1); };
  return p;
}

HistPlugInData HeaderBlockData(const std::string& name, const BitWriter& body, bool footer) {
  HistPlugInData p;
  p.name = name;
  p.header = -2;
  p.footer = -2;
  p.writeHeader = [body](BitWriter& out) {
    // The length prefix counts bits, not bytes, so a body need not end on a byte boundary.
    out.UInt(uint32_t(body.BitCount()));
    out.Append(body);
  };
  // A length of 0 with no bits after it.
  if (footer) p.writeFooter = [](BitWriter& out) { out.UInt(0); };
  return p;
}

}  // namespace kor::test
