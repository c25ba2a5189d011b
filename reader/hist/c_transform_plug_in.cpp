/*
 * Moves an object's transform between its XForm and eight consecutive 32-bit floats, in the same
 * order when reading and writing.
 */
#include "reader/hist/c_transform_plug_in.h"

#include "core/stream/bit_stream.h"
#include "core/object/du_trans.h"
#include "reader/umf/umf_plug_fields.h"

namespace kor {

void CTransformPlugIn::ReadHeader(BitStream& stream, int32_t, int32_t, int32_t) {
  float f[8];
  for (float& v : f) v = ReadFloat32(stream);
  // Checked only after all eight floats are read, so the stream moves on by the declared 256 bits
  // even without a target.
  if (!target_) return;
  XForm x;
  x.rotation = Quat(f[0], f[1], f[2], f[3]);
  x.translation = FVector(f[4], f[5], f[6]);
  x.scale = f[7];
  target_->SetXForm(x);
}

void CTransformPlugIn::WriteHeader(BitStream& stream, int32_t, int32_t, int32_t) {
  XForm x;
  if (target_) target_->GetXForm(x);
  const float f[8] = {x.rotation.x,    x.rotation.y,    x.rotation.z,    x.rotation.w,
                      x.translation.x, x.translation.y, x.translation.z, x.scale};
  for (float v : f) WriteFloat32(stream, v);
}

}  // namespace kor
