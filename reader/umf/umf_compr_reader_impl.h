// The reader of a "umf" tag body: chunks, header, base mesh and refinement records,
// decoded either from the container's stream (blocking) or from bytes pushed to it.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/coders/arith_int_coder.h"
#include "core/stream/bit_stream.h"
#include "core/mesh/umf_compr_reader.h"
#include "core/mesh/umf_history.h"
#include "reader/umf/umf_i_plugs.h"

namespace kor {

class DuTrans;
class TxtCacheAccess;
class UMFIPlug;
class UMFMeshBuilder;

// Decodes one UMF body into one DuTrans: the base mesh is built and handed to the object
// at once, then the records follow in batches, each batch under the object's mesh lock, so
// the object can be drawn between batches at its last complete record. A reader reads one
// body. All operations run on one reader thread (the container's, or the multiplexed
// group's in push mode); the lock is shared with the window thread.
//
// Bad data throws ErrorX ("Corrupt data", "Unknown flags are set", ("UMF Reader", "File is
// corrupt"), ("UMF Reader", "Incomplete data"), the builder's, history's, coders' and
// plugs' errors). After a throw the builder is gone, the object keeps its mesh at the last
// complete record (no record is left half applied), and the reader is finished: further
// pushed data is ignored. A header chunk that fails leaves the object without a mesh and
// without the crease sets bound to the one it never got.
//
// Memory: the mesh (its records and history and the object's per-vertex arrays) and the
// builder's tables are charged to the memory budget current on the reading thread, before
// the base mesh and the record reservations are made and after every record. Past the
// budget the read ends with MemoryBudgetX ("Reader", "Not enough memory") as after any
// other error: the object keeps its last complete record. A blocking read gives the
// object's positions and normals their room for the announced vertices at once, charged
// first, where the budget has that room; without it they grow as the records come.
class UMFComprReaderImpl final : public UMFComprReader {
 public:
  // Per-object limits, whatever a header announces: the builder's and the history's.
  static constexpr int32_t kMaxVertices = UMFHistory::kMaxVertices;
  static constexpr int32_t kMaxFaces = UMFHistory::kMaxFaces;
  // The arithmetic decoders, by operation.
  enum Decoder : int32_t {
    kCompactFlag = 0,
    kFanCutFlag = 1,
    kFlipCount = 2,
    kNewFaceCount = 3,
    kContextCount = 4,
    kExtraVertexCount = 5,
    kCompactRingStep = 6,
    kSecondRingStep = 7,
    kRingStep = 8,
    kSideCount = 9,
    kFlipStep = 10,
    kDecoderCount = 11,
  };

  UMFComprReaderImpl();
  // Deletes an owned builder (and with it a mesh never handed out) and the owned plugs.
  ~UMFComprReaderImpl() override;

  // The record decoding of UMFComprReader, over the current chunk. The decodes of every
  // compact record are here, to be inlined where the record path calls them directly
  // (UMFHistory::DecodeRecordOf over this class).
  __attribute__((always_inline)) int32_t DecodeCompactFlag() override {
    record_start_ = chunk_.Position();
    return decoders_[kCompactFlag].Decode(chunk_);
  }
  __attribute__((always_inline)) int32_t DecodeFlipCount() override { return decoders_[kFlipCount].Decode(chunk_); }
  __attribute__((always_inline)) int32_t DecodeCompactRingStep(int32_t bound) override {
    return decoders_[kCompactRingStep].DecodeBounded(chunk_, bound);
  }
  __attribute__((always_inline)) int32_t DecodeRingStep(int32_t bound) override {
    return decoders_[kRingStep].DecodeBounded(chunk_, bound);
  }
  __attribute__((always_inline)) int32_t DecodeIndex(int32_t n) override { return ReadIndexCode(chunk_, n); }
  // The plugs read the split vertex's data at the record's end: asked for now.
  void PrefetchSplitVertex(int32_t id) const noexcept { plugs_.PrefetchParent(id); }
  __attribute__((always_inline)) void EndRecord(UMFRecordWork& work) override {
    if (record_start_ >= 0) record_bits_ += chunk_.Position() - record_start_;
    record_start_ = -1;
    if (builder_) plugs_.RunRecord(chunk_, *builder_, work);
  }
  int32_t DecodeFanCutFlag() override;
  int32_t DecodeChoice(int32_t n) override;
  int32_t ReadUInt() override;
  int32_t DecodeNewFaceCount() override;
  int32_t DecodeSideCount(int32_t bound) override;
  int32_t DecodeFlipStep(int32_t bound) override;
  int32_t DecodeContextCount() override;
  int32_t DecodeExtraVertexCount() override;
  int32_t DecodeSecondRingStep(int32_t bound) override;
  void ReadVertexData(DuTriang::Vertex* vertex) override;
  void ReadFaceData(DuTriang::Face* face) override;
  // The chunk's unread bits and the code bits the decoders have read ahead of their values
  // (at most 16 each).
  int64_t BitsLeft() const override { return chunk_.BitsAvailable() + 16 * int64_t(kDecoderCount); }

