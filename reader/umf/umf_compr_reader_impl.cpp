#include "reader/umf/umf_compr_reader_impl.h"

#include <new>

#include "core/shading/crease_norm_set.h"
#include "core/shading/crease_txt_set.h"
#include "core/object/du_trans.h"
#include "core/base/error.h"
#include "core/mesh/umf_history_decode.h"
#include "core/mesh/umf_mesh_builder.h"
#include "core/mesh/umf_record_ops.h"

namespace kor {

namespace {

// A body that ends (or whose pushed data ends) before its final chunk. Without this check
// a missing final chunk would be read from the tag's padding and pass as complete.
[[noreturn]] void ThrowIncomplete() { throw ErrorX("UMF Reader", "Incomplete data", false); }

// Chunks are copied in pieces of this many bits, so the chunk stream grows with the bits
// that actually arrive, not with the length a chunk claims.
constexpr int64_t kCopyPieceBits = int64_t(1) << 23;

// What a record chunk's length and the body's remaining bits let the history reserve up
// front: a record rarely takes fewer bits than this, and anything beyond the reservation
// still grows on demand.
constexpr int64_t kReserveBitsPerRecord = 4;
constexpr int32_t kReserveWithoutLimit = 1 << 16;
// The builder's tables take 24 bytes for each record they make room for, so they trust the
// body's length less: a record of a real body takes tens of bits (its split vertex's index
// alone is a plain code of the vertex count's bit length).
constexpr int64_t kTableReserveBitsPerRecord = 16;

// The mesh lock, optional for single-threaded use.
class MeshLock {
 public:
  explicit MeshLock(std::recursive_mutex* m) : m_(m) {
    if (m_) m_->lock();
  }
  ~MeshLock() {
    if (m_) m_->unlock();
  }
  MeshLock(const MeshLock&) = delete;
  MeshLock& operator=(const MeshLock&) = delete;

