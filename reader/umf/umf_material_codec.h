// The stream form of a material record, shared by the overall-material and the
// multiple-material plugs.
#pragma once

#include "core/shading/material_record.h"

namespace kor {

class BitStream;

// Reads one material into record, replacing every field: a 7-bit mask (64: an empty
// record, nothing more), then the colours of mask bits 1, 2, 4, 8 with 32 bits each when
// bit 32 is set, else 24 bits, then a 7-bit shininess for bit 16. Any mask is well formed;
// only running out of stream fails (the stream's error), leaving record partly filled.
void ReadMaterial(BitStream& stream, MaterialRecord& record);

// Writes record in the same form: its mask's low six bits (never 64), the present colours
// with 32 or 24 bits, the shininess clamped to 0..127. The stream must be in write mode.
void WriteMaterial(BitStream& stream, const MaterialRecord& record);

}  // namespace kor
