#include "reader/umf/umf_i_plug.h"

#include "core/stream/bit_stream.h"
#include "core/base/error.h"
#include "core/mesh/umf_history.h"
#include "core/mesh/umf_record_ops.h"

namespace kor {

UMFIPlug::~UMFIPlug() = default;

void UMFIPlug::ReadHeader(BitStream&, UMFMeshBuilder&, const UMFBaseHeader&) {}
void UMFIPlug::ReadBaseData(BitStream&, UMFMeshBuilder&, const UMFBaseHeader&) {}
void UMFIPlug::BaseMeshDone(UMFMeshBuilder&, const UMFBaseHeader&) {}
void UMFIPlug::ReadVertex(BitStream&, UMFMeshBuilder&, DuTriang::Vertex*, DuTriang::Vertex*) {}
void UMFIPlug::OnNewFace(UMFMeshBuilder&, DuTriang::Face*) {}
void UMFIPlug::ReadFace(BitStream&, UMFMeshBuilder&, DuTriang::Face*) {}
void UMFIPlug::ReadFinal(BitStream&) {}
const char* UMFIPlug::Name() const { return "No Description"; }

void UMFIPlug::ReadRecord(BitStream& stream, UMFMeshBuilder& builder, UMFRecordWork& work) {
  // New vertices in id order: a per-vertex plug can then append its values to an array
  // indexed by vertex id. Extra vertices made before a new P have no parent yet.
  ForEachRecordVertex(work, [&](DuTriang::Vertex* parent, DuTriang::Vertex* vertex) {
    ReadVertex(stream, builder, parent, vertex);
  });
  for (DuTriang::Face* face : work.newFaces) OnNewFace(builder, face);
  for (DuTriang::Face* face : work.newFaces) ReadFace(stream, builder, face);
}

void UMFICommonPlug::SetObject(DuTrans* object) {
  if (!object) throw ErrorX("Unknown", "no obj", false);
  object_ = object;
}

void UMFISkippableHeaderPlug::ReadHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) {
  const int64_t n = stream.ReadUInt();
  // The block is read in place: a hostile length costs nothing before it is refused.
  if (n > stream.BitsAvailable()) ThrowUMFCorrupt();
  MemBitStream block;
  block.AttachRange(stream, n);
  stream.Skip(n);
  ReadBody(block, builder, header);
}

void UMFISkippableHeaderPlug::ReadBody(BitStream&, UMFMeshBuilder&, const UMFBaseHeader&) {}

}  // namespace kor
