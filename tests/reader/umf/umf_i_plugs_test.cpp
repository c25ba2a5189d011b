// UMF plug table: the stream form of the table, the skip codes and their two orders,
// binding and ownership of registered plugs, the default record distribution, and the
// length-prefixed header blocks of both plug sides.
#include "reader/umf/umf_i_plugs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/stream/bit_stream.h"
#include "core/base/error.h"
#include "core/mesh/umf_history.h"
#include "core/mesh/umf_mesh_builder.h"
#include "reader/umf/umf_i_plug.h"
#include "reader/umf/umf_o_plug.h"
#include "reader/umf/umf_o_plug_list.h"
#include "tests/support/umf_writer.h"

namespace kor {
namespace {

std::string Text(const ErrorX& e) { return std::string(e.Where() ? e.Where() : "") + "|" + e.What(); }

// A stream in read mode over what write wrote.
template <typename F>
MemBitStream& Written(MemBitStream& s, F write) {
  s.Reset(BitStream::kWrite);
  write(s);
  s.Reset(BitStream::kRead);
  return s;
}

// Logs every call it gets, by section, with the vertex or face id.
class LogPlug : public UMFIPlug {
 public:
  explicit LogPlug(std::vector<std::string>* log, int* destroyed = nullptr) : log_(log), destroyed_(destroyed) {}
  ~LogPlug() override {
    if (destroyed_) ++*destroyed_;
  }
  void ReadHeader(BitStream& s, UMFMeshBuilder&, const UMFBaseHeader&) override { Add("header", s.ReadBits(3)); }
  void ReadVertex(BitStream&, UMFMeshBuilder&, DuTriang::Vertex* parent, DuTriang::Vertex* v) override {
    Add(std::string("vertex ") + (parent ? std::to_string(parent->id) : "-"), v->id);
  }
  void OnNewFace(UMFMeshBuilder&, DuTriang::Face* f) override { Add("new face", f->id); }
  void ReadFace(BitStream&, UMFMeshBuilder&, DuTriang::Face* f) override { Add("face", f->id); }
  void ReadFinal(BitStream&) override { Add("final", 0); }