 private:
  std::recursive_mutex* m_;
};

}  // namespace

UMFComprReaderImpl::UMFComprReaderImpl() {
  for (int32_t d = 0; d < kDecoderCount; ++d) decoders_[d].SetFixedMin(0);
  decoders_[kCompactFlag].SetFixedMax(2);
  decoders_[kFanCutFlag].SetFixedMax(2);
  decoders_[kRingStep].SetAdaptive(false);
}

UMFComprReaderImpl::~UMFComprReaderImpl() {
  // Plugs may hold sets bound to the builder's mesh (crease normals before the base mesh
  // is done): they unbind while that mesh still exists.
  plugs_.Clear();
  if (builder_owned_) delete builder_;
  builder_ = nullptr;
}

// ---- Record decoding ------------------------------------------------------------------

int32_t UMFComprReaderImpl::DecodeFanCutFlag() { return decoders_[kFanCutFlag].Decode(chunk_); }
int32_t UMFComprReaderImpl::DecodeChoice(int32_t n) { return DecodeIndex(n); }
int32_t UMFComprReaderImpl::ReadUInt() { return int32_t(chunk_.ReadUInt()); }
int32_t UMFComprReaderImpl::DecodeNewFaceCount() { return decoders_[kNewFaceCount].Decode(chunk_); }

int32_t UMFComprReaderImpl::DecodeSideCount(int32_t bound) {
  return decoders_[kSideCount].DecodeBounded(chunk_, bound);
}

int32_t UMFComprReaderImpl::DecodeFlipStep(int32_t bound) {
  return decoders_[kFlipStep].DecodeBounded(chunk_, bound);
}

int32_t UMFComprReaderImpl::DecodeContextCount() { return decoders_[kContextCount].Decode(chunk_); }
int32_t UMFComprReaderImpl::DecodeExtraVertexCount() { return decoders_[kExtraVertexCount].Decode(chunk_); }

int32_t UMFComprReaderImpl::DecodeSecondRingStep(int32_t bound) {
  return decoders_[kSecondRingStep].DecodeBounded(chunk_, bound);
}

void UMFComprReaderImpl::ReadVertexData(DuTriang::Vertex* vertex) {
  if (builder_) plugs_.RunVertex(chunk_, *builder_, vertex);
}

void UMFComprReaderImpl::ReadFaceData(DuTriang::Face* face) {
  if (builder_) plugs_.RunFace(chunk_, *builder_, face);
}

// ---- Header -------------------------------------------------------------------------------

void UMFComprReaderImpl::ReadBase(UMFBaseHeader& header) {
  if (!builder_) ThrowUMFCorrupt();
  // Stream order: full counts, base counts, records, minimum record, batch size.
  const int32_t full_vertices = int32_t(chunk_.ReadUInt());
  const int32_t full_faces = int32_t(chunk_.ReadUInt());
  header.baseVertices = int32_t(chunk_.ReadUInt());
  header.baseFaces = int32_t(chunk_.ReadUInt());
  header.records = int32_t(chunk_.ReadUInt());
  header.minRecord = int32_t(chunk_.ReadUInt());
  header.batchSize = int32_t(chunk_.ReadUInt());
  header.fullVertices = full_vertices;
  header.fullFaces = full_faces;
  if (header.baseVertices > header.fullVertices) ThrowUMFCorrupt();
  if (header.baseFaces > header.fullFaces) ThrowUMFCorrupt();
  if (header.batchSize < 1) ThrowUMFCorrupt();
  if (header.records > header.fullVertices) ThrowUMFCorrupt();
  if (header.records < header.minRecord) ThrowUMFCorrupt();
  // Per-object limits: nothing larger is ever reserved or built, whatever is announced.
  if (header.fullVertices > kMaxVertices || header.fullFaces > kMaxFaces) ThrowUMFCorrupt();
  // The base mesh is in this chunk and the builder makes its vertices before reading any
  // index: counts the remaining bits cannot describe are refused here. Every base face
  // takes at least three bits (its vertex indices, among three or more vertices); a vertex
  // that no face uses costs at least nothing, so it must at least fit beside them.
  const int64_t left = chunk_.BitsAvailable();
  if (3 * int64_t(header.baseFaces) > left) ThrowUMFCorrupt();
  if (int64_t(header.baseVertices) > 3 * int64_t(header.baseFaces) + left) ThrowUMFCorrupt();
  header_ = header;
  if (header.records != 0) builder_->CreateHistory();
  for (ArithIntDecoder& decoder : decoders_) decoder.Start(chunk_);
  plugs_.RunHeader(chunk_, *builder_, header_);
  builder_->Mesh()->EnsurePools();
  // The base mesh's records and table entries are charged before they are made.
  const DuTriang* mesh = builder_->Mesh();
  ChargeHeld(int64_t(header.baseVertices) * mesh->VertexRecordSize() + int64_t(header.baseFaces) * mesh->FaceRecordSize(),
             UMFMeshBuilder::TableBytes(header.baseVertices, header.baseFaces));
  builder_->ReadBaseMesh(*this, header_);
  plugs_.RunBaseMesh(chunk_, *builder_, header_);
  plugs_.RunBaseDone(*builder_, header_);
}

bool UMFComprReaderImpl::GetBaseHeader(UMFBaseHeader& out) const noexcept {
  out = header_;
  return header_read_;
}

// ---- Chunks -------------------------------------------------------------------------------

void UMFComprReaderImpl::CheckChunkConsumed() const {
  if (chunk_.Mode() == BitStream::kRead && chunk_.BitsAvailable() != 0) throw ErrorX("Corrupt data");
}

void UMFComprReaderImpl::CopyChunk(BitStream& source, int64_t n) {
  chunk_.Reset(BitStream::kWrite);
  for (int64_t done = 0; done < n;) {
    const int64_t piece = n - done < kCopyPieceBits ? n - done : kCopyPieceBits;
    chunk_.EnsureRoom(piece);
    source.Get(chunk_.Buffer().Bytes(), done, piece);
    done += piece;
    chunk_.Buffer().SetCursor(done);
  }
  chunk_.Reset(BitStream::kRead);
}

void UMFComprReaderImpl::TakeChunk(BitStream& stream) {
  CheckChunkConsumed();
  // The length is checked against the body before anything is provided or copied.
  int64_t left = stream.Limit() == BitStream::kNoLimit ? INT64_MAX : stream.Limit() - stream.Position();
  if (left < 5) ThrowIncomplete();
  const int w = int(stream.ReadBits(5));
  left -= 5;
  int64_t n = 0;
  if (w > 0) {
    if (left < w - 1) ThrowIncomplete();
    n = int64_t(stream.ReadBits(w - 1)) | (int64_t(1) << (w - 1));
    left -= w - 1;
  }
  if (n > left) ThrowIncomplete();
  CopyChunk(stream, n);
}

bool UMFComprReaderImpl::TakePushedChunk() {
  CheckChunkConsumed();
  // Consumed bytes are dropped once they make up half the buffer: each byte moves a
  // bounded number of times however the data is cut into pieces.
  const int64_t consumed = push_.Cursor() >> 3;
  if (consumed > 0 && 2 * consumed >= (push_.Fill() >> 3)) push_.DiscardBytes(consumed);
  const int64_t in_body = push_limit_ == BitStream::kNoLimit ? INT64_MAX : push_limit_ - push_.Position();
  const int64_t have = push_.BitsAvailable() < in_body ? push_.BitsAvailable() : in_body;
  // What the body can never hold is refused now; what has not arrived yet is waited for.
  if (in_body < 5) ThrowIncomplete();
  if (have < 5) return false;
  const int64_t start = push_.Cursor();
  const int w = int(push_.ReadBits(5));
  int64_t n = 0;
  if (w > 0) {
    if (in_body - 5 < w - 1) ThrowIncomplete();
    if (have - 5 < w - 1) {
      push_.Buffer().SetCursor(start);
      return false;
    }
    n = int64_t(push_.ReadBits(w - 1)) | (int64_t(1) << (w - 1));
  }
  const int64_t header = push_.Cursor() - start;
  if (n > in_body - header) ThrowIncomplete();
  if (n > have - header) {
    push_.Buffer().SetCursor(start);
    return false;
  }
  CopyChunk(push_, n);
  return true;
}

// ---- Chunk contents -------------------------------------------------------------------

void UMFComprReaderImpl::HeaderChunk(DuTrans* object, std::recursive_mutex* lock) {
  header_pending_ = false;
  SetVersion(chunk_.ReadUInt());
  const uint32_t flags = chunk_.ReadUInt();
  if (flags > 3) throw ErrorX("Unknown flags are set");
  if (flags & 1u) throw ErrorX("Cannot read debug file in release version");
  SetStreamFlags(flags);
  MeshLock guard(lock);
  if (builder_owned_) delete builder_;
  builder_ = nullptr;
  builder_owned_ = false;
  tables_charge_.Clear();
  builder_ = new (std::nothrow) UMFMeshBuilder();
  if (!builder_) throw MemErrorX("malloc failed", sizeof(UMFMeshBuilder));
  builder_owned_ = true;
  object_ = object;
  builder_->Init();
  try {
    plugs_.ReadTable(chunk_, *builder_);
    UMFBaseHeader header;
    ReadBase(header);
  } catch (...) {
    ReleaseSetsOnBuilderMesh(object);
    throw;
  }
  header_read_ = true;
  object->SetTriang(builder_->ReleaseMesh());
  ++applied_;
  history_ = builder_->History();
  if (history_) history_->SetLimits(header_);
}

namespace {

template <typename T>
int64_t HeldBytes(const Array<T>& array) noexcept {
  return int64_t(array.Capacity()) * int64_t(sizeof(T));
}

// Charges move in steps of this many bytes, so that a record that adds a few bytes does
// not touch the budget's shared counter.
constexpr int64_t kChargeStep = int64_t(1) << 16;

// bytes >= 0. A mask, not a division: it runs after every record.
int64_t RoundedUp(int64_t bytes) noexcept { return (bytes + kChargeStep - 1) & ~(kChargeStep - 1); }

}  // namespace

void UMFComprReaderImpl::ChargeHeld(int64_t extra_mesh, int64_t extra_tables) {
  if (!builder_) return;
  DuTriang* mesh = builder_->Mesh();
  int64_t bytes = int64_t(mesh->VertexCount()) * mesh->VertexRecordSize() +
                  int64_t(mesh->FaceCount()) * mesh->FaceRecordSize() + extra_mesh;
  if (history_) bytes += HeldBytes(history_->Words()) + HeldBytes(history_->RecordStarts());
  if (object_) {
    bytes += HeldBytes(object_->Positions()) + HeldBytes(object_->Normals()) + HeldBytes(object_->Colors()) +
             HeldBytes(object_->TxtCoords());
  }
  const int64_t tables = builder_->TableBytes() + extra_tables;
  // Never below what is charged already: a reservation made stays held.
  if (RoundedUp(bytes) > mesh->Charge().Bytes()) mesh->Charge().Set(RoundedUp(bytes));
  if (RoundedUp(tables) > tables_charge_.Bytes()) tables_charge_.Set(RoundedUp(tables));
}

bool UMFComprReaderImpl::RecordsPending() const noexcept {
  return history_ && builder_ && records_done_ < header_.records;
}

void UMFComprReaderImpl::ReserveRecords(int64_t body_bits_left) {
  int64_t n = header_.records;
  const int64_t cap = body_bits_left < 0 ? kReserveWithoutLimit : body_bits_left / kReserveBitsPerRecord;
  if (n > cap) n = cap;
  if (n <= 0) return;
  ChargeHeld(n * int64_t(sizeof(UMFHistory::Word) + sizeof(int32_t)));
  history_->Reserve(int32_t(n));
  // The builder's vertex tables for what those records bring when each makes one vertex,
  // as the common split does (never beyond the header's full count), so that they need
  // not grow by doubling, which leaves up to half of a table unused at its peak.
  if (builder_ && body_bits_left >= 0) {
    const int64_t fit = body_bits_left / kTableReserveBitsPerRecord;
    const int64_t records = n < fit ? n : fit;
    const int64_t vertices = int64_t(builder_->VertexCount()) + records;
    const int64_t reserved = vertices < header_.fullVertices ? vertices : header_.fullVertices;
    ChargeHeld(0, UMFMeshBuilder::TableBytes(reserved, builder_->BaseFaceCount()));
    builder_->Reserve(int32_t(reserved));
    // The object's per-vertex arrays for every vertex the header announces, extra
    // vertices included, as far as the body's bits make them plausible at the tables' rate.
    const int64_t plausible = int64_t(builder_->VertexCount()) + fit;
    ReserveVertexArrays(plausible < header_.fullVertices ? plausible : header_.fullVertices);
  }
}

void UMFComprReaderImpl::ReserveVertexArrays(int64_t vertices) {
  if (!object_) return;
  // An array that holds one entry per vertex so far is filled by a plug as vertices come.
  const int32_t have = builder_->VertexCount();
  Array<FVector>* arrays[] = {&object_->Positions(), &object_->Normals()};
  int64_t extra = 0;
  for (Array<FVector>* a : arrays) {
    if (a->Count() == have && a->Capacity() < vertices) extra += (vertices - a->Capacity()) * int64_t(sizeof(FVector));
  }
  if (extra == 0) return;
  // Only what the budget has room for now: without the room the arrays grow as the
  // records come, as they would anyway.
  try {
    ChargeHeld(extra);
  } catch (const MemoryBudgetX&) {
    return;
  }
  // Exactly the charged size: Reserve could round a grown array up to twice its size.
  for (Array<FVector>* a : arrays) {
    if (a->Count() == have && a->Capacity() < vertices) a->SetCapacity(int32_t(vertices));
  }
}

void UMFComprReaderImpl::RecordChunk(std::recursive_mutex* lock) {
  MeshLock guard(lock);
  const int32_t left = header_.records - records_done_;
  const int32_t k = header_.batchSize < left ? header_.batchSize : left;
  for (int32_t i = 0; i < k; ++i) {
    // Over this class itself: the record's decodes are direct calls, inlined here.
    history_->DecodeRecordOf(*this, *builder_, work_);
    ++applied_;
    ++records_done_;
    // After the record: one past the budget ends the read with the mesh at this record.
    ChargeHeld();
  }
}

void UMFComprReaderImpl::FinalChunk(std::recursive_mutex* lock) {
  MeshLock guard(lock);
  if (builder_) plugs_.RunFinal(chunk_);
  final_pending_ = false;
  if (builder_owned_) delete builder_;
  builder_ = nullptr;
  builder_owned_ = false;
  history_ = nullptr;
  object_ = nullptr;
  tables_charge_.Clear();
}

void UMFComprReaderImpl::ReleaseSetsOnBuilderMesh(DuTrans* object) noexcept {
  // The plugs hand their sets to the object in the base-mesh section, before the object
  // has the mesh they are bound to: a failure in between leaves the object owning sets
  // on a mesh that goes with the builder. They go first, while their mesh still exists;
  // the object's other sets are not this body's.
  if (!object || !builder_ || !builder_owned_ || !builder_->OwnsMesh()) return;
  const DuTriang* mesh = builder_->Mesh();
  if (object->GetCreaseNormSet() && object->GetCreaseNormSet()->Mesh() == mesh) object->SetCreaseNormSet(nullptr);
  if (object->GetCreaseTxtSet() && object->GetCreaseTxtSet()->Mesh() == mesh) object->SetCreaseTxtSet(nullptr);
}

void UMFComprReaderImpl::DropBuilder(std::recursive_mutex* lock) noexcept {
  failed_ = true;
  if (!builder_) return;
  // The builder's destructor moves the history to its last record: a mesh change.
  MeshLock guard(lock);
  // Nothing is decoded any more; plugs bound to a mesh never handed out let go of it
  // before it goes with the builder.
  if (builder_owned_ && builder_->OwnsMesh()) plugs_.Clear();
  if (builder_owned_) delete builder_;
  builder_ = nullptr;
  builder_owned_ = false;
  history_ = nullptr;
  object_ = nullptr;
  tables_charge_.Clear();
}

void UMFComprReaderImpl::EndOfData(std::recursive_mutex* lock) noexcept {
  if (!final_pending_ || failed_) return;
  DropBuilder(lock);
}

// ---- The two modes --------------------------------------------------------------------

void UMFComprReaderImpl::Read(BitStream& stream, DuTrans* object, std::recursive_mutex* lock) {
  if (!object || stream.Mode() != BitStream::kRead) return;
  try {
    TakeChunk(stream);
    HeaderChunk(object, lock);
    if (history_) {
      const int64_t left = stream.Limit() == BitStream::kNoLimit ? -1 : stream.Limit() - stream.Position();
      MeshLock guard(lock);
      ReserveRecords(left);
    }
    while (RecordsPending()) {
      TakeChunk(stream);
      RecordChunk(lock);
    }
    TakeChunk(stream);
    FinalChunk(lock);
  } catch (...) {
    DropBuilder(lock);
    throw;
  }
}

void UMFComprReaderImpl::BeginData(int64_t body_bits) {
  push_.Reset(BitStream::kWrite);
  push_.Reset(BitStream::kRead);
  push_limit_ = body_bits > 0 ? body_bits : BitStream::kNoLimit;
}

bool UMFComprReaderImpl::PutData(const uint8_t* data, int32_t n, DuTrans* object, std::recursive_mutex* lock) {
  if (failed_ || !final_pending_) return !final_pending_;
  try {
    if (data && n > 0) push_.AppendBytes(data, n);
    if (header_pending_) {
      if (!object || !TakePushedChunk()) return false;
      HeaderChunk(object, lock);
    }
    if (!builder_) return !final_pending_;
    while (RecordsPending()) {
      if (!TakePushedChunk()) return false;
      RecordChunk(lock);
    }
    if (final_pending_) {
      if (!TakePushedChunk()) return false;
      FinalChunk(lock);
    }
    return true;
  } catch (...) {
    DropBuilder(lock);
    throw;
  }
}

}  // namespace kor
