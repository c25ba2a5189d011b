// The quality-curve attribute plugs of UMF bodies ("qc2" and the older "qc"): reading
// and writing plugs and their factory.
#pragma once

#include <cstdint>
#include <memory>

#include "core/mesh/qual_curve.h"
#include "reader/umf/umf_i_plug.h"
#include "reader/umf/umf_o_plug.h"
#include "reader/umf/umf_plug_factory.h"

namespace kor {

// Where the two curve plugs of one object put what they read: the curve of whichever
// entry came later replaces (and deletes) the earlier one. Shared by the plugs of one
// object (the factory makes one per object); reader thread only.
class QualCurveSlot {
 public:
  // Takes curve (owned); the previous curve is deleted.
  void Install(std::unique_ptr<QualCurve> curve) noexcept { curve_ = std::move(curve); }
  const QualCurve* Curve() const noexcept { return curve_.get(); }
  std::unique_ptr<QualCurve> Take() noexcept { return std::move(curve_); }

 private:
  std::unique_ptr<QualCurve> curve_;
};

// "qc2": a block of a point count, the points (two floats each) and two integers in the
// 4-bit-width form. The curve goes to the mesh's history slot; a mesh without a history
// (a body with no records) has nowhere to keep it: the block is read and the curve
// dropped. A count that the block's bits could not hold throws ("UMF Reader", "File is
// corrupt") before anything is allocated; reading past the block throws its eof. Reader
// thread, under the mesh lock.
class UMFIQualCurvePlug : public UMFISkippableHeaderPlug {
 public:
  explicit UMFIQualCurvePlug(std::shared_ptr<QualCurveSlot> slot) noexcept : slot_(std::move(slot)) {}
  void ReadBody(BitStream& block, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
  const char* Name() const override;
  const QualCurveSlot* Slot() const noexcept { return slot_.get(); }

  // Reads count and points into curve (shared with the older form).
  static void ReadPoints(BitStream& block, QualCurve& curve);

 private:
  std::shared_ptr<QualCurveSlot> slot_;
};

namespace old {

// "qc": the older block of a point count and points only; the reader converts it to the
// current form (both integers 96, every point's first value squared). Otherwise as
// UMFIQualCurvePlug.
class UMFIQualCurvePlug : public UMFISkippableHeaderPlug {
 public:
  UMFIQualCurvePlug(DuTrans* object, std::shared_ptr<QualCurveSlot> slot) noexcept : slot_(std::move(slot)) {
    object_ = object;
  }
  void ReadBody(BitStream& block, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
  const char* Name() const override;

 private:
  std::shared_ptr<QualCurveSlot> slot_;
};

}  // namespace old

// Writes a curve as a "qc2" block (skippable, header skip code -8). SetOptionA(true) makes
// it write nothing at all. The curve is not owned; without one it writes an empty curve.
class UMFOQualCurvePlug : public UMFOSkippableHeaderPlug {
 public:
  bool IsSkippable() const override;
  void SetCurve(const QualCurve* curve) noexcept { curve_ = curve; }
  void WriteHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
  void WriteBody(BitStream& block, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;

 private:
  const QualCurve* curve_ = nullptr;
};

// Makes "qc", then "qc2", sharing one curve slot, for every object. Stateless.
class UMFQualCurveFactory : public UMFPlugFactory {
 public:
  void RegisterReaders(KFIUMFPlug& plug, DuTrans* object) override;
};

}  // namespace kor
