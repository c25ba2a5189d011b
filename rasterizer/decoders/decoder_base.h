// The primitive decoders' class tree: what every decoder holds and the six primitive
// operations, the unclipped base and the clipped base with its clip buffers.
#pragma once

#include <cstdint>

class CLT_Context3d;

// A decoder turns lists of vertex indices into polygons for its scanner or line object:
// assembly, back-face test, near-plane clipping (clipped decoders) and lighting through
// the context's callbacks. The context owns sixteen of them and writes their fields:
// the work-array pointers and projection offset after every batch transform, the colour
// array, view direction, culling flag and front value from its setters. Indices are
// below the size of the context's arrays (callers guarantee it). Results: false when a
// polygon is rejected as a back face, else true. One rendering thread; nothing fails.
// The families' drawing is not here yet: the operations draw nothing and answer true.
class Decoder_Base {
 public:
  Decoder_Base() noexcept = default;
  Decoder_Base(const Decoder_Base&) = delete;
  Decoder_Base& operator=(const Decoder_Base&) = delete;

  virtual bool DecodePolygon(const uint32_t* indices, uint32_t count, const float* colour);
  virtual bool DecodeTriangles(const uint32_t* indices, uint32_t count, const float* colour);
  virtual bool DecodeQuads(const uint32_t* indices, uint32_t count, const float* colour);
  virtual bool DecodeTriStrip(const uint32_t* indices, uint32_t count, const float* colour);
  virtual bool DecodeTriFan(const uint32_t* indices, uint32_t count, const float* colour);
  virtual bool DecodeQuadStrip(const uint32_t* indices, uint32_t count, const float* colour);

  float projection_offset[3] = {0.0f, 0.0f, 0.0f};  // screen position of the eye axis
  const float* colors = nullptr;                    // bound input colours, three floats per vertex
  float* positions = nullptr;                       // projected (or eye-form) vertices
  float* shades = nullptr;                          // lit values, three floats per vertex
  float* tex_coords = nullptr;                      // generated texture coordinates, two per vertex
  float view_direction[3] = {0.0f, 0.0f, 0.0f};
  uint32_t both_faces = 0;  // non-zero: no back-face test
  uint32_t front = 1;       // the orientation that counts as a front face
  CLT_Context3d* context = nullptr;
  uint32_t default_flat_pixel = 0;

 protected:
  ~Decoder_Base() = default;
};

// The base of the unclipped decoders: vertices are screen vertices.
class Decoder : public Decoder_Base {
 public:
  // The family's set-up of one polygon of three or more vertices that passed the test.
  virtual bool RasterPolygon(const uint32_t* indices, uint32_t count, const float* colour);

 protected:
  ~Decoder() = default;
};

// The base of the clipped decoders: vertices are in eye form and polygons are clipped
// at eye depth 1/64 into the fixed clip buffers (at most 64 vertices).
class DecoderClipped : public Decoder_Base {
 public:
  static constexpr int kClipVertices = 64;

  DecoderClipped() noexcept;

  float clip_positions[kClipVertices][3];
  float clip_shades[kClipVertices][3];
  uint32_t identity[kClipVertices];  // 0, 1, ..., 63

 protected:
  ~DecoderClipped() = default;
};
