/*
 * Replays a scenario on a mesh builder and calls a set of callbacks at fixed points, with one bit
 * stream for all of them. GenerateUMFScenario makes the records, WriterSide and ReaderSide turn
 * plugs into callbacks, and RunUMFPlugSide drives either kind through the same sequence, which
 * keeps written and read sections in the same order. WriteUMFPlugData runs the writers twice,
 * first to collect values and then to write.
 */
#include "tests/support/umf_plug_harness.h"

#include "core/base/error.h"
#include "reader/umf/umf_i_plug.h"
#include "reader/umf/umf_o_plug.h"
#include "reader/umf/umf_o_plug_list.h"
#include "reader/umf/umf_plug_fields.h"

namespace kor {
namespace test {

namespace {

// Plays the base-mesh script and hands the per-vertex and per-face points to the side.
class SideReader : public ScriptedUMFReader {
 public:
  // The stream, builder and side are held by reference, so they must outlive the reader.
  SideReader(UMFScript script, BitStream& stream, UMFMeshBuilder& builder, UMFPlugSide& side)
      : ScriptedUMFReader(std::move(script)), stream_(stream), builder_(builder), side_(side) {}
  void ReadVertexData(DuTriang::Vertex* vertex) override {
    if (side_.vertex) side_.vertex(stream_, builder_, vertex);
  }
  void ReadFaceData(DuTriang::Face* face) override {
    if (side_.face) side_.face(stream_, builder_, face);
  }

