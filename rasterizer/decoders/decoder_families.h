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

// Flat (and, as the second pair, picking): one pixel value per polygon.
class DecoderF final : public Decoder {
 public:
  CLT_Scanner* target = nullptr;
};
class DecoderFC final : public DecoderClipped {
 public:
  CLT_Scanner* target = nullptr;
};

// Gouraud: lit vertices interpolated.
class DecoderG final : public Decoder {
 public:
  CLT_ScannerGouraud* target = nullptr;
};
class DecoderGC final : public DecoderClipped {
 public:
  CLT_ScannerGouraud* target = nullptr;
};

// Intensity ramps.
class DecoderI final : public Decoder {
 public:
  CLT_ScannerIntensity* target = nullptr;
};
class DecoderIC final : public DecoderClipped {
 public:
  float clip_intensities[kClipVertices];
  CLT_ScannerIntensity* target = nullptr;
};

// Sketch bands.
class DecoderS final : public Decoder {
 public:
  CLT_ScannerSketch* target = nullptr;
};
class DecoderSC final : public DecoderClipped {
 public:
  float clip_intensities[kClipVertices];
  CLT_ScannerSketch* target = nullptr;
};

// Textures, unlit and lit.
class DecoderT final : public Decoder {
 public:
  CLT_ScannerTexture* texture_target = nullptr;
  CLT_ScannerTextureRGB* lit_target = nullptr;
};
class DecoderTC final : public DecoderClipped {
 public:
  float clip_tex_coords[kClipVertices][2];
  CLT_ScannerTexture* texture_target = nullptr;
  CLT_ScannerTextureRGB* lit_target = nullptr;
};

// Wire frame: outlines of polygons, and the renderer's line lists and strips.
class DecoderW final : public Decoder {
 public:
  // Segments (0, 1), (2, 3), ... or, with strip, the polyline; null indices: 0 .. count-1.
  virtual bool DecodeLines(const uint32_t* indices, uint32_t count, const float* colour, bool strip);
  CLT_LineRasterizer* target = nullptr;
};
class DecoderWC final : public DecoderClipped {
 public:
  virtual bool DecodeLines(const uint32_t* indices, uint32_t count, const float* colour, bool strip);
  CLT_LineRasterizer* target = nullptr;
};

// Points: corners of polygons, and the renderer's point lists.
class DecoderP final : public Decoder {
 public:
  virtual bool DecodePoints(const uint32_t* indices, uint32_t count, const float* colour);
  CLT_LineRasterizer* target = nullptr;
};
class DecoderPC final : public DecoderClipped {
 public:
  virtual bool DecodePoints(const uint32_t* indices, uint32_t count, const float* colour);
  CLT_LineRasterizer* target = nullptr;
};
