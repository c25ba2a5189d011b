// Test-only stand-ins around the rasterizer's decoders: scanners that record what they are
// asked to draw instead of drawing, and a context whose decoders read vertex arrays the
// test fills, lit by a callback that records every call.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rasterizer/context/clt_context3d.h"
#include "tests/support/rasterizer_thread.h"

namespace kor::test {

// One drawing call as the scanner saw it: the operation, its screen vertices and
// attributes read through the indices (and, for textures, the cursor), the count.
struct DrawCall {
  std::string op;
  uint32_t count = 0;
  std::vector<std::array<float, 3>> vertices;
  std::vector<std::array<float, 3>> attributes;  // colours, or the intensity in [0]
  std::vector<std::array<float, 2>> tex;
  uint32_t colour = 0;             // flat pixel
  const uint32_t* cursor = nullptr;  // a texture scanner's index list during the call
};

class RecordingFlat : public CLT_Scanner {
 public:
  void DrawFlatPolygon(const float* vertices, const uint32_t* indices, uint32_t count, uint32_t colour) override;
  std::vector<DrawCall> calls;
};

class RecordingGouraud : public CLT_ScannerGouraud {
 public:
  void DrawTriangle(const float* vertices, const float* colours, const uint32_t* indices, uint32_t count) override;
  void DrawFan(const float* vertices, const float* colours, const uint32_t* indices, uint32_t count) override;
  std::vector<DrawCall> calls;
};

class RecordingIntensity : public CLT_ScannerSketch {
 public:
  void DrawTriangle(const float* vertices, const float* intensities, const uint32_t* indices,
                    uint32_t count) override;
  void DrawFan(const float* vertices, const float* intensities, const uint32_t* indices, uint32_t count) override;
  std::vector<DrawCall> calls;
};

class RecordingTextureRGB : public CLT_ScannerTextureRGB {
 public:
  void DrawTexturedPolygon(const float* vertices, const float* colours, const float* tex_coords,
                           const uint32_t* indices, uint32_t count) override;
  void DrawTexturedFan(const float* vertices, const float* colours, const float* tex_coords,
                       const uint32_t* indices, uint32_t count) override;
  std::vector<DrawCall> calls;
};

class RecordingTexture : public CLT_ScannerTexture {
 public:
  void DrawTexturedPolygon(const float* vertices, const float* tex_coords, const uint32_t* indices,
                           uint32_t count) override;
  void DrawTexturedFan(const float* vertices, const float* tex_coords, const uint32_t* indices,
                       uint32_t count) override;
  std::vector<DrawCall> calls;
};

// A context on an attached thread whose sixteen decoders read the arrays below and draw
// into the recording scanners; the lighting and intensity callbacks record each call
// (the indices and the normal-index cursor) and light vertex v to (v / 100, 0.5, 0.25)
// and intensity v / 100.
class DecoderBench {
 public:
  struct LightCall {
    std::vector<uint32_t> indices;
    const uint32_t* normal_cursor;
    bool intensity;
  };

  explicit DecoderBench(uint32_t vertices = 64);
  ~DecoderBench();

  // Vertex v at screen (x, y) with depth term (or eye depth) z.
  void Place(uint32_t v, float x, float y, float z);
  // Re-arms every decoder's array pointers (after resizing the arrays).
  void Arm();

  AttachedThread thread;
  std::unique_ptr<CLT_Context3d> context;
  std::vector<float> positions, shades, keys, tex;
  RecordingFlat flat;
  RecordingGouraud gouraud;
  RecordingIntensity intensity;
  RecordingTextureRGB lit_texture;
  RecordingTexture texture;
  static inline std::vector<LightCall> light_calls;
};

}  // namespace kor::test
