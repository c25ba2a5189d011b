/*
 * Decodes points as offsets from a prediction and appends them, with optional normals, to the
 * bound arrays. ReadRecord only holds its results in members, so ApplyRecord must run once after
 * each record, or later ids would index the wrong entries. SetTarget comes before ReadHeader,
 * which empties the arrays, and End lets go of them.
 */
#include "reader/hist/compr_plug_in.h"

#include "core/stream/bit_stream.h"
#include "core/object/du_trans.h"
#include "reader/hist/hist_plug_in_fields.h"

namespace kor {

void ComprPlugIn::SetTarget(DuTrans* object) {
  positions_ = object ? &object->Positions() : nullptr;
  normals_ = object && has_normals_ ? &object->Normals() : nullptr;
}

void ComprPlugIn::CheckStream(const BitStream& stream) const {
  if (&stream != stream_) throw ErrorX("compr1.0", "data before its header", false);
}

void ComprPlugIn::ReadHeader(BitStream& stream, int32_t vertices, int32_t records, int32_t) {
  stream_ = nullptr;
  reference_.x = ReadFloat32(stream);
  reference_.y = ReadFloat32(stream);
  reference_.z = ReadFloat32(stream);
  has_normals_ = stream.ReadBit() != 0;
  coder_.ReadHeader(stream);
  stream_ = &stream;
  const int64_t wanted = int64_t(vertices) + records;
  if (positions_) {
    positions_->Clear();
    ReserveEntries(*positions_, wanted);
  }
  if (has_normals_ && normals_) {
    normals_->Clear();
    ReserveEntries(*normals_, wanted);
  }
}

void ComprPlugIn::ReadVertex(BitStream& stream, DuTriang::Vertex*) {
  CheckStream(stream);
  // Three equal points have themselves as centroid, so the offset counts from the reference point.
  const FVector p = coder_.DecodePredicted(reference_, reference_, reference_);
  if (positions_) positions_->PushBack(p);
  if (!has_normals_) return;
  // Decoded even with no array to take it, since the codes of the next vertex follow it in the
  // stream.
  const FVector n = coder_.DecodeNormal();
  if (normals_) normals_->PushBack(n);
}

void ComprPlugIn::ReadRecord(BitStream& stream, const HistSplit& split) {
  CheckStream(stream);
  const int32_t count = positions_ ? positions_->Count() : 0;
  const DuTriang::CornerRef corners[3] = {split.A, split.B, split.C};
  FVector context[3];
  for (int k = 0; k < 3; ++k) {
    if (!CornerFace(corners[k])) ThrowHistIndexRange();
    const DuTriang::Vertex* v = LeadVertex(corners[k]);
    context[k] = (*positions_)[HistVertexSlot(v, count)];
  }
  point_ = coder_.DecodePredicted(context[0], context[1], context[2]);
  if (has_normals_) normal_ = coder_.DecodeNormal();
}

void ComprPlugIn::ApplyRecord(const HistSplit&) {
  if (positions_) positions_->PushBack(point_);
  if (has_normals_ && normals_) normals_->PushBack(normal_);
}

void ComprPlugIn::End(HistIO&, int32_t vertices) {
  if (positions_) {
    ResizeZeroed(*positions_, vertices);
    // Gives back the room reserved from the header's counts but not filled.
    positions_->SetCapacity(positions_->Count());
  }
  if (has_normals_ && normals_) {
    ResizeZeroed(*normals_, vertices);
    normals_->SetCapacity(normals_->Count());
  }
  // The next block needs a new SetTarget before its header.
  positions_ = nullptr;
  normals_ = nullptr;
}

}  // namespace kor
