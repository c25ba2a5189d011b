#include "rasterizer/lines/clt_line_rasterizer.h"

CLT_LineRasterizer::CLT_LineRasterizer(uint32_t level) noexcept { SetBlendLevel(level); }

void CLT_LineRasterizer::SetBlendLevel(uint32_t level) noexcept { blend_level = level > 256 ? 256 : level; }
void CLT_LineRasterizer::DrawLine2D(float, float, float, float) noexcept {}
void CLT_LineRasterizer::DrawLineDepth(float, float, float, float, float, float) noexcept {}
void CLT_LineRasterizer::DrawLineShaded(const float*, const float*, const float*, const float*) noexcept {}
void CLT_LineRasterizer::DrawFatPoint(float, float, float) noexcept {}
