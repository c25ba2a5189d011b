/*
 * Turns a triangle mesh into a progressive scene: a coarse base mesh plus one vertex split for
 * each undone edge collapse. BuildProgressiveMesh replays the collapses backwards through the
 * decoder itself, on a mirror mesh, and logs the values it asks for. WriteUMFTagBody runs that log
 * through the attribute writers and joins the bit streams in reading order; WriteProgressiveScene
 * adds the box, the texture and the container. VerifyProgressiveScene reads the result back and
 * compares it with the input. Vertices are numbered in mirror order throughout, and inputVertex
 * maps those ids back to the input mesh.
 */
#include "tests/support/progressive_encoder.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "core/stream/bit_stream.h"
#include "core/object/du_trans.h"
#include "core/base/error.h"
#include "core/mesh/umf_history.h"
#include "core/mesh/umf_mesh_builder.h"
#include "core/shading/crease_norm_set.h"
#include "core/texture/txt_cache.h"
#include "core/texture/txt_info.h"
#include "reader/scene/kfi_hist_file.h"
#include "reader/umf/umf_coord_plug.h"
#include "reader/umf/umf_crease_norm_plug.h"
#include "reader/umf/umf_txt_plug.h"
#include "reader/umf/umf_o_plug.h"
#include "reader/umf/umf_o_plug_list.h"
#include "reader/umf/umf_plug_fields.h"
#include "tests/support/ring_checker.h"
#include "tests/support/scene_read.h"
#include "tests/support/scene_writer.h"
#include "tests/support/scripted_umf_reader.h"
#include "tests/support/texture_writer.h"
#include "tests/support/umf_writer.h"
#include "tests/support/vert_color_writer.h"
#include "tests/support/bytes_file.h"

namespace kor {
namespace test {

namespace {

[[noreturn]] void Fail(int32_t record, const std::string& what) {
  throw std::runtime_error("progressive encoder, record " + std::to_string(record) + ": " + what);
}

// Turns the triangle until its smallest id leads and keeps the winding: {5, 2, 7} gives {2, 7, 5},
// while the reversed face {7, 2, 5} gives {2, 5, 7}, so a flipped face does not compare equal.
std::array<int32_t, 3> Rotated(const std::array<int32_t, 3>& t) {
  const int32_t k = t[0] <= t[1] && t[0] <= t[2] ? 0 : t[1] <= t[2] ? 1 : 2;
  return {t[size_t(k)], t[size_t((k + 1) % 3)], t[size_t((k + 2) % 3)]};
}

// Answers the values of one compact split, decided beforehand from the mirror, and logs
// every value as (slot, bound, value). A slot the plan does not expect, or a bound other
// than the plan's, means encoder and decoder disagree about the mesh: it throws, and the
// decoder takes the record back.
class SplitAnswerReader : public UMFComprReader {
 public:
  // p must be below vertex_count, a below ring and b below ring - 1; Put checks the answers
  // against these bounds when the decoder asks.
  SplitAnswerReader(int32_t record, int32_t vertex_count, int32_t p, int32_t ring, int32_t a, int32_t b)
      : record_(record), vertex_count_(vertex_count), p_(p), ring_(ring), a_(a), b_(b) {}

  const UMFScript& Log() const { return log_; }
  bool Ended() const { return ended_; }

  // The fixed answers 1 and 0 make every record a compact split without flips. A bound of -1 marks
  // a value without a range, and Put then skips its check.
  int32_t DecodeCompactFlag() override { return Put(UMFSlot::CompactFlag, -1, 1); }
  int32_t DecodeFlipCount() override { return Put(UMFSlot::FlipCount, -1, 0); }
  int32_t DecodeIndex(int32_t n) override { return Put(UMFSlot::Index, Expect(n, vertex_count_), p_); }
  int32_t DecodeRingStep(int32_t bound) override { return Put(UMFSlot::RingStep, Expect(bound, ring_), a_); }
  // The bound is one less than the ring because the second step is counted from the position after
  // the first, which it cannot choose again.
  int32_t DecodeCompactRingStep(int32_t bound) override {
    return Put(UMFSlot::CompactRingStep, Expect(bound, ring_ - 1), b_);
  }
  // BuildProgressiveMesh checks this flag, so a decode that returns early is not taken for a
  // finished record.
  void EndRecord(UMFRecordWork&) override { ended_ = true; }

