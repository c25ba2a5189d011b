/*
 * Reads and writes one uncompressed float vector per vertex, for any element type that has a
 * ReadElement and WriteElement overload. Base vertices go straight into the target array; a
 * split's value is held in pending_ by ReadRecord and appended by ApplyRecord, so the two calls
 * must alternate.
 */
#include "reader/hist/t_list_plug_in.h"

#include "core/stream/bit_stream.h"
#include "reader/hist/hist_plug_in_fields.h"

namespace kor {

namespace {

void ReadElement(BitStream& stream, FVector& v) {
  v.x = ReadFloat32(stream);
  v.y = ReadFloat32(stream);
  v.z = ReadFloat32(stream);
}
void ReadElement(BitStream& stream, FPoint& p) {
  p.x = ReadFloat32(stream);
  p.y = ReadFloat32(stream);
}
void WriteElement(BitStream& stream, const FVector& v) {
  WriteFloat32(stream, v.x);
  WriteFloat32(stream, v.y);
  WriteFloat32(stream, v.z);
}
void WriteElement(BitStream& stream, const FPoint& p) {
  WriteFloat32(stream, p.x);
  WriteFloat32(stream, p.y);
}

}  // namespace

template <typename T>
void TListPlugIn<T>::ReadHeader(BitStream&, int32_t vertices, int32_t records, int32_t) {
  if (!target_) return;
  target_->Clear();
  // The sum is formed in 64 bits, since two large 32-bit counts could overflow.
  ReserveEntries(*target_, int64_t(vertices) + records);
}

template <typename T>
void TListPlugIn<T>::ReadVertex(BitStream& stream, DuTriang::Vertex*) {
  T value;
  // Read even without a target, so that the stream stays in step for whatever follows.
  ReadElement(stream, value);
  if (target_) target_->PushBack(value);
}

template <typename T>
void TListPlugIn<T>::WriteVertex(BitStream& stream, DuTriang::Vertex* vertex) {
  // A null target counts as 0 entries, so the lookup throws before the dereference below.
  const int32_t i = HistVertexSlot(vertex, target_ ? target_->Count() : 0);
  WriteElement(stream, (*target_)[i]);
}

template <typename T>
void TListPlugIn<T>::ReadRecord(BitStream& stream, const HistSplit&) {
  ReadElement(stream, pending_);
}

template <typename T>
void TListPlugIn<T>::WriteRecord(BitStream& stream, const HistSplit& split) {
  // A split's value is looked up by its vertex, so that vertex must already have its entry in the
  // target.
  WriteVertex(stream, split.vertex);
}

template <typename T>
void TListPlugIn<T>::ApplyRecord(const HistSplit&) {
  if (target_) target_->PushBack(pending_);
}

template <typename T>
void TListPlugIn<T>::End(HistIO&, int32_t vertices) {
  if (!target_) return;
  ResizeZeroed(*target_, vertices);
  // Gives back the room reserved for records that did not arrive.
  target_->SetCapacity(target_->Count());
}

// The member templates are defined in this source file, so another element type needs its own
// instantiation here as well as the two element overloads.
template class TListPlugIn<FVector>;
template class TListPlugIn<FPoint>;

}  // namespace kor
