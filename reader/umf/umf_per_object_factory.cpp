/*
 * Carries four settings that belong to an object as a whole: display flags, one material, a
 * transform and name/value properties. Each has a reading plug that decodes its value from the
 * header section and applies it to the object, and a writing plug that produces the same layout.
 * The factory registers all four readers for an object, but creates a writer only where the object
 * has something to store. A layout change has to be made in both plugs of a pair.
 */
#include "reader/umf/umf_per_object_factory.h"

#include "core/stream/bit_stream.h"
#include "core/object/du_trans.h"
#include "core/base/error.h"
#include "core/mesh/umf_record_ops.h"
#include "reader/umf/kfi_umf_plug.h"
#include "reader/umf/umf_material_codec.h"
#include "reader/umf/umf_o_plug_list.h"
#include "reader/umf/umf_plug_fields.h"

namespace kor {

// ---- Reading ---------------------------------------------------------------------------

const char* UMFIDispSettingsPlug::Name() const { return "Display Settings Plugin"; }
const char* UMFIOverallMatPlug::Name() const { return "Overall Material Plugin"; }
const char* UMFICTransformPlug::Name() const { return "Transform Plugin"; }
const char* UMFIVarPropPlug::Name() const { return "Property String Plugin"; }

void UMFIDispSettingsPlug::ReadHeader(BitStream& stream, UMFMeshBuilder&, const UMFBaseHeader&) {
  const uint32_t flags = stream.ReadUInt();
  // The integer has to be consumed even when there is nothing to apply it to, or the next plug
  // would start reading at the wrong place.
  if (!object_) return;
  // Bits only switch settings on; a clear bit leaves the object's setting alone. A value of 5 sets
  // no normals and two sided and touches neither of the others.
  if (flags & kNoNormals) object_->SetNoNormals(true);
  if (flags & kDrawAsWire) object_->SetFlags(DuTrans::DrawAsWire);
  if (flags & kTwoSided) object_->SetFlags(DuTrans::TwoSided);
  if (flags & kNormalsValid) object_->SetFlags(DuTrans::NormalsValid);
}

void UMFIOverallMatPlug::ReadHeader(BitStream& stream, UMFMeshBuilder&, const UMFBaseHeader&) {
  MaterialRecord record;
  ReadMaterial(stream, record);
  if (!object_) return;
  // The local record dies with this call, so the object is given a heap copy to own.
  object_->SetMaterial(new MaterialRecord(record), true);
}

void UMFICTransformPlug::ReadBody(BitStream& block, UMFMeshBuilder&, const UMFBaseHeader&) {
  float f[8];
  // All eight floats are read before the object is touched, so a block that ends early leaves the
  // old transform in place. The order must match f in UMFOCTransformPlug::WriteBody.
  for (float& x : f) x = ReadFloat32(block);
  if (!object_) return;
  XForm x;
  x.rotation = Quat{f[0], f[1], f[2], f[3]};
  x.translation = FVector(f[4], f[5], f[6]);
  x.scale = f[7];
  object_->SetXForm(x);
}

void UMFIVarPropPlug::ReadBody(BitStream& block, UMFMeshBuilder&, const UMFBaseHeader&) {
  const uint32_t count = block.ReadUInt();
  // Two empty strings take 10 bits: a count beyond that is no property list.
  if (!CountFits(count, 10, block.BitsAvailable())) ThrowUMFCorrupt();
  Array<char> name, value;
  for (uint32_t i = 0; i < count; ++i) {
    // Read even without an object, because the next pair begins where this one ends.
    ReadString(block, name, false);
    ReadString(block, value, false);
    if (object_) object_->SetProperty(name.Data(), value.Data());
  }
}

// ---- Writing ---------------------------------------------------------------------------

bool UMFODispSettingsPlug::IsSkippable() const { return true; }
// Matches the single WriteUInt in WriteHeader. Writing anything more there would need another
// code, or readers without this plug would stop short of the section's end.
int32_t UMFODispSettingsPlug::HeaderSkipCode() const { return -6; }

// CreateWriters uses a zero result to leave the plug out, and WriteHeader calls this again for the
// value it stores.
uint32_t UMFODispSettingsPlug::FlagsOf(const DuTrans& object) noexcept {
  uint32_t flags = 0;
  if (object.HasFlags(DuTrans::NoNormals)) flags |= UMFIDispSettingsPlug::kNoNormals;
  if (object.HasFlags(DuTrans::DrawAsWire)) flags |= UMFIDispSettingsPlug::kDrawAsWire;
  if (object.HasFlags(DuTrans::TwoSided)) flags |= UMFIDispSettingsPlug::kTwoSided;
  // The flag is passed on only when the object holds neither normals nor a crease normal set. A
  // two-sided object with NormalsValid gives 4 + 8 = 12, but just 4 if it has stored normals.
  if (object.Normals().Empty() && !object.GetCreaseNormSet() && object.HasFlags(DuTrans::NormalsValid)) {
    flags |= UMFIDispSettingsPlug::kNormalsValid;
  }
  return flags;
}

void UMFODispSettingsPlug::WriteHeader(BitStream& stream, UMFMeshBuilder&, const UMFBaseHeader&) {
  stream.WriteUInt(object_ ? FlagsOf(*object_) : 0u);
}

void UMFOOverallMatPlug::WriteHeader(BitStream& stream, UMFMeshBuilder&, const UMFBaseHeader&) {
  // CreateWriters adds this plug only for an object with a material, so this is reached when the
  // plug is used directly or the material has gone since. IsSkippable stays false here, so "m"
  // gets no skip codes in the table.
  if (!object_ || !object_->Material()) throw ErrorX("Unknown", "no material", false);
  WriteMaterial(stream, *object_->Material());
}

bool UMFOCTransformPlug::IsSkippable() const { return true; }

void UMFOCTransformPlug::WriteBody(BitStream& block, UMFMeshBuilder&, const UMFBaseHeader&) {
  // Without an object a default transform is written, so the block holds eight floats in either
  // case.
  const XForm x = object_ ? object_->Transform() : XForm();
  const float f[8] = {x.rotation.x,    x.rotation.y,    x.rotation.z,    x.rotation.w,
                      x.translation.x, x.translation.y, x.translation.z, x.scale};
  for (float v : f) WriteFloat32(block, v);
}

bool UMFOVarPropPlug::IsSkippable() const { return true; }

void UMFOVarPropPlug::WriteBody(BitStream& block, UMFMeshBuilder&, const UMFBaseHeader&) {
  DuTrans::PropertyTable* table = object_ ? object_->Properties() : nullptr;
  // The reader loops exactly this many times, so the count must equal the number of pairs ForEach
  // visits. Without a table a plain 0 is written, which reads back as an empty list.
  block.WriteUInt(table ? uint32_t(table->Count()) : 0u);
  if (!table) return;
  table->ForEach([&block](const char* name, const char* value) {
    WriteString(block, name, false);
    WriteString(block, value, false);
  });
}

// ---- Factory ---------------------------------------------------------------------------

namespace {

// Until RegisterPlug is called the new plug belongs to this function, which deletes it if
// SetObject throws. Passing true then hands it over, so nothing is deleted here after that.
template <typename Plug>
void RegisterCommon(KFIUMFPlug& plug, DuTrans* object, const char* name) {
  Plug* reader = new Plug();
  try {
    reader->SetObject(object);
  } catch (...) {
    delete reader;
    throw;
  }
  plug.RegisterPlug(reader, name, true);
}

// The object must not be null, since SetObject throws on null; CreateWriters returns early in that
// case. Add takes the writer over and deletes it itself if it fails.
template <typename Plug>
void AddWriter(const UMFWriterOptions& options, DuTrans* object, UMFOPlugList& list, const char* name) {
  Plug* writer = new Plug();
  writer->SetOptionB(options.optionB);
  writer->SetObject(object);
  list.Add(writer, name, true);
}

}  // namespace

// All four are registered whatever the object holds, because the body's table is read only later.
// The names must stay equal to those in CreateWriters.
void UMFPerObjectFactory::RegisterReaders(KFIUMFPlug& plug, DuTrans* object) {
  RegisterCommon<UMFIDispSettingsPlug>(plug, object, "ds");
  RegisterCommon<UMFIOverallMatPlug>(plug, object, "m");
  RegisterCommon<UMFICTransformPlug>(plug, object, "xf");
  RegisterCommon<UMFIVarPropPlug>(plug, object, "vp");
}

// A setting without a writer takes no space in the body. An object with only a material yields
// just "m", and one with no flags, material, properties or transform beyond the identity yields
// nothing.
void UMFPerObjectFactory::CreateWriters(const UMFWriterOptions& options, DuTrans* object, UMFOPlugList& list) {
  if (!object) return;
  if (UMFODispSettingsPlug::FlagsOf(*object)) AddWriter<UMFODispSettingsPlug>(options, object, list, "ds");
  if (object->Material()) AddWriter<UMFOOverallMatPlug>(options, object, list, "m");
  if (!object->Transform().IsIdentity()) AddWriter<UMFOCTransformPlug>(options, object, list, "xf");
  // An existing but empty table is treated like a missing one.
  if (object->Properties() && object->Properties()->Count() > 0) {
    AddWriter<UMFOVarPropPlug>(options, object, list, "vp");
  }
}

}  // namespace kor
