/*
 * Keeps the writing plugs in table order, stores the table that describes them, and passes each
 * section of the body on to them in that same order. Add asks a plug for its skip codes once and
 * keeps them in the entry; WriteTable later writes those kept values without asking the plug
 * again. The section writers pass over entries that have no plug.
 */
#include "reader/umf/umf_o_plug_list.h"

#include <new>

#include "core/stream/bit_stream.h"
#include "core/base/error.h"
#include "reader/umf/umf_o_plug.h"

namespace kor {

UMFOPlugList::~UMFOPlugList() { Clear(); }

// With owns set, the plug belongs to the list from the moment of the call, even if this throws, so
// the caller must not delete it afterwards.
void UMFOPlugList::Add(UMFOPlug* plug, const char* name, bool owns) {
  if (!plug || !name) {
    if (owns) delete plug;
    throw ErrorX("UMFOPlugList", "no plug", false);
  }
  Entry* entry = new (std::nothrow) Entry();
  if (!entry) {
    if (owns) delete plug;
    throw MemErrorX("malloc failed", sizeof(Entry));
  }
  try {
    entry->name = name;
    // The answers are taken now, so the plug must already be set up as far as they depend on it.
    entry->hasSkipInfo = plug->IsSkippable();
    if (entry->hasSkipInfo) {
      entry->codes[0] = plug->HeaderSkipCode();
      entry->codes[1] = plug->BaseMeshSkipCode();
      entry->codes[2] = plug->VertexSkipCode();
      entry->codes[3] = plug->FaceSkipCode();
      entry->codes[4] = plug->RecordSkipCode();
      entry->codes[5] = plug->FinalSkipCode();
    }
    entry->plug = plug;
    entry->owned = owns;
    entries_.PushBack(entry);
  } catch (...) {
    // An Entry does not delete its plug when destroyed, so freeing the entry and then the owned
    // plug frees each once.
    delete entry;
    if (owns) delete plug;
    throw;
  }
}

// The entry's plug stays null and unowned, so only WriteTable makes use of it. All six codes are
// copied even when has_skip_info is false, so codes must point to six values.
void UMFOPlugList::AddForeign(const char* name, bool has_skip_info, const int32_t codes[6]) {
  Entry* entry = new (std::nothrow) Entry();
  if (!entry) throw MemErrorX("malloc failed", sizeof(Entry));
  try {
    entry->name = name;
    entry->hasSkipInfo = has_skip_info;
    for (int i = 0; i < 6; ++i) entry->codes[i] = codes[i];
    entries_.PushBack(entry);
  } catch (...) {
    delete entry;
    throw;
  }
}

void UMFOPlugList::Clear() noexcept {
  for (Entry* entry : entries_) {
    if (entry->owned) delete entry->plug;
    delete entry;
  }
  // Drops the pointers just deleted, so that a second Clear, such as the destructor's, finds
  // nothing to free.
  entries_.Clear();
}

void UMFOPlugList::WriteTable(BitStream& stream) const {
  // Entries without a plug count too, since each of them gets a row below.
  stream.WriteUInt(uint32_t(entries_.Count()));
  for (const Entry* entry : entries_) {
    WriteString(stream, entry->name.CStr(), false);
    stream.EnsureRoom(1);
    stream.WriteBit(entry->hasSkipInfo ? 1u : 0u);
    if (entry->hasSkipInfo) {
      // The shift makes the lowest code, -8, fit an unsigned integer: -8 is stored as 0, -6 as 2
      // and 0 as 8.
      for (int32_t code : entry->codes) stream.WriteUInt(uint32_t(code + 8));
    }
  }
}

void UMFOPlugList::WriteHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) {
  for (Entry* e : entries_) {
    if (e->plug) e->plug->WriteHeader(stream, builder, header);
  }
}

void UMFOPlugList::WriteBaseMesh(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) {
  for (Entry* e : entries_) {
    if (e->plug) e->plug->WriteBaseMesh(stream, builder, header);
  }
}

// Vertices written through this call have no parent; those of a record get theirs from the plug's
// WriteRecord.
void UMFOPlugList::WriteVertex(BitStream& stream, UMFMeshBuilder& builder, DuTriang::Vertex* vertex) {
  for (Entry* e : entries_) {
    if (e->plug) e->plug->WriteVertex(stream, builder, nullptr, vertex);
  }
}

void UMFOPlugList::WriteFace(BitStream& stream, UMFMeshBuilder& builder, DuTriang::Face* face) {
  for (Entry* e : entries_) {
    if (e->plug) e->plug->WriteFace(stream, builder, face);
  }
}

// Each plug writes its data for the whole record before the next plug starts, so the stream is
// grouped by plug and not by vertex.
void UMFOPlugList::WriteRecord(BitStream& stream, UMFMeshBuilder& builder, UMFRecordWork& work) {
  for (Entry* e : entries_) {
    if (e->plug) e->plug->WriteRecord(stream, builder, work);
  }
}

void UMFOPlugList::WriteFinal(BitStream& stream) {
  for (Entry* e : entries_) {
    if (e->plug) e->plug->WriteFinal(stream);
  }
}

}  // namespace kor
