#include "rasterizer/decoders/decoder_base.h"

#include "rasterizer/decoders/decoder_families.h"

bool Decoder_Base::DecodePolygon(const uint32_t*, uint32_t, const float*) { return true; }
bool Decoder_Base::DecodeTriangles(const uint32_t*, uint32_t, const float*) { return true; }
bool Decoder_Base::DecodeQuads(const uint32_t*, uint32_t, const float*) { return true; }
bool Decoder_Base::DecodeTriStrip(const uint32_t*, uint32_t, const float*) { return true; }
bool Decoder_Base::DecodeTriFan(const uint32_t*, uint32_t, const float*) { return true; }
bool Decoder_Base::DecodeQuadStrip(const uint32_t*, uint32_t, const float*) { return true; }

bool Decoder::RasterPolygon(const uint32_t*, uint32_t, const float*) { return true; }

DecoderClipped::DecoderClipped() noexcept : clip_positions(), clip_shades() {
  for (uint32_t i = 0; i < uint32_t(kClipVertices); ++i) identity[i] = i;
}

bool DecoderW::DecodeLines(const uint32_t*, uint32_t, const float*, bool) { return true; }
bool DecoderWC::DecodeLines(const uint32_t*, uint32_t, const float*, bool) { return true; }
bool DecoderP::DecodePoints(const uint32_t*, uint32_t, const float*) { return true; }
bool DecoderPC::DecodePoints(const uint32_t*, uint32_t, const float*) { return true; }
