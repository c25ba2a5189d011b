// Test-only writers of the UMF plugs the engine only reads: vertex colours ("vc") and the
// older quality-curve form ("qc").
#pragma once

#include <cstdint>
#include <memory>

#include "core/coders/arith_int_coder.h"
#include "core/mesh/qual_curve.h"
#include "reader/umf/umf_o_plug.h"
#include "reader/umf/umf_plug_fields.h"

namespace kor {
namespace test {

// Writes the object's per-vertex colours for UMFIVertColorPlug: absolute channels for
// vertices without a parent, channel differences to the parent otherwise, each kind and
// channel with its own adaptive coder. Two passes; each collecting pass starts a body
// with fresh coders (their registers carry over from sequence to sequence, as the
// reader's fresh decoders do not). A vertex without a colour throws
// ErrorX("UMFOVertColorPlug", "no colour").
class UMFOVertColorPlug : public UMFOCommonPlug, public UMFOTwoPassPlug {
 public:
  void WriteHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
  void WriteVertex(BitStream& stream, UMFMeshBuilder& builder, DuTriang::Vertex* parent,
                   DuTriang::Vertex* vertex) override;

 private:
  std::unique_ptr<ArithIntEncoder> encoders_[6];
};

// Writes a curve in the older "qc" block form: the count and the points as given (the
// reader squares each first value and sets both integers to 96). Skippable (-8).
class UMFOOldQualCurvePlug : public UMFOSkippableHeaderPlug {
 public:
  bool IsSkippable() const override { return true; }
  void SetCurve(const QualCurve* curve) noexcept { curve_ = curve; }
  void WriteBody(BitStream& block, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;

 private:
  const QualCurve* curve_ = nullptr;
};

}  // namespace test
}  // namespace kor
