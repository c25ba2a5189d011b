/*
 * Binds the plugs registered by name to the entries a body's table lists, then serves each section
 * entry by entry. ReadTable moves a plug and its ownership from the registry into an entry, so
 * registration must come first. Each stream-reading runner either calls the entry's plug or skips
 * its bits, and adds the distance the stream moved to the entry's counters. Clear releases both
 * sides and allows another table.
 */
#include "reader/umf/umf_i_plugs.h"

#include <new>

#include "core/stream/bit_stream.h"
#include "core/base/error.h"
#include "core/mesh/umf_history.h"
#include "core/mesh/umf_record_ops.h"
#include "reader/umf/umf_i_plug.h"

namespace kor {

// Before C++17 a static constexpr array needs this definition, because the range-for in ReadTable
// binds a reference to it.
constexpr UMFIPlugs::Section UMFIPlugs::kStreamOrder[UMFIPlugs::kSectionCount];

namespace {

// The fewest bits one table entry can take: an empty name (a 5-bit universal integer)
// and the skip bit.
constexpr int64_t kMinEntryBits = 6;

}  // namespace

UMFIPlugs::UMFIPlugs() = default;

UMFIPlugs::~UMFIPlugs() { Clear(); }

bool UMFIPlugs::RegisterPlug(UMFIPlug* plug, const char* name, bool owns) {
  if (!name) return false;
  StrHashMap<Node>::Node* node = registry_.Find(name);
  if (node) {
    // Registering the same plug again must not delete it; only its ownership flag is then renewed.
    if (node->value.owned && node->value.plug != plug) delete node->value.plug;
    node->value.plug = plug;
  } else {
    try {
      // The node starts as not owned, and ownership is set once insertion has succeeded; on
      // failure the catch block deletes an owned plug.
      node = registry_.Insert(name, Node{plug, false});
    } catch (...) {
      if (owns) delete plug;
      throw;
    }
  }
  node->value.owned = owns && plug != nullptr;
  return true;
}

UMFIPlug* UMFIPlugs::Registered(const char* name) const noexcept {
  const StrHashMap<Node>::Node* node = registry_.Find(name);
  return node ? node->value.plug : nullptr;
}

void UMFIPlugs::ReadTable(BitStream& stream, UMFMeshBuilder&) {
  if (read_count_ > 0) throw ErrorX("UMFIPlugs: Cannot read table more than once. Flush first.");
  // Counted before anything is read, so a table that fails midway also blocks a second attempt
  // until Clear.
  ++read_count_;
  const int64_t count = stream.ReadUInt();
  // Bounds the count before any entry is allocated: with 60 bits left, at most 10 entries are
  // accepted.
  if (count > stream.BitsAvailable() / kMinEntryBits) ThrowUMFCorrupt();
  Array<char> name;
  for (int64_t i = 0; i < count; ++i) {
    ReadString(stream, name, false);
    Entry* entry = new (std::nothrow) Entry();
    if (!entry) throw MemErrorX("malloc failed", sizeof(Entry));
    try {
      entry->name = name.Data();
      // From here entries_ holds the entry, so a later throw leaves it for Clear to delete.
      entries_.PushBack(entry);
    } catch (...) {
      delete entry;
      throw;
    }
    if (stream.ReadBit()) {
      // Codes are stored plus 8 to keep them non-negative: a stored 0 means -8, and a stored 20
      // means skip 12 bits.
      for (Section section : kStreamOrder) entry->skip[section] = int32_t(stream.ReadUInt()) - 8;
      entry->hasSkipInfo = true;
    }
    // A node whose plug was taken by an earlier entry of the same name counts as absent.
    StrHashMap<Node>::Node* node = registry_.Find(entry->name.CStr());
    if (node && node->value.plug) {
      entry->plug = node->value.plug;
      // The cast is done once per entry here, so the record path only tests a pointer.
      entry->coord = dynamic_cast<UMFICoordPlug*>(entry->plug);
      if (!coord_) coord_ = entry->coord;
      entry->owned = node->value.owned;
      // Emptying the node leaves the entry as the single owner. A second entry of the same name
      // then finds no plug and needs skip information.
      node->value.plug = nullptr;
      node->value.owned = false;
    } else if (!entry->hasSkipInfo) {
      throw ErrorX("Plugin doesn't exist and cannot be skipped");
    }
  }
}

// Deletes only plugs that no entry took, since ReadTable clears the node of each plug it binds.
void UMFIPlugs::DropRegistry() noexcept {
  registry_.ForEach([](const char*, Node& node) {
    if (node.owned) delete node.plug;
    node.plug = nullptr;
    node.owned = false;
  });
  registry_.Clear();
}

void UMFIPlugs::Clear() noexcept {
  for (Entry* entry : entries_) {
    if (entry->owned) delete entry->plug;
    delete entry;
  }
  entries_.Clear();
  // coord_ points to a plug owned elsewhere, so it must be reset along with the entries or
  // PrefetchParent would follow a stale pointer.
  coord_ = nullptr;
  DropRegistry();
  read_count_ = 0;
}

// The result includes the length prefix. For code -7 with w = 4 and the next three bits worth 5, n
// is 5 + 8 = 13, and the result is 4 + 3 + 13 = 20.
int64_t UMFIPlugs::Skip(BitStream& stream, int32_t code) {
  const int64_t start = stream.Position();
  if (code >= 0) {
    stream.Skip(code);
  } else if (code == -8) {
    stream.Skip(stream.ReadUInt());
  } else if (code == -7) {
    const int w = int(stream.ReadBits(4));
    int64_t n = 0;
    if (w > 0) n = int64_t(stream.ReadBits(w - 1)) | (int64_t(1) << (w - 1));
    stream.Skip(n);
  } else if (code == -6) {
    stream.ReadUInt();
  }
  return stream.Position() - start;
}

void UMFIPlugs::RunHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) {
  for (Entry* e : entries_) {
    const int64_t start = stream.Position();
    if (e->plug) {
      e->plug->ReadHeader(stream, builder, header);
    } else {
      Skip(stream, e->skip[kHeader]);
    }
    e->bits[kHeaderAndBaseBits] += stream.Position() - start;
  }
}

