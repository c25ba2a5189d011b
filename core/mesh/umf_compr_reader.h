// The record-decoding side of the UMF reader, as the mesh builder and the record
// decoder see it: every integer of a base mesh and of a record comes through these
// operations, so the reader chooses the coder and the mesh code decides what values mean.
#pragma once

#include <cstdint>

#include "core/mesh/du_triang.h"

namespace kor {

class BitStream;
struct UMFRecordWork;

// The seven words of the UMF base header, in the order the reader keeps them.
struct UMFBaseHeader {
  int32_t baseVertices = 0;
  int32_t baseFaces = 0;
  int32_t fullVertices = 0;
  int32_t fullFaces = 0;
  int32_t records = 0;
  int32_t minRecord = 0;
  int32_t batchSize = 0;
};

// Data every UMF reader carries: the header's version and flags words.
class UMFComprCommon {
 public:
  // Flags bit 1: palettes take the two ring neighbours of each lead corner instead of
  // its face's vertices 1 and 2.
  static constexpr uint32_t kExactRingNeighbours = 2u;

  uint32_t Version() const noexcept { return version_; }
  uint32_t StreamFlags() const noexcept { return flags_; }
  void SetVersion(uint32_t version) noexcept { version_ = version; }
  void SetStreamFlags(uint32_t flags) noexcept { flags_ = flags; }

 protected:
  uint32_t version_ = 0;
  uint32_t flags_ = 0;
};

// The decoding operations of a UMF reader. Each Decode or Read of an integer returns
// it; one given a bound returns a value below it when the data is sound, but callers
// check every value (the stream is untrusted) and never pass a bound below 1. EndRecord,
// ReadVertexData and ReadFaceData hand the record, a base vertex or a base face to the
// attribute plugs, which read their own data. Called on the reader's thread, under the
// mesh lock. Errors of the coder (end of data) pass through as thrown.
class UMFComprReader : public UMFComprCommon {
 public:
  virtual ~UMFComprReader();

  virtual int32_t DecodeCompactFlag() = 0;
  virtual int32_t DecodeFanCutFlag() = 0;
  virtual int32_t DecodeChoice(int32_t n) = 0;
  virtual int32_t DecodeFlipCount() = 0;
  virtual int32_t ReadUInt() = 0;
  virtual int32_t DecodeNewFaceCount() = 0;
  virtual int32_t DecodeSideCount(int32_t bound) = 0;
  virtual int32_t DecodeFlipStep(int32_t bound) = 0;
  virtual int32_t DecodeContextCount() = 0;
  virtual int32_t DecodeExtraVertexCount() = 0;
  virtual int32_t DecodeSecondRingStep(int32_t bound) = 0;
  virtual int32_t DecodeCompactRingStep(int32_t bound) = 0;
  virtual int32_t DecodeRingStep(int32_t bound) = 0;
  virtual int32_t DecodeIndex(int32_t n) = 0;
  virtual void EndRecord(UMFRecordWork& work) = 0;
  virtual void ReadVertexData(DuTriang::Vertex* vertex) = 0;
  virtual void ReadFaceData(DuTriang::Face* face) = 0;
  // Bits that the data being decoded (a record's chunk) still holds, a bound on what it can
  // still describe; unknown: INT64_MAX.
  virtual int64_t BitsLeft() const { return INT64_MAX; }

  // The bisection code of an index in [0, n): k bits (the first read is the least
  // significant) halve [0, n) from the top down, then one more bit when two values
  // remain. n <= 1 reads nothing and gives 0, so callers must refuse n < 1 themselves.
  // For a reader's DecodeIndex; stream errors (end of data) pass through.
  static int32_t ReadIndexCode(BitStream& stream, int32_t n);

  // A hint that the record being decoded splits vertex id, whose data the plugs will read
  // at its end; no effect on what is read. Not virtual: a reader of a final class that
  // keeps such data hides it with its own (the record decoding is a template over the
  // reader's class).
  void PrefetchSplitVertex(int32_t id) const noexcept { (void)id; }

 protected:
  UMFComprReader() = default;
  UMFComprReader(const UMFComprReader&) = delete;
  UMFComprReader& operator=(const UMFComprReader&) = delete;
};

}  // namespace kor
