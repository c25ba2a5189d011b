#include "viewer/draw_utils.h"

#include <algorithm>

#include "core/math/matrix.h"
#include "viewer/virt_renderer.h"

namespace kor {

namespace {

// A pixel coordinate from a projected float that may be huge, infinite or NaN (a corner
// just in front of the eye divides by a tiny w). The value is first held inside a range
// that still lies beyond the viewport on both sides, which changes nothing after the
// final clamp but keeps the conversion to int defined; NaN goes to the low side.
int32_t ToPixel(float value, int32_t low, int32_t high) {
  float lo = float(low) - 2.0f;
  float hi = float(high) + 2.0f;
  if (!(value >= lo)) value = lo;
  if (value > hi) value = hi;
  return int32_t(value);  // toward zero
}

int32_t Clamp(int32_t value, int32_t low, int32_t high) { return value < low ? low : value > high ? high : value; }

float& Axis(FVector& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
float Axis(const FVector& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

}  // namespace

Rect* BoxScreenRect(Rect* out, VirtRenderer* renderer, const FVector& a, const FVector& b) {
  FMatrix34 model_view;
  FMatrix44 projection;
  renderer->GetModelView(model_view.m);
  renderer->GetProjection(projection.m);
  FMatrix44 m;
  MulMatrix44x34(projection, model_view, m);

  int x = 0, y = 0, w = 0, h = 0;
  renderer->GetViewport(&x, &y, &w, &h);
  // Float halves, so that clip x = -1 and 1 land on the viewport's edges for odd sizes too.
  const float hw = float(w) * 0.5f;
  const float hh = float(h) * 0.5f;
  const float cx = float(x) + hw;
  const float cy = float(y) + hh;

  int32_t x0 = x + w, y0 = y + h, x1 = x, y1 = y;
  for (int corner = 0; corner < 8; ++corner) {
    const float px = (corner & 1) ? b.x : a.x;
    const float py = (corner & 2) ? b.y : a.y;
    const float pz = (corner & 4) ? b.z : a.z;
    const float cx_clip = m(0, 0) * px + m(0, 1) * py + m(0, 2) * pz + m(0, 3);
    const float cy_clip = m(1, 0) * px + m(1, 1) * py + m(1, 2) * pz + m(1, 3);
    const float cw_clip = m(3, 0) * px + m(3, 1) * py + m(3, 2) * pz + m(3, 3);
    if (cw_clip > kFloatTiny) {
      const int32_t sx = ToPixel(hw * cx_clip / cw_clip + cx, x, x + w);
      const int32_t sy = ToPixel(hh * cy_clip / cw_clip + cy, y, y + h);
      x0 = std::min(x0, sx);
      x1 = std::max(x1, sx);
      y0 = std::min(y0, sy);
      y1 = std::max(y1, sy);
      continue;
    }
    // Level with or behind the eye: the corner's image lies beyond the viewport, on the
    // side its clip coordinate points to once the sign of w is taken into account.
    if (cx_clip >= -cw_clip) {
      x1 = x + w;
    } else if (cx_clip > cw_clip) {
      x0 = x;
      x1 = x + w;
    } else {
      x0 = x;
    }
    if (cy_clip >= -cw_clip) {
      y1 = y + h;
    } else if (cy_clip >= cw_clip) {
      y0 = y;
      y1 = y + h;
    } else {
      y0 = y;
    }
  }
  const int32_t x_max = x + w - 1;
  const int32_t y_max = y + h - 1;
  // An empty viewport has no pixel: everything goes to its corner.
  out->left = Clamp(x0, x, std::max(x, x_max));
  out->right = Clamp(x1, x, std::max(x, x_max));
  out->top = Clamp(y0, y, std::max(y, y_max));
  out->bottom = Clamp(y1, y, std::max(y, y_max));
  return out;
}

void Setup2D(VirtRenderer* renderer) {
  renderer->DisableLighting();
  renderer->DisableDepthTest();
  int x = 0, y = 0, w = 0, h = 0;
  renderer->GetViewport(&x, &y, &w, &h);
  FMatrix44 ortho;
  ortho.SetOrtho(0, float(w), 0, float(h), -1, 1);
  renderer->SetProjection(ortho.m);
}

void Setup3D(VirtRenderer* renderer) {
  renderer->EnableLighting();
  renderer->EnableDepthTest();
}

void DrawBoundingBox(VirtRenderer* renderer, const FBox& box, const float* rgb, uint32_t) {
  float saved[4];
  renderer->GetColor(saved);
  renderer->SetColor3fv(rgb);
  DrawBoxEdges(renderer, box.min, box.max);
  renderer->SetColor4fv(saved);
}

void DrawBoxEdges(VirtRenderer* renderer, const FVector& minimum, const FVector& maximum) {
  const bool lit = renderer->IsLightingEnabled();
  const int fill_mode = renderer->GetFillMode();
  if (fill_mode != VirtRenderer::kFillSolid) renderer->SetFillMode(VirtRenderer::kFillSolid);
  if (lit) renderer->DisableLighting();

  const FVector d = maximum - minimum;
  if (renderer->GetType() == kSoftwareRendererKind) {
    // A walk: round the bottom, up the edge at the minimum, round the top.
    FVector p = minimum;
    renderer->BeginLineStrip();
    renderer->Vertex3fv(&p.x);
    const FVector steps[9] = {{d.x, 0, 0}, {0, d.y, 0}, {-d.x, 0, 0}, {0, -d.y, 0}, {0, 0, d.z},
                              {d.x, 0, 0}, {0, d.y, 0}, {-d.x, 0, 0}, {0, -d.y, 0}};
    for (const FVector& step : steps) {
      p += step;
      renderer->Vertex3fv(&p.x);
    }
    renderer->EndLineStrip();
    // The three vertical edges the walk left out, as pairs down and up.
    renderer->BeginLines();
    const FVector pairs[6] = {{0, d.y, 0}, {0, 0, -d.z}, {d.x, 0, 0}, {0, 0, d.z}, {0, -d.y, 0}, {0, 0, -d.z}};
    for (const FVector& step : pairs) {
      p += step;
      renderer->Vertex3fv(&p.x);
    }
    renderer->EndLines();
  } else {
    const float s = 0.002f * std::max(d.x, std::max(d.y, d.z));
    // The ring round each edge, in the two axes across it.
    const float ring[5][2] = {{s, 0}, {0, -s}, {-s, 0}, {0, s}, {s, 0}};
    renderer->BeginTriStrip();
    for (int axis = 0; axis < 3; ++axis) {
      const int across1 = (axis + 1) % 3;
      const int across2 = (across1 + 1) % 3;
      FVector p = minimum;
      for (int edge = 0; edge < 4; ++edge) {
        for (const float* offset : ring) {
          FVector q = p;
          Axis(q, across1) += offset[0];
          Axis(q, across2) += offset[1];
          renderer->Vertex3fv(&q.x);
          Axis(q, axis) += Axis(d, axis);
          renderer->Vertex3fv(&q.x);
        }
        // On to the next edge parallel to this axis, round the face across it.
        const int step_axis = edge % 2 == 0 ? across1 : across2;
        Axis(p, step_axis) += edge < 2 ? Axis(d, step_axis) : -Axis(d, step_axis);
        if (axis < 2 || edge < 3) renderer->RestartTriStrip();
      }
    }
    renderer->EndTriStrip();
  }

  if (lit) renderer->EnableLighting();
  if (fill_mode != VirtRenderer::kFillSolid) renderer->SetFillMode(fill_mode);
}

}  // namespace kor
