// The plug table of one UMF reader: the plugs registered for the object being read, the
// table that the body lists, and the section runners that serve or skip each entry.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/mesh/du_triang.h"
#include "core/base/str_hash_map.h"
#include "core/base/string.h"
#include "core/stream/bit_stream.h"
#include "reader/umf/umf_coord_plug.h"
#include "reader/umf/umf_i_plug.h"

namespace kor {

class UMFMeshBuilder;
struct UMFBaseHeader;
struct UMFRecordWork;

// Registry (name -> plug) and entries (the body's table, in table order). Each section
// runner calls, for every entry in table order, the entry's plug or, for an entry without
// one, skips the entry's bits by its skip code. Plugs given owned are deleted by Clear or
// the destructor. Reader thread only, under the object's mesh lock. Bad tables throw the
// ErrorX texts documented at ReadTable; skipped data that runs past the chunk throws
// BitStreamX("unexpected eof"). After an error the entries read so far stay.
class UMFIPlugs {
 public:
  // Sections in the order an entry keeps its skip codes.
  enum Section : int32_t {
    kHeader = 0,
    kVertex = 1,
    kFace = 2,
    kRecord = 3,
    kFinal = 4,
    kBaseMesh = 5,
    kSectionCount = 6,
  };
  // The order in which the stream stores an entry's six skip codes.
  static constexpr Section kStreamOrder[kSectionCount] = {kHeader, kBaseMesh, kVertex, kFace, kRecord, kFinal};

  // Bits each section of an entry took, for statistics.
  enum Counter : int32_t {
    kHeaderAndBaseBits = 0,
    kVertexBits = 1,
    kFaceBits = 2,
    kRecordBits = 3,
    kFinalBits = 4,
    kCounterCount = 5,
  };

  struct Entry {
    bool hasSkipInfo = false;
    int32_t skip[kSectionCount] = {-1, -1, -1, -1, -1, -1};  // in Section order
    String name;
    int64_t bits[kCounterCount] = {0, 0, 0, 0, 0};
    UMFIPlug* plug = nullptr;  // null: unbound, its data is skipped
    bool owned = false;
    // plug, when it is the position plug: its records are read inline, without a call.
    UMFICoordPlug* coord = nullptr;
  };

  UMFIPlugs();
  UMFIPlugs(const UMFIPlugs&) = delete;
  UMFIPlugs& operator=(const UMFIPlugs&) = delete;
  ~UMFIPlugs();

  // Find-or-insert of name: a new node holds plug; an existing node's plug is replaced
  // (the old one deleted when owned and different). The node owns the plug when owns is
  // set and the plug is not null. Returns false, doing nothing, for a null name. A failed
  // insertion throws MemErrorX and deletes plug when owns is set.
  bool RegisterPlug(UMFIPlug* plug, const char* name, bool owns);

  // Reads the table (entry count; per entry the name without byte alignment, the skip bit
  // and, when set, six universal integers each a skip code plus 8, in kStreamOrder) and
  // binds each entry to the registered plug of its name, which leaves the registry. Throws
  // ErrorX("UMFIPlugs: Cannot read table more than once. Flush first.") for a second table,
  // ErrorX("Plugin doesn't exist and cannot be skipped") for an unregistered name without
  // skip information, ReadString's errors for a bad name, and ("UMF Reader", "File is
  // corrupt") for an entry count beyond what the chunk's remaining bits can hold.
  void ReadTable(BitStream& stream, UMFMeshBuilder& builder);

  // Deletes every owned plug of the entries and the registry, empties both, and allows a
  // new table.
  void Clear() noexcept;

  // The section runners.
  void RunHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header);
  void RunVertex(BitStream& stream, UMFMeshBuilder& builder, DuTriang::Vertex* vertex);
  void RunFace(BitStream& stream, UMFMeshBuilder& builder, DuTriang::Face* face);
  void RunBaseMesh(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header);
  void RunBaseDone(UMFMeshBuilder& builder, const UMFBaseHeader& header);
  // Inline: it runs once per record, and the reader's end of a record is its only caller.
  // A table of one entry (a body with positions only) is served without the loop.
  void RunRecord(BitStream& stream, UMFMeshBuilder& builder, UMFRecordWork& work) {
    if (entries_.Count() == 1) {
      RunRecordEntry(*entries_[0], stream, builder, work);
    } else {
      RunRecordEntries(stream, builder, work);
    }
  }
  void RunFinal(BitStream& stream);

  // Skips one section of an entry without a plug by its skip code: -8 a universal integer
  // n then n bits; -7 a 4-bit width w, then w - 1 bits under an implicit leading 1 giving n
  // (0 when w = 0), then n bits; -6 one universal integer; -5 to -1 nothing; k >= 0
  // exactly k bits. Returns the bits skipped. Running past the stream throws its eof.
  static int64_t Skip(BitStream& stream, int32_t code);

  // A hint that the record being read will read the parent data of vertex id.
  void PrefetchParent(int32_t id) const noexcept {
    if (coord_) coord_->PrefetchParent(id);
  }

  int32_t EntryCount() const noexcept { return entries_.Count(); }
  const Entry& EntryAt(int32_t i) const noexcept { return *entries_[i]; }
  int32_t ReadCount() const noexcept { return read_count_; }
  // The plug registered under name and not yet taken by a table entry, or null.
  UMFIPlug* Registered(const char* name) const noexcept;

 private:
  struct Node {
    UMFIPlug* plug;
    bool owned;
  };
  void DropRegistry() noexcept;
  static void RunRecordEntry(Entry& e, BitStream& stream, UMFMeshBuilder& builder, UMFRecordWork& work) {
    const int64_t start = stream.Position();
    if (e.coord) {
      e.coord->ReadRecordInline(stream, builder, work);
    } else if (e.plug) {
      e.plug->ReadRecord(stream, builder, work);
    } else {
      Skip(stream, e.skip[kRecord]);
    }
    e.bits[kRecordBits] += stream.Position() - start;
  }
  void RunRecordEntries(BitStream& stream, UMFMeshBuilder& builder, UMFRecordWork& work);

  StrHashMap<Node> registry_;
  Array<Entry*> entries_;
  UMFICoordPlug* coord_ = nullptr;  // the first entry's position plug, if any
  int32_t read_count_ = 0;
};

}  // namespace kor
