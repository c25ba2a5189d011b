// The attribute plug-ins of history blocks: the interface every plug-in implements, its
// size codes, the scene-object holder and the base of header/footer-only plug-ins.
#pragma once

#include <cstdint>

#include "core/mesh/du_triang.h"
#include "reader/hist/hist_io_x.h"
#include "reader/hist/hist_split.h"

namespace kor {

class BitStream;
class DuHistory;
class DuTrans;
class HistIO;
class MemBitStream;

// Size codes: how long one section of a plug-in's data is. The plug-in and the block's
// table both state a code per section and must agree; a reader that does not know the
// plug-in skips the section by its code. n >= 0 means exactly n bits.
constexpr int32_t kHistCodeOpaque = -1;      // a length only the plug-in knows: not skippable
constexpr int32_t kHistCodeBlock = -2;       // universal integer n, then n bits
constexpr int32_t kHistCodeUInt = -3;        // exactly one universal integer
constexpr int32_t kHistCodeShortUInt = -4;   // exactly one short universal integer

// The short universal integer: a 4-bit width w, 0 for the value 0, else the value is
// (1 << (w - 1)) | the next w - 1 bits. Reading throws what the stream throws (a truncated
// stream: BitStreamX("unexpected eof") or the pipe's end of file). Writing a value of
// 2^15 or more throws BitStreamX("WriteShortUInt: Invalid parameter") and writes nothing.
uint32_t ReadShortUInt(BitStream& stream);
void WriteShortUInt(BitStream& stream, uint32_t value);

// Skips one section of a plug-in the reader does not know, by its size code: n >= 0 skips
// n bits, -2 a length-prefixed block, -3 a universal integer, -4 a short one. Any other
// code throws HistIOX("bad skip length"). Stream errors pass through.
void SkipHistSection(BitStream& stream, int32_t code);

// Entries a per-vertex array may reserve up front: the vertices plus at most 65536 of the
// records, so a hostile record count cannot make a header allocate gigabytes.
constexpr int32_t kHistReserveRecords = 1 << 16;
inline int32_t HistReserveCount(int32_t vertices, int32_t records) noexcept {
  const int64_t n = int64_t(vertices) + (records < kHistReserveRecords ? records : kHistReserveRecords);
  return n > INT32_MAX ? INT32_MAX : int32_t(n);
}

// One attribute stream of a history block (positions, colours, transforms ...). In the
// block, each table entry's header directly follows its name and codes (the table comes
// after the block's counts); vertex, face and record data follow in table order inside
// each base vertex, base face and record. The reader (HistIO) calls, for each table entry
// naming the plug-in and in this order:
//   VertexDataSize / SetVertexDataOffset, FaceDataSize / SetFaceDataOffset (before any
//   vertex or face exists), Begin, HeaderCode (checked), SetHistory, ReadHeader(non-hole
//   base vertices, records, base faces), the other four codes (checked);
//   ReadVertex per non-hole base vertex, ReadFace per non-hole base face;
//   per split: ReadRecord (reader thread, NO object lock: must not touch the visible mesh),
//   then ApplyRecord (under the object lock, new faces/vertex exist, split not yet applied);
//   ReadFooter after the last record (only when the block has footers and no error ended
//   the records); End(reader, non-hole vertices now in the mesh) last, under the object lock.
// Each Read must consume exactly what its code declares. Any ErrorX thrown is caught by the
// reader: in the table, header, base vertices or faces it abandons the block; in records or
// footers it ends the record loop and keeps the splits applied so far (End still runs).
// Plug-ins are not owned by the reader. Defaults do nothing; codes default to -1 (vertex,
// record, face) and 0 (header, footer), so a concrete plug-in overrides the codes of
// every section it uses and returns 0 for the sections it leaves empty.
class HistIOPlugIn {
 public:
  HistIOPlugIn() = default;
  HistIOPlugIn(const HistIOPlugIn&) = delete;
  HistIOPlugIn& operator=(const HistIOPlugIn&) = delete;
  virtual ~HistIOPlugIn();

  // Bytes of extra data the plug-in keeps in every vertex (face) record; a non-zero answer
  // is reserved in the mesh and its offset handed back before any record exists.
  virtual int32_t VertexDataSize();
  virtual void SetVertexDataOffset(int32_t offset);
  virtual int32_t FaceDataSize();
  virtual void SetFaceDataOffset(int32_t offset);