// Passes a null parent because it serves base vertices; a record's vertices reach the plugs
// through ReadRecord.
void UMFIPlugs::RunVertex(BitStream& stream, UMFMeshBuilder& builder, DuTriang::Vertex* vertex) {
  for (Entry* e : entries_) {
    const int64_t start = stream.Position();
    if (e->plug) {
      e->plug->ReadVertex(stream, builder, nullptr, vertex);
    } else {
      Skip(stream, e->skip[kVertex]);
    }
    e->bits[kVertexBits] += stream.Position() - start;
  }
}

void UMFIPlugs::RunFace(BitStream& stream, UMFMeshBuilder& builder, DuTriang::Face* face) {
  for (Entry* e : entries_) {
    const int64_t start = stream.Position();
    if (e->plug) {
      e->plug->ReadFace(stream, builder, face);
    } else {
      Skip(stream, e->skip[kFace]);
    }
    e->bits[kFaceBits] += stream.Position() - start;
  }
}

void UMFIPlugs::RunBaseMesh(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) {
  for (Entry* e : entries_) {
    const int64_t start = stream.Position();
    if (e->plug) {
      e->plug->ReadBaseData(stream, builder, header);
    } else {
      Skip(stream, e->skip[kBaseMesh]);
    }
    // Adds to the counter RunHeader also uses, so the two sections are reported as one sum.
    e->bits[kHeaderAndBaseBits] += stream.Position() - start;
  }
}

void UMFIPlugs::RunBaseDone(UMFMeshBuilder& builder, const UMFBaseHeader& header) {
  for (Entry* e : entries_) {
    // This step reads no stream data, so an entry without a plug has nothing to skip.
    if (e->plug) e->plug->BaseMeshDone(builder, header);
  }
}

void UMFIPlugs::RunRecordEntries(BitStream& stream, UMFMeshBuilder& builder, UMFRecordWork& work) {
  for (Entry* e : entries_) RunRecordEntry(*e, stream, builder, work);
}

void UMFIPlugs::RunFinal(BitStream& stream) {
  for (Entry* e : entries_) {
    const int64_t start = stream.Position();
    if (e->plug) {
      e->plug->ReadFinal(stream);
    } else {
      Skip(stream, e->skip[kFinal]);
    }
    e->bits[kFinalBits] += stream.Position() - start;
  }
}

}  // namespace kor