  // Header items from the full vertex count on, through the plugs' base-done hook, from
  // the current chunk into the builder; header receives the seven words. Needs a builder
  // (made by the header chunk's processing).
  void ReadBase(UMFBaseHeader& header);

  // The plug table (see UMFIPlugs::RegisterPlug / Clear).
  bool RegisterPlug(UMFIPlug* plug, const char* name, bool owns) { return plugs_.RegisterPlug(plug, name, owns); }
  UMFIPlugs& GetPlugTable() noexcept { return plugs_; }
  void ClearPlugs() noexcept { plugs_.Clear(); }

  // Copies the seven words; true once the header chunk has been read.
  bool GetBaseHeader(UMFBaseHeader& out) const noexcept;
  void SetTxtAccess(TxtCacheAccess* access) noexcept { txt_access_ = access; }
  TxtCacheAccess* GetTxtAccess() const noexcept { return txt_access_; }
  // Sum over the decoded records of the bits from a record's first decode to its EndRecord.
  int64_t GetRecordBits() const noexcept { return record_bits_; }
  // The base mesh counts one, every record one more.
  int32_t GetAppliedCount() const noexcept { return applied_; }

  // Blocking read of the whole body from stream (read mode), whose limit is the body's end
  // (the container sets it; kNoLimit reads as far as the stream goes). Does nothing
  // without an object. lock is the object's mesh lock (may be null in single-threaded use).
  void Read(BitStream& stream, DuTrans* object, std::recursive_mutex* lock);

  // Push mode: BeginData once, then PutData with the body's bytes in order; each call
  // decodes as far as complete chunks allow and keeps the rest. body_bits (0: unknown)
  // bounds the body, so chunk lengths beyond it are refused at once and a tag's padding is
  // never taken for a chunk. Returns true once the whole body has been decoded.
  void BeginData(int64_t body_bits = 0);
  bool PutData(const uint8_t* data, int32_t n, DuTrans* object, std::recursive_mutex* lock);

  // No more bytes come for this body. A body still short of its final chunk lets go of
  // its builder now (the mesh stays at its last complete record and ends as a failed
  // read), so that its object can be handed out and deleted while the reader lives on.
  // Does nothing once the body is finished or has failed. Any thread; lock as for PutData.
  void EndOfData(std::recursive_mutex* lock) noexcept;

  // The final chunk has been decoded.
  bool Finished() const noexcept { return !final_pending_; }
  // A read or push threw; nothing more is decoded.
  bool Failed() const noexcept { return failed_; }
  // The builder of the mesh being read (null before the header chunk and after the end).
  UMFMeshBuilder* Builder() const noexcept { return builder_; }
  int32_t RecordsDecoded() const noexcept { return records_done_; }
  const ArithIntDecoder& DecoderAt(int32_t d) const noexcept { return decoders_[d]; }
  // The current chunk, as the record decoding reads it (tests and diagnostics).
  MemBitStream& ChunkStream() noexcept { return chunk_; }

 private:
  // Takes the next chunk into chunk_; false (push mode) when it is not complete yet.
  void TakeChunk(BitStream& stream);
  bool TakePushedChunk();
  void CheckChunkConsumed() const;
  void CopyChunk(BitStream& source, int64_t n);
  void HeaderChunk(DuTrans* object, std::recursive_mutex* lock);
  void RecordChunk(std::recursive_mutex* lock);
  void FinalChunk(std::recursive_mutex* lock);
  void ReleaseSetsOnBuilderMesh(DuTrans* object) noexcept;
  void DropBuilder(std::recursive_mutex* lock) noexcept;
  void ReserveRecords(int64_t body_bits_left);
  // Room in the object's per-vertex arrays for this many vertices, charged first and
  // skipped when the budget has no room for it.
  void ReserveVertexArrays(int64_t vertices);
  bool RecordsPending() const noexcept;
  // Charges what the mesh being read and the builder's tables hold now (plus extra bytes
  // about to be reserved for the mesh and tables) to the read's memory budget:
  // MemoryBudgetX past it.
  void ChargeHeld(int64_t extra_mesh = 0, int64_t extra_tables = 0);

  UMFMeshBuilder* builder_ = nullptr;
  bool builder_owned_ = false;
  MemBitStream chunk_;
  UMFIPlugs plugs_;
  TxtCacheAccess* txt_access_ = nullptr;
  int32_t applied_ = 0;
  ArithIntDecoder decoders_[kDecoderCount];
  UMFBaseHeader header_;
  DuTrans* object_ = nullptr;   // the object being read into, while the builder lives
  MemoryCharge tables_charge_;  // the builder's tables
  UMFRecordWork work_;
  MemBitStream push_;
  int64_t push_limit_ = BitStream::kNoLimit;
  UMFHistory* history_ = nullptr;
  bool header_pending_ = true;
  bool final_pending_ = true;
  bool header_read_ = false;
  bool failed_ = false;
  int64_t record_start_ = -1;
  int64_t record_bits_ = 0;
  int32_t records_done_ = 0;
};

}  // namespace kor