  int32_t DecodeFanCutFlag() override { return Unplanned(UMFSlot::FanCutFlag); }
  int32_t DecodeChoice(int32_t) override { return Unplanned(UMFSlot::Choice); }
  int32_t ReadUInt() override { return Unplanned(UMFSlot::UInt); }
  int32_t DecodeNewFaceCount() override { return Unplanned(UMFSlot::NewFaceCount); }
  int32_t DecodeSideCount(int32_t) override { return Unplanned(UMFSlot::SideCount); }
  int32_t DecodeFlipStep(int32_t) override { return Unplanned(UMFSlot::FlipStep); }
  int32_t DecodeContextCount() override { return Unplanned(UMFSlot::ContextCount); }
  int32_t DecodeExtraVertexCount() override { return Unplanned(UMFSlot::ExtraVertexCount); }
  int32_t DecodeSecondRingStep(int32_t) override { return Unplanned(UMFSlot::SecondRingStep); }
  // The mirror carries connectivity only here; the attribute values are written later by
  // WriteUMFTagBody.
  void ReadVertexData(DuTriang::Vertex*) override {}
  void ReadFaceData(DuTriang::Face*) override {}

 private:
  int32_t Put(UMFSlot slot, int32_t bound, int32_t value) {
    if (bound >= 0 && (value < 0 || value >= bound)) Fail(record_, std::string(UMFSlotName(slot)) + " out of bound");
    log_.push_back({slot, bound, value});
    return value;
  }
  // Comparing the bound with the plan catches a mirror that has drifted from the decoder even when
  // the planned value would still fit the other bound.
  int32_t Expect(int32_t bound, int32_t planned) {
    if (bound != planned) {
      Fail(record_, "decoder asks with bound " + std::to_string(bound) + ", plan has " + std::to_string(planned));
    }
    return bound;
  }
  [[noreturn]] int32_t Unplanned(UMFSlot slot) { Fail(record_, std::string("unplanned slot ") + UMFSlotName(slot)); }

