#include "reader/hist/hist_io.h"

#include <cstring>
#include <mutex>
#include <new>

#include "core/stream/bit_ops.h"
#include "core/stream/bit_stream.h"
#include "core/mesh/du_history.h"
#include "core/base/error.h"
#include "reader/hist/hist_main_plug_in.h"
#include "reader/hist/hist_object.h"

namespace kor {

using Face = DuTriang::Face;
using Vertex = DuTriang::Vertex;
using CornerRef = DuTriang::CornerRef;

namespace {

constexpr uint32_t kMagic = 0x68697374u;
constexpr uint32_t kFooters = 1u;
constexpr uint32_t kBias2 = 2u;
constexpr uint32_t kDebug = 4u;
constexpr uint32_t kBias16 = 8u;
constexpr uint32_t kUnknownBits = 0x00FFFFF0u;
constexpr uint32_t kVersionBits = 0xFF000000u;
constexpr uint32_t kHoleVertex = 1u;
constexpr uint32_t kHoleFace = 0x100u;
// No writer makes more; a cap keeps a hostile table from costing quadratic work.
constexpr int32_t kMaxTableEntries = 1024;
// The shortest record: six corner bits and three empty flip runs (the face index may be 0
// bits wide).
constexpr int64_t kMinRecordBits = 9;

int FieldWidth(int64_t values) noexcept {
  return values > 0 ? BitLength(uint32_t(values - 1)) : 0;
}

[[noreturn]] void RangeError() { throw ErrorX("BoundsCheck", "index range error", false); }
[[noreturn]] void SurfaceError(const char* what) { throw ErrorX("surface check", what, false); }

// Bits the stream holds before the block's limit; without a limit, unbounded.
int64_t BitsLeft(const BitStream& stream) noexcept {
  if (stream.Limit() == BitStream::kNoLimit) return INT64_MAX;
  const int64_t left = stream.Limit() - stream.Position();
  return left > 0 ? left : 0;
}

// The block as a stream of its own: bits are copied from the outer stream as they are
// needed, never past the outer's limit (the end of the tag's body), so a truncated or
// lying block cannot read into the tags after it. Positions and the limit are the outer's
// absolute ones, so string alignment and length checks see the same stream. Memory grows
// in chunks of bits that have arrived, whatever size a read asks for.
class BlockStream : public BitStream {
 public:
  explicit BlockStream(BitStream& outer) : BitStream(0), outer_(outer) {
    mode_ = kRead;
    base_ = outer.Position();
    limit_ = outer.Limit();
    blocking_ = outer.IsBlocking();
  }

  void Underflow(int64_t bits) override {
    const int64_t want = bits - (buffer_.Fill() - buffer_.Cursor());
    if (want <= 0) return;
    DiscardBytes(buffer_.Cursor() >> 3);
    const int64_t left = outer_.Limit() == kNoLimit ? INT64_MAX : outer_.Limit() - outer_.Position();
    if (want > left) throw BitStreamX("unexpected eof");
    // What the outer already holds comes along, so small reads do not copy bit by bit.
    int64_t extra = outer_.BitsAvailable() - want;
    if (extra > left - want) extra = left - want;
    if (extra > kChunk) extra = kChunk;
    int64_t total = want + (extra > 0 ? extra : 0);
    while (total > 0) {
      const int64_t chunk = total < kChunk ? total : kChunk;
      const int64_t fill = buffer_.Fill();
      if (buffer_.Capacity() < fill + chunk) {
        const int64_t doubled = 2 * buffer_.Capacity();
        buffer_.Resize(doubled > fill + chunk ? doubled : fill + chunk);
      }
      outer_.Get(buffer_.Bytes(), fill, chunk);
      buffer_.SetFill(fill + chunk);
      total -= chunk;
    }
  }

