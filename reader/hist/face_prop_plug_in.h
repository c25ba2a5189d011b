// The history-block plug-in that keeps one value (a packed colour) inside every face
// record and passes it on to the two new faces of each split.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/stream/bit_stream.h"
#include "core/object/du_trans.h"
#include "core/base/error.h"
#include "reader/hist/hist_io_plug_in.h"

namespace kor {

// Reserves a T in every face record, tells the object its offset (faceColorOffset) and
// reads one T per non-hole base face. A split costs one bit: its face FC copies FA's
// value; FB copies FA's (bit 1) or that of the face across FB's edge opposite b (bit 0),
// which must exist and not be a hole face, else ErrorX("fprop", "L property invalid -
// neighbor NULL or HOLE"). The new faces are filled in ReadRecord, while only the reader
// sees them. Registered as "fcolor" (T = unsigned). Reader thread; stream errors pass
// through. Before the offset is known the bits are read and dropped.
template <typename T>
class FacePropPlugIn : public HistIOPlugIn {
 public:
  static constexpr int32_t kBits = int32_t(sizeof(T)) * 8;
  static_assert(kBits <= 32, "a face value is one stream field");

  explicit FacePropPlugIn(DuTrans* object = nullptr) noexcept : object_(object) {}
  void SetTarget(DuTrans* object) noexcept { object_ = object; }

  int32_t FaceDataSize() override { return int32_t(sizeof(T)); }
  void SetFaceDataOffset(int32_t offset) override {
    offset_ = offset;
    if (object_) object_->SetFaceColorOffset(offset);
  }
  int32_t VertexCode() override { return 0; }
  int32_t RecordCode() override { return 1; }
  int32_t FaceCode() override { return kBits; }
  int32_t HeaderCode() override { return 0; }
  int32_t FooterCode() override { return 0; }

  void ReadFace(BitStream& stream, DuTriang::Face* face) override {
    const T value = T(stream.ReadBits(kBits));
    if (Usable(face)) Set(face, value);
  }
  void WriteFace(BitStream& stream, DuTriang::Face* face) override {
    stream.WriteBits(uint32_t(Usable(face) ? Get(face) : T()), kBits);
  }

  void ReadRecord(BitStream& stream, const HistSplit& split) override {
    DuTriang::Face* fa = CornerFace(split.A);
    DuTriang::Face* fb = CornerFace(split.B);
    DuTriang::Face* fc = CornerFace(split.C);
    const bool usable = Usable(fa) && Usable(fb) && Usable(fc);
    if (usable) Set(fc, Get(fa));
    if (stream.ReadBit()) {
      if (usable) Set(fb, Get(fa));
      return;
    }
    DuTriang::Face* n = fb ? CornerFace(fb->nbr[CornerIndex(split.B)]) : nullptr;
    if (!n || (n->flags & kHoleFace)) throw ErrorX("fprop", "L property invalid - neighbor NULL or HOLE", false);
    if (usable) Set(fb, Get(n));
  }
  // 1 when FA and FB hold equal values, else 0.
  void WriteRecord(BitStream& stream, const HistSplit& split) override {
    DuTriang::Face* fa = CornerFace(split.A);
    DuTriang::Face* fb = CornerFace(split.B);
    stream.WriteBit(Usable(fa) && Usable(fb) && Get(fa) == Get(fb) ? 1u : 0u);
  }

  int32_t Offset() const noexcept { return offset_; }
  // The value of a face record (T() before the offset is known).
  T Value(const DuTriang::Face* face) const noexcept { return Usable(face) ? Get(face) : T(); }

 private:
  static constexpr uint32_t kHoleFace = 0x100u;

  // Offset 0 is the face's own id field: no room was reserved for us.
  bool Usable(const DuTriang::Face* face) const noexcept { return offset_ > 0 && face; }
  T Get(const DuTriang::Face* face) const noexcept {
    T v;
    std::memcpy(&v, DuTriang::FaceData(face, offset_), sizeof v);
    return v;
  }
  void Set(DuTriang::Face* face, T v) const noexcept { std::memcpy(DuTriang::FaceData(face, offset_), &v, sizeof v); }

  DuTrans* object_;
  int32_t offset_ = 0;
};

}  // namespace kor
