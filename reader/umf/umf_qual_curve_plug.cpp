/*
 * Carries a curve of float pairs and two small integers between plug blocks and a mesh's history.
 * A reader fills a new curve completely before handing it over, so a read that throws frees the
 * partial curve and leaves the history alone. The writer puts out count, points and the two
 * integers in the order the current reader takes them.
 */
#include "reader/umf/umf_qual_curve_plug.h"

#include <memory>

#include "core/stream/bit_stream.h"
#include "core/mesh/umf_history.h"
#include "core/mesh/umf_mesh_builder.h"
#include "core/mesh/umf_record_ops.h"
#include "reader/umf/kfi_umf_plug.h"
#include "reader/umf/umf_plug_fields.h"

namespace kor {

namespace {

void Install(UMFMeshBuilder& builder, std::unique_ptr<QualCurve> curve) {
  // The curve belongs with the history; without one it is dropped, never dereferenced.
  if (UMFHistory* history = builder.History()) history->SetQualCurve(curve.release(), true);
}

}  // namespace

void UMFIQualCurvePlug::ReadPoints(BitStream& block, QualCurve& curve) {
  const uint32_t count = block.ReadUInt();
  // A point takes two 32-bit floats, so with 640 bits left a count of 10 passes and 11 throws.
  // This must stay ahead of Reserve, which trusts the count.
  if (!CountFits(count, 64, block.BitsAvailable())) ThrowUMFCorrupt();
  curve.points.Clear();
  curve.points.Reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    QualCurve::Point p;
    p.first = ReadFloat32(block);
    p.second = ReadFloat32(block);
    curve.points.PushBack(p);
  }
}

const char* UMFIQualCurvePlug::Name() const { return "Quality Curve Plugin"; }

void UMFIQualCurvePlug::ReadBody(BitStream& block, UMFMeshBuilder& builder, const UMFBaseHeader&) {
  auto curve = std::make_unique<QualCurve>();
  ReadPoints(block, *curve);
  curve->first = int32_t(ReadWidth4UInt(block));
  curve->second = int32_t(ReadWidth4UInt(block));
  Install(builder, std::move(curve));
}

namespace old {

const char* UMFIQualCurvePlug::Name() const { return "Old Quality Curve Plugin"; }

void UMFIQualCurvePlug::ReadBody(BitStream& block, UMFMeshBuilder& builder, const UMFBaseHeader&) {
  auto curve = std::make_unique<QualCurve>();
  // The qualified name is needed: inside this namespace the plain one means the older class, which
  // declares no ReadPoints.
  kor::UMFIQualCurvePlug::ReadPoints(block, *curve);
  curve->first = 96;
  curve->second = 96;
  // A stored pair (0.5, 0.8) becomes (0.25, 0.8).
  for (QualCurve::Point& p : curve->points) p.first *= p.first;
  Install(builder, std::move(curve));
}

}  // namespace old

bool UMFOQualCurvePlug::IsSkippable() const { return true; }

void UMFOQualCurvePlug::WriteHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) {
  // Returning before the base call leaves the stream untouched.
  if (OptionA()) return;
  UMFOSkippableHeaderPlug::WriteHeader(stream, builder, header);
}

void UMFOQualCurvePlug::WriteBody(BitStream& block, UMFMeshBuilder&, const UMFBaseHeader&) {
  const QualCurve empty;
  // With no curve set, the block still has every field, starting with a count of 0, so its layout
  // stays readable.
  const QualCurve& curve = curve_ ? *curve_ : empty;
  block.WriteUInt(uint32_t(curve.points.Count()));
  for (const QualCurve::Point& p : curve.points) {
    WriteFloat32(block, p.first);
    WriteFloat32(block, p.second);
  }
  // A negative integer turns into a huge unsigned one here, so it is refused with "value too
  // large" like anything above 32767.
  WriteWidth4UInt(block, uint32_t(curve.first));
  WriteWidth4UInt(block, uint32_t(curve.second));
}

void UMFQualCurveFactory::RegisterReaders(KFIUMFPlug& plug, DuTrans* object) {
  plug.RegisterPlug(new old::UMFIQualCurvePlug(object), "qc", true);
  UMFIQualCurvePlug* current = new UMFIQualCurvePlug();
  try {
    current->SetObject(object);
  } catch (...) {
    // The plug is still held only by this raw pointer if SetObject throws, so it has to be freed
    // here.
    delete current;
    throw;
  }
  plug.RegisterPlug(current, "qc2", true);
}

}  // namespace kor
