// The material of an object, of a crease-texture material and of the draw settings.
#pragma once

#include <cstdint>

namespace kor {

// Packed colours (red in bits 0-7 ... alpha in 24-31), a mask of the fields that were
// given and a shininess of 0 to 127. A plain value: any thread, no failure modes; the
// readers check what they store, the drawing pass reads only the fields in the mask.
struct MaterialRecord {
  enum : uint16_t {
    kAmbient = 0x1,
    kDiffuse = 0x2,
    kSpecular = 0x4,
    kEmission = 0x8,
    kShininess = 0x10,
    kWideColors = 0x20,  // the colours were stored with 32 bits each
  };

  uint32_t ambient = 0;
  uint32_t diffuse = 0;
  uint32_t specular = 0;
  uint32_t emission = 0;
  uint16_t mask = 0;
  int16_t shininess = 0;
};

}  // namespace kor
