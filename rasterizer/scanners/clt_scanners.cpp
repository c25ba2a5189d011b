/*
 * Gives the scanner classes bodies that draw nothing. Selecting a loop leaves the scanner's state
 * as it was, the polygon, triangle and fan calls ignore their input, and every section reports its
 * end row at once. The one value kept is the colour of a flat polygon.
 */
#include "rasterizer/scanners/clt_scanner.h"
#include "rasterizer/scanners/clt_scanner_gouraud.h"
#include "rasterizer/scanners/clt_scanner_intensity.h"
#include "rasterizer/scanners/clt_scanner_pick.h"
#include "rasterizer/scanners/clt_scanner_texture.h"

CLT_Scanner::CLT_Scanner() noexcept = default;

void CLT_Scanner::SelectSpanLoop() {}
// The colour is stored although nothing is drawn, so code that reads flat_colour afterwards sees
// the latest one.
void CLT_Scanner::DrawFlatPolygon(const float*, const uint32_t*, uint32_t, uint32_t colour) { flat_colour = colour; }
// Returning end_row, not first_row, tells the caller that the range is finished.
int32_t CLT_Scanner::ScanSection(int32_t, int32_t, int32_t, int32_t end_row) { return end_row; }
void CLT_Scanner::WalkEdges(int32_t, int32_t, int32_t, int32_t, int32_t) {}

void CLT_ScannerGouraud::SelectSpanLoop() {}
void CLT_ScannerGouraud::DrawTriangle(const float*, const float*, const uint32_t*, uint32_t) {}
void CLT_ScannerGouraud::DrawFan(const float*, const float*, const uint32_t*, uint32_t) {}

void CLT_ScannerIntensity::SelectSpanLoop() {}
int32_t CLT_ScannerIntensity::ScanSection(int32_t, int32_t, int32_t, int32_t end_row) { return end_row; }
void CLT_ScannerIntensity::DrawTriangle(const float*, const float*, const uint32_t*, uint32_t) {}
void CLT_ScannerIntensity::DrawFan(const float*, const float*, const uint32_t*, uint32_t) {}

void CLT_ScannerSketch::SelectSpanLoop() {}
int32_t CLT_ScannerSketch::ScanSection(int32_t, int32_t, int32_t, int32_t end_row) { return end_row; }

void CLT_ScannerTextureRGB::SelectSpanLoop() {}
int32_t CLT_ScannerTextureRGB::ScanSection(int32_t, int32_t, int32_t, int32_t end_row) { return end_row; }
void CLT_ScannerTextureRGB::DrawTexturedPolygon(const float*, const float*, const float*, const uint32_t*, uint32_t) {}
// The fan does not pass its triangles on to DrawTexturedPolygon, so an override of that method is
// not reached from here.
void CLT_ScannerTextureRGB::DrawTexturedFan(const float*, const float*, const float*, const uint32_t*, uint32_t) {}

void CLT_ScannerTexture::SelectSpanLoop() {}
int32_t CLT_ScannerTexture::ScanSection(int32_t, int32_t, int32_t, int32_t end_row) { return end_row; }
void CLT_ScannerTexture::DrawTexturedPolygon(const float*, const float*, const uint32_t*, uint32_t) {}
void CLT_ScannerTexture::DrawTexturedFan(const float*, const float*, const uint32_t*, uint32_t) {}

// No span loop is set and the hits array is left alone.
void CLT_ScannerPick::SelectSpanLoop() {}
