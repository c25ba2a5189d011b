/*
 * Builds whole bodies in memory. GeneratePass runs records on a mirror mesh, keeps the values of
 * those the decoder accepts, and codes them only afterwards, because the first chunk already needs
 * the final counts and the coder headers. UMFCoderSet turns the values into bits, UMFBodyWriter
 * frames them into chunks, and plug sections captured along the way are spliced in at their
 * places. GenerateUMFBody runs that pass twice when a plug has to collect its values first.
 */
#include "tests/support/umf_writer.h"

#include <random>

#include "core/base/error.h"
#include "core/mesh/umf_history.h"
#include "core/mesh/umf_mesh_builder.h"
#include "reader/umf/umf_coord_plug.h"
#include "reader/umf/umf_o_plug.h"
#include "reader/umf/umf_o_plug_list.h"
#include "reader/umf/umf_plug_fields.h"

namespace kor {
namespace test {

// Halves [0, n) k times, one bit per step with the first decision in the lowest bit, then adds a
// bit if two candidates remain. For n = 5 and value 3, k is 2: 3 >= 2 and 3 >= 3 give bits 11,
// leaving [3, 5), and a last 0 picks 3. Value 0 ends at [0, 1) after two bits and needs no third.
// For n <= 1 nothing is written and the value is not checked.
void WriteIndexCode(BitStream& out, int32_t value, int32_t n) {
  if (n <= 1) return;
  if (value < 0 || value >= n) throw ErrorX("WriteIndexCode", "value out of range", false);
  int k = 0;
  // Counts the halvings that leave a range one or two wide. The 64-bit type matters for n above
  // 2^30, where reach goes to 2^31.
  for (int64_t reach = 2; reach < n; reach *= 2) ++k;
  uint32_t bits = 0;
  int32_t lo = 0, hi = n;
  for (int i = 0; i < k; ++i) {
    const int32_t mid = int32_t((int64_t(lo) + hi) >> 1);
    if (value >= mid) {
      bits |= 1u << i;
      lo = mid;
    } else {
      hi = mid;
    }
  }
  out.EnsureRoom(k + 1);
  out.WriteBits(bits, k);
  if (hi > lo + 1) out.WriteBit(uint32_t(value - lo));
}

void AppendStreamBits(BitStream& out, const BitStream& source, int64_t bits) {
  if (bits > 0) out.Put(source.Buffer().Bytes(), 0, bits);
}

// Both streams live on the heap, so references from Chunk() and Raw() stay valid when the writer
// is moved.
UMFBodyWriter::UMFBodyWriter() : chunk_(std::make_unique<MemBitStream>(256)), body_(std::make_unique<MemBitStream>(256)) {
  chunk_->Reset(BitStream::kWrite);
  body_->Reset(BitStream::kWrite);
}

void UMFBodyWriter::EndChunk() {
  const int64_t n = chunk_->Position();
  const uint8_t* bytes = chunk_->Buffer().Bytes();
  // The content is copied out before Reset hands the stream to the next chunk. 13 bits take (13 +
  // 7) / 8 = 2 bytes.
  std::vector<uint8_t> copy(bytes, bytes + (n + 7) / 8);
  chunk_->Reset(BitStream::kWrite);
  AddChunk(copy.data(), n);
}

// lengthBits changes only the length written in front; the bits that follow and the recorded
// content go by bits. An empty chunk is a length of 0 and nothing else.
void UMFBodyWriter::AddChunk(const uint8_t* bytes, int64_t bits, int64_t lengthBits) {
  body_->WriteUInt(uint32_t(lengthBits < 0 ? bits : lengthBits));
  if (bits > 0) body_->Put(bytes, 0, bits);
  std::vector<uint8_t> copy(bytes, bytes + (bits + 7) / 8);
  // Clears what lies above the content in the last byte: 13 bits leave 5 there, so the mask is
  // 0x1F.
  if ((bits & 7) && !copy.empty()) copy.back() &= uint8_t((1u << (bits & 7)) - 1);
  contents_.push_back(std::move(copy));
  content_bits_.push_back(bits);
  ++chunks_;
}

std::vector<uint8_t> UMFBodyWriter::Bytes() const {
  const int64_t bits = body_->Position();
  const uint8_t* bytes = body_->Buffer().Bytes();
  std::vector<uint8_t> out(bytes, bytes + (bits + 7) / 8);
  // A nonzero remainder means at least one byte, so back() exists here.
  if (bits & 7) out.back() &= uint8_t((1u << (bits & 7)) - 1);
  return out;
}

BitWriter UMFBodyWriter::Prefix(int64_t bits) const {
  // Asking for more than the body holds gives the whole body.
  if (bits > body_->Position()) bits = body_->Position();
  BitWriter w;
  const uint8_t* bytes = body_->Buffer().Bytes();
  w.Bytes(bytes, size_t(bits / 8));
  // The rest comes from the low end of the next byte: 20 bits are two full bytes and the low 4
  // bits of the third.
  if (bits & 7) w.Bits(bytes[bits / 8], int(bits & 7));
  return w;
}

BitWriter UMFBodyWriter::ToBitWriter() const { return Prefix(body_->Position()); }

void WriteUMFStart(BitStream& chunk, uint32_t version, uint32_t flags) {
  chunk.WriteUInt(version);
  chunk.WriteUInt(flags);
}

void WriteUMFBaseWords(BitStream& chunk, const UMFBaseHeader& h) {
  for (int32_t v : {h.fullVertices, h.fullFaces, h.baseVertices, h.baseFaces, h.records, h.minRecord, h.batchSize}) {
    chunk.WriteUInt(uint32_t(v));
  }
}

void WriteUMFTable(BitStream& chunk, const std::vector<UMFTableEntry>& entries) {
  chunk.WriteUInt(uint32_t(entries.size()));
  for (const UMFTableEntry& e : entries) {
    WriteString(chunk, e.name.c_str(), false);
    chunk.EnsureRoom(1);
    chunk.WriteBit(e.skippable ? 1u : 0u);
    if (e.skippable) {
      // The shift by 8 makes the codes unsigned: -8 is written as 0 and 0 as 8. A code below -8
      // would wrap to a huge number.
      for (int32_t code : e.codes) chunk.WriteUInt(uint32_t(code + 8));
    }
  }
}

// ---- Coders -------------------------------------------------------------------------------

UMFCoderSet::UMFCoderSet() {
  // The indices are those DecoderOf returns, so a change to its numbering has to be made here too.
  for (ArithTestEncoder& c : coders_) c.SetFixedMin(0);
  coders_[0].SetFixedMax(2);
  coders_[1].SetFixedMax(2);
  coders_[8].SetAdaptive(false);
}

int32_t UMFCoderSet::DecoderOf(UMFSlot slot) {
  switch (slot) {
    case UMFSlot::CompactFlag: return 0;
    case UMFSlot::FanCutFlag: return 1;
    case UMFSlot::FlipCount: return 2;
    case UMFSlot::NewFaceCount: return 3;
    case UMFSlot::ContextCount: return 4;
    case UMFSlot::ExtraVertexCount: return 5;
    case UMFSlot::CompactRingStep: return 6;
    case UMFSlot::SecondRingStep: return 7;
    case UMFSlot::RingStep: return 8;
    case UMFSlot::SideCount: return 9;
    case UMFSlot::FlipStep: return 10;
    default: return -1;
  }
}

namespace {

// Tells for which slots the value's own bound goes to the coder; the flag and count slots are
// added with kNoBound.
bool IsBounded(UMFSlot slot) {
  return slot == UMFSlot::SideCount || slot == UMFSlot::FlipStep || slot == UMFSlot::SecondRingStep ||
         slot == UMFSlot::CompactRingStep || slot == UMFSlot::RingStep;
}

}  // namespace

void UMFCoderSet::Add(const UMFScriptValue& v) {
  const int32_t d = DecoderOf(v.slot);
  // Slots without a coder have nothing to collect; Emit writes them straight from the value.
  if (d < 0) return;
  coders_[d].AddValue(v.value, IsBounded(v.slot) ? v.bound : ArithTestEncoder::kNoBound);
}

void UMFCoderSet::AddAll(const UMFScript& script) {
  for (const UMFScriptValue& v : script) Add(v);
}

void UMFCoderSet::WriteHeaders(BitStream& chunk) {
  for (ArithTestEncoder& c : coders_) c.Encode(chunk);
}

void UMFCoderSet::Emit(BitStream& chunk, const UMFScriptValue& v) {
  const int32_t d = DecoderOf(v.slot);
  if (d >= 0) {
    // The coder takes no value here: it puts out the next one it was given by Add. Values must
    // therefore be emitted in the order they were added, or the bits belong to other values.
    coders_[d].EmitValue(chunk);
  } else if (v.slot == UMFSlot::Index || v.slot == UMFSlot::Choice) {
    WriteIndexCode(chunk, v.value, v.bound);
  } else {
    chunk.WriteUInt(uint32_t(v.value));
  }
}

// ---- Whole bodies -------------------------------------------------------------------------

DumpOptions UMFCompareDump(const UMFMeshBuilder& builder) {
  DumpOptions o;
  o.vertexFlagMask = ~builder.DirtyMask();
  return o;
}

namespace {

// One accepted record, held back until the body is written: its values, and its plug bits with the
// place among the values where they belong.
struct CapturedRecord {
  UMFScript script;
  size_t endAt = 0;  // values decoded before EndRecord
  MemBitStream plugBits;
  int64_t plugBitCount = 0;
};

}  // namespace

namespace {

// Makes one complete body in two stages: first the mirror runs through all records while scripts
// and plug bits are stored, then everything is written out in stream order. The mirror is left at
// its last record and goes out with the result.
std::unique_ptr<UMFGeneratedBody> GeneratePass(const IndexedMesh& base, const UMFBodyOptions& options) {
  auto out = std::make_unique<UMFGeneratedBody>();
  out->mirror = std::make_unique<UMFMeshBuilder>();
  UMFMeshBuilder& builder = *out->mirror;
  UMFOPlugList* plugs = options.plugs;

  // The mirror's base mesh, and the plugs' header and base sections while it stands there.
  UMFBaseHeader header;
  header.baseVertices = base.vertexCount;
  header.baseFaces = int32_t(base.triangles.size());
  header.batchSize = options.batchSize;
  header.minRecord = options.minRecord;
  const UMFScript baseScript = BaseMeshScript(base);
  builder.Init();
  builder.Mesh()->EnsurePools();
  UMFHistory* history = builder.CreateHistory();
  {
    ScriptedUMFReader reader(baseScript);
    builder.ReadBaseMesh(reader, header);
  }
  history->SetLimits(header);
  // The plugs must see the mirror at its base mesh, but the chunk cannot be written before the
  // records have run, so each section waits in a stream of its own.
  MemBitStream headerBits(256), vertexBits(256), faceBits(256), baseBits(256);
  for (MemBitStream* s : {&headerBits, &vertexBits, &faceBits, &baseBits}) s->Reset(BitStream::kWrite);
  if (plugs) {
    plugs->WriteHeader(headerBits, builder, header);
    for (int32_t i = 0; i < header.baseVertices; ++i) plugs->WriteVertex(vertexBits, builder, builder.VertexAt(i));
    for (int32_t i = 0; i < header.baseFaces; ++i) plugs->WriteFace(faceBits, builder, builder.FaceAt(i));
    plugs->WriteBaseMesh(baseBits, builder, header);
  }
  const DumpOptions dump = UMFCompareDump(builder);
  if (options.keepDumps) out->dumps.push_back(DumpMesh(*builder.Mesh(), dump));

  // Records on the mirror.
  RecordingUMFReader recorder(options.seed, options.policy);
  recorder.SetStreamFlags(options.flags);
  std::vector<std::unique_ptr<CapturedRecord>> records;
  std::unique_ptr<CapturedRecord> current;
  // Captures current by reference, so the one callback serves each new record. Values recorded
  // after this point lie beyond endAt.
  recorder.onEndRecord = [&](UMFRecordWork&) { current->endAt = recorder.Recorded().size(); };
  UMFRecordWork work;
  for (int32_t r = 0; r < options.records; ++r) {
    recorder.ClearRecorded();
    // The previous one may have been moved into records, so each attempt starts with a new
    // capture.
    current = std::make_unique<CapturedRecord>();
    current->plugBits.Reset(BitStream::kWrite);
    try {
      history->DecodeRecord(recorder, builder, work);
    } catch (const ErrorX&) {
      // A refused attempt still uses up one of options.records, so the body can hold fewer.
      ++out->refused;
      continue;
    }
    // Only records the mirror kept reach the writing plugs (adaptive writers must never
    // count a refused record's values). The work still describes the record just
    // applied; its bits go where the reader's EndRecord will read them.
    if (plugs) plugs->WriteRecord(current->plugBits, builder, work);
    current->plugBitCount = current->plugBits.Position();
    current->script = recorder.Recorded();
    if (options.keepDumps) out->dumps.push_back(DumpMesh(*builder.Mesh(), dump));
    records.push_back(std::move(current));
  }
  header.records = int32_t(records.size());
  // Refusals can leave fewer records than the minimum asked for: with a minimum of 10 and 8 kept,
  // 8 is written.
  if (header.minRecord > header.records) header.minRecord = header.records;
  header.fullVertices = builder.Mesh()->VertexCount();
  header.fullFaces = builder.Mesh()->FaceCount();
  out->header = header;

  // The body.
  UMFCoderSet coders;
  // The coder headers stand in the first chunk, ahead of the records, so all scripts are added
  // before any value is emitted.
  for (const auto& rec : records) coders.AddAll(rec->script);
  UMFBodyWriter& body = out->body;
  BitStream& chunk = body.Chunk();
  WriteUMFStart(chunk, options.version, options.flags);
  if (plugs) {
    plugs->WriteTable(chunk);
  } else {
    chunk.WriteUInt(0);
  }
  WriteUMFBaseWords(chunk, header);
  coders.WriteHeaders(chunk);
  AppendStreamBits(chunk, headerBits, headerBits.Position());
  // Base-mesh values go out as plain index codes and were never added to the coders.
  for (const UMFScriptValue& v : baseScript) WriteIndexCode(chunk, v.value, v.bound);
  AppendStreamBits(chunk, vertexBits, vertexBits.Position());
  AppendStreamBits(chunk, faceBits, faceBits.Position());
  AppendStreamBits(chunk, baseBits, baseBits.Position());
  body.EndChunk();
  out->chunkEnds.push_back(body.BitCount());
  for (size_t r = 0; r < records.size(); ++r) {
    const CapturedRecord& rec = *records[r];
    int64_t start = -1, end = -1;
    // Runs one step past the last value, so that plug bits are also placed when endAt equals the
    // script's size. With 12 values and endAt 12, they are appended at i = 12, just before the
    // break.
    for (size_t i = 0; i <= rec.script.size(); ++i) {
      if (i == rec.endAt) {
        end = chunk.Position();
        AppendStreamBits(chunk, rec.plugBits, rec.plugBitCount);
      }
      if (i == rec.script.size()) break;
      if (i == 0) {
        start = chunk.Position();
        out->recordStart.push_back(start);
        // Chunks() counts the finished chunks, which is also the index of the one being filled: 1
        // for the first batch, after the header chunk.
        out->recordChunk.push_back(body.Chunks());
      }
      coders.Emit(chunk, rec.script[i]);
    }
    // end was taken before the plug bits were appended, so neither they nor later values count.
    out->recordBits.push_back(start >= 0 && end >= start ? end - start : 0);
    out->recordScripts.push_back(rec.script);
    // A batch closes when full or at the last record: 40 records in batches of 16 close after 16,
    // 32 and 40, and 32 records leave no empty batch behind. The batch size must not be 0, as it
    // is the divisor.
    if ((r + 1) % size_t(header.batchSize) == 0 || r + 1 == records.size()) {
      body.EndChunk();
      out->chunkEnds.push_back(body.BitCount());
    }
  }
  // The final chunk is framed even without plugs, then with length 0, so chunkEnds has two entries
  // more than there are batches.
  if (plugs) plugs->WriteFinal(chunk);
  body.EndChunk();
  out->chunkEnds.push_back(body.BitCount());
  return out;
}

}  // namespace

std::unique_ptr<UMFGeneratedBody> GenerateUMFBody(const IndexedMesh& base, const UMFBodyOptions& options) {
  // Writers whose coders are built from their values see every section twice: the
  // generation is seeded, so the collecting pass meets the same records.
  std::vector<UMFOTwoPassPlug*> twoPass;
  if (options.plugs) {
    for (int32_t i = 0; i < options.plugs->Count(); ++i) {
      if (auto* p = dynamic_cast<UMFOTwoPassPlug*>(options.plugs->At(i).plug)) twoPass.push_back(p);
    }
  }
  if (!twoPass.empty()) {
    for (UMFOTwoPassPlug* p : twoPass) p->SetCollecting(true);
    UMFBodyOptions collect = options;
    collect.keepDumps = false;
    // The body is thrown away; the run matters only for the values the plugs collect, so dumps are
    // switched off as well.
    GeneratePass(base, collect);
    for (UMFOTwoPassPlug* p : twoPass) p->SetCollecting(false);
  }
  return GeneratePass(base, options);
}

std::unique_ptr<UMFGeneratedBody> GenerateCoordBody(const IndexedMesh& base, int32_t records, uint32_t seed,
                                                    DuTrans& source) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  // Allows for three new vertices per record: 100 base vertices and 200 records give 700 points.
  // They are appended behind any positions source already has.
  for (int32_t i = 0; i < base.vertexCount + 3 * records; ++i) {
    source.Positions().PushBack(FVector(unit(random), unit(random), unit(random)));
  }
  UMFOPlugList plugs;
  auto* coords = new UMFOCoordPlug();
  coords->SetObject(&source);
  plugs.Add(coords, "c", true);
  // seed drives only the points. The options keep their default seed, so the same base and record
  // count replay the same records whatever seed is passed.
  UMFBodyOptions o;
  o.records = records;
  o.batchSize = 500;
  o.keepDumps = false;
  o.plugs = &plugs;
  return GenerateUMFBody(base, o);
}

}  // namespace test
}  // namespace kor
