#include "core/coders/compr_coder.h"

#include <cmath>

#include "core/base/error.h"

namespace kor {
namespace {

[[noreturn]] void BadTable() { throw BitStreamX("compr coder: bad class table"); }
[[noreturn]] void BadNormalBits() { throw BitStreamX("compr coder: bad normal bits"); }

// Index bits 3 .. 3 + 2 levels - 1 must lie inside the 32 bits of an index.
int32_t Levels(int32_t bits) {
  if (bits > 32) BadNormalBits();
  const int32_t levels = (bits - 3) / 2;
  return levels < 1 ? 1 : levels;
}

inline FVector Norm(const FVector& v) { return v.Normalized(1.0f); }

inline float Dot(const FVector& a, const FVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The spherical triangle of one sub-triangle choice t of (a, b, c), keeping the winding.
void SubTriangle(int t, FVector& a, FVector& b, FVector& c) {
  const FVector ab = Norm(a + b), ac = Norm(a + c), bc = Norm(b + c);
  switch (t) {
    case 0: a = ac; b = bc; break;                 // corner C
    case 1: b = ab; c = ac; break;                 // corner A
    case 2: a = ab; c = bc; break;                 // corner B
    default: a = bc; b = ac; c = ab; break;        // middle
  }
}

// How far inside the triangle (a, b, c) the direction lies: the smallest of the three
// edge tests; non-negative inside.
float Inside(const FVector& d, const FVector& a, const FVector& b, const FVector& c) {
  const float ea = Dot(d, a.Cross(b)), eb = Dot(d, b.Cross(c)), ec = Dot(d, c.Cross(a));
  float m = ea < eb ? ea : eb;
  return m < ec ? m : ec;
}

// Truncation toward zero, limited to +-2e9 (NaN, never produced by sane input, gives 0).
int32_t Quantise(float f) {
  if (!(f == f)) return 0;
  const double t = std::trunc(double(f));
  if (t >= 2e9) return 2000000000;
  if (t <= -2e9) return -2000000000;
  return int32_t(t);
}

}  // namespace

FVector NormalFromIndex(int32_t index, int32_t bits) {
  const int32_t levels = Levels(bits);
  const uint32_t u = uint32_t(index);
  FVector a(1.0f, 0.0f, 0.0f), b(0.0f, 1.0f, 0.0f), c(0.0f, 0.0f, 1.0f);
  for (int32_t l = 0; l < levels; ++l) SubTriangle(int((u >> (3 + 2 * l)) & 3u), a, b, c);
  FVector d = Norm(a + b + c);
  if (u & 1u) d.x = -d.x;
  if (u & 2u) d.y = -d.y;
  if (u & 4u) d.z = -d.z;
  return d;
}

int32_t NormalIndex(const FVector& normal, int32_t bits) {
  const int32_t levels = Levels(bits);
  uint32_t index = 0;
  FVector m = normal;
  if (m.x < 0) { index |= 1u; m.x = -m.x; }
  if (m.y < 0) { index |= 2u; m.y = -m.y; }
  if (m.z < 0) { index |= 4u; m.z = -m.z; }
  FVector a(1.0f, 0.0f, 0.0f), b(0.0f, 1.0f, 0.0f), c(0.0f, 0.0f, 1.0f);
  for (int32_t l = 0; l < levels; ++l) {
    // The containing sub-triangle; near an edge rounding may leave every test slightly
    // negative, so the least negative one wins (the first one on ties).
    int best = 0;
    float best_inside = 0;
    for (int t = 0; t < 4; ++t) {
      FVector ta = a, tb = b, tc = c;
      SubTriangle(t, ta, tb, tc);
      const float in = Inside(m, ta, tb, tc);
      if (t == 0 || in > best_inside) {
        best = t;
        best_inside = in;
      }
    }
    SubTriangle(best, a, b, c);
    index |= uint32_t(best) << (3 + 2 * l);
  }
  return int32_t(index);
}

ComprCoder::ComprCoder() {
  for (int32_t k = 0; k < kClasses; ++k) {
    code_length_[k] = 0;
    code_value_[k] = 0;
  }
}

void ComprCoder::ReadHeader(BitStream& stream) {
  mode_ = kDecoding;
  stream_ = &stream;
  max_length_ = 0;
  for (int32_t k = 0; k < kClasses; ++k) {
    const int32_t length = int32_t(stream.ReadBits(5));
    code_length_[k] = length;
    code_value_[k] = length ? stream.ReadBits(length) : 0;
    if (length > max_length_) max_length_ = length;
  }
  const int32_t divisor = DecodeInt();
  if (divisor == 0) throw BitStreamX("compr coder: bad step");
  step_ = 1.0f / float(divisor);
  const int32_t bits = DecodeInt();
  if (bits < 0 || bits > 32) BadNormalBits();
  normal_bits_ = bits;
}

int32_t ComprCoder::DecodeInt() {
  if (!stream_ || max_length_ == 0) BadTable();
  BitStream& stream = *stream_;
  uint32_t gathered = 0;
  int32_t k = -1;
  for (int32_t n = 1; k < 0; ++n) {
    gathered |= stream.ReadBit() << (n - 1);
    for (int32_t c = 0; c < kClasses; ++c) {
      if (code_length_[c] == n && code_value_[c] == gathered) {
        k = c;
        break;
      }
    }
    // No code is longer than max_length_: beyond it nothing can ever match.
    if (k < 0 && n >= max_length_) BadTable();
  }
  // Unsigned arithmetic keeps class 31 (u up to 2^32 - 1) exact: the writer's +-2e9
  // limit needs it, and its zig-zag value still fits 32 bits.
  const uint32_t u = k == 0 ? stream.ReadBit() : (uint32_t(1) << k) + stream.ReadBits(k);
  return (u & 1u) ? -int32_t(u >> 1) - 1 : int32_t(u >> 1);
}

FVector ComprCoder::DecodePredicted(const FVector& a, const FVector& b, const FVector& c) {
  const FVector prediction = (a + b + c) / 3.0f;
  const int32_t dx = DecodeInt();
  const int32_t dy = DecodeInt();
  const int32_t dz = DecodeInt();
  return prediction + FVector(float(dx), float(dy), float(dz)) * step_;
}

void ComprCoder::EncodePredicted(const FVector& a, const FVector& b, const FVector& c, FVector& point) {
  byte_count_ += 12;
  const FVector prediction = (a + b + c) / 3.0f;
  const FVector d = point - prediction;
  const int32_t qx = Quantise(d.x / step_), qy = Quantise(d.y / step_), qz = Quantise(d.z / step_);
  ints_.PushBack(qx);
  ints_.PushBack(qy);
  ints_.PushBack(qz);
  point = prediction + FVector(float(qx), float(qy), float(qz)) * step_;
}

FVector ComprCoder::DecodeNormal() { return NormalFromIndex(DecodeInt(), normal_bits_); }

void ComprCoder::EncodeNormal(FVector& normal) {
  byte_count_ += 12;
  const int32_t index = NormalIndex(normal, normal_bits_);
  normal = NormalFromIndex(index, normal_bits_);
  ints_.PushBack(index);
}

}  // namespace kor
