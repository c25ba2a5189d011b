// Test-only writer of "umf" tag bodies: chunk framing, the header fields, the eleven
// coders, the plug table (with skip information), and a generator of whole bodies whose
// records come from running the real record decoder on a mirror mesh.
//
// Built in layers so that each can be used on its own: UMFBodyWriter frames chunks;
// WriteUMFStart / WriteUMFBaseWords write header fields; UMFCoderSet codes the decoder
// values of a script; GenerateUMFBody puts it all together. Writing plugs
// (kor::UMFOPlug) add their data through an UMFOPlugList at the points the reader
// serves its plugs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/stream/bit_stream.h"
#include "core/mesh/umf_compr_reader.h"
#include "core/mesh/umf_mesh_builder.h"
#include "core/object/du_trans.h"
#include "tests/support/arith_test_encoder.h"
#include "tests/support/ring_checker.h"
#include "tests/support/scene_writer.h"
#include "tests/support/scripted_umf_reader.h"
#include "tests/support/test_meshes.h"

namespace kor {
class UMFOPlugList;
namespace test {

// The bisection code of value in [0, n), as UMFComprReader::ReadIndexCode reads it.
void WriteIndexCode(BitStream& out, int32_t value, int32_t n);

// Appends the first bits bits of source's buffer to out (write mode).
void AppendStreamBits(BitStream& out, const BitStream& source, int64_t bits);

// A body as a sequence of chunks. Write a chunk's content into Chunk() (a write-mode
// stream), then EndChunk frames it (its bit count as a universal integer, then the bits)
// onto the body. Raw() writes unframed bits onto the body, for broken framing.
class UMFBodyWriter {
 public:
  UMFBodyWriter();
  UMFBodyWriter(UMFBodyWriter&&) = default;
  UMFBodyWriter& operator=(UMFBodyWriter&&) = default;
  BitStream& Chunk() { return *chunk_; }
  // Frames the chunk and empties it for the next one.
  void EndChunk();
  // Frames the first bits bits of bytes as one chunk (length as given in lengthBits,
  // -1: bits), e.g. a chunk cut short or one that claims more than it holds.
  void AddChunk(const uint8_t* bytes, int64_t bits, int64_t lengthBits = -1);
  BitStream& Raw() { return *body_; }
  // The content of chunk i as framed (bytes, the last partial byte zero-padded).
  const std::vector<uint8_t>& ChunkBytes(int32_t i) const { return contents_[size_t(i)]; }
  int64_t ChunkBits(int32_t i) const { return content_bits_[size_t(i)]; }

  int64_t BitCount() const { return body_->Position(); }
  int32_t Chunks() const { return chunks_; }
  // The body's bytes (the last partial byte padded with zeros).
  std::vector<uint8_t> Bytes() const;
  // The body for scene_writer's Tag("umf", ...).
  BitWriter ToBitWriter() const;
  // The first bits of the body, truncated.
  BitWriter Prefix(int64_t bits) const;

 private:
  std::unique_ptr<MemBitStream> chunk_;
  std::unique_ptr<MemBitStream> body_;
  int32_t chunks_ = 0;
  std::vector<std::vector<uint8_t>> contents_;
  std::vector<int64_t> content_bits_;
};

// Header items 1 and 2 (version and flags).
void WriteUMFStart(BitStream& chunk, uint32_t version, uint32_t flags);
// Header items 4 to 10 in stream order (full counts, base counts, records, minimum record,
// batch size).
void WriteUMFBaseWords(BitStream& chunk, const UMFBaseHeader& header);
// A plug table without writing plugs: names with optional skip codes (in the order
// header, base mesh, vertex, face, record, final).
struct UMFTableEntry {
  std::string name;
  bool skippable = false;
  int32_t codes[6] = {0, 0, 0, 0, 0, 0};
};
void WriteUMFTable(BitStream& chunk, const std::vector<UMFTableEntry>& entries);

// The eleven coders of a UMF body, set up as the reader sets its decoders. Add every
// value of a script (in decoding order), WriteHeaders once where the reader reads the
// coder headers, then Emit each script value where the reader decodes it: decoder values
// as their code bits, index and choice values as bisection codes, plain integers as
// universal integers.
class UMFCoderSet {
 public:
  UMFCoderSet();
  // The reader's decoder for a slot, or -1 for slots read without a coder.
  static int32_t DecoderOf(UMFSlot slot);

  void Add(const UMFScriptValue& value);
  void AddAll(const UMFScript& script);
  void WriteHeaders(BitStream& chunk);
  void Emit(BitStream& chunk, const UMFScriptValue& value);
  ArithTestEncoder& Coder(int32_t d) { return coders_[d]; }

 private:
  ArithTestEncoder coders_[11];
};

// What GenerateUMFBody makes.
struct UMFBodyOptions {
  uint32_t version = 1;
  uint32_t flags = 0;                // bit 1: the exact-ring-neighbours rule
  int32_t records = 100;             // records attempted; refused ones are left out
  int32_t batchSize = 16;
  int32_t minRecord = 0;
  uint64_t seed = 1;
  UMFRecordPolicy policy;
  bool keepDumps = true;             // the mirror's dump after every record
  // Writing plugs, in table order (not owned; null: none). Their sections are written
  // at the reader's points: header, base vertices, base faces, base mesh while the
  // mirror stands at its base mesh; a record's section right after the mirror applied
  // it (refused records never reach the plugs), placed where the reader's EndRecord
  // reads it; final last.
  UMFOPlugList* plugs = nullptr;
};

struct UMFGeneratedBody {
  UMFBodyWriter body;
  UMFBaseHeader header;                 // as written (full counts = the mirror's last level)
  std::vector<UMFScript> recordScripts; // the values of each written record
  std::vector<int64_t> recordBits;      // bits of each record from its first decode to EndRecord
  std::vector<int64_t> recordStart;     // chunk-relative bit position where record r begins
  std::vector<int32_t> recordChunk;     // the chunk that holds record r (0 is the header chunk)
  std::unique_ptr<UMFMeshBuilder> mirror;  // at its last record
  std::vector<std::string> dumps;       // dumps[r]: after r records (dumps[0]: base mesh)
  std::vector<int64_t> chunkEnds;       // body bit position after each chunk
  int32_t refused = 0;                  // records the mirror refused (not written)
};

// The dump options that compare a decoded mesh with the mirror: the decoder's dirty
// mark (of the builder given) is no part of a level's state.
DumpOptions UMFCompareDump(const UMFMeshBuilder& builder);

// Builds the mirror from base, decodes options.records records on it through a seeded
// recording reader (a refused record is taken back and left out), then writes the whole
// body. Two-pass writing plugs (UMFOTwoPassPlug) get a collecting generation first, then
// the writing one. Throws what the mirror's builder throws for a bad base mesh.
std::unique_ptr<UMFGeneratedBody> GenerateUMFBody(const IndexedMesh& base, const UMFBodyOptions& options);

// A body of records records on base (batches of 500, no dumps kept) that carries the
// positions of source, which is filled first with seeded random points inside the unit
// cube, one for every vertex the body can make.
std::unique_ptr<UMFGeneratedBody> GenerateCoordBody(const IndexedMesh& base, int32_t records, uint32_t seed,
                                                    DuTrans& source);

}  // namespace test
}  // namespace kor
