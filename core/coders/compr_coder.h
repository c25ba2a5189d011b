// The coder of the "compr1.0" history plug-in: a transmitted 32-class prefix code of
// signed integers, quantised position offsets from a prediction, and unit normals as
// direction indices on a subdivided octant.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/stream/bit_stream.h"
#include "core/math/fvector.h"

namespace kor {

// The unit direction of a direction index: bits 3 and up pick sub-triangles of the
// octant triangle (1,0,0), (0,1,0), (0,0,1), two bits per level, for max(1, (bits - 3)
// div 2) levels; bits 0, 1, 2 negate x, y, z. Any thread. bits above 32 would read past
// the index and throw BitStreamX("compr coder: bad normal bits").
FVector NormalFromIndex(int32_t index, int32_t bits);

// The index whose direction is nearest to the normal in the sense of the subdivision:
// the octant from the signs, then at each level the sub-triangle that holds the mirrored
// direction. The writer's side of NormalFromIndex; same bit limit.
int32_t NormalIndex(const FVector& normal, int32_t bits);

// Decoding: ReadHeader, then DecodeInt / DecodePredicted / DecodeNormal, which read the
// stream given to ReadHeader (not owned; it must outlive the decodes). Encoding (the
// mode at construction): EncodePredicted / EncodeNormal append integers to Ints() for a
// table writer to code. One thread. Hostile headers and codes throw BitStreamX: "compr
// coder: bad class table" (no class can ever match), "compr coder: bad step" (1/0),
// "compr coder: bad normal bits" (outside 0..32); running out of stream raises the
// stream's underflow.
class ComprCoder {
 public:
  static constexpr int32_t kClasses = 32;
  // The two modes, with the numbers the coder has always reported.
  enum CoderMode : int32_t {
    kDecoding = 1,
    kEncoding = 2,
  };

  ComprCoder();

  // Decoding mode; for each class a 5-bit code length L and an L-bit code; then the
  // step = 1 / (a decoded integer) and the normal bit count (a decoded integer).
  void ReadHeader(BitStream& stream);

  // One signed integer: a class code gathered bit by bit (least significant first),
  // class k > 0 followed by k raw bits r (u = 2^k + r), class 0 by one raw bit (u = r);
  // then zig-zag (u / 2 for even u, -(u / 2) - 1 for odd u).
  int32_t DecodeInt();

  // (a + b + c) / 3 + (dx, dy, dz) x step, with dx, dy, dz decoded in that order.
  FVector DecodePredicted(const FVector& a, const FVector& b, const FVector& c);

  // Quantises point - (a + b + c) / 3 by the step (toward zero, limited to +-2e9),
  // appends the three integers and replaces point by what the decoder will compute.
  // Adds 12 to the byte count.
  void EncodePredicted(const FVector& a, const FVector& b, const FVector& c, FVector& point);

  // NormalFromIndex (a decoded integer, normal bit count).
  FVector DecodeNormal();

  // Appends the normal's direction index and replaces the normal by the direction that
  // index decodes to. Adds 12 to the byte count.
  void EncodeNormal(FVector& normal);

  Array<int32_t>& Ints() noexcept { return ints_; }
  const Array<int32_t>& Ints() const noexcept { return ints_; }
  int32_t NormalBits() const noexcept { return normal_bits_; }
  void SetNormalBits(int32_t bits) noexcept { normal_bits_ = bits; }
  float Step() const noexcept { return step_; }
  void SetStep(float step) noexcept { step_ = step; }
  CoderMode Mode() const noexcept { return mode_; }
  int32_t ByteCount() const noexcept { return byte_count_; }
  int32_t CodeLength(int32_t k) const noexcept { return code_length_[k]; }
  uint32_t CodeValue(int32_t k) const noexcept { return code_value_[k]; }

 private:
  int32_t code_length_[kClasses];
  uint32_t code_value_[kClasses];
  BitStream* stream_ = nullptr;
  Array<int32_t> ints_;
  int32_t normal_bits_ = 0;
  CoderMode mode_ = kEncoding;
  float step_ = 1.0e-4f;
  int32_t byte_count_ = 0;
  int32_t max_length_ = 0;
};

}  // namespace kor
