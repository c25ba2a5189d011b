// A UMF writer's list of writing plugs: the writer's side of the plug table.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/mesh/du_triang.h"
#include "core/base/string.h"

namespace kor {

class BitStream;
class UMFMeshBuilder;
class UMFOPlug;
struct UMFBaseHeader;
struct UMFRecordWork;

// The plugs a writer runs, in table order, and the table it stores for the readers: per
// entry the name and, for a skippable plug, its six skip codes. The section writers call
// every plug's writer of that section in table order. Owns the plugs added owned. One thread; errors are
// the writer's own (ErrorX, MemErrorX).
class UMFOPlugList {
 public:
  struct Entry {
    bool hasSkipInfo = false;
    // header, base mesh, vertex, face, record, final (the order of the sections).
    int32_t codes[6] = {0, 0, 0, 0, 0, 0};
    String name;
    UMFOPlug* plug = nullptr;
    bool owned = false;
  };

  UMFOPlugList() = default;
  UMFOPlugList(const UMFOPlugList&) = delete;
  UMFOPlugList& operator=(const UMFOPlugList&) = delete;
  ~UMFOPlugList();

  // Appends plug under name, asking IsSkippable and, when skippable, its six skip codes.
  // A null plug or name throws ErrorX("UMFOPlugList", "no plug"); an owned plug is deleted
  // when the append fails.
  void Add(UMFOPlug* plug, const char* name, bool owns);
  // Appends an entry without a plug (its sections write nothing): for writing tables that
  // name plugs a reader may not know. codes in the order of Entry::codes.
  void AddForeign(const char* name, bool has_skip_info, const int32_t codes[6]);
  // Deletes owned plugs and empties the list.
  void Clear() noexcept;

  int32_t Count() const noexcept { return entries_.Count(); }
  const Entry& At(int32_t i) const noexcept { return *entries_[i]; }

  // The table as the reader's UMFIPlugs::ReadTable reads it: entry count, then per entry
  // the name (no byte alignment), the skip bit and, when set, the six codes plus 8.
  void WriteTable(BitStream& stream) const;
  // The sections, each plug's part in table order.
  void WriteHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header);
  void WriteBaseMesh(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header);
  void WriteVertex(BitStream& stream, UMFMeshBuilder& builder, DuTriang::Vertex* vertex);
  void WriteFace(BitStream& stream, UMFMeshBuilder& builder, DuTriang::Face* face);
  void WriteRecord(BitStream& stream, UMFMeshBuilder& builder, UMFRecordWork& work);
  void WriteFinal(BitStream& stream);

 private:
  Array<Entry*> entries_;
};

}  // namespace kor
