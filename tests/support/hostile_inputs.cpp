#include "tests/support/hostile_inputs.h"

#include <algorithm>

#include "core/base/error.h"
#include "core/coders/freq_model.h"
#include "core/mesh/umf_history.h"
#include "core/stream/bit_stream.h"
#include "tests/support/group_writer.h"
#include "tests/support/scene_writer.h"
#include "tests/support/scripted_umf_reader.h"
#include "tests/support/texture_writer.h"
#include "tests/support/umf_writer.h"

namespace kor::test {

namespace {

// A "umf" body without plugs: the header, the coder headers, the base mesh and the
// records' values, each record's values coded by the coder of its slot. The coders are
// set up (widen) before their headers are written.
template <typename Widen>
BitWriter UMFBody(const IndexedMesh& base, UMFBaseHeader header, const std::vector<UMFScript>& records,
                  Widen widen) {
  UMFCoderSet coders;
  for (const UMFScript& record : records) coders.AddAll(record);
  widen(coders);
  UMFBodyWriter body;
  BitStream& chunk = body.Chunk();
  WriteUMFStart(chunk, 1, 0);
  chunk.WriteUInt(0);  // no plugs
  header.baseVertices = base.vertexCount;
  header.baseFaces = int32_t(base.triangles.size());
  header.records = int32_t(records.size());
  if (header.batchSize < 1) header.batchSize = 1;
  WriteUMFBaseWords(chunk, header);
  coders.WriteHeaders(chunk);
  for (const UMFScriptValue& v : BaseMeshScript(base)) WriteIndexCode(chunk, v.value, v.bound);
  body.EndChunk();
  for (size_t r = 0; r < records.size(); ++r) {
    for (const UMFScriptValue& v : records[r]) coders.Emit(chunk, v);
    if ((r + 1) % size_t(header.batchSize) == 0 || r + 1 == records.size()) body.EndChunk();
  }
  body.EndChunk();  // the plugs' final chunk, empty
  return body.ToBitWriter();
}

BitWriter UMFBody(const IndexedMesh& base, const UMFBaseHeader& header, const std::vector<UMFScript>& records) {
  return UMFBody(base, header, records, [](UMFCoderSet&) {});
}

IndexedMesh Triangle() {
  IndexedMesh mesh;
  mesh.vertexCount = 3;
  mesh.triangles.push_back({0, 1, 2});
  return mesh;
}

// A general record without context, faces, cut or flips: P is the vertex table entry
// split_index among vertex_count + extra, and extra vertices are made beside V.
UMFScript BareGeneralRecord(int32_t vertex_count, int32_t extra, int32_t split_index) {
  return {{UMFSlot::CompactFlag, -1, 0},          {UMFSlot::FlipCount, -1, 0},
          {UMFSlot::ContextCount, -1, 0},         {UMFSlot::ExtraVertexCount, -1, extra},
          {UMFSlot::FanCutFlag, -1, 0},           {UMFSlot::Index, vertex_count + extra, split_index},
          {UMFSlot::NewFaceCount, -1, 0},         {UMFSlot::SideCount, 1, 0}};
}

// ---- JPEG pieces --------------------------------------------------------------------------

void Marker(std::vector<uint8_t>& out, uint8_t code) {
  out.push_back(0xFF);
  out.push_back(code);
}

void Segment(std::vector<uint8_t>& out, uint8_t code, const std::vector<uint8_t>& payload) {
  Marker(out, code);
  const size_t length = payload.size() + 2;
  out.push_back(uint8_t(length >> 8));
  out.push_back(uint8_t(length));
  out.insert(out.end(), payload.begin(), payload.end());
}

// One Huffman table holding a single symbol with the one-bit code 0.
std::vector<uint8_t> OneSymbolTable(uint8_t table_class, uint8_t symbol) {
  std::vector<uint8_t> t;
  t.push_back(uint8_t(table_class << 4));
  t.push_back(1);
  for (int i = 1; i < 16; ++i) t.push_back(0);
  t.push_back(symbol);
  return t;
}

// The header of a progressive picture up to its first scan's header: flat quantisation,
// full sampling for every component, a DC table whose only symbol is difference 0, and an
// AC table whose only symbol is a run of 2^14 empty blocks (EOB14).
std::vector<uint8_t> ProgressiveHeader(int32_t side, int32_t components) {
  std::vector<uint8_t> out;
  Marker(out, 0xD8);
  std::vector<uint8_t> dqt(65, 1);
  dqt[0] = 0;
  Segment(out, 0xDB, dqt);
  std::vector<uint8_t> sof = {8, uint8_t(side >> 8), uint8_t(side), uint8_t(side >> 8), uint8_t(side),
                              uint8_t(components)};
  for (int c = 0; c < components; ++c) {
    sof.push_back(uint8_t(c + 1));
    sof.push_back(0x11);
    sof.push_back(0);
  }
  Segment(out, 0xC2, sof);
  Segment(out, 0xC4, OneSymbolTable(0, 0));
  Segment(out, 0xC4, OneSymbolTable(1, 0xE0));
  return out;
}

void ScanHeader(std::vector<uint8_t>& out, int32_t components, uint8_t ss, uint8_t se) {
  std::vector<uint8_t> sos = {uint8_t(components)};
  for (int c = 0; c < components; ++c) {
    sos.push_back(uint8_t(c + 1));
    sos.push_back(0x00);
  }
  sos.push_back(ss);
  sos.push_back(se);
  sos.push_back(0x00);
  Segment(out, 0xDA, sos);
}

// The DC first scan of blocks blocks, each difference 0 in the one-bit code 0; the last
// byte is padded with ones.
void ZeroDcScanData(std::vector<uint8_t>& out, int64_t blocks) {
  out.insert(out.end(), size_t(blocks / 8), uint8_t(0));
  const int64_t rest = blocks % 8;
  if (rest) out.push_back(uint8_t(0xFF >> rest));
}

}  // namespace

std::vector<uint8_t> WideAlphabetScene(int32_t objects) {
  UMFBaseHeader header;
  header.fullVertices = 3;
  header.fullFaces = 1;
  const BitWriter body = UMFBody(Triangle(), header, {}, [](UMFCoderSet& coders) {
    // Two values that the reader never decodes stretch each alphabet from 0 to the cap,
    // in every coder whose range the stream gives (the others have theirs fixed).
    for (int d = 0; d < 11; ++d) {
      UMFCoderSet probe;
      probe.Coder(d).AddValue(0);
      probe.Coder(d).AddValue(FreqModel::kMaxSymbols - 1);
      try {
        MemBitStream scratch;
        scratch.Reset(BitStream::kWrite);
        probe.Coder(d).Encode(scratch);
      } catch (const ErrorX&) {
        continue;
      }
      coders.Coder(d).AddValue(0);
      coders.Coder(d).AddValue(FreqModel::kMaxSymbols - 1);
    }
  });
  std::vector<TagSpec> tags;
  for (int32_t i = 0; i < objects; ++i) tags.push_back(Tag("umf", body));
  return KorScene(tags);
}

std::vector<uint8_t> ExtraVertexScene(int32_t records, int32_t extra_per_record) {
  UMFBaseHeader header;
  header.fullVertices = UMFHistory::kMaxVertices;
  header.fullFaces = 1;
  header.batchSize = 16;
  std::vector<UMFScript> scripts;
  int32_t vertices = 3;
  for (int32_t r = 0; r < records; ++r) {
    // P is the first of the extra vertices.
    scripts.push_back(BareGeneralRecord(vertices, extra_per_record, vertices));
    vertices += extra_per_record + 1;
  }
  return KorScene({Tag("umf", UMFBody(Triangle(), header, scripts))});
}

std::vector<uint8_t> LargeJpegScene(int32_t pictures, int32_t side, int32_t components) {
  std::vector<uint8_t> jpeg = ProgressiveHeader(side, components);
  ScanHeader(jpeg, components, 0, 0);
  ZeroDcScanData(jpeg, 64);
  Marker(jpeg, 0xD9);
  std::vector<TagSpec> tags;
  for (int32_t i = 0; i < pictures; ++i) tags.push_back(Tag("jpeg", JpegTagBody(jpeg)));
  return KorScene(tags);
}

std::vector<uint8_t> EmptyScansJpeg(int32_t side, int32_t empty_scans) {
  std::vector<uint8_t> jpeg = ProgressiveHeader(side, 1);
  const int64_t blocks = int64_t((side + 7) / 8) * int64_t((side + 7) / 8);
  ScanHeader(jpeg, 1, 0, 0);
  ZeroDcScanData(jpeg, blocks);
  // EOB14 with extra bits 0 skips 2^14 blocks: the one-bit code 0 and fourteen zero bits.
  const int64_t runs = (blocks + 16383) / 16384;
  const int64_t bits = runs * 15;
  for (int32_t s = 0; s < empty_scans; ++s) {
    ScanHeader(jpeg, 1, 1, 63);
    jpeg.insert(jpeg.end(), size_t(bits / 8), uint8_t(0));
    if (bits % 8) jpeg.push_back(uint8_t(0xFF >> (bits % 8)));
  }
  Marker(jpeg, 0xD9);
  return jpeg;
}

std::vector<uint8_t> EmptyScansScene(int32_t side, int32_t empty_scans) {
  return KorScene({Tag("jpeg", JpegTagBody(EmptyScansJpeg(side, empty_scans)))});
}

std::vector<uint8_t> FirstScanJpegScene(int32_t pictures, int32_t side) {
  const std::vector<uint8_t> jpeg = EmptyScansJpeg(side, 0);
  std::vector<TagSpec> tags;
  for (int32_t i = 0; i < pictures; ++i) tags.push_back(Tag("jpeg", JpegTagBody(jpeg)));
  return KorScene(tags);
}

std::vector<uint8_t> HubScene(int32_t hub_faces, int32_t records) {
  // Rim vertex k of the fan (k = 0 .. hub_faces - 1 round the hub) has id hub_faces - k.
  IndexedMesh fan;
  fan.vertexCount = hub_faces + 1;
  for (int32_t k = 0; k < hub_faces; ++k) {
    fan.triangles.push_back({0, hub_faces - k, hub_faces - (k + 1) % hub_faces});
  }
  UMFBaseHeader header;
  header.fullVertices = fan.vertexCount + records;
  header.fullFaces = hub_faces;
  header.batchSize = 64;
  std::vector<UMFScript> scripts;
  for (int32_t r = 0; r < records; ++r) scripts.push_back(BareGeneralRecord(fan.vertexCount + r, 0, 0));
  return KorScene({Tag("umf", UMFBody(fan, header, scripts))});
}

std::vector<uint8_t> EmptyObjectsScene(int32_t tags) {
  std::vector<TagSpec> children(size_t(tags), Tag("umf", BitWriter()));
  return KorScene(children);
}

std::vector<uint8_t> ManySubStreamsScene(int32_t sub_streams) {
  const std::vector<std::vector<uint8_t>> streams(static_cast<size_t>(sub_streams));
  return KorScene({Tag("pargrp", ParGroupBody(streams, 1, 1))});
}

std::vector<HostileInput> HostileInputs(bool full) {
  std::vector<HostileInput> out;
  out.push_back({"wide_alphabets", WideAlphabetScene(full ? 32 : 4)});
  out.push_back({"extra_vertices", ExtraVertexScene(full ? 128 : 8, 65534)});
  out.push_back({"large_jpegs", LargeJpegScene(8, 4096, 3)});
  out.push_back({"first_scans_only", FirstScanJpegScene(8, full ? 4096 : 1024)});
  out.push_back({"empty_scans", EmptyScansScene(full ? 4096 : 1024, 500)});
  out.push_back({"hub_records", HubScene(full ? 4096 : 512, full ? 30000 : 2000)});
  out.push_back({"empty_objects", EmptyObjectsScene(full ? 200000 : 5000)});
  out.push_back({"many_sub_streams", ManySubStreamsScene(full ? 400000 : 10000)});
  return out;
}

}  // namespace kor::test