 private:
  BitStream& stream_;
  UMFMeshBuilder& builder_;
  UMFPlugSide& side_;
};

}  // namespace

UMFPlugScenario GenerateUMFScenario(const IndexedMesh& base, int32_t records, uint64_t seed, UMFRecordPolicy policy) {
  UMFPlugScenario s;
  s.base = base;
  UMFMeshBuilder builder;
  s.header = ReadUMFBaseMesh(builder, base, true);
  UMFHistory* history = builder.History();
  RecordingUMFReader recorder(seed, policy);
  UMFRecordWork work;
  for (int32_t r = 0; r < records; ++r) {
    // Drops the values of the previous attempt, so a refused record leaves nothing in the next
    // one's script.
    recorder.ClearRecorded();
    try {
      history->DecodeRecord(recorder, builder, work);
    } catch (const ErrorX&) {
      continue;
    }
    s.records.push_back(recorder.Recorded());
  }
  // The counts are known only now: refused records can make the list shorter than the number asked
  // for.
  s.header.records = int32_t(s.records.size());
  s.header.fullVertices = builder.Mesh()->VertexCount();
  s.header.fullFaces = builder.Mesh()->FaceCount();
  s.header.batchSize = 16;
  return s;
}

void RunUMFPlugSide(const UMFPlugScenario& scenario, UMFMeshBuilder& builder, BitStream& stream, UMFPlugSide& side) {
  const UMFBaseHeader& header = scenario.header;
  builder.Init();
  // With no records there is no history, and the run ends after the base mesh with the final
  // section.
  UMFHistory* history = header.records ? builder.CreateHistory() : nullptr;
  if (side.header) side.header(stream, builder, header);
  builder.Mesh()->EnsurePools();
  {
    SideReader reader(BaseMeshScript(scenario.base), stream, builder, side);
    builder.ReadBaseMesh(reader, header);
  }
  if (side.baseMesh) side.baseMesh(stream, builder, header);
  if (!history) {
    if (side.final) side.final(stream);
    return;
  }
  history->SetLimits(header);
  UMFRecordWork work;
  for (size_t r = 0; r < scenario.records.size(); ++r) {
    ScriptedUMFReader reader(scenario.records[r]);
    const int32_t index = int32_t(r);
    // Runs inside DecodeRecord, so side.record is served before side.afterRecord for the same
    // index.
    reader.onEndRecord = [&](UMFRecordWork& w) {
      if (side.record) side.record(stream, builder, w, index);
    };
    history->DecodeRecord(reader, builder, work);
    if (side.afterRecord) side.afterRecord(builder, index);
  }
  if (side.final) side.final(stream);
}

UMFPlugSide WriterSide(UMFOPlugList& list) {
  // The callbacks keep a reference to list, which must live as long as the side.
  UMFPlugSide side;
  side.header = [&list](BitStream& s, UMFMeshBuilder& b, const UMFBaseHeader& h) { list.WriteHeader(s, b, h); };
  side.vertex = [&list](BitStream& s, UMFMeshBuilder& b, DuTriang::Vertex* v) { list.WriteVertex(s, b, v); };
  side.face = [&list](BitStream& s, UMFMeshBuilder& b, DuTriang::Face* f) { list.WriteFace(s, b, f); };
  side.baseMesh = [&list](BitStream& s, UMFMeshBuilder& b, const UMFBaseHeader& h) { list.WriteBaseMesh(s, b, h); };
  side.record = [&list](BitStream& s, UMFMeshBuilder& b, UMFRecordWork& w, int32_t) { list.WriteRecord(s, b, w); };
  side.final = [&list](BitStream& s) { list.WriteFinal(s); };
  return side;
}

void SetCollecting(UMFOPlugList& list, bool on) {
  for (int32_t i = 0; i < list.Count(); ++i) {
    // Plugs without the two-pass interface fail the cast and stay as they are; they are served in
    // both passes.
    if (auto* p = dynamic_cast<UMFOTwoPassPlug*>(list.At(i).plug)) p->SetCollecting(on);
  }
}

UMFPlugSide ReaderSide(const std::vector<UMFIPlug*>& plugs) {
  // Each callback holds its own copy of the pointer vector, so the caller's vector may go, but the
  // plugs themselves must stay alive.
  UMFPlugSide side;
  side.header = [plugs](BitStream& s, UMFMeshBuilder& b, const UMFBaseHeader& h) {
    for (UMFIPlug* p : plugs) p->ReadHeader(s, b, h);
  };
  side.vertex = [plugs](BitStream& s, UMFMeshBuilder& b, DuTriang::Vertex* v) {
    // Only base-mesh vertices come through here, and they are passed with no parent.
    for (UMFIPlug* p : plugs) p->ReadVertex(s, b, nullptr, v);
  };
  side.face = [plugs](BitStream& s, UMFMeshBuilder& b, DuTriang::Face* f) {
    for (UMFIPlug* p : plugs) p->ReadFace(s, b, f);
  };
  side.baseMesh = [plugs](BitStream& s, UMFMeshBuilder& b, const UMFBaseHeader& h) {
    for (UMFIPlug* p : plugs) p->ReadBaseData(s, b, h);
    // A second loop, so that the hooks run after all plugs have read their base data.
    for (UMFIPlug* p : plugs) p->BaseMeshDone(b, h);
  };
  side.record = [plugs](BitStream& s, UMFMeshBuilder& b, UMFRecordWork& w, int32_t) {
    for (UMFIPlug* p : plugs) p->ReadRecord(s, b, w);
  };
  side.final = [plugs](BitStream& s) {
    for (UMFIPlug* p : plugs) p->ReadFinal(s);
  };
  return side;
}

void WriteUMFPlugData(const UMFPlugScenario& scenario, UMFMeshBuilder& mirror, UMFOPlugList& list, MemBitStream& out,
                      const std::function<void(UMFPlugSide&)>& extend) {
  for (int pass = 0; pass < 2; ++pass) {
    const bool collecting = pass == 0;
    SetCollecting(list, collecting);
    MemBitStream scratch;
    MemBitStream& stream = collecting ? scratch : out;
    stream.Reset(BitStream::kWrite);
    // The side is built anew for each pass, so extend runs twice, each time on fresh callbacks
    // rather than on ones it has already wrapped.
    UMFPlugSide side = WriterSide(list);
    if (extend) extend(side);
    RunUMFPlugSide(scenario, mirror, stream, side);
  }
  out.Reset(BitStream::kRead);
}

}  // namespace test
}  // namespace kor