 private:
  void Add(const std::string& what, int64_t n) {
    if (log_) log_->push_back(what + " " + std::to_string(n));
  }
  std::vector<std::string>* log_;
  int* destroyed_;
};

TEST(UMFIPlugsTable, SkipCodesAreStoredInStreamOrderAndKeptInSectionOrder) {
  // Stored values 9..14 in the stream order header, base mesh, vertex, face, record, final.
  MemBitStream s;
  Written(s, [](BitStream& w) {
    test::WriteUMFTable(w, {{"zz", true, {1, 2, 3, 4, 5, 6}}});
  });
  UMFIPlugs plugs;
  UMFMeshBuilder builder;
  plugs.ReadTable(s, builder);
  ASSERT_EQ(plugs.EntryCount(), 1);
  const UMFIPlugs::Entry& e = plugs.EntryAt(0);
  EXPECT_TRUE(e.hasSkipInfo);
  EXPECT_STREQ(e.name.CStr(), "zz");
  EXPECT_EQ(e.skip[UMFIPlugs::kHeader], 1);
  EXPECT_EQ(e.skip[UMFIPlugs::kBaseMesh], 2);
  EXPECT_EQ(e.skip[UMFIPlugs::kVertex], 3);
  EXPECT_EQ(e.skip[UMFIPlugs::kFace], 4);
  EXPECT_EQ(e.skip[UMFIPlugs::kRecord], 5);
  EXPECT_EQ(e.skip[UMFIPlugs::kFinal], 6);
  // In the entry itself: header, vertex, face, record, final, base mesh.
  EXPECT_EQ(std::vector<int32_t>(e.skip, e.skip + 6), (std::vector<int32_t>{1, 3, 4, 5, 6, 2}));
  EXPECT_EQ(s.BitsAvailable(), 0);
}

TEST(UMFIPlugsTable, HandLaidTableBits) {
  // One entry "a" without skip information, bit by bit: count 1 (00001), name length 1
  // (00001), 'a' (8 bits), skip bit 0. Then one entry "b" with all stored values 8.
  MemBitStream s;
  s.Reset(BitStream::kWrite);
  s.WriteBits(2, 5);  // count 2: width 2, one bit 0
  s.WriteBits(0, 1);
  s.WriteBits(1, 5);  // length 1
  s.WriteBits('a', 8);
  s.WriteBits(0, 1);  // no skip info
  s.WriteBits(1, 5);
  s.WriteBits('b', 8);
  s.WriteBits(1, 1);
  for (int i = 0; i < 6; ++i) s.WriteUInt(8);
  s.Reset(BitStream::kRead);
  std::vector<std::string> log;
  UMFIPlugs plugs;
  plugs.RegisterPlug(new LogPlug(&log), "a", true);
  UMFMeshBuilder builder;
  plugs.ReadTable(s, builder);
  ASSERT_EQ(plugs.EntryCount(), 2);
  EXPECT_NE(plugs.EntryAt(0).plug, nullptr);
  EXPECT_FALSE(plugs.EntryAt(0).hasSkipInfo);
  EXPECT_EQ(plugs.EntryAt(1).plug, nullptr);
  EXPECT_EQ(std::vector<int32_t>(plugs.EntryAt(1).skip, plugs.EntryAt(1).skip + 6), std::vector<int32_t>(6, 0));
  EXPECT_EQ(s.BitsAvailable(), 0);
  // The bound entry's plug left the registry.
  EXPECT_EQ(plugs.Registered("a"), nullptr);
}

struct SkipCase {
  const char* name;
  int32_t code;
  std::vector<std::pair<uint32_t, int>> fields;  // bits written (value, width)
  int64_t skipped;
};

TEST(UMFIPlugsSkip, EachSkipCodeTakesItsBits) {
  const SkipCase cases[] = {
      {"-8 block of 3", -8, {{2, 5}, {1, 1}, {0b101, 3}}, 9},  // 3 = width 2, then bit 1
      {"-8 empty block", -8, {{0, 5}}, 5},
      {"-7 width 3 gives 6", -7, {{3, 4}, {0b10, 2}, {0, 6}}, 12},
      {"-7 width 0", -7, {{0, 4}}, 4},
      {"-7 width 1 gives 1", -7, {{1, 4}, {1, 1}}, 5},
      {"-6 one integer", -6, {{4, 5}, {0b101, 3}}, 8},
      {"-5 nothing", -5, {}, 0},
      {"-1 nothing", -1, {}, 0},
      {"0 nothing", 0, {}, 0},
      {"7 bits", 7, {{0x7F, 7}}, 7},
  };
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemBitStream s;
    Written(s, [&](BitStream& w) {
      for (auto [v, n] : c.fields) w.WriteBits(v, n);
      w.WriteBits(0x15, 5);  // what follows must stay unread
    });
    EXPECT_EQ(UMFIPlugs::Skip(s, c.code), c.skipped);
    EXPECT_EQ(s.ReadBits(5), 0x15u);
  }
}

TEST(UMFIPlugsSkip, SkippingPastTheChunkIsAnEndOfData) {
  MemBitStream s;
  Written(s, [](BitStream& w) { w.WriteUInt(1000); });
  EXPECT_THROW(UMFIPlugs::Skip(s, -8), BitStreamX);
}

TEST(UMFIPlugsTable, RefusedTables) {
  UMFMeshBuilder builder;
  struct Case {
    const char* name;
    std::vector<test::UMFTableEntry> entries;
    const char* error;
  };
  const Case cases[] = {
      {"unknown without skip info", {{"q", false, {}}}, "|Plugin doesn't exist and cannot be skipped"},
      {"known name listed twice", {{"a", false, {}}, {"a", false, {}}}, "|Plugin doesn't exist and cannot be skipped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int destroyed = 0;
    {
      UMFIPlugs plugs;
      plugs.RegisterPlug(new LogPlug(nullptr, &destroyed), "a", true);
      MemBitStream s;
      Written(s, [&](BitStream& w) { test::WriteUMFTable(w, c.entries); });
      try {
        plugs.ReadTable(s, builder);
        ADD_FAILURE() << "accepted";
      } catch (const ErrorX& e) {
        EXPECT_EQ(Text(e), c.error);
      }
      EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1) << "the entry that took the plug deletes it";
  }
}

TEST(UMFIPlugsTable, SecondTableNeedsAClear) {
  UMFMeshBuilder builder;
  UMFIPlugs plugs;
  MemBitStream s;
  auto empty = [](BitStream& w) { test::WriteUMFTable(w, {}); };
  plugs.ReadTable(Written(s, empty), builder);
  try {
    plugs.ReadTable(Written(s, empty), builder);
    ADD_FAILURE() << "second table accepted";
  } catch (const ErrorX& e) {
    EXPECT_EQ(Text(e), "|UMFIPlugs: Cannot read table more than once. Flush first.");
  }
  plugs.Clear();
  EXPECT_NO_THROW(plugs.ReadTable(Written(s, empty), builder));
}

TEST(UMFIPlugsTable, EntryCountBeyondTheChunkIsCorruptBeforeAnyEntry) {
  UMFMeshBuilder builder;
  UMFIPlugs plugs;
  MemBitStream s;
  Written(s, [](BitStream& w) {
    w.WriteUInt(0x7FFFFFFF);
    w.WriteBits(0, 20);
  });
  try {
    plugs.ReadTable(s, builder);
    ADD_FAILURE();
  } catch (const ErrorX& e) {
    EXPECT_EQ(Text(e), "UMF Reader|File is corrupt");
  }
  EXPECT_EQ(plugs.EntryCount(), 0);
}

TEST(UMFIPlugsRegistry, ReRegistrationReplacesAndDeletesOnlyOwnedPlugs) {
  int destroyed = 0;
  LogPlug unowned(nullptr, &destroyed);
  {
    UMFIPlugs plugs;
    EXPECT_FALSE(plugs.RegisterPlug(&unowned, nullptr, false));
    EXPECT_TRUE(plugs.RegisterPlug(new LogPlug(nullptr, &destroyed), "a", true));
    LogPlug* second = new LogPlug(nullptr, &destroyed);
    EXPECT_TRUE(plugs.RegisterPlug(second, "a", true));
    EXPECT_EQ(destroyed, 1) << "the owned first plug goes";
    EXPECT_EQ(plugs.Registered("a"), second);
    EXPECT_TRUE(plugs.RegisterPlug(second, "a", true));
    EXPECT_EQ(destroyed, 1) << "the same plug again is kept";
    EXPECT_TRUE(plugs.RegisterPlug(&unowned, "a", false));
    EXPECT_EQ(destroyed, 2);
    EXPECT_TRUE(plugs.RegisterPlug(&unowned, "b", false));
    plugs.Clear();
    EXPECT_EQ(destroyed, 2) << "unowned plugs survive Clear";
  }
  EXPECT_EQ(destroyed, 2);
}

// Sections of a table with a registered plug (with skip information, still called) and
// an unregistered one whose data is skipped.
TEST(UMFIPlugsSections, BoundPlugsAreCalledAndUnboundEntriesSkipped) {
  std::vector<std::string> log;
  UMFIPlugs plugs;
  plugs.RegisterPlug(new LogPlug(&log), "a", true);
  UMFMeshBuilder builder;
  MemBitStream s;
  Written(s, [](BitStream& w) {
    test::WriteUMFTable(w, {{"a", true, {-8, -8, -8, -8, -8, -8}}, {"x", true, {-8, 2, -6, 1, 0, -7}}});
    w.WriteBits(5, 3);      // a: header (3 bits)
    w.WriteUInt(2);         // x: header, a block of two bits
    w.WriteBits(3, 2);
    w.WriteUInt(9);         // x: vertex, one integer
    w.WriteBits(1, 1);      // x: face, one bit
    w.WriteBits(3, 2);      // x: base mesh, two bits
    w.WriteBits(2, 4);      // x: final, width 2
    w.WriteBits(1, 1);      //    giving 3
    w.WriteBits(0, 3);
  });
  plugs.ReadTable(s, builder);
  UMFBaseHeader header;
  DuTriang::Vertex v{};
  v.id = 4;
  DuTriang::Face f{};
  f.id = 7;
  plugs.RunHeader(s, builder, header);
  plugs.RunVertex(s, builder, &v);
  plugs.RunFace(s, builder, &f);
  plugs.RunBaseMesh(s, builder, header);
  plugs.RunBaseDone(builder, header);
  plugs.RunFinal(s);
  EXPECT_EQ(s.BitsAvailable(), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"header 5", "vertex - 4", "face 7", "final 0"}));
  EXPECT_EQ(plugs.EntryAt(1).bits[UMFIPlugs::kHeaderAndBaseBits], 8 + 2);
  EXPECT_EQ(plugs.EntryAt(1).bits[UMFIPlugs::kVertexBits], 8);
  EXPECT_EQ(plugs.EntryAt(1).bits[UMFIPlugs::kFinalBits], 4 + 1 + 3);
}

