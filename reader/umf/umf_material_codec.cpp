/*
 * Converts material records to and from a compact bit form in which a leading mask says which
 * fields follow. Both directions walk kColorBits and ColorField by the same index, so ambient,
 * diffuse, specular, emission is the stream's order, and the two tables must change together.
 */
#include "reader/umf/umf_material_codec.h"

#include "core/stream/bit_stream.h"

namespace kor {

namespace {

constexpr uint32_t kEmptyMaterial = 64;
constexpr uint16_t kColorBits[4] = {MaterialRecord::kAmbient, MaterialRecord::kDiffuse, MaterialRecord::kSpecular,
                                    MaterialRecord::kEmission};

uint32_t* ColorField(MaterialRecord& record, int i) {
  uint32_t* fields[4] = {&record.ambient, &record.diffuse, &record.specular, &record.emission};
  return fields[i];
}

}  // namespace

void ReadMaterial(BitStream& stream, MaterialRecord& record) {
  record = MaterialRecord();
  const uint32_t m = stream.ReadBits(7);
  // The record keeps the defaults assigned above.
  if (m & kEmptyMaterial) return;
  const bool wide = (m & MaterialRecord::kWideColors) != 0;
  const int width = wide ? 32 : 24;
  uint16_t mask = wide ? uint16_t(MaterialRecord::kWideColors) : uint16_t(0);
  for (int i = 0; i < 4; ++i) {
    if (m & kColorBits[i]) {
      *ColorField(record, i) = stream.ReadBits(width);
      mask |= kColorBits[i];
    }
  }
  if (m & MaterialRecord::kShininess) {
    record.shininess = int16_t(stream.ReadBits(7));
    mask |= MaterialRecord::kShininess;
  }
  // Set last, so a read that throws part-way leaves the mask at its default.
  record.mask = mask;
}

void WriteMaterial(BitStream& stream, const MaterialRecord& record) {
  // Dropping bit 64 keeps a written mask from being read back as the empty form.
  const uint32_t m = record.mask & 0x3Fu;
  const bool wide = (m & MaterialRecord::kWideColors) != 0;
  const int width = wide ? 32 : 24;
  // The largest form: mask, four wide colours and shininess, 142 bits. A mask of 18 (diffuse and
  // shininess) needs only 7 + 24 + 7 = 38.
  stream.EnsureRoom(7 + 4 * 32 + 7);
  stream.WriteBits(m, 7);
  MaterialRecord copy = record;
  for (int i = 0; i < 4; ++i) {
    if (m & kColorBits[i]) {
      const uint32_t c = *ColorField(copy, i);
      stream.WriteBits(wide ? c : c & 0xFFFFFFu, width);
    }
  }
  if (m & MaterialRecord::kShininess) {
    int32_t s = record.shininess;
    s = s < 0 ? 0 : (s > 127 ? 127 : s);
    stream.WriteBits(uint32_t(s), 7);
  }
}

}  // namespace kor
