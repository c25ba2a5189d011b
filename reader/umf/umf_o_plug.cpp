/*
 * Supplies the default behaviour of writing plugs: sections that write nothing, skip codes of
 * zero, and a record writer that splits a record into WriteVertex and WriteFace calls. A subclass
 * therefore overrides only the sections it has data for. The header-block variant collects what
 * WriteBody produces in a separate stream and then nests it in the real one.
 */
#include "reader/umf/umf_o_plug.h"

#include "core/stream/bit_stream.h"
#include "core/base/error.h"
#include "core/mesh/umf_history.h"

namespace kor {

UMFOPlug::~UMFOPlug() = default;

// Zero promises exactly no bits. A skippable subclass that writes in a section must override that
// section's code too, or a reader skipping it loses its place.
int32_t UMFOPlug::HeaderSkipCode() const { return 0; }
int32_t UMFOPlug::BaseMeshSkipCode() const { return 0; }
int32_t UMFOPlug::VertexSkipCode() const { return 0; }
int32_t UMFOPlug::FaceSkipCode() const { return 0; }
int32_t UMFOPlug::RecordSkipCode() const { return 0; }
int32_t UMFOPlug::FinalSkipCode() const { return 0; }
bool UMFOPlug::IsSkippable() const { return true; }
void UMFOPlug::SetOptionA(bool) {}

void UMFOPlug::WriteHeader(BitStream&, UMFMeshBuilder&, const UMFBaseHeader&) {}
void UMFOPlug::WriteBaseMesh(BitStream&, UMFMeshBuilder&, const UMFBaseHeader&) {}
void UMFOPlug::WriteVertex(BitStream&, UMFMeshBuilder&, DuTriang::Vertex*, DuTriang::Vertex*) {}
void UMFOPlug::WriteFace(BitStream&, UMFMeshBuilder&, DuTriang::Face*) {}
void UMFOPlug::WriteFinal(BitStream&) {}

void UMFOPlug::WriteRecord(BitStream& stream, UMFMeshBuilder& builder, UMFRecordWork& work) {
  // The same order as the reading side's default record distribution.
  DuTriang::Vertex* p = work.p;
  int32_t i = 0;
  const int32_t extras = work.extraVertices.Count();
  if (work.pIsNew && p) {
    // Stops at the first id not below P's; later extras are not compared again. With a new P of id
    // 12 and extras 10, 11, 14, the order is 10, 11 and P without parent, then 14 and V with P as
    // parent.
    for (; i < extras && work.extraVertices[i]->id < p->id; ++i) {
      WriteVertex(stream, builder, nullptr, work.extraVertices[i]);
    }
    WriteVertex(stream, builder, nullptr, p);
  }
  // When P is not new, i is still 0 and all the extras are written here with p as parent.
  for (; i < extras; ++i) WriteVertex(stream, builder, p, work.extraVertices[i]);
  if (work.v) WriteVertex(stream, builder, p, work.v);
  for (DuTriang::Face* face : work.newFaces) WriteFace(stream, builder, face);
}

bool UMFOCommonPlug::IsSkippable() const { return false; }
void UMFOCommonPlug::SetOptionA(bool on) { option_a_ = on; }
void UMFOCommonPlug::SetOptionB(bool on) { option_b_ = on; }

void UMFOCommonPlug::SetObject(DuTrans* object) {
  if (!object) throw ErrorX("Unknown", "no obj", false);
  object_ = object;
}

// Stored only if a subclass also makes IsSkippable true, because UMFOCommonPlug answers false.
int32_t UMFOSkippableHeaderPlug::HeaderSkipCode() const { return -8; }

void UMFOSkippableHeaderPlug::WriteHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) {
  // The bit count goes out ahead of the bits and is known only once WriteBody has finished, hence
  // the separate stream.
  MemBitStream block;
  block.Reset(BitStream::kWrite);
  WriteBody(block, builder, header);
  WriteNestedBlock(block, stream);
}

void UMFOSkippableHeaderPlug::WriteBody(BitStream&, UMFMeshBuilder&, const UMFBaseHeader&) {}

void WriteBits5(BitStream& stream, uint32_t value) {
  // Higher bits are dropped: 37 is written as 5.
  stream.EnsureRoom(5);
  stream.WriteBits(value & 31u, 5);
}

}  // namespace kor