  virtual void ReadVertex(BitStream& stream, DuTriang::Vertex* vertex);
  virtual void WriteVertex(BitStream& stream, DuTriang::Vertex* vertex);
  virtual int32_t VertexCode();

  virtual void WriteRecord(BitStream& stream, const HistSplit& split);
  virtual int32_t RecordCode();

  virtual void ReadFace(BitStream& stream, DuTriang::Face* face);
  virtual void WriteFace(BitStream& stream, DuTriang::Face* face);
  virtual int32_t FaceCode();

  // The counts are the block's non-hole base vertices, records and base faces (hole faces
  // included). vertices and faces are backed by data that has arrived; records only by the
  // block's declared length, so a per-vertex array reserves HistReserveCount(vertices,
  // records) entries here and grows past that as splits arrive.
  virtual void ReadHeader(BitStream& stream, int32_t vertices, int32_t records, int32_t faces);
  virtual void WriteHeader(BitStream& stream, int32_t vertices, int32_t records, int32_t faces);
  virtual int32_t HeaderCode();

  virtual void ReadFooter(BitStream& stream);
  virtual void WriteFooter(BitStream& stream);
  virtual int32_t FooterCode();

  // vertices = non-hole vertices the mesh received (base + applied splits): per-vertex
  // arrays are cut to exactly that many entries here.
  virtual void End(HistIO& reader, int32_t vertices);
  virtual void Begin(DuTriang* mesh);
  // Reads this split's data into the plug-in's own state (or the not yet visible new
  // vertex and faces); the mesh must not change here.
  virtual void ReadRecord(BitStream& stream, const HistSplit& split);
  // Stores that state for the split's new vertex and faces; under the object lock.
  virtual void ApplyRecord(const HistSplit& split);
  // The name the plug-in registers under when none is given; null for none.
  virtual const char* Name();
  // The block's history, which will receive the splits (not owned; lives past End).
  virtual void SetHistory(DuHistory* history);
};

// The scene object a plug-in writes into, as a second, non-virtual base. Not owned; set by
// the "hist" tag before the block is read.
class TransTarget {
 public:
  explicit TransTarget(DuTrans* target = nullptr) noexcept : target_(target) {}
  void SetTarget(DuTrans* target) noexcept { target_ = target; }
  DuTrans* Target() const noexcept { return target_; }

 protected:
  DuTrans* target_;
};

// The base of plug-ins whose only data is a length-prefixed header and optionally footer
// (codes -2; vertex, record and face codes 0). ReadHeader reads a universal integer n,
// which must be below the bits left before the stream's limit (else BitStreamX("bad
// bitstream length")), copies the n bits into a memory stream (positioned at 0) and calls
// ReadHeaderBody with it; what the body leaves unread is skipped, a body reading past its
// n bits fails with "unexpected eof". Only bits that actually arrived are buffered, so a
// hostile length costs no more memory than the data sent. The footer is the same through
// ReadFooterBody. A subclass clears has_header_ / has_footer_ in its constructor when it
// lacks that section (the codes stay -2; nothing is read or written for it).
class HeaderFooterPlugIn : public HistIOPlugIn {
 public:
  HeaderFooterPlugIn() = default;

  int32_t VertexCode() override { return 0; }
  int32_t RecordCode() override { return 0; }
  int32_t FaceCode() override { return 0; }
  void ReadHeader(BitStream& stream, int32_t vertices, int32_t records, int32_t faces) override;
  void WriteHeader(BitStream& stream, int32_t vertices, int32_t records, int32_t faces) override;
  int32_t HeaderCode() override { return kHistCodeBlock; }
  void ReadFooter(BitStream& stream) override;
  void WriteFooter(BitStream& stream) override;
  int32_t FooterCode() override { return kHistCodeBlock; }

  // The bodies, read from or written to the start of the memory stream given.
  virtual void ReadHeaderBody(MemBitStream& body);
  virtual void WriteHeaderBody(MemBitStream& body);
  virtual void ReadFooterBody(MemBitStream& body);
  virtual void WriteFooterBody(MemBitStream& body);

  bool HasHeader() const noexcept { return has_header_; }
  bool HasFooter() const noexcept { return has_footer_; }

 protected:
  bool has_header_ = true;
  bool has_footer_ = true;

 private:
  // footer selects the block: false the header, true the footer.
  void ReadBlock(BitStream& stream, bool footer);
  void WriteBlock(BitStream& stream, bool footer);
};

}  // namespace kor
