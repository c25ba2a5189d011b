// The quality-curve attribute plugs of UMF bodies ("qc2" and the older "qc"): reading
// and writing plugs and their factory.
#pragma once

#include <cstdint>

#include "core/mesh/qual_curve.h"
#include "reader/umf/umf_i_plug.h"
#include "reader/umf/umf_o_plug.h"
#include "reader/umf/umf_plug_factory.h"

namespace kor {

// "qc2": a block of a point count, the points (two floats each) and two integers in the
// 4-bit-width form. The curve goes to the history of the mesh being read, which owns it
// from then on (and replaces a curve an earlier entry gave); a mesh without a history (a
// body with no records) has nowhere to keep it: the block is read and the curve dropped.
// A count that the block's bits could not hold throws ("UMF Reader", "File is corrupt")
// before anything is allocated; reading past the block throws its eof. Reader thread,
// under the mesh lock.
class UMFIQualCurvePlug : public UMFISkippableHeaderPlug {
 public:
  UMFIQualCurvePlug() noexcept = default;
  void ReadBody(BitStream& block, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
  const char* Name() const override;

  // Reads count and points into curve (shared with the older form).
  static void ReadPoints(BitStream& block, QualCurve& curve);
};

namespace old {

// "qc": the older block of a point count and points only; the reader converts it to the
// current form (both integers 96, every point's first value squared). Otherwise as
// UMFIQualCurvePlug.
class UMFIQualCurvePlug : public UMFISkippableHeaderPlug {
 public:
  explicit UMFIQualCurvePlug(DuTrans* object) noexcept { object_ = object; }
  void ReadBody(BitStream& block, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
  const char* Name() const override;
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

// Makes "qc", then "qc2", for every object. Stateless.
class UMFQualCurveFactory : public UMFPlugFactory {
 public:
  void RegisterReaders(KFIUMFPlug& plug, DuTrans* object) override;
};

}  // namespace kor
