// The primitive decoders' class tree: what every decoder holds and the six primitive
// operations, the unclipped base and the clipped base with its clip buffers.
#pragma once

#include <cstddef>
#include <cstdint>

class CLT_Context3d;

// A decoder turns lists of vertex indices into polygons for its scanner or line object:
// assembly (lists, strips, fans, quads), the back-face test, near-plane clipping
// (clipped decoders) and lighting through the context's callbacks. The context owns
// sixteen of them and writes their fields: the work-array pointers and projection offset
// after every batch transform, the colour array, view direction, culling flag and front
// value from its setters.
//
// Arguments: count indices into the context's arrays (callers guarantee every index is
// below their size) and the primitives' constant colour, or null when per-vertex colours
// are bound. Results: false when a polygon is rejected as a back face or has more than
// kMaxPolygon vertices (so that clipping one plane leaves at most 64); true otherwise,
// also when nothing is drawn because the polygon lies behind the near plane or has fewer
// than three vertices. The list and strip operations ignore the results. A polygon is a
// front face when its first three screen vertices run clockwise (y down) and front is 1,
// or anticlockwise and front is 0; both_faces draws both. One rendering thread; nothing
// fails and nothing is allocated.
class Decoder_Base {
 public:
  static constexpr uint32_t kMaxPolygon = 63;

  Decoder_Base() noexcept = default;
  Decoder_Base(const Decoder_Base&) = delete;
  Decoder_Base& operator=(const Decoder_Base&) = delete;

  // One convex polygon in outline order.
  virtual bool DecodePolygon(const uint32_t* indices, uint32_t count, const float* colour) = 0;
  // Triangles (0, 1, 2), (3, 4, 5), ...; a remainder is ignored.
  virtual bool DecodeTriangles(const uint32_t* indices, uint32_t count, const float* colour) = 0;
  // Quads (0, 1, 2, 3), (4, 5, 6, 7), ...
  virtual bool DecodeQuads(const uint32_t* indices, uint32_t count, const float* colour) = 0;
  // The strip (0, 1, 2), (2, 1, 3), (2, 3, 4), ...: every triangle wound as the first.
  virtual bool DecodeTriStrip(const uint32_t* indices, uint32_t count, const float* colour) = 0;
  // The fan (0, 1, 2), (0, 2, 3), ...
  virtual bool DecodeTriFan(const uint32_t* indices, uint32_t count, const float* colour) = 0;
  // The quad strip (0, 1, 3, 2), (2, 3, 5, 4), ...
  virtual bool DecodeQuadStrip(const uint32_t* indices, uint32_t count, const float* colour) = 0;

  // The back-face test on three screen vertices.
  bool Passes(const float* a, const float* b, const float* c) const noexcept;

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

// The base of the unclipped decoders: vertices are screen vertices. The shared assembly
// tests each primitive and hands those that pass to RasterPolygon; the list forms step
// the context's normal-index cursor by each primitive's vertex count and restore it.
class Decoder : public Decoder_Base {
 public:
  bool DecodePolygon(const uint32_t* indices, uint32_t count, const float* colour) override;
  bool DecodeTriangles(const uint32_t* indices, uint32_t count, const float* colour) override;
  bool DecodeQuads(const uint32_t* indices, uint32_t count, const float* colour) override;
  bool DecodeTriStrip(const uint32_t* indices, uint32_t count, const float* colour) override;
  bool DecodeTriFan(const uint32_t* indices, uint32_t count, const float* colour) override;
  bool DecodeQuadStrip(const uint32_t* indices, uint32_t count, const float* colour) override;

  // The family's set-up of one polygon of three or more vertices that passed the test.
  virtual bool RasterPolygon(const uint32_t* indices, uint32_t count, const float* colour) = 0;

  // Whether the primitive's first three vertices pass the back-face test.
  bool Visible(const uint32_t* indices) const noexcept;

 protected:
  ~Decoder() = default;
};

// The base of the clipped decoders: vertices are in eye form (x and y scaled but not
// divided, and the eye depth), and polygons are clipped at eye depth 1/64 into the fixed
// clip buffers; the clipped form of every assembly hands each primitive to DecodePolygon.
class DecoderClipped : public Decoder_Base {
 public:
  static constexpr int kClipVertices = 64;
  static constexpr float kNearLimit = 0.015625f;

  DecoderClipped() noexcept;

  bool DecodeTriangles(const uint32_t* indices, uint32_t count, const float* colour) override;
  bool DecodeQuads(const uint32_t* indices, uint32_t count, const float* colour) override;
  bool DecodeTriStrip(const uint32_t* indices, uint32_t count, const float* colour) override;
  bool DecodeTriFan(const uint32_t* indices, uint32_t count, const float* colour) override;
  bool DecodeQuadStrip(const uint32_t* indices, uint32_t count, const float* colour) override;

  // How a clipped polygon goes on, decided by Start.
  enum class ClipStart {
    kRejected,  // more than kMaxPolygon vertices, or a back face wholly in front: false
    kNothing,   // fewer than three vertices, or a triangle or quad wholly behind: true
    kInFront,   // a triangle or quad wholly in front, projected into the clip positions
    kCrossing,  // anything else: the general path with ClipNear
  };
  // The opening every clipped polygon shares: the bounds, then for a triangle or a quad
  // the corners behind the plane, and wholly in front its projection and back-face test.
  ClipStart Start(const uint32_t* indices, uint32_t count) noexcept;
  // Start, then in_front() or crossing() (each giving the result) as it decides.
  template <typename InFront, typename Crossing>
  bool Decode(const uint32_t* indices, uint32_t count, InFront&& in_front, Crossing&& crossing);
  // How many of the listed vertices lie behind the near plane (eye depth below 1/64).
  uint32_t CountBehind(const uint32_t* indices, uint32_t count) const noexcept;
  // Projects the listed vertices (all in front) into clip positions 0 .. count - 1.
  void ProjectAll(const uint32_t* indices, uint32_t count) noexcept;
  // The back-face test on clip positions 0, 1 and 2.
  bool ClipVisible() const noexcept;
  // The shades of the listed vertices into clip shades 0 .. count - 1.
  void CopyShades(const uint32_t* indices, uint32_t count) noexcept;
  // ClipNear carrying the shades into the clip shades.
  uint32_t ClipNearWithShades(const uint32_t* indices, uint32_t count) noexcept;
  // The edge walk of the general path: each vertex in front, projected, then the crossing
  // point of each edge that crosses the plane, into the clip positions; attributes of
  // `width` floats per vertex come from gather(k, out) for input corner k and go, also
  // interpolated at crossings, to put(j, values) for clip vertex j. Returns the number
  // of clip vertices (at most kClipVertices: what a non-convex outline would add beyond
  // is dropped).
  template <int kWidth, typename Gather, typename Put>
  uint32_t ClipNear(const uint32_t* indices, uint32_t count, Gather&& gather, Put&& put) noexcept;

  float clip_positions[kClipVertices][3];
  float clip_shades[kClipVertices][3];
  uint32_t identity[kClipVertices];  // 0, 1, ..., 63

 protected:
  ~DecoderClipped() = default;
};
