// UMF body reader: chunk framing and its checks, the header words and flags, the
// bisection index code, blocking and push reads of generated bodies against the mirror
// mesh they were generated on, plugs read or skipped, and what an error leaves behind.
#include "reader/umf/umf_compr_reader_impl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/stream/bit_stream.h"
#include "core/stream/byte_pipe.h"
#include "core/object/du_trans.h"
#include "core/base/error.h"
#include "core/coders/freq_model.h"
#include "core/math/fvector.h"
#include "core/mesh/umf_history.h"
#include "core/mesh/umf_mesh_builder.h"
#include "reader/scene/kfi_hist_file.h"
#include "reader/umf/umf_coord_plug.h"
#include "reader/umf/umf_i_plug.h"
#include "reader/umf/umf_o_plug.h"
#include "reader/umf/umf_o_plug_list.h"
#include "tests/support/ring_checker.h"
#include "tests/support/scene_read.h"
#include "tests/support/test_meshes.h"
#include "tests/support/umf_writer.h"

namespace kor {
namespace {

using test::DumpMesh;
using test::SameDump;
using test::UMFBodyOptions;
using test::UMFGeneratedBody;

// Decodes generated UMF bodies and compares the result with the mesh the generator kept beside
// them. A generated body brings its mirror, a dump for each record count with the base mesh at
// index 0, and the bit positions of chunks and records, so a test can name the exact state it
// expects. Decoded joins one reader with its object and lock; ReadBlocking or ReadPushed runs a
// body through it and keeps an ErrorX as text. The framing tests rebuild a sound body with a chunk
// altered or dropped, and the plug tests add sections that the reader must read, skip or refuse.
std::string Text(const ErrorX& e) { return std::string(e.Where() ? e.Where() : "") + "|" + e.What(); }

// A read-mode memory stream over bytes whose limit is the body's last bit, as the
// container sets it while a tag body is read.
void Load(MemBitStream& s, const std::vector<uint8_t>& bytes, int64_t bits) {
  s.Reset(BitStream::kWrite);
  // Put counts bits, not bytes, so the limit can fall inside the last byte.
  if (bits > 0) s.Put(bytes.data(), 0, bits);
  s.Reset(BitStream::kRead);
}

// One decode of a body into a fresh object, by either mode.
struct Decoded {
  UMFComprReaderImpl reader;
  DuTrans object;
  std::recursive_mutex lock;
  std::string error;  // empty when no error
};

void ReadBlocking(Decoded& d, const test::UMFBodyWriter& body) {
  MemBitStream s;
  Load(s, body.Bytes(), body.BitCount());
  try {
    d.reader.Read(s, &d.object, &d.lock);
  } catch (const ErrorX& e) {
    // Text puts a bar between place and message, so the string is never empty and a caught error
    // cannot be taken for success.
    d.error = Text(e);
  }
}

// Pushes the body in pieces of step bytes; after bytes the callback sees the reader.
template <typename F>
bool ReadPushed(Decoded& d, const test::UMFBodyWriter& body, size_t step, F after) {
  const std::vector<uint8_t> bytes = body.Bytes();
  // The total length is announced before any data, which lets the reader refuse a chunk that
  // claims more than can still come.
  d.reader.BeginData(body.BitCount());
  bool done = false;
  try {
    for (size_t at = 0; at < bytes.size(); at += step) {
      // The last piece is whatever is left: 10 bytes with a step of 4 go in as 4, 4 and 2.
      const size_t n = std::min(step, bytes.size() - at);
      // If this call throws, done keeps the previous call's answer and after is not run for the
      // piece.
      done = d.reader.PutData(bytes.data() + at, int32_t(n), &d.object, &d.lock);
      after(at + n);
    }
  } catch (const ErrorX& e) {
    d.error = Text(e);
  }
  return done;
}

bool ReadPushed(Decoded& d, const test::UMFBodyWriter& body, size_t step) {
  return ReadPushed(d, body, step, [](size_t) {});
}

std::string DumpOf(const Decoded& d, const UMFGeneratedBody& g) {
  // The dump options come from the mirror, as they must for a comparison with the generator's
  // dumps. The object needs its mesh by now, since Triang is dereferenced.
  return DumpMesh(*d.object.Triang(), test::UMFCompareDump(*g.mirror));
}

// ---- The index code -----------------------------------------------------------------------

TEST(UMFReaderIndex, DecodeIndexBitCostsForSmallRanges) {
  struct Case {
    int32_t n;
    std::vector<uint32_t> bits;  // the bits in the stream, in reading order
    int32_t value;
    int64_t cost;
  };
  // Each bit halves the range, the lower part getting n / 2 values rounded down. For n = 5 a first
  // 0 leaves {0, 1} and a first 1 leaves {2, 3, 4}; there a 0 ends at 2 after two bits, while 1
  // leaves {3, 4} and needs a third. Ranges of 0 and 1 cost no bits and give 0. Bits listed beyond
  // the cost must stay unread.
  const Case cases[] = {
      {0, {1, 1}, 0, 0},    {1, {1, 1}, 0, 0},    {2, {0, 1}, 0, 1},    {2, {1, 0}, 1, 1},
      {3, {0, 1}, 0, 1},    {3, {1, 0}, 1, 2},    {3, {1, 1}, 2, 2},    {4, {1, 0}, 2, 2},
      {4, {0, 1}, 1, 2},    {5, {0, 0, 1}, 0, 2}, {5, {0, 1, 1}, 1, 2}, {5, {1, 1, 0}, 3, 3},
      {5, {1, 1, 1}, 4, 3}, {5, {1, 0, 1}, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("n = " + std::to_string(c.n) + ", value " + std::to_string(c.value));
    UMFComprReaderImpl reader;
    // The reader's own chunk stream is filled by hand, so the index code can run without a body
    // around it.
    MemBitStream& s = reader.ChunkStream();
    s.Reset(BitStream::kWrite);
    for (uint32_t b : c.bits) s.WriteBits(b, 1);
    // Padding after the code, so a decoder that takes a bit too many shows up in the position and
    // not as the end of the stream.
    s.WriteBits(0, 8);
    s.Reset(BitStream::kRead);
    EXPECT_EQ(reader.DecodeIndex(c.n), c.value);
    EXPECT_EQ(s.Position(), c.cost);
    // DecodeChoice is the same code.
    s.Buffer().SetCursor(0);
    EXPECT_EQ(reader.DecodeChoice(c.n), c.value);
  }
}

TEST(UMFReaderIndex, WrittenIndexCodesReadBack) {
  // Ranges up to 70 pass the powers of two from 2 to 64, around which the code lengths change, and
  // give 70 * 71 / 2 = 2485 pairs.
  for (int32_t n = 1; n <= 70; ++n) {
    for (int32_t v = 0; v < n; ++v) {
      MemBitStream s;
      s.Reset(BitStream::kWrite);
      test::WriteIndexCode(s, v, n);
      const int64_t bits = s.Position();
      s.Reset(BitStream::kRead);
      ASSERT_EQ(UMFComprReader::ReadIndexCode(s, n), v) << "n " << n;
      // The value alone is not enough: a reader that takes more or fewer bits than were written
      // would misread whatever follows.
      ASSERT_EQ(s.Position(), bits);
    }
  }
}

// ---- The header chunk -------------------------------------------------------------------

// A header chunk up to the base words, then filler bits; what follows does not matter for
// the checks that come first.
test::UMFBodyWriter HeaderBody(uint32_t flags, const UMFBaseHeader& h, int64_t filler = 64) {
  test::UMFBodyWriter body;
  // The order is fixed: version and flags, then the plug table (empty here), then the base words.
  // The flag checks can thus refuse a body before its counts matter.
  test::WriteUMFStart(body.Chunk(), 1, flags);
  test::WriteUMFTable(body.Chunk(), {});
  test::WriteUMFBaseWords(body.Chunk(), h);
  for (int64_t i = 0; i < filler; ++i) body.Chunk().WriteBits(0, 1);
  body.EndChunk();
  return body;
}

// Seven integers in a row are easy to swap without an error from the compiler, so the order
// matters: full counts, base counts, then records, minimum and batch size.
UMFBaseHeader Words(int32_t full_v, int32_t full_f, int32_t base_v, int32_t base_f, int32_t records, int32_t min_record,
                    int32_t batch) {
  UMFBaseHeader h;
  h.fullVertices = full_v;
  h.fullFaces = full_f;
  h.baseVertices = base_v;
  h.baseFaces = base_f;
  h.records = records;
  h.minRecord = min_record;
  h.batchSize = batch;
  return h;
}

TEST(UMFReaderHeader, RefusedHeaders) {
  struct Case {
    const char* name;
    uint32_t flags;
    UMFBaseHeader words;
    const char* error;
  };
  // A set of words that passes the checks; most cases change one value of it, so the refusal can
  // be tied to that value. Flags 3 and 5 show the order of the flag checks: 3 includes bit 0 and
  // gives the debug error, but 5 also has the unknown bit 4, and that is reported first.
  const UMFBaseHeader ok = Words(10, 20, 4, 4, 2, 0, 1);
  const Case cases[] = {
      {"debug flag", 1, ok, "|Cannot read debug file in release version"},
      {"flags 3", 3, ok, "|Cannot read debug file in release version"},
      {"flags 4", 4, ok, "|Unknown flags are set"},
      {"flags 5", 5, ok, "|Unknown flags are set"},
      {"base vertices above full", 0, Words(3, 20, 4, 4, 2, 0, 1), "UMF Reader|File is corrupt"},
      {"base faces above full", 0, Words(10, 3, 4, 4, 2, 0, 1), "UMF Reader|File is corrupt"},
      {"batch size 0", 0, Words(10, 20, 4, 4, 2, 0, 0), "UMF Reader|File is corrupt"},
      {"records above full vertices", 0, Words(10, 20, 4, 4, 11, 0, 1), "UMF Reader|File is corrupt"},
      {"records below minimum", 0, Words(10, 20, 4, 4, 2, 3, 1), "UMF Reader|File is corrupt"},
      {"full vertices beyond the object limit", 0, Words(UMFComprReaderImpl::kMaxVertices + 1, 20, 4, 4, 2, 0, 1),
       "UMF Reader|File is corrupt"},
      {"full faces beyond the object limit", 0, Words(10, UMFComprReaderImpl::kMaxFaces + 1, 4, 4, 2, 0, 1),
       "UMF Reader|File is corrupt"},
      // A million base faces cannot be described by the 64 bits that are left.
      {"base faces beyond the chunk", 0, Words(1 << 22, 1 << 22, 1 << 20, 1 << 20, 0, 0, 1),
       "UMF Reader|File is corrupt"},
      {"base vertices beyond the chunk", 0, Words(1 << 22, 1 << 22, 1 << 20, 0, 0, 0, 1),
       "UMF Reader|File is corrupt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new reader, because a failed one stays failed and ignores further data.
    Decoded d;
    ReadBlocking(d, HeaderBody(c.flags, c.words));
    EXPECT_EQ(d.error, c.error);
    // A refused header must leave neither a mesh on the object nor a half-built builder in the
    // reader.
    EXPECT_EQ(d.object.Triang(), nullptr);
    EXPECT_EQ(d.reader.Builder(), nullptr);
    EXPECT_TRUE(d.reader.Failed());
  }
}

TEST(UMFReaderHeader, AlphabetBeyondTheCoderCapIsCorrupt) {
  test::UMFBodyWriter body;
  BitStream& c = body.Chunk();
  test::WriteUMFStart(c, 1, 0);
  test::WriteUMFTable(c, {});
  // One triangle with no records satisfies the checks on the base words, so the refusal has to
  // come from the alphabet size below.
  test::WriteUMFBaseWords(c, Words(3, 1, 3, 1, 0, 0, 1));
  c.WriteUInt(0);  // decoder 0: no code bits
  c.WriteUInt(0);  // decoder 1
  c.WriteUInt(uint32_t(FreqModel::kMaxSymbols) + 1);  // decoder 2's range
  c.WriteUInt(0);
  // Enough bits follow that the chunk does not run out before the range is judged, which would be
  // a different failure.
  for (int i = 0; i < 200; ++i) c.WriteBits(0, 1);
  body.EndChunk();
  Decoded d;
  ReadBlocking(d, body);
  EXPECT_EQ(d.error, "UMF Reader|File is corrupt");
  EXPECT_EQ(d.object.Triang(), nullptr);
}

TEST(UMFReaderHeader, FlagsTwoAreAcceptedAndChooseTheExactRingRule) {
  UMFBodyOptions o;
  o.flags = 2;
  o.records = 40;
  auto g = test::GenerateUMFBody(test::Icosahedron(), o);
  Decoded d;
  ReadBlocking(d, g->body);
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(d.reader.StreamFlags(), 2u);
  EXPECT_EQ(d.reader.Version(), 1u);
  // The last dump is the mirror after its final record, so the whole sequence is compared through
  // its result.
  EXPECT_TRUE(SameDump(g->dumps.back(), DumpOf(d, *g)));
}

TEST(UMFReaderBody, NoRecordsGiveTwoChunksAndAMeshWithoutHistory) {
  UMFBodyOptions o;
  o.records = 0;
  auto g = test::GenerateUMFBody(test::Grid(3, 2), o);
  // With no records between them, only the header chunk and the final chunk remain.
  EXPECT_EQ(g->body.Chunks(), 2);
  Decoded d;
  ReadBlocking(d, g->body);
  ASSERT_EQ(d.error, "");
  ASSERT_NE(d.object.Triang(), nullptr);
  EXPECT_EQ(d.object.History(), nullptr);
  // The applied count includes the base mesh, so it is 1 here and the number of records plus 1 in
  // general.
  EXPECT_EQ(d.reader.GetAppliedCount(), 1);
  EXPECT_TRUE(d.reader.Finished());
  EXPECT_EQ(d.reader.Builder(), nullptr);
  UMFBaseHeader h;
  ASSERT_TRUE(d.reader.GetBaseHeader(h));
  // A 3 by 2 grid has 3 * 2 * 2 = 12 triangles and (3 + 1) * (2 + 1) = 12 vertices, so the two
  // equal numbers are a coincidence.
  EXPECT_EQ(h.baseFaces, 12);
  EXPECT_EQ(h.baseVertices, 12);
  EXPECT_TRUE(SameDump(g->dumps[0], DumpOf(d, *g)));
}

// ---- Generated bodies against their mirror ------------------------------------------

struct MirrorCase {
  const char* name;
  test::IndexedMesh mesh;
  int32_t records;
  int32_t batch;
  uint32_t flags;
};

std::vector<MirrorCase> MirrorCases() {
  // The batch sizes cover one record per chunk as well as batches that need not come out even: 300
  // records in batches of 7 would fill 42 chunks and leave 6 records for another.
  return {
      {"icosahedron, batch 1", test::Icosahedron(), 60, 1, 0},
      {"sphere320, batch 7", test::SubdividedSphere(2), 300, 7, 0},
      {"grid, batch 16, exact rings", test::Grid(12, 9), 300, 16, 2},
  };
}

// Fed chunk by chunk, the object equals the mirror at its record count after every
// chunk, and its rings hold: it is drawable at every batch boundary.
TEST(UMFReaderBody, PushedChunkByChunkTheObjectEqualsTheMirrorAfterEveryBatch) {
  for (const MirrorCase& c : MirrorCases()) {
    SCOPED_TRACE(c.name);
    UMFBodyOptions o;
    o.records = c.records;
    o.batchSize = c.batch;
    o.flags = c.flags;
    auto g = test::GenerateUMFBody(c.mesh, o);
    const int32_t written = g->header.records;
    // The generator may refuse records it cannot place, so the count written, not the count asked
    // for, is used from here on.
    ASSERT_GT(written, c.records / 3) << "too many refused records to be a test";
    // Header and final chunk plus the batches rounded up. For 300 records in batches of 7 that is
    // 2 + (300 + 6) / 7 = 45.
    EXPECT_EQ(g->body.Chunks(), 2 + (written + c.batch - 1) / c.batch);
    Decoded d;
    const std::vector<uint8_t> bytes = g->body.Bytes();
    d.reader.BeginData(g->body.BitCount());
    int64_t from = 0;
    for (size_t k = 0; k < g->chunkEnds.size(); ++k) {
      // Chunk ends are bit positions and need not fall on a byte. An end at bit 83 gives 10 bytes
      // here, and the chunk's last 3 bits arrive with the next piece; only the final piece takes
      // in the rest of the bytes.
      const int64_t to = k + 1 == g->chunkEnds.size() ? int64_t(bytes.size()) : g->chunkEnds[k] / 8;
      bool done = false;
      ASSERT_NO_THROW(done = d.reader.PutData(bytes.data() + from, int32_t(to - from), &d.object, &d.lock));
      from = to;
      if (!d.object.Triang()) continue;  // the header chunk ends inside the next byte
      const int32_t r = d.reader.RecordsDecoded();
      // The record count the reader reports picks the dump, so the check holds even when a piece
      // stops just short of its chunk's end.
      ASSERT_TRUE(SameDump(g->dumps[size_t(r)], DumpOf(d, *g))) << "after " << r << " records";
      ASSERT_RINGS_HOLD_WITH(*d.object.Triang(), test::RingCheckOptions::UMF());
      EXPECT_EQ(d.reader.GetAppliedCount(), r + 1);
      if (k + 1 == g->chunkEnds.size()) {
        EXPECT_TRUE(done);
      }
    }
    EXPECT_TRUE(d.reader.Finished());
    EXPECT_EQ(d.reader.RecordsDecoded(), written);
    ASSERT_NE(d.object.History(), nullptr);
    EXPECT_EQ(d.object.MaxRecord(), written);
    int64_t bits = 0;
    for (int64_t b : g->recordBits) bits += b;
    EXPECT_EQ(d.reader.GetRecordBits(), bits);
    // The decoded history moves like the mirror's.
    EXPECT_EQ(d.object.SetRecord(written / 2), written / 2);
    // The object stood at its last record, so the move went backwards and the dump of the halfway
    // state must come back exactly.
    EXPECT_TRUE(SameDump(g->dumps[size_t(written / 2)], DumpOf(d, *g)));
  }
}

TEST(UMFReaderBody, PushedByteByByteEqualsBlocking) {
  for (const MirrorCase& c : MirrorCases()) {
    SCOPED_TRACE(c.name);
    UMFBodyOptions o;
    o.records = c.records;
    o.batchSize = c.batch;
    o.flags = c.flags;
    o.seed = 5;
    auto g = test::GenerateUMFBody(c.mesh, o);
    Decoded blocking;
    ReadBlocking(blocking, g->body);
    ASSERT_EQ(blocking.error, "");
    Decoded pushed;
    // A byte that completes no chunk changes nothing but the buffer: the state moves only
    // at the bytes that end chunks.
    size_t chunks_done = 0;
    int32_t applied = 0;
    // The callback runs after each single byte, which makes it possible to tell exactly which byte
    // moved the state.
    const bool done = ReadPushed(pushed, g->body, 1, [&](size_t bytes) {
      while (chunks_done < g->chunkEnds.size() && int64_t(bytes) * 8 >= g->chunkEnds[chunks_done]) ++chunks_done;
      const int32_t now = pushed.reader.GetAppliedCount();
      if (chunks_done == 0) {
        EXPECT_EQ(now, 0);
      }
      if (now != applied) {
        // Rounded up to whole bytes: a chunk ending at bit 83 is complete with byte (83 + 7) / 8 =
        // 11, and the state may change at that byte and no other.
        EXPECT_EQ(bytes, size_t((g->chunkEnds[chunks_done - 1] + 7) / 8)) << "state moved inside a chunk";
        applied = now;
      }
    });
    ASSERT_EQ(pushed.error, "");
    EXPECT_TRUE(done);
    EXPECT_EQ(pushed.reader.GetAppliedCount(), blocking.reader.GetAppliedCount());
    EXPECT_EQ(pushed.reader.GetRecordBits(), blocking.reader.GetRecordBits());
    // The two modes are compared with each other first, then the blocking result with the mirror,
    // so a fault common to both modes is still seen.
    EXPECT_TRUE(SameDump(DumpOf(blocking, *g), DumpOf(pushed, *g)));
    EXPECT_TRUE(SameDump(g->dumps.back(), DumpOf(blocking, *g)));
  }
}

// ---- Framing faults -------------------------------------------------------------------

// The chunks of g, with chunk `change` replaced by a copy of its first `keep` bits and
// `extra` zero bits, framed with the length `length` (-1: true length).
test::UMFBodyWriter Reframed(const UMFGeneratedBody& g, int32_t change, int64_t keep, int64_t extra,
                             int64_t length = -1, int32_t chunks = -1) {
  test::UMFBodyWriter out;
  // A smaller chunk count drops chunks from the end. A change of -1 matches no index, so the
  // chunks that remain are copied as they are.
  const int32_t n = chunks < 0 ? g.body.Chunks() : chunks;
  for (int32_t i = 0; i < n; ++i) {
    std::vector<uint8_t> bytes = g.body.ChunkBytes(i);
    int64_t bits = g.body.ChunkBits(i);
    if (i == change) {
      bits = keep + extra;
      // Shrinks the copy when bits are cut and adds zero bytes when it grows. The additional byte
      // keeps the buffer non-empty even for zero bits.
      bytes.resize(size_t((bits + 7) / 8) + 1, 0);
      // Clears what the old last byte may hold above the kept bits, lowest bit first. With keep 10
      // and extra 1 only bit 10 is cleared, which is bit 2 of byte 1.
      for (int64_t b = keep; b < bits; ++b) bytes[size_t(b / 8)] &= uint8_t(~(1u << (b & 7)));
    }
    // The false length goes to the changed chunk only; the others are framed with their true one.
    out.AddChunk(bytes.data(), bits, i == change ? length : -1);
  }
  return out;
}

TEST(UMFReaderFraming, SpareBitInTheHeaderChunkIsCorruptWhenTheNextChunkIsTaken) {
  UMFBodyOptions o;
  o.records = 30;
  auto g = test::GenerateUMFBody(test::Icosahedron(), o);
  for (bool push : {false, true}) {
    SCOPED_TRACE(push ? "push" : "blocking");
    Decoded d;
    // One zero bit more than the header needs. Its contents still decode, so the base mesh is
    // already on the object when the leftover bit is noticed.
    test::UMFBodyWriter body = Reframed(*g, 0, g->body.ChunkBits(0), 1);
    if (push) {
      ReadPushed(d, body, 3);
    } else {
      ReadBlocking(d, body);
    }
    EXPECT_EQ(d.error, "|Corrupt data");
    ASSERT_NE(d.object.Triang(), nullptr) << "the header chunk itself was sound";
    EXPECT_EQ(d.reader.RecordsDecoded(), 0);
    EXPECT_TRUE(SameDump(g->dumps[0], DumpOf(d, *g)));
  }
}

TEST(UMFReaderFraming, ChunkLongerThanTheBodyIsRefusedBeforeItIsProvided) {
  UMFBodyOptions o;
  o.records = 30;
  o.batchSize = 10;
  auto g = test::GenerateUMFBody(test::Icosahedron(), o);
  // At least header, one record chunk and final chunk, so that index 1 below is a record chunk.
  ASSERT_GE(g->body.Chunks(), 3);
  for (bool push : {false, true}) {
    SCOPED_TRACE(push ? "push" : "blocking");
    // The first record chunk claims 256 MiB.
    test::UMFBodyWriter body = Reframed(*g, 1, g->body.ChunkBits(1), 0, 0x7FFFFFFF);
    Decoded d;
    if (push) {
      ReadPushed(d, body, 64);
    } else {
      ReadBlocking(d, body);
    }
    EXPECT_EQ(d.error, "UMF Reader|Incomplete data");
    // The bound lies far above what this small body needs and far below the claim of 2^31 - 1
    // bits, whether it is counted in bits or in bytes.
    EXPECT_LT(d.reader.ChunkStream().Capacity(), int64_t(1) << 24) << "memory was reserved for the claim";
    ASSERT_NE(d.object.Triang(), nullptr);
    EXPECT_TRUE(SameDump(g->dumps[0], DumpOf(d, *g)));
  }
}

TEST(UMFReaderFraming, BodyEndingBeforeItsFinalChunkIsIncomplete) {
  UMFBodyOptions o;
  o.records = 20;
  o.batchSize = 5;
  auto g = test::GenerateUMFBody(test::Icosahedron(), o);
  const int32_t all = g->body.Chunks();
  for (bool push : {false, true}) {
    SCOPED_TRACE(push ? "push" : "blocking");
    // No chunk is changed, only the final one left out. The body's total length shrinks with it,
    // so the reader knows that nothing more will come and reports an error instead of waiting.
    test::UMFBodyWriter body = Reframed(*g, -1, 0, 0, -1, all - 1);
    Decoded d;
    bool done = false;
    if (push) {
      done = ReadPushed(d, body, 1);
    } else {
      ReadBlocking(d, body);
    }
    EXPECT_FALSE(done);
    EXPECT_EQ(d.error, "UMF Reader|Incomplete data");
    EXPECT_FALSE(d.reader.Finished());
    // Every record arrived and stays applied.
    EXPECT_EQ(d.reader.RecordsDecoded(), g->header.records);
    EXPECT_TRUE(SameDump(g->dumps.back(), DumpOf(d, *g)));
  }
}

TEST(UMFReaderFraming, PushedDataThatStopsInsideAChunkJustWaits) {
  UMFBodyOptions o;
  o.records = 20;
  o.batchSize = 5;
  auto g = test::GenerateUMFBody(test::Icosahedron(), o);
  const std::vector<uint8_t> bytes = g->body.Bytes();
  Decoded d;
  d.reader.BeginData(g->body.BitCount());
  // Two bytes beyond the rounded-down end of the first record chunk. For an end at bit 83 that is
  // 10 + 2 = 12 bytes, or 96 bits: the chunk is complete and the next one has just begun.
  const size_t cut = size_t(g->chunkEnds[1] / 8) + 2;
  EXPECT_FALSE(d.reader.PutData(bytes.data(), int32_t(cut), &d.object, &d.lock));
  EXPECT_FALSE(d.reader.Failed());
  // One full batch of 5 is applied, and the begun chunk adds nothing until it is whole.
  EXPECT_EQ(d.reader.RecordsDecoded(), 5);
  EXPECT_TRUE(d.reader.PutData(bytes.data() + cut, int32_t(bytes.size() - cut), &d.object, &d.lock));
  EXPECT_TRUE(SameDump(g->dumps.back(), DumpOf(d, *g)));
}

// A record chunk cut inside a record: the records before it stay applied, the broken one
// is taken back whole, and the mesh is the mirror's at the last complete record.
TEST(UMFReaderFraming, RecordCutShortLeavesTheLastCompleteRecord) {
  UMFBodyOptions o;
  o.records = 80;
  o.batchSize = 12;
  auto g = test::GenerateUMFBody(test::SubdividedSphere(1), o);
  const int32_t written = g->header.records;
  int tried = 0;
  // Steps of 7 against batches of 12 put the cuts at different places in their chunks: records 0,
  // 7, 14 and 21 are at positions 0, 7, 2 and 9.
  for (int32_t r = 0; r < written && tried < 6; r += 7) {
    // A record of one bit has no inside: half of it is 0, and the cut would fall on its start.
    if (g->recordBits[size_t(r)] < 2) continue;
    ++tried;
    SCOPED_TRACE("record " + std::to_string(r));
    const int32_t chunk = g->recordChunk[size_t(r)];
    // Counted from the start of the chunk, as Reframed expects. A record of 9 bits starting at 40
    // is cut at 44.
    const int64_t cut = g->recordStart[size_t(r)] + g->recordBits[size_t(r)] / 2;
    test::UMFBodyWriter body = Reframed(*g, chunk, cut, 0);
    Decoded d;
    ReadBlocking(d, body);
    // The text is left open, because which check notices the missing bits depends on where the cut
    // falls.
    EXPECT_NE(d.error, "");
    EXPECT_TRUE(d.reader.Failed());
    // Records count from 0, so a break in record r leaves r complete ones, and dump r is the state
    // after them.
    EXPECT_EQ(d.reader.RecordsDecoded(), r);
    ASSERT_NE(d.object.Triang(), nullptr);
    EXPECT_EQ(d.object.MaxRecord(), r);
    EXPECT_TRUE(SameDump(g->dumps[size_t(r)], DumpOf(d, *g)));
    EXPECT_RINGS_HOLD_WITH(*d.object.Triang(), test::RingCheckOptions::UMF());
  }
  // Keeps the test from passing with hardly a cut made, should most of the chosen records be too
  // short.
  EXPECT_GT(tried, 2);
}

TEST(UMFReaderFraming, PushAfterAnErrorIsIgnored) {
  UMFBodyOptions o;
  o.records = 20;
  auto g = test::GenerateUMFBody(test::Icosahedron(), o);
  test::UMFBodyWriter body = Reframed(*g, 0, g->body.ChunkBits(0), 1);
  Decoded d;
  // The step exceeds the size of the body, so everything goes in with one call, and that call
  // throws.
  ReadPushed(d, body, 1000000);
  ASSERT_EQ(d.error, "|Corrupt data");
  const std::vector<uint8_t> bytes = g->body.Bytes();
  // The data is sound this time, yet the failed reader must return false without throwing or
  // decoding anything.
  EXPECT_FALSE(d.reader.PutData(bytes.data(), int32_t(bytes.size()), &d.object, &d.lock));
  EXPECT_EQ(d.reader.RecordsDecoded(), 0);
}

// ---- Plugs in the body ---------------------------------------------------------------

// Writes data in every section in a form each skip code covers, so a reader without the
// plug must skip exactly its bits.
class ForeignWriter : public UMFOPlug {
 public:
  // The codes must fit what the write methods below produce. A positive code is a fixed number of
  // bits, -6 is a single WriteUInt value, -7 a count whose width is stored in 4 bits, and -8 a
  // count stored with WriteUInt; for the last two, that many bits follow.
  int32_t HeaderSkipCode() const override { return -8; }
  int32_t BaseMeshSkipCode() const override { return -7; }
  int32_t VertexSkipCode() const override { return -6; }
  int32_t FaceSkipCode() const override { return 3; }
  int32_t RecordSkipCode() const override { return -8; }
  int32_t FinalSkipCode() const override { return 5; }
  void WriteHeader(BitStream& s, UMFMeshBuilder&, const UMFBaseHeader&) override {
    // The count has to equal the bits written next, or a reader that skips would stop in the wrong
    // place.
    s.WriteUInt(11);
    s.WriteBits(0x5A5, 11);
  }
  void WriteBaseMesh(BitStream& s, UMFMeshBuilder&, const UMFBaseHeader&) override {
    s.WriteBits(4, 4);  // width 4: three more bits give 8 + 5 = 13
    s.WriteBits(5, 3);
    s.WriteBits(0x1FFF, 13);
  }
  void WriteVertex(BitStream& s, UMFMeshBuilder&, DuTriang::Vertex*, DuTriang::Vertex* v) override {
    s.WriteUInt(uint32_t(v->id));
  }
  // The mask keeps the value within the three bits that the face skip code promises.
  void WriteFace(BitStream& s, UMFMeshBuilder&, DuTriang::Face* f) override { s.WriteBits(uint32_t(f->id) & 7u, 3); }
  void WriteRecord(BitStream& s, UMFMeshBuilder& b, UMFRecordWork& work) override {
    // The length has to stand before the data but is known only afterwards, so the base class
    // writes the record's vertices and faces into a block first.
    MemBitStream block;
    block.Reset(BitStream::kWrite);
    UMFOPlug::WriteRecord(block, b, work);
    WriteNestedBlock(block, s);
  }
  void WriteFinal(BitStream& s) override { s.WriteBits(0x15, 5); }
};

// The reading side of ForeignWriter: checks every value it reads.
class ForeignReader : public UMFIPlug {
 public:
  void ReadHeader(BitStream& s, UMFMeshBuilder&, const UMFBaseHeader&) override {
    ok &= s.ReadUInt() == 11 && s.ReadBits(11) == 0x5A5;
  }
  void ReadBaseData(BitStream& s, UMFMeshBuilder&, const UMFBaseHeader&) override {
    // The && operators fix the order of the reads from left to right, which has to be the order of
    // writing.
    ok &= s.ReadBits(4) == 4 && s.ReadBits(3) == 5 && s.ReadBits(13) == 0x1FFF;
  }
  void ReadVertex(BitStream& s, UMFMeshBuilder&, DuTriang::Vertex*, DuTriang::Vertex* v) override {
    ok &= s.ReadUInt() == uint32_t(v->id);
    ++vertices;
  }
  void ReadFace(BitStream& s, UMFMeshBuilder&, DuTriang::Face* f) override {
    ok &= s.ReadBits(3) == (uint32_t(f->id) & 7u);
    ++faces;
  }
  void ReadRecord(BitStream& s, UMFMeshBuilder& b, UMFRecordWork& work) override {
    // This is the length that WriteNestedBlock put in front. A reader that knows the plug has to
    // take it too before the record's own values.
    const int64_t n = s.ReadUInt();
    const int64_t start = s.Position();
    UMFIPlug::ReadRecord(s, b, work);
    // What the base class read through ReadVertex and ReadFace must fill the block exactly.
    ok &= s.Position() - start == n;
  }
  void ReadFinal(BitStream& s) override {
    ok &= s.ReadBits(5) == 0x15;
    finals++;
  }
  bool ok = true;
  int vertices = 0, faces = 0, finals = 0;
};

// Not skippable: a reader without it must refuse the body.
class PrivateWriter : public UMFOCommonPlug {};

TEST(UMFReaderPlugs, UnknownPlugIsSkippedThroughItsSkipInformationAndAKnownOneRead) {
  UMFOPlugList plugs;
  plugs.Add(new ForeignWriter(), "zz", true);
  UMFBodyOptions o;
  o.records = 80;
  o.batchSize = 9;
  o.plugs = &plugs;
  auto g = test::GenerateUMFBody(test::SubdividedSphere(1), o);
  {
    SCOPED_TRACE("unknown");
    Decoded d;
    ReadBlocking(d, g->body);
    ASSERT_EQ(d.error, "");
    EXPECT_TRUE(SameDump(g->dumps.back(), DumpOf(d, *g)));
    // The body's plug table is entered even without a plug to match. The entry has a null plug,
    // and the skipped bits are still counted for it.
    ASSERT_EQ(d.reader.GetPlugTable().EntryCount(), 1);
    EXPECT_EQ(d.reader.GetPlugTable().EntryAt(0).plug, nullptr);
    EXPECT_GT(d.reader.GetPlugTable().EntryAt(0).bits[UMFIPlugs::kRecordBits], 0);
  }
  {
    SCOPED_TRACE("known");
    Decoded d;
    auto* reader = new ForeignReader();
    // Registered under the name used in the body, and before reading starts, since the header
    // chunk already contains data for the plug.
    d.reader.RegisterPlug(reader, "zz", true);
    ReadBlocking(d, g->body);
    ASSERT_EQ(d.error, "");
    EXPECT_TRUE(reader->ok);
    // The totals equal the final mesh, so base elements and those added by records each reached
    // the plug once.
    EXPECT_EQ(reader->vertices, g->mirror->VertexCount());
    EXPECT_EQ(reader->faces, g->mirror->FaceCount());
    EXPECT_EQ(reader->finals, 1);
    EXPECT_TRUE(SameDump(g->dumps.back(), DumpOf(d, *g)));
  }
}

TEST(UMFReaderPlugs, UnknownPlugWithoutSkipInformationIsAnError) {
  UMFOPlugList plugs;
  plugs.Add(new PrivateWriter(), "secret", true);
  UMFBodyOptions o;
  o.records = 10;
  o.plugs = &plugs;
  auto g = test::GenerateUMFBody(test::Icosahedron(), o);
  Decoded d;
  ReadBlocking(d, g->body);
  EXPECT_EQ(d.error, "|Plugin doesn't exist and cannot be skipped");
  // The refusal comes before the base mesh is handed to the object.
  EXPECT_EQ(d.object.Triang(), nullptr);
}

}  // namespace
}  // namespace kor

namespace kor {
namespace {

// About 100k faces with coordinates, read through a scene: the whole road of a large
// body, for the sanitizers as much as for the result.
TEST(UMFReaderLarge, HundredThousandFaceSceneWithCoordinatesDecodesToTheMirror) {
  DuTrans source;
  auto g = test::GenerateCoordBody(test::SubdividedSphere(6), 30000, 11, source);
  // Six subdivisions of 20 faces give 20 * 4^6 = 81920, so the records have to add more than 13000
  // faces for the size the test is about.
  ASSERT_GT(g->header.fullFaces, 95000);

  test::SceneRead<> scene(1 << 16);
  scene.ReadInPlace(test::KorScene({test::Tag("umf", g->body.ToBitWriter())}));
  scene.Walk();
  EXPECT_TRUE(scene.file.Errors().empty());
  // Checked with ASSERT, because the object is taken from index 0 next.
  ASSERT_EQ(scene.finished.Count(), 1);
  DuTrans* object = scene.finished[0];
  ASSERT_NE(object->Triang(), nullptr);
  EXPECT_EQ(object->Triang()->FaceCount(), g->header.fullFaces);
  EXPECT_TRUE(SameDump(DumpMesh(*g->mirror->Mesh(), test::UMFCompareDump(*g->mirror)),
                       DumpMesh(*object->Triang(), test::UMFCompareDump(*g->mirror))));
  const int32_t n = object->Triang()->VertexCount();
  ASSERT_GE(object->Positions().Count(), n);
  // Counted instead of asserted per vertex, so a failure gives one number and not thousands of
  // messages.
  int32_t differ = 0;
  for (int32_t i = 0; i < n; ++i) {
    const FVector& a = object->Positions()[i];
    const FVector& b = source.Positions()[i];
    // Written as a negated equality so that a NaN in either position counts as a difference.
    differ += !(a.x == b.x && a.y == b.y && a.z == b.z);
  }
  EXPECT_EQ(differ, 0) << "positions differ from the snapped source";
}

}  // namespace
}  // namespace kor