  int32_t record_, vertex_count_, p_, ring_, a_, b_;
  UMFScript log_;
  bool ended_ = false;
};

// The lead corners of a vertex's ring from corner, in successor order.
std::vector<DuTriang::CornerRef> Ring(DuTriang::CornerRef corner, int32_t limit) {
  // A null corner gives an empty ring. The limit ends a walk that does not return to its first
  // corner after limit + 1 entries, so broken links cannot make it endless.
  std::vector<DuTriang::CornerRef> ring;
  if (!corner) return ring;
  DuTriang::CornerRef x = corner;
  do {
    ring.push_back(x);
    x = LeadSuccessor(x);
  } while (x != corner && int32_t(ring.size()) <= limit);
  return ring;
}

}  // namespace

// Sorting removes the face order and Rotated the choice of first corner, so two lists are equal
// exactly when they hold the same oriented faces; duplicates stay and count.
std::vector<std::string> FaceKeys(const std::vector<std::array<int32_t, 3>>& faces) {
  std::vector<std::string> keys;
  keys.reserve(faces.size());
  for (const auto& f : faces) {
    const auto r = Rotated(f);
    keys.push_back(std::to_string(r[0]) + " " + std::to_string(r[1]) + " " + std::to_string(r[2]));
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Simplifies the mesh, loads the coarse result into a mirror, and then undoes the collapses one by
// one. Each split's answers are worked out from the mirror's current ring, decoded, checked
// against the faces the collapse removed, and logged. Any disagreement throws, so a returned
// scenario has been decoded once in full.
ProgressiveMesh BuildProgressiveMesh(const TriMesh& mesh, int32_t base_faces) {
  const Simplification s = Simplify(mesh, base_faces);
  ProgressiveMesh pm;
  // Input vertex to mirror id, with -1 for vertices not on the mesh yet. The surviving vertices
  // get the first ids in input order; each split then appends one.
  std::vector<int32_t> mirror_of(mesh.positions.size(), -1);
  for (size_t v = 0; v < mesh.positions.size(); ++v) {
    if (!s.vertexAlive[v]) continue;
    mirror_of[v] = int32_t(pm.inputVertex.size());
    pm.inputVertex.push_back(int32_t(v));
  }
  IndexedMesh& base = pm.scenario.base;
  base.vertexCount = int32_t(pm.inputVertex.size());
  for (const auto& f : CoarseFaces(mesh, s)) {
    base.triangles.push_back({mirror_of[size_t(f[0])], mirror_of[size_t(f[1])], mirror_of[size_t(f[2])]});
  }

  UMFMeshBuilder builder;
  UMFBaseHeader header = ReadUMFBaseMesh(builder, base, true);
  // The history and the mesh belong to the same builder, so every DecodeRecord below changes the
  // mirror that the next split is planned from.
  UMFHistory* history = builder.History();
  DuTriang* mirror = builder.Mesh();
  UMFRecordWork work;
  pm.facesAfter.push_back(mirror->FaceCount());
  const int32_t n = int32_t(s.collapses.size());
  for (int32_t k = 0; k < n; ++k) {
    // The last collapse is undone first: with three collapses, records 0, 1 and 2 undo collapses
    // 2, 1 and 0. A kept vertex is therefore back on the mesh before a split needs it.
    const EdgeCollapse& e = s.collapses[size_t(n - 1 - k)];
    const int32_t vertex_count = mirror->VertexCount(), face_count = mirror->FaceCount();
    const int32_t p = mirror_of[size_t(e.kept)];
    if (p < 0) Fail(k, "split vertex not on the mesh");
    // The ring must be taken before DecodeRecord, which changes the faces around p. Its order sets
    // the meaning of both ring steps.
    const std::vector<DuTriang::CornerRef> ring = Ring(builder.VertexCorner(builder.VertexAt(p)), face_count);
    const int32_t m = int32_t(ring.size());
    // fb = (P, Q1, V) sits on the edge from the face holding Q1 -> P, where Q1 is the
    // vertex after the removed one in the face removed -> kept; fa = (P, V, Q2) likewise.
    int32_t i1 = -1, i2 = -1;
    for (int32_t i = 0; i < m; ++i) {
      const DuTriang::Vertex* q = CornerFace(ring[size_t(i)])->vtx[CornerIndex(ring[size_t(i)])];
      if (q->id == mirror_of[size_t(e.right)]) i1 = i;
      if (q->id == mirror_of[size_t(e.left)]) i2 = i;
    }
    if (i1 < 0 || i2 < 0 || i1 == i2) Fail(k, "the split's two neighbours are not on the ring");
    // b counts from the position after i1 and wraps: with m = 6, i1 = 4 and i2 = 1 the walk passes
    // 5, 0, 1, so b = 2. Since i1 and i2 differ, b lies in 0 to m - 2, within the bound ring - 1;
    // adding m keeps the remainder from going negative.
    const int32_t a = i1, b = (i2 - i1 - 1 + m) % m;
    SplitAnswerReader reader(k, vertex_count, p, m, a, b);
    history->DecodeRecord(reader, builder, work);
    if (!reader.Ended()) Fail(k, "the decoder did not reach the record's end");
    // A split adds one vertex and two faces.
    if (mirror->FaceCount() != face_count + 2 || mirror->VertexCount() != vertex_count + 1) {
      Fail(k, "counts differ after the record");
    }
    // The new vertex has the old vertex count as its id, so appending here keeps inputVertex
    // indexed by mirror id. Both maps must be updated before the faces below are translated and
    // before the next split looks up its neighbours.
    pm.inputVertex.push_back(e.removed);
    mirror_of[size_t(e.removed)] = vertex_count;
    // The new vertex must carry exactly the faces the collapse took from the removed one.
    std::vector<std::array<int32_t, 3>> got;
    for (DuTriang::CornerRef x : Ring(builder.VertexCorner(builder.VertexAt(vertex_count)), mirror->FaceCount())) {
      const DuTriang::Face* f = CornerFace(x);
      got.push_back({pm.inputVertex[size_t(f->vtx[0]->id)], pm.inputVertex[size_t(f->vtx[1]->id)],
                     pm.inputVertex[size_t(f->vtx[2]->id)]});
    }
    // Both sides are in input ids, and the keys keep the winding, so a new face that is turned
    // over fails here too.
    if (FaceKeys(got) != FaceKeys(s.removedFans[size_t(n - 1 - k)])) Fail(k, "the new vertex's faces differ");
    pm.scenario.records.push_back(reader.Log());
    // Entry k is the face count after k records, with the base mesh at entry 0; CheckObject relies
    // on this indexing.
    pm.facesAfter.push_back(mirror->FaceCount());
  }
  // The full counts are known only now that every split has been applied to the mirror.
  header.records = n;
  header.minRecord = 0;
  header.fullVertices = mirror->VertexCount();
  header.fullFaces = mirror->FaceCount();
  // Only a default: WriteUMFTagBody replaces it in its own copy of the scenario.
  header.batchSize = 64;
  pm.scenario.header = header;
  return pm;
}

// Writes the body of the mesh tag in two steps. First the scenario is replayed twice so that the
// attribute writers fill one bit stream per section; then the sections are joined with the
// connectivity codes between them. bits_out receives the exact length in bits, which need not be a
// multiple of eight.
std::vector<uint8_t> WriteUMFTagBody(const TriMesh& mesh, const ProgressiveMesh& pm, const SceneOptions& options,
                                     int64_t* bits_out) {
  UMFPlugScenario sc = pm.scenario;
  // At least 1, because the record loop below divides by it.
  sc.header.batchSize = std::max(1, options.batchSize);
  const int32_t records = int32_t(sc.records.size());

  TxtCache cache;  // outlives the object, which holds a texture of it
  DuTrans object;
  // Attributes go in by mirror id, not input order, so that entry i belongs to the vertex the
  // decoder numbers i. Colours and texture coordinates follow the same order.
  for (int32_t id : pm.inputVertex) {
    const auto& q = mesh.positions[size_t(id)];
    object.Positions().PushBack(FVector(q[0], q[1], q[2]));
  }
  UMFOPlugList list;
  UMFWriterOptions writer_options;
  UMFCoordFactory().CreateWriters(writer_options, &object, list);
  if (options.vertexColors && !mesh.colors.empty()) {
    // Only the low 24 bits are kept; CheckObject masks the input in the same way before comparing.
    for (int32_t id : pm.inputVertex) object.Colors().PushBack(mesh.colors[size_t(id)] & 0xFFFFFFu);
    auto* colors = new UMFOVertColorWriter();
    colors->SetObject(&object);
    list.Add(colors, "vc", true);
  }
  if (options.texture && !mesh.uvs.empty()) {
    RefPtr<TxtInfo> texture = cache.GetOrCreate(options.textureId);
    texture->requested_width = options.textureSize;
    texture->requested_height = options.textureSize;
    object.SetTexture(texture.Get());
    for (int32_t id : pm.inputVertex) {
      const auto& t = mesh.uvs[size_t(id)];
      object.TxtCoords().PushBack(FPoint(t[0], t[1]));
    }
    UMFTxtFactory().CreateWriters(writer_options, &object, list);
  }
  // A negative angle leaves crease normals out altogether.
  if (options.creaseAngle >= 0) {
    auto* set = new CreaseNormSet();
    set->SetAngleMode(true);
    set->SetCreaseAngle(options.creaseAngle);
    object.SetCreaseNormSet(set);
    UMFCreaseNormFactory().CreateWriters(writer_options, &object, list);
  }
  // The grid power has to be set before the passes, so that collecting and writing work with the
  // same grid.
  for (int32_t i = 0; i < list.Count(); ++i) {
    if (auto* c = dynamic_cast<UMFOCoordPlug*>(list.At(i).plug)) c->SetGridPower(options.gridPower);
  }

  // Each section of the reader's order gets its own stream, so the body can put it where
  // the reader reads it. The first pass only lets the two-pass plugs collect.
  MemBitStream header_bits, vertex_bits, face_bits, base_bits, final_bits, scratch;
  std::vector<std::unique_ptr<MemBitStream>> record_bits;
  // One stream per record, because its attribute bits must follow directly after its own
  // connectivity values.
  for (int32_t r = 0; r < records; ++r) record_bits.push_back(std::make_unique<MemBitStream>());
  for (int pass = 0; pass < 2; ++pass) {
    const bool collecting = pass == 0;
    SetCollecting(list, collecting);
    for (MemBitStream* st : {&header_bits, &vertex_bits, &face_bits, &base_bits, &final_bits, &scratch}) {
      st->Reset(BitStream::kWrite);
    }
    for (auto& st : record_bits) st->Reset(BitStream::kWrite);
    // While collecting, all output lands in scratch and is dropped; in the second pass each
    // callback writes to its own section. The stream handed to the callbacks is ignored, so this
    // choice alone decides where bits go.
    auto pick = [&](BitStream& s) -> BitStream& { return collecting ? scratch : s; };
    UMFPlugSide side;
    side.header = [&](BitStream&, UMFMeshBuilder& b, const UMFBaseHeader& h) { list.WriteHeader(pick(header_bits), b, h); };
    side.vertex = [&](BitStream&, UMFMeshBuilder& b, DuTriang::Vertex* v) { list.WriteVertex(pick(vertex_bits), b, v); };
    side.face = [&](BitStream&, UMFMeshBuilder& b, DuTriang::Face* f) { list.WriteFace(pick(face_bits), b, f); };
    side.baseMesh = [&](BitStream&, UMFMeshBuilder& b, const UMFBaseHeader& h) {
      list.WriteBaseMesh(pick(base_bits), b, h);
    };
    side.record = [&](BitStream&, UMFMeshBuilder& b, UMFRecordWork& w, int32_t r) {
      list.WriteRecord(pick(*record_bits[size_t(r)]), b, w);
    };
    side.final = [&](BitStream&) { list.WriteFinal(pick(final_bits)); };
    // A new builder for each pass, so that the second replay starts from the base mesh again and
    // not from the full mesh the first one ended with.
    UMFMeshBuilder mirror;
    RunUMFPlugSide(sc, mirror, scratch, side);
  }

  UMFBodyWriter body;
  BitStream& chunk = body.Chunk();
  WriteUMFStart(chunk, 1, 0);
  list.WriteTable(chunk);
  WriteUMFBaseWords(chunk, sc.header);
  UMFCoderSet coders;
  // The coders take in the values of all records before their headers are written, and the same
  // coders then emit the records. A value left out here would be unknown to them when Emit reaches
  // it.
  for (const UMFScript& rec : sc.records) coders.AddAll(rec);
  coders.WriteHeaders(chunk);
  AppendStreamBits(chunk, header_bits, header_bits.Position());
  // The base mesh's connectivity goes between the plugs' header bits and their vertex bits, each
  // index coded with the bound the reader will have at that point.
  for (const UMFScriptValue& v : BaseMeshScript(sc.base)) WriteIndexCode(chunk, v.value, v.bound);
  AppendStreamBits(chunk, vertex_bits, vertex_bits.Position());
  AppendStreamBits(chunk, face_bits, face_bits.Position());
  AppendStreamBits(chunk, base_bits, base_bits.Position());
  body.EndChunk();
  for (int32_t r = 0; r < records; ++r) {
    for (const UMFScriptValue& v : sc.records[size_t(r)]) coders.Emit(chunk, v);
    AppendStreamBits(chunk, *record_bits[size_t(r)], record_bits[size_t(r)]->Position());
    // A chunk ends after each full batch and after the last record: 150 records in batches of 64
    // end chunks after records 64, 128 and 150.
    if ((r + 1) % sc.header.batchSize == 0 || r + 1 == records) body.EndChunk();
  }
  // The final bits get a chunk of their own, which is closed even when there are no records.
  AppendStreamBits(chunk, final_bits, final_bits.Position());
  body.EndChunk();
  if (bits_out) *bits_out = body.BitCount();
  return body.Bytes();
}

std::vector<uint8_t> WriteProgressiveScene(const TriMesh& mesh, const ProgressiveMesh& pm, const SceneOptions& options) {
  int64_t bits = 0;
  const std::vector<uint8_t> umf = WriteUMFTagBody(mesh, pm, options, &bits);
  BitWriter umf_body;
  // Copies whole bytes and then only the bits left over: 21 bits are two bytes and five bits of
  // the third. Padding must not count as part of the body, since the tag keeps its length in bits.
  for (int64_t i = 0; i < bits / 8; ++i) umf_body.Byte(umf[size_t(i)]);
  if (bits % 8) umf_body.Bits(umf[size_t(bits / 8)], int(bits % 8));
  const std::array<float, 6> box = Bounds(mesh);
  std::vector<TagSpec> children = {Tag("bbox", BBoxBody(box.data()))};
  // The same condition as in WriteUMFTagBody, so the texture tag and the object's use of its id
  // appear together or not at all.
  if (options.texture && !mesh.uvs.empty()) {
    // The texture comes before the object that names it.
    const TagSpec image = Tag("jpeg", JpegTagBody(CheckerJpeg(options.textureSize)));
    children.push_back(Tag("txm", TxmTagBody(TxtSettings(), uint32_t(options.textureId), 85, "checker", image)));
  }
  children.push_back(Tag("umf", umf_body));
  return Container(Tag("tlm", RootBody(0, 0, Tag("grp", GroupBody(children)))));
}

std::vector<uint8_t> CheckerJpeg(int32_t size) {
  TestPicture picture;
  picture.width = picture.height = size;
  picture.components = 3;
  picture.pixels.resize(size_t(size) * size_t(size) * 3);
  // Eight cells to a side; sizes below 8 fall back to cells of one pixel, which keeps the
  // divisions below from dividing by zero.
  const int32_t cell = std::max(1, size / 8);
  for (int32_t y = 0; y < size; ++y) {
    for (int32_t x = 0; x < size; ++x) {
      const bool dark = ((x / cell) + (y / cell)) % 2 != 0;
      uint8_t* p = &picture.pixels[(size_t(y) * size_t(size) + size_t(x)) * 3];
      // In light cells red grows with x and blue with y, so a mirrored or swapped texture looks
      // different. The values stay within a byte: at size 256 the last column gives 80 + 174 =
      // 254.
      p[0] = uint8_t(dark ? 40 : 80 + 175 * x / size);
      p[1] = uint8_t(dark ? 40 : 230);
      p[2] = uint8_t(dark ? 90 : 80 + 175 * y / size);
    }
  }
  std::vector<uint8_t> jpeg = EncodeJpeg(picture, true, 85);
  if (jpeg.empty()) throw std::runtime_error("progressive encoder: the JPEG library refused the texture");
  return jpeg;
}

std::vector<uint8_t> EncodeProgressiveScene(const TriMesh& mesh, int32_t base_faces, const SceneOptions& options,
                                            ProgressiveMesh* out) {
  ProgressiveMesh pm = BuildProgressiveMesh(mesh, base_faces);
  std::vector<uint8_t> bytes = WriteProgressiveScene(mesh, pm, options);
  // Moved out only after the scene has been written from it; a null out drops it.
  if (out) *out = std::move(pm);
  return bytes;
}

bool WriteProgressiveSceneFile(const std::string& path, const TriMesh& mesh, int32_t base_faces) {
  return WriteBytesToFile(path, EncodeProgressiveScene(mesh, base_faces));
}

// Encodes a torus with default options and a base of 2000 faces as the simplification target. The
// mesh is handed over last because the encoding still reads it.
std::vector<uint8_t> MakeLargeTorusScene(ProgressiveMesh* pm, TriMesh* mesh_out) {
  TriMesh mesh = TorusMesh(400, 256, 1.0f, 0.3f);
  std::vector<uint8_t> bytes = EncodeProgressiveScene(mesh, 2000, SceneOptions(), pm);
  if (mesh_out) *mesh_out = std::move(mesh);
  return bytes;
}

// The same torus and target as MakeLargeTorusScene, but returning only the mesh tag's body with
// its length in bits, without box or container.
std::vector<uint8_t> MakeLargeTorusUMFBody(int64_t* bits, ProgressiveMesh* pm_out) {
  const TriMesh mesh = TorusMesh(400, 256, 1.0f, 0.3f);
  ProgressiveMesh pm = BuildProgressiveMesh(mesh, 2000);
  int64_t n = 0;
  std::vector<uint8_t> body = WriteUMFTagBody(mesh, pm, SceneOptions(), &n);
  if (bits) *bits = n;
  if (pm_out) *pm_out = std::move(pm);
  return body;
}

namespace {

// Translates the decoded faces to input ids, so that they can be compared directly with the faces
// of the input mesh.
std::vector<std::array<int32_t, 3>> InputFaces(const DuTriang& mesh, const std::vector<int32_t>& input_vertex) {
  std::vector<std::array<int32_t, 3>> out;
  for (const DuTriang::Face* f = mesh.FirstFace(); f; f = f->next) {
    out.push_back({input_vertex[size_t(f->vtx[0]->id)], input_vertex[size_t(f->vtx[1]->id)],
                   input_vertex[size_t(f->vtx[2]->id)]});
  }
  return out;
}

// Returns an empty string when the object matches, or else the first difference found. It expects
// the object at its top level, compares faces and attributes there, and then steps down through
// the levels of detail.
std::string CheckObject(DuTrans& object, const TriMesh& mesh, const ProgressiveMesh& pm, const SceneOptions& options,
                        int32_t level_stride) {
  DuTriang* triang = object.Triang();
  if (!triang) return "the object has no mesh";
  if (FaceKeys(InputFaces(*triang, pm.inputVertex)) != FaceKeys(mesh.faces)) return "top level faces differ";
  const std::array<float, 6> box = Bounds(mesh);
  const float extent = std::max({box[3] - box[0], box[4] - box[1], box[5] - box[2]});
  // The tolerance is one grid step of the longest box side: an extent of 2.6 with a grid power of
  // 10 allows 2.6 / 1024, about 0.0025, on each axis.
  const float step = extent / float(1 << options.gridPower);
  // The count is checked before the loop, which uses each id as an index into inputVertex.
  if (object.Positions().Count() != mesh.VertexCount()) return "position count differs";
  for (int32_t id = 0; id < object.Positions().Count(); ++id) {
    const auto& want = mesh.positions[size_t(pm.inputVertex[size_t(id)])];
    const FVector got = object.Positions()[id];
    if (std::fabs(got.x - want[0]) > step || std::fabs(got.y - want[1]) > step || std::fabs(got.z - want[2]) > step) {
      return "position of vertex " + std::to_string(id) + " off the grid step";
    }
  }
  if (options.vertexColors && !mesh.colors.empty()) {
    if (object.Colors().Count() != mesh.VertexCount()) return "colour count differs";
    for (int32_t id = 0; id < object.Colors().Count(); ++id) {
      if (object.Colors()[id] != (mesh.colors[size_t(pm.inputVertex[size_t(id)])] & 0xFFFFFFu)) {
        return "colour of vertex " + std::to_string(id) + " differs";
      }
    }
  }
  if (options.texture && !mesh.uvs.empty()) {
    if (!object.Texture()) return "no texture";
    if (object.TxtCoords().Count() != mesh.VertexCount()) return "texture coordinate count differs";
    // Two texels: a texture 256 wide allows 2 / 256, about 0.0078.
    const float uv_step = 2.0f / float(options.textureSize);
    for (int32_t id = 0; id < object.TxtCoords().Count(); ++id) {
      const auto& want = mesh.uvs[size_t(pm.inputVertex[size_t(id)])];
      if (std::fabs(object.TxtCoords()[id].x - want[0]) > uv_step ||
          std::fabs(object.TxtCoords()[id].y - want[1]) > uv_step) {
        return "texture coordinate of vertex " + std::to_string(id) + " off the grid step";
      }
    }
  }
  VirtHistory* history = triang->History();
  const int32_t records = int32_t(pm.scenario.records.size());
  // A mesh that was not simplified must come back without a history; there are no levels to walk
  // then.
  if (records == 0) return history ? "a history without records" : "";
  if (!history || history->MaxRecord() != records) return "record count differs";
  const RingCheckOptions umf = RingCheckOptions::UMF();
  for (int32_t k = records; k >= 0; --k) {
    // The top and base levels are checked whatever the stride: 150 records with a stride of 64
    // check 150, 128, 64 and 0. A stride of zero or less checks every level.
    if (k != 0 && k != records && k % std::max(1, level_stride) != 0) continue;
    // SetRecord returns the record it reached, so another number means that decoding or undoing
    // stopped on the way.
    if (history->SetRecord(k) != k) return "cannot reach record " + std::to_string(k);
    if (triang->FaceCount() != pm.facesAfter[size_t(k)]) return "face count after record " + std::to_string(k);
    const std::string rings = CheckRings(*triang, umf);
    if (!rings.empty()) return "record " + std::to_string(k) + ": " + rings;
  }
  // Brings the object back to full detail after the walk down to the base.
  history->SetRecord(records);
  return "";
}

}  // namespace

// Reads the scene bytes and checks the single object they should hold. Read errors are reported
// before anything is compared, so that the message names the cause and not a later mismatch.
std::string VerifyProgressiveScene(const std::vector<uint8_t>& scene, const TriMesh& mesh, const ProgressiveMesh& pm,
                                   const SceneOptions& options, int32_t level_stride) {
  SceneRead<> read(scene);
  if (!read.file.Errors().empty()) {
    const ErrorX e = read.file.Errors()[0];  // a copy: Errors() returns the list by value
    return std::string("read error: ") + (e.Where() ? e.Where() : "") + ": " + (e.What() ? e.What() : "");
  }
  if (read.finished.Count() != 1) return "expected one finished object, got " + std::to_string(read.finished.Count());
  return CheckObject(*read.finished[0], mesh, pm, options, level_stride);
}

}  // namespace test
}  // namespace kor
