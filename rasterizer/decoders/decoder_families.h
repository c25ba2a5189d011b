// The sixteen decoders of a context: an unclipped and a clipped decoder per family.
#pragma once

#include "rasterizer/decoders/decoder_base.h"

class CLT_Scanner;
class CLT_ScannerGouraud;
class CLT_ScannerIntensity;
class CLT_ScannerSketch;
class CLT_ScannerTexture;
class CLT_ScannerTextureRGB;
class CLT_LineRasterizer;

// Flat (and, as the second pair, picking): one pixel value per polygon, the colour
// argument unlit in the surface's format (the default flat pixel without one); no
// callback runs.
class DecoderF final : public Decoder {
 public:
  bool RasterPolygon(const uint32_t* indices, uint32_t count, const float* colour) override;
  CLT_Scanner* target = nullptr;
};
class DecoderFC final : public DecoderClipped {
 public:
  bool DecodePolygon(const uint32_t* indices, uint32_t count, const float* colour) override;
  CLT_Scanner* target = nullptr;
};

// Gouraud: the vertex lighting callback, then the lit values interpolated.
class DecoderG final : public Decoder {
 public:
  bool RasterPolygon(const uint32_t* indices, uint32_t count, const float* colour) override;
  bool DecodeTriangles(const uint32_t* indices, uint32_t count, const float* colour) override;
  bool DecodeTriStrip(const uint32_t* indices, uint32_t count, const float* colour) override;
  CLT_ScannerGouraud* target = nullptr;
};
class DecoderGC final : public DecoderClipped {
 public:
  bool DecodePolygon(const uint32_t* indices, uint32_t count, const float* colour) override;
  CLT_ScannerGouraud* target = nullptr;
};

// Intensity ramps: the ramp of the colour argument (grey without one) for the scanner,
// the intensity callback into the key array, then the intensities interpolated. Nothing
// is drawn (false) when the ramp cannot be had.
class DecoderI final : public Decoder {
 public:
  bool RasterPolygon(const uint32_t* indices, uint32_t count, const float* colour) override;
  bool DecodeTriangles(const uint32_t* indices, uint32_t count, const float* colour) override;
  bool DecodeTriStrip(const uint32_t* indices, uint32_t count, const float* colour) override;
  CLT_ScannerIntensity* target = nullptr;
};
class DecoderIC final : public DecoderClipped {
 public:
  bool DecodePolygon(const uint32_t* indices, uint32_t count, const float* colour) override;
  float clip_intensities[kClipVertices];
  CLT_ScannerIntensity* target = nullptr;
};

// Sketch bands: the band colours of the colour argument (grey without one), then as the
// intensity family.
class DecoderS final : public Decoder {
 public:
  bool RasterPolygon(const uint32_t* indices, uint32_t count, const float* colour) override;
  CLT_ScannerSketch* target = nullptr;
};
class DecoderSC final : public DecoderClipped {
 public:
  bool DecodePolygon(const uint32_t* indices, uint32_t count, const float* colour) override;
  float clip_intensities[kClipVertices];
  CLT_ScannerSketch* target = nullptr;
};

// Textures: lit (render mode 6: the lighting callback, the lit-texture scanner) or unlit
// (every other mode: no callback, the texture scanner). The triangle lists step the
// texture-coordinate cursor of the scanner in use by three per triangle and set it back
// to the start of the context's list at the end.
class DecoderT final : public Decoder {
 public:
  bool RasterPolygon(const uint32_t* indices, uint32_t count, const float* colour) override;
  bool DecodeTriangles(const uint32_t* indices, uint32_t count, const float* colour) override;
  bool DecodeTriStrip(const uint32_t* indices, uint32_t count, const float* colour) override;
  CLT_ScannerTexture* texture_target = nullptr;
  CLT_ScannerTextureRGB* lit_target = nullptr;
};
class DecoderTC final : public DecoderClipped {
 public:
  bool DecodePolygon(const uint32_t* indices, uint32_t count, const float* colour) override;
  bool DecodeTriangles(const uint32_t* indices, uint32_t count, const float* colour) override;
  bool DecodeQuads(const uint32_t* indices, uint32_t count, const float* colour) override;
  float clip_tex_coords[kClipVertices][2];
  CLT_ScannerTexture* texture_target = nullptr;
  CLT_ScannerTextureRGB* lit_target = nullptr;

 private:
  void DecodeListed(const uint32_t* indices, uint32_t count, uint32_t n, const float* colour);
};

// Wire frame: outlines of polygons (each edge in the packed shade of its start), and the
// renderer's line lists and strips.
class DecoderW final : public Decoder {
 public:
  bool RasterPolygon(const uint32_t* indices, uint32_t count, const float* colour) override;
  // Segments (0, 1), (2, 3), ... or, with strip, the polyline; null indices: 0 .. count-1.
  // Render mode 3 draws both ends in the colour argument (the lit shades when it is
  // null); mode 4 with a textured line object carries texture coordinates; every other
  // case the lit shades.
  virtual bool DecodeLines(const uint32_t* indices, uint32_t count, const float* colour, bool strip);
  CLT_LineRasterizer* target = nullptr;
};
class DecoderWC final : public DecoderClipped {
 public:
  bool DecodePolygon(const uint32_t* indices, uint32_t count, const float* colour) override;
  // The segments in eye form: lit in every mode, shortened at eye depth 1/64 where they
  // cross it, dropped where they lie behind.
  virtual bool DecodeLines(const uint32_t* indices, uint32_t count, const float* colour, bool strip);
  CLT_LineRasterizer* target = nullptr;
};

// Points: corners of polygons, and the renderer's point lists, as fat points in their
// packed shades.
class DecoderP final : public Decoder {
 public:
  bool RasterPolygon(const uint32_t* indices, uint32_t count, const float* colour) override;
  // Every listed vertex (null indices: 0 .. count-1) is one point.
  virtual bool DecodePoints(const uint32_t* indices, uint32_t count, const float* colour);
  CLT_LineRasterizer* target = nullptr;
};
class DecoderPC final : public DecoderClipped {
 public:
  // Corners in front of the near plane become points; no edge is clipped.
  bool DecodePolygon(const uint32_t* indices, uint32_t count, const float* colour) override;
  // Vertices strictly in front of the near plane become points.
  virtual bool DecodePoints(const uint32_t* indices, uint32_t count, const float* colour);
  CLT_LineRasterizer* target = nullptr;

 private:
  // Vertex v as a point in its packed shade, when in front (at the plane counts only
  // when not strictly_in_front).
  void DrawEyePoint(uint32_t v, bool strictly_in_front);
};