// Reads a fixed number of bits from every record and logs its name and their value.
class RecordBitsPlug : public UMFIPlug {
 public:
  RecordBitsPlug(std::string name, int bits, std::vector<std::string>* log) : name_(std::move(name)), bits_(bits), log_(log) {}
  void ReadRecord(BitStream& s, UMFMeshBuilder&, UMFRecordWork&) override {
    log_->push_back(name_ + " " + std::to_string(s.ReadBits(bits_)));
  }

 private:
  std::string name_;
  int bits_;
  std::vector<std::string>* log_;
};

// The record section for tables of every size, bound and unbound entries mixed: the
// bound plugs are called in table order, the unbound entries' data is skipped by their
// record code, and each entry counts exactly its own bits, record after record.
TEST(UMFIPlugsSections, RecordSectionServesEveryEntryInOrderAndCountsItsBits) {
  struct Entry {
    const char* name;
    int plug_bits;     // >= 0: a registered plug reading this many bits per record
    int32_t code;      // the record skip code of an unbound entry
    int64_t skipped;   // the bits that code skips in the data written below
  };
  struct Case {
    const char* name;
    std::vector<Entry> entries;
  };
  const Case cases[] = {
      {"one bound", {{"a", 5, 0, 0}}},
      {"one unbound, fixed bits", {{"x", -1, 3, 3}}},
      {"one unbound, an integer", {{"x", -1, -6, 5}}},
      {"one unbound, a block", {{"x", -1, -8, 5 + 1}}},
      {"one unbound, nothing", {{"x", -1, -3, 0}}},
      {"bound then unbound", {{"a", 2, 0, 0}, {"x", -1, 4, 4}}},
      {"unbound then two bound", {{"x", -1, -6, 5}, {"a", 1, 0, 0}, {"b", 7, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    UMFIPlugs plugs;
    std::vector<test::UMFTableEntry> table;
    for (const Entry& e : c.entries) {
      if (e.plug_bits >= 0) plugs.RegisterPlug(new RecordBitsPlug(e.name, e.plug_bits, &log), e.name, true);
      test::UMFTableEntry t;
      t.name = e.name;
      t.skippable = true;
      for (int32_t& code : t.codes) code = 0;
      t.codes[4] = e.plug_bits >= 0 ? 0 : e.code;  // stream order: the record code is fifth
      table.push_back(t);
    }
    UMFMeshBuilder builder;
    MemBitStream s;
    constexpr int kRecords = 2;
    Written(s, [&](BitStream& w) {
      test::WriteUMFTable(w, table);
      for (int r = 0; r < kRecords; ++r) {
        for (const Entry& e : c.entries) {
          if (e.plug_bits >= 0) {
            w.WriteBits(uint32_t(r + 1), e.plug_bits);
          } else if (e.code >= 0) {
            w.WriteBits(0, e.code);
          } else if (e.code == -6) {
            w.WriteUInt(0);  // five bits
          } else if (e.code == -8) {
            w.WriteUInt(1);  // five bits, then the block's one
            w.WriteBits(1, 1);
          }
        }
      }
      w.WriteBits(0x15, 5);
    });
    plugs.ReadTable(s, builder);
    ASSERT_EQ(plugs.EntryCount(), int32_t(c.entries.size()));
    UMFRecordWork work;
    for (int r = 0; r < kRecords; ++r) plugs.RunRecord(s, builder, work);
    EXPECT_EQ(s.ReadBits(5), 0x15u) << "each entry read exactly its own bits";
    std::vector<std::string> want;
    for (int r = 0; r < kRecords; ++r) {
      for (const Entry& e : c.entries) {
        if (e.plug_bits >= 0) want.push_back(std::string(e.name) + " " + std::to_string(e.plug_bits > 0 ? (r + 1) & ((1 << e.plug_bits) - 1) : 0));
      }
    }
    EXPECT_EQ(log, want);
    for (size_t i = 0; i < c.entries.size(); ++i) {
      const Entry& e = c.entries[i];
      EXPECT_EQ(plugs.EntryAt(int32_t(i)).bits[UMFIPlugs::kRecordBits], kRecords * (e.plug_bits >= 0 ? e.plug_bits : e.skipped))
          << e.name;
    }
  }
}

TEST(UMFIPlugsSections, EmptyTableReadsNothing) {
  UMFIPlugs plugs;
  UMFMeshBuilder builder;
  MemBitStream s;
  Written(s, [](BitStream& w) {
    test::WriteUMFTable(w, {});
    w.WriteBits(0x2A, 6);
  });
  plugs.ReadTable(s, builder);
  UMFBaseHeader header;
  UMFRecordWork work;
  plugs.RunHeader(s, builder, header);
  plugs.RunRecord(s, builder, work);
  plugs.RunFinal(s);
  EXPECT_EQ(s.ReadBits(6), 0x2Au);
}

// The default record distribution: new vertices in id order with their parents, then
// every new face announced, then every new face read.
TEST(UMFIPlugRecord, DefaultReadRecordOrder) {
  DuTriang::Vertex vs[6]{};
  const int32_t ids[6] = {3, 5, 9, 6, 10, 2};  // extras 3, 5, 9; P 6; V 10; old P 2
  for (int i = 0; i < 6; ++i) vs[i].id = ids[i];
  DuTriang::Face fs[2]{};
  fs[0].id = 20;
  fs[1].id = 21;
  UMFRecordWork work;
  for (int i = 0; i < 3; ++i) work.extraVertices.PushBack(&vs[i]);
  work.v = &vs[4];
  work.newFaces.PushBack(&fs[0]);
  work.newFaces.PushBack(&fs[1]);
  UMFMeshBuilder builder;
  MemBitStream s;
  s.Reset(BitStream::kRead);

  std::vector<std::string> log;
  LogPlug plug(&log);
  work.p = &vs[3];
  work.pIsNew = true;
  plug.ReadRecord(s, builder, work);
  EXPECT_EQ(log, (std::vector<std::string>{"vertex - 3", "vertex - 5", "vertex - 6", "vertex 6 9", "vertex 6 10",
                                           "new face 20", "new face 21", "face 20", "face 21"}));
  log.clear();
  work.p = &vs[5];
  work.pIsNew = false;
  plug.ReadRecord(s, builder, work);
  EXPECT_EQ(log, (std::vector<std::string>{"vertex 2 3", "vertex 2 5", "vertex 2 9", "vertex 2 10", "new face 20",
                                           "new face 21", "face 20", "face 21"}));
}

// The writing side's distribution mirrors the reading side's, so a per-vertex writer and
// reader stay in step.
class LogWriter : public UMFOPlug {
 public:
  explicit LogWriter(std::vector<std::string>* log) : log_(log) {}
  void WriteVertex(BitStream&, UMFMeshBuilder&, DuTriang::Vertex* parent, DuTriang::Vertex* v) override {
    log_->push_back(std::string("vertex ") + (parent ? std::to_string(parent->id) : "-") + " " + std::to_string(v->id));
  }
  void WriteFace(BitStream&, UMFMeshBuilder&, DuTriang::Face* f) override {
    log_->push_back("face " + std::to_string(f->id));
  }

 private:
  std::vector<std::string>* log_;
};

TEST(UMFOPlugRecord, DefaultWriteRecordOrderMatchesTheReader) {
  DuTriang::Vertex vs[4]{};
  const int32_t ids[4] = {3, 9, 6, 10};
  for (int i = 0; i < 4; ++i) vs[i].id = ids[i];
  DuTriang::Face f{};
  f.id = 20;
  UMFRecordWork work;
  work.extraVertices.PushBack(&vs[0]);
  work.extraVertices.PushBack(&vs[1]);
  work.p = &vs[2];
  work.pIsNew = true;
  work.v = &vs[3];
  work.newFaces.PushBack(&f);
  std::vector<std::string> log;
  LogWriter writer(&log);
  UMFMeshBuilder builder;
  MemBitStream s;
  s.Reset(BitStream::kWrite);
  writer.WriteRecord(s, builder, work);
  EXPECT_EQ(log, (std::vector<std::string>{"vertex - 3", "vertex - 6", "vertex 6 9", "vertex 6 10", "face 20"}));
}

// ---- Length-prefixed header blocks ----------------------------------------------------

class BlockReader : public UMFISkippableHeaderPlug {
 public:
  void ReadBody(BitStream& block, UMFMeshBuilder&, const UMFBaseHeader&) override {
    value = block.ReadBits(4);
    left = block.BitsAvailable();
  }
  uint32_t value = 0;
  int64_t left = -1;
};

class BlockWriter : public UMFOSkippableHeaderPlug {
 public:
  void WriteBody(BitStream& block, UMFMeshBuilder&, const UMFBaseHeader&) override {
    block.WriteBits(0xB, 4);
    block.WriteBits(0x3FF, 10);  // a newer writer's extra field
  }
};

TEST(UMFSkippableHeader, BlockIsReadInPlaceAndItsRestDropped) {
  BlockWriter writer;
  EXPECT_EQ(writer.HeaderSkipCode(), -8);
  EXPECT_FALSE(writer.IsSkippable());
  UMFMeshBuilder builder;
  UMFBaseHeader header;
  MemBitStream s;
  Written(s, [&](BitStream& w) {
    writer.WriteHeader(w, builder, header);
    w.WriteBits(0x5, 3);
  });
  BlockReader reader;
  reader.ReadHeader(s, builder, header);
  EXPECT_EQ(reader.value, 0xBu);
  EXPECT_EQ(reader.left, 10);
  EXPECT_EQ(s.ReadBits(3), 0x5u);
  // A reader without the plug skips the same block by the header code.
  Written(s, [&](BitStream& w) {
    writer.WriteHeader(w, builder, header);
    w.WriteBits(0x5, 3);
  });
  EXPECT_EQ(UMFIPlugs::Skip(s, writer.HeaderSkipCode()), 8 + 14);  // 14 = width 4, three bits
  EXPECT_EQ(s.ReadBits(3), 0x5u);
}

TEST(UMFSkippableHeader, BlockLongerThanTheChunkIsCorruptBeforeAllocation) {
  UMFMeshBuilder builder;
  UMFBaseHeader header;
  MemBitStream s;
  Written(s, [](BitStream& w) {
    w.WriteUInt(0x7FFFFFFF);
    w.WriteBits(0, 8);
  });
  BlockReader reader;
  try {
    reader.ReadHeader(s, builder, header);
    ADD_FAILURE();
  } catch (const ErrorX& e) {
    EXPECT_EQ(Text(e), "UMF Reader|File is corrupt");
  }
  EXPECT_EQ(reader.left, -1) << "the body never ran";
}

TEST(UMFCommonPlugs, NullObjectIsRefused) {
  UMFICommonPlug reading;
  UMFOCommonPlug writing;
  for (auto set : {std::function<void()>([&] { reading.SetObject(nullptr); }),
                   std::function<void()>([&] { writing.SetObject(nullptr); })}) {
    try {
      set();
      ADD_FAILURE();
    } catch (const ErrorX& e) {
      EXPECT_EQ(Text(e), "Unknown|no obj");
    }
  }
}

// The writer's table is the reader's table: names, skip bits and codes survive.
class SkippingWriter : public UMFOPlug {
 public:
  int32_t HeaderSkipCode() const override { return -8; }
  int32_t BaseMeshSkipCode() const override { return -7; }
  int32_t VertexSkipCode() const override { return -6; }
  int32_t FaceSkipCode() const override { return 3; }
  int32_t RecordSkipCode() const override { return -1; }
  int32_t FinalSkipCode() const override { return 12; }
};

TEST(UMFOPlugList, WrittenTableReadsBack) {
  UMFOPlugList list;
  list.Add(new SkippingWriter(), "sk", true);
  list.Add(new BlockWriter(), "bw", true);
  MemBitStream s;
  Written(s, [&](BitStream& w) { list.WriteTable(w); });
  UMFIPlugs plugs;
  plugs.RegisterPlug(new BlockReader(), "bw", true);
  UMFMeshBuilder builder;
  plugs.ReadTable(s, builder);
  ASSERT_EQ(plugs.EntryCount(), 2);
  const UMFIPlugs::Entry& sk = plugs.EntryAt(0);
  EXPECT_TRUE(sk.hasSkipInfo);
  EXPECT_EQ(sk.skip[UMFIPlugs::kHeader], -8);
  EXPECT_EQ(sk.skip[UMFIPlugs::kBaseMesh], -7);
  EXPECT_EQ(sk.skip[UMFIPlugs::kVertex], -6);
  EXPECT_EQ(sk.skip[UMFIPlugs::kFace], 3);
  EXPECT_EQ(sk.skip[UMFIPlugs::kRecord], -1);
  EXPECT_EQ(sk.skip[UMFIPlugs::kFinal], 12);
  EXPECT_FALSE(plugs.EntryAt(1).hasSkipInfo);
  EXPECT_NE(plugs.EntryAt(1).plug, nullptr);
}

TEST(UMFOPlugList, WriteBits5) {
  MemBitStream s;
  Written(s, [](BitStream& w) {
    WriteBits5(w, 0x3D);
    WriteBits5(w, 0x07);
  });
  EXPECT_EQ(s.ReadBits(10), 0x1Du | (0x07u << 5));
}

}  // namespace
}  // namespace kor