 private:
  static constexpr int64_t kChunk = int64_t(1) << 16;
  BitStream& outer_;
};

}  // namespace

// What one Read owns, so every exit path can give back exactly what was not handed on.
struct HistIO::State {
  BitStream& stream;
  HistObject* object;
  DuTriang* mesh = nullptr;
  DuHistory* history = nullptr;
  bool mesh_handed = false;     // the object owns the mesh
  bool history_handed = false;  // the mesh owns the history
  Array<Face*> faces;           // base faces in block order, then FB, FC of every record
  // A split's records between allocation and the handover to the history.
  Vertex* pending_vertex = nullptr;
  Face* pending_fb = nullptr;
  Face* pending_fc = nullptr;

  State(BitStream& s, HistObject* o) : stream(s), object(o) {}
};

HistIO::HistIO() {
  own_handler_ = new (std::nothrow) HistMainPlugIn();
  if (!own_handler_) throw MemErrorX("malloc failed", sizeof(HistMainPlugIn));
  own_handler_owned_ = true;
  handler_ = own_handler_;
}

HistIO::~HistIO() {
  if (own_handler_owned_) delete own_handler_;
  plug_ins_.Clear();
  handlers_.Clear();
}

void HistIO::Register(HistIOPlugIn* plug_in, const char* name) {
  if (!name && plug_in) name = plug_in->Name();
  plug_ins_.Insert(name, plug_in);
}

void HistIO::Read(BitStream& stream, HistObject* object) {
  object_ = object;
  vertices_ = 0;
  error_ended_ = 0;
  has_error_ = false;
  flags_ = 0;
  table_.Clear();
  vertex_codes_.Clear();
  record_codes_.Clear();
  face_codes_.Clear();
  footer_codes_.Clear();
  BlockStream block(stream);
  stream_ = &block;
  State state(block, object);
  state.mesh = object->CreateMesh();
  state.history = new (std::nothrow) DuHistory(state.mesh, false, false);
  if (!state.history) {
    delete state.mesh;
    throw MemErrorX("malloc failed", sizeof(DuHistory));
  }
  try {
    ReadBlock(state);
  } catch (const ErrorX& error) {
    // The block's own error: what was handed over stays with the object.
    KeepError(error);
  }
  if (!state.history_handed) delete state.history;
  if (!state.mesh_handed) delete state.mesh;  // deletes a history it owns
  stream_ = nullptr;
  object_ = nullptr;
}

void HistIO::KeepError(const ErrorX& error) noexcept {
  if (has_error_) return;
  error_ = error;
  has_error_ = true;
}

void HistIO::ReadBlock(State& state) {
  BitStream& stream = state.stream;
  if (stream.ReadBits(32) != kMagic) throw HistIOX("Bad magic number");
  flags_ = stream.ReadBits(32);
  if (flags_ & kDebug) throw HistIOX("Debug file loaded in release code");
  if (flags_ & kUnknownBits) throw HistIOX("File too new (has unknown bits)");
  if (flags_ & kVersionBits) throw HistIOX("File version too new");
  Array<char> signature;
  ReadString(stream, signature, false);
  if (std::strcmp(signature.Data(), handler_->Name()) != 0) {
    StrHashMap<HistMainPlugIn*>::Node* node = handlers_.Find(signature.Data());
    if (!node || !node->value) throw HistIOX("Unknown signature");
    handler_ = node->value;
  }
  handler_->Start(stream, state.object, state.mesh);
  ReadBody(state);
}

void HistIO::ReadBody(State& state) {
  BitStream& stream = state.stream;
  uint32_t counts[7];
  for (uint32_t& c : counts) c = stream.ReadUInt();
  const int64_t v = counts[0], f = counts[1], r = counts[2], h = counts[3], hf = counts[4];
  if (v > INT32_MAX || f > INT32_MAX || r > INT32_MAX) throw HistIOX("Bad vertex/face data");
  if (counts[5] != 0 || counts[6] != 0) throw HistIOX("HistIO format too new");
  // Beyond the format's own checks: the holes are among the base records, every vertex
  // belongs to a face, and faces and records fit in what the block declares. The face
  // count is further backed by data that has arrived before the base mesh is allocated.
  if (h > v || hf > f || v > 3 * f) throw HistIOX("Bad vertex/face data");
  const int64_t face_bits = 3 * (int64_t(FieldWidth(v)) + BitLength(uint32_t(f)));
  if (f * face_bits + r * kMinRecordBits > BitsLeft(stream)) throw HistIOX("Bad vertex/face data");
  // Everything after the counts holds at least the face section's bits; fetching them
  // first means a count the data does not back costs no allocation, neither here nor in a
  // plug-in's header (a pipe stream grows only as bytes arrive).
  stream.Provide(f * face_bits);
  ReadTable(state, int32_t(v - h), int32_t(r), int32_t(f));
  // The mesh at its full level goes on the read's budget before any record is made:
  // every split adds one vertex and two faces, and the base faces keep their neighbour
  // table while the corners arrive. The counts are backed by data by now.
  DuTriang* mesh = state.mesh;
  const int64_t vertex_bytes = int64_t(mesh->VertexRecordSize()) + int64_t(sizeof(void*));
  const int64_t face_bytes = int64_t(mesh->FaceRecordSize()) + int64_t(sizeof(void*));
  mesh->Charge().Add((v + r) * vertex_bytes + (f + 2 * r) * face_bytes + 12 * f);
  ReadBaseMesh(state, int32_t(v), int32_t(f), int32_t(h), int32_t(hf));
  ReadRecords(state, int32_t(r));
  Finish(state);
}

void HistIO::ReadTable(State& state, int32_t vertices, int32_t records, int32_t faces) {
  BitStream& stream = state.stream;
  const int64_t bias = (flags_ & kBias16) ? 16 : (flags_ & kBias2) ? 2 : 1;
  StrHashMap<int32_t> seen;
  Array<char> name;
  for (;;) {
    ReadString(stream, name, false);
    if (name.Data()[0] == 0) break;
    if (table_.Count() >= kMaxTableEntries) throw HistIOX("Too many plug-ins");
    bool inserted = false;
    seen.Insert(name.Data(), 0, &inserted);
    if (!inserted) throw HistIOX("Plug-in named twice");
    int32_t codes[5] = {0, 0, 0, 0, 0};  // header, vertex, record, face, footer
    const int n = (flags_ & kFooters) ? 5 : 4;
    for (int i = 0; i < n; ++i) codes[i] = int32_t(int64_t(stream.ReadUInt()) - bias);
    vertex_codes_.PushBack(codes[1]);
    record_codes_.PushBack(codes[2]);
    face_codes_.PushBack(codes[3]);
    footer_codes_.PushBack(codes[4]);
    StrHashMap<HistIOPlugIn*>::Node* node = plug_ins_.Find(name.Data());
    HistIOPlugIn* plug_in = node ? node->value : nullptr;
    table_.PushBack(plug_in);
    if (!plug_in) {
      SkipHistSection(stream, codes[0]);
      continue;
    }
    DuTriang* mesh = state.mesh;
    if (const int32_t size = plug_in->VertexDataSize()) plug_in->SetVertexDataOffset(mesh->ReserveVertexData(size));
    if (const int32_t size = plug_in->FaceDataSize()) plug_in->SetFaceDataOffset(mesh->ReserveFaceData(size));
    plug_in->Begin(mesh);
    if (plug_in->HeaderCode() != codes[0]) throw HistIOX("Header size mismatch");
    plug_in->SetHistory(state.history);
    plug_in->ReadHeader(stream, vertices, records, faces);
    if (plug_in->VertexCode() != codes[1]) throw HistIOX("Vertex size mismatch");
    if (plug_in->RecordCode() != codes[2]) throw HistIOX("History size mismatch");
    if (plug_in->FaceCode() != codes[3]) throw HistIOX("Face size mismatch");
    if (plug_in->FooterCode() != codes[4]) throw HistIOX("Footer size mismatch");
  }
}

void HistIO::ReadBaseMesh(State& state, int32_t v, int32_t f, int32_t h, int32_t hf) {
  BitStream& stream = state.stream;
  DuTriang* mesh = state.mesh;
  const int32_t entries = table_.Count();
  Array<Vertex*> vertex_table(v, true);
  for (int32_t i = 0; i < v; ++i) {
    if (i < h) {
      vertex_table[i] = mesh->AddVertex(kHoleVertex, -1);
      continue;
    }
    Vertex* vertex = mesh->AddVertex(0, vertices_++);
    vertex_table[i] = vertex;
    for (int32_t e = 0; e < entries; ++e) {
      if (table_[e]) {
        table_[e]->ReadVertex(stream, vertex);
      } else {
        SkipHistSection(stream, vertex_codes_[e]);
      }
    }
  }
  state.faces.Reserve(f);
  for (int32_t i = 0; i < f; ++i) {
    Face* face = mesh->AllocFace(i < hf ? kHoleFace : 0u, i);
    mesh->PushFace(face);
    state.faces.PushBack(face);
  }
  // Neighbours by face index while the corners arrive: -1 none, -2 already resolved.
  Array<int32_t> neighbours(int32_t(CheckedMul(3, size_t(f))), true);
  const int vertex_width = FieldWidth(v);
  const int face_width = BitLength(uint32_t(f));
  for (int32_t i = 0; i < f; ++i) {
    Face* face = state.faces[i];
    for (int k = 0; k < 3; ++k) {
      const uint32_t index = stream.ReadBits(vertex_width);
      if (index >= uint32_t(v)) RangeError();
      face->vtx[k] = vertex_table[int32_t(index)];
      const uint32_t n = stream.ReadBits(face_width);
      if (n != 0 && n - 1 >= uint32_t(f)) RangeError();
      neighbours[3 * i + k] = int32_t(n) - 1;
    }
    if (face->vtx[0]->id == face->vtx[1]->id || face->vtx[1]->id == face->vtx[2]->id ||
        face->vtx[0]->id == face->vtx[2]->id) {
      throw ErrorX("bad face");
    }
    if (i < hf) continue;
    for (int32_t e = 0; e < entries; ++e) {
      if (table_[e]) {
        table_[e]->ReadFace(stream, face);
      } else {
        SkipHistSection(stream, face_codes_[e]);
      }
    }
  }
  vertex_table.Free();
  for (int32_t i = 0; i < f; ++i) {
    Face* p = state.faces[i];
    for (int k = 0; k < 3; ++k) {
      const int32_t q_index = neighbours[3 * i + k];
      if (q_index < 0) continue;
      if (q_index == i) SurfaceError("Degenerate/Illegal surface (F==F)");
      Face* q = state.faces[q_index];
      const Vertex* from = p->vtx[PrevCorner(k)];
      const Vertex* to = p->vtx[NextCorner(k)];
      int32_t a = -1, b = -1;
      for (int j = 0; j < 3; ++j) {
        if (q->vtx[j] == from) a = j;
        if (q->vtx[j] == to) b = j;
      }
      if (a < 0 || b < 0 || b != NextCorner(a)) SurfaceError("Neighbor Vertices Don't Agree");
      const int32_t c = NextCorner(b);
      // Both sides must name each other; a one-sided link would leave the rings corrupt.
      if (neighbours[3 * q_index + c] != i) SurfaceError("Neighbor Vertices Don't Agree");
      p->nbr[k] = MakeCorner(q, c);
      q->nbr[c] = MakeCorner(p, k);
      neighbours[3 * i + k] = -2;
      neighbours[3 * q_index + c] = -2;
    }
  }
  std::lock_guard<std::recursive_mutex> lock(state.object->Lock());
  state.mesh_handed = state.object->SetTriang(mesh);
}

void HistIO::ReadRecords(State& state, int32_t records) {
  BitStream& stream = state.stream;
  DuTriang* mesh = state.mesh;
  DuHistory& history = *state.history;
  BitBuffer& bits = history.FlipBits();
  const int32_t entries = table_.Count();
  int64_t applied_end = bits.Cursor();
  try {
    for (int32_t read = 0; read < records; ++read) {
      const int64_t cursor = bits.Cursor();
      HistSplitSpec parsed;
      handler_->ReadSplitSpec(stream, mesh, state.faces, parsed);
      {
        std::lock_guard<std::recursive_mutex> lock(state.object->Lock());
        state.pending_vertex = mesh->AllocVertex(0, vertices_);
        state.pending_fb = mesh->AllocFace(0, mesh->FaceCount());
        state.pending_fc = mesh->AllocFace(0, mesh->FaceCount() + 1);
      }
      Face* fa = parsed.face;
      Face* fb = state.pending_fb;
      Face* fc = state.pending_fc;
      Vertex* v = state.pending_vertex;
      const int32_t a = parsed.a, b = parsed.b, c = parsed.c;
      HistSplit split;
      split.vertex = v;
      split.A = MakeCorner(fa, a);
      split.B = MakeCorner(fb, b);
      split.C = MakeCorner(fc, c);
      fc->next = fb;
      state.faces.PushBack(fb);
      state.faces.PushBack(fc);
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
      for (int32_t e = 0; e < entries; ++e) {
        if (table_[e]) {
          table_[e]->ReadRecord(stream, split);
        } else {
          SkipHistSection(stream, record_codes_[e]);
        }
      }
      handler_->ReadFlips(stream, split, history);
      // The record word is in the history now: Trim frees its records from here on.
      state.pending_vertex = nullptr;
      state.pending_fb = nullptr;
      state.pending_fc = nullptr;
      bits.SetCursor(cursor);
      {
        std::lock_guard<std::recursive_mutex> lock(state.object->Lock());
        for (int32_t e = 0; e < entries; ++e) {
          if (table_[e]) table_[e]->ApplyRecord(split);
        }
        handler_->ApplySplit(split, mesh, history);
      }
      applied_end = bits.Cursor();
      ++vertices_;
    }
    if (flags_ & kFooters) {
      for (int32_t e = 0; e < entries; ++e) {
        if (table_[e]) {
          table_[e]->ReadFooter(stream);
        } else {
          SkipHistSection(stream, footer_codes_[e]);
        }
      }
    }
  } catch (const ErrorX& error) {
    KeepError(error);
    std::lock_guard<std::recursive_mutex> lock(state.object->Lock());
    error_ended_ = 1;
    // Bits of a failed record may stand past the last applied one; Trim cuts them there and
    // drops a record word already handed over, with its faces and vertex.
    bits.SetCursor(applied_end);
    history.Trim();
    mesh->FreeFace(state.pending_fc);
    mesh->FreeFace(state.pending_fb);
    mesh->FreeVertex(state.pending_vertex);
    state.pending_vertex = nullptr;
    state.pending_fb = nullptr;
    state.pending_fc = nullptr;
  }
}

void HistIO::Finish(State& state) {
  {
    std::lock_guard<std::recursive_mutex> lock(state.object->Lock());
    for (int32_t e = 0; e < table_.Count(); ++e) {
      if (!table_[e]) continue;
      try {
        table_[e]->End(*this, vertices_);
      } catch (const ErrorX& error) {
        KeepError(error);
        // One plug-in's failure must not cost the object its history.
      }
    }
    try {
      state.mesh->SetHistory(state.history, true);
      state.history_handed = true;
      state.object->SetHistory(state.history);
    } catch (const ErrorX& error) {
      KeepError(error);
    }
  }
  if (error_ended_) return;
  try {
    handler_->Finish(state.stream, state.object, state.mesh);
  } catch (const ErrorX& error) {
    KeepError(error);
  }
}

}  // namespace kor
