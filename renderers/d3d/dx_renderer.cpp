// The Direct3D renderer's life (start-up, device creation with the hardware-then-software
// fallback, re-creation on resize and after lost surfaces, destruction) and its frame:
// scenes, clearing, presenting, viewport, clip rectangle and the render states that go
// straight to the device.
#include "renderers/d3d/dx_renderer.h"

#include <cstring>
#include <utility>

#include "renderers/d3d/d3d_err_x.h"
#include "renderers/d3d/d3d_texture_format.h"

namespace kor {

// Both batches get their full size here, so the vertex path never grows them while drawing.
// base_color_ is the ambient plus emission sum that LightVertex starts from; the ambient and
// emission setters redo it in the same way.
DXRenderer::DXRenderer(std::unique_ptr<D3dPort> port)
    : port_(std::move(port)), vertex_batch_(kBatchSize, true), index_batch_(kBatchSize, true) {
  // SwitchPrimitiveToDirect copies one entry beyond the fill, which may not have been written yet;
  // zeroing makes such an index 0 instead of garbage.
  std::memset(static_cast<void*>(vertex_batch_.Data()), 0, sizeof(TLVertex) * size_t(kBatchSize));
  std::memset(index_batch_.Data(), 0, sizeof(uint16_t) * size_t(kBatchSize));
  for (int c = 0; c < 3; ++c) base_color_[c] = ambient_[c] + emission_[c];
}

// Textures go before the port that made them, so the port is reset last and explicitly.
DXRenderer::~DXRenderer() {
  if (port_->HasDevice()) port_->EndScene();
  port_->DropBackground();
  ReleaseTextures();
  textures_.Free();
  port_.reset();
}

void DXRenderer::Init(const RendererContext* context) {
  textures_limited_to_screen_ = port_->Open(context);
  CreateDevice();
  SetTextureModulate(false);
}

// Tries hardware, then software, and throws only when both fail. The rest depends on that result:
// the capabilities are read for the device obtained, they decide where textures live, and that
// decides the bit count the format search aims at.
void DXRenderer::CreateDevice() {
  ReleaseTextures();
  int32_t width = 1;
  int32_t height = 1;
  if (port_->CreateSurfaces(true, &width, &height)) {
    software_device_ = 0;
  } else if (port_->CreateSurfaces(false, &width, &height)) {
    software_device_ = 1;
  } else {
    software_device_ = 2;
    throw D3dErrX("Failed to create surfaces");
  }
  SetViewport(0, 0, width, height);

  bool software = software_device_ == 1;
  D3dDeviceCaps caps = port_->GetDeviceCaps(software);
  // System memory wins when the device reports both kinds. When it reports neither, a software
  // device gets system memory and a hardware device video memory.
  if (caps.device_caps & D3dDeviceCaps::TextureSystemMemory) {
    texture_memory_ = 1;
  } else if (caps.device_caps & D3dDeviceCaps::TextureVideoMemory) {
    texture_memory_ = 0;
  } else {
    texture_memory_ = software ? 1 : 0;
  }

  // With a target of 24, offers of 16 and then 32 bits are both 8 away, so the 16-bit one stays;
  // with a target of 16 it would match exactly and end the search.
  TextureFormatChooser chooser(texture_memory_ == 1 ? TextureFormatChooser::kSystemMemoryBits
                                                    : TextureFormatChooser::kVideoMemoryBits);
  port_->EnumTextureFormats(&chooser);
  texture_format_ = chooser.Chosen();

  if (caps.texture_caps & D3dDeviceCaps::TexturePerspective) {
    port_->SetRenderState(D3dRenderState::TexturePerspective, 1);
  }
  if (caps.raster_caps & D3dDeviceCaps::RasterSubpixel) port_->SetRenderState(D3dRenderState::Subpixel, 1);
  square_textures_ = (caps.texture_caps & D3dDeviceCaps::TextureSquareOnly) != 0;
  pow2_textures_ = (caps.texture_caps & D3dDeviceCaps::TexturePow2) != 0;
  // Both bits must be present, since switching needs culling on and culling off; GetFeatureFlags
  // passes the answer on.
  uint32_t both_culls = D3dDeviceCaps::CullCcw | D3dDeviceCaps::CullNone;
  cull_switchable_ = (caps.misc_caps & both_culls) == both_culls;
}

// The resize path: new surfaces and device for the window's size. A failure leaves no
// device; the drawing operations then do nothing until a later re-creation succeeds.
void DXRenderer::RecreateDevice() noexcept {
  ReleaseTextures();
  port_->ReleaseSurfaces();
  try {
    CreateDevice();
  } catch (const ErrorX&) {
    // This path is noexcept, so the failure is recorded in the state instead of being passed on as
    // it is from Init.
    if (!port_->HasDevice()) {
      software_device_ = 2;
      texture_memory_ = 2;
    }
  }
}

// The scene is already ended by the caller.
void DXRenderer::RecoverLostSurfaces() noexcept {
  port_->RestorePrimary();
  RecreateDevice();
}

// The entries own their textures through raw pointers, so clearing the table alone would leak
// them. Afterwards no id holds a texture, and each must be loaded again.
void DXRenderer::ReleaseTextures() noexcept {
  for (TextureEntry& entry : textures_) {
    delete entry.texture;
    entry.texture = nullptr;
    entry.handle = 0;
  }
  textures_.Clear();
}

// Does nothing before the first scene. in_scene_ stays true even when re-creation fails, so the
// next resize tries again.
void DXRenderer::OnResize() {
  if (!in_scene_) return;
  port_->EndScene();
  RecreateDevice();
  if (port_->HasDevice()) port_->BeginScene();
}

void DXRenderer::BeginScene() {
  if (!port_->HasDevice()) return;
  port_->BeginScene();
  in_scene_ = true;
}

D3dRect DXRenderer::FrameRect() {
  int x = 0, y = 0, w = 0, h = 0;
  GetViewport(&x, &y, &w, &h);
  // For example, in a viewport 480 high, a clip rectangle with y 100 and height 50 has
  // clip_bottom_ 150, so it starts at surface row 330 and covers 50 rows.
  if (clip_set_) {
    // The clip rectangle counts rows up from the viewport's bottom edge; the surface
    // counts them down from its top.
    return D3dRect{clip_left_, h - clip_bottom_, clip_right_ - clip_left_, clip_bottom_ - clip_top_};
  }
  return D3dRect{x, y, w, h};
}

// The scene is closed around the blit and a new one opened after it, even when an empty rectangle
// skips the blit, so drawing can continue straight away.
void DXRenderer::Present() {
  port_->EndScene();
  D3dRect rect = FrameRect();
  if (rect.width > 0 && rect.height > 0 && port_->Present(rect) == D3dResult::SurfaceLost) {
    RecoverLostSurfaces();
  }
  if (port_->HasDevice()) {
    port_->BeginScene();
    in_scene_ = true;
  }
}

void DXRenderer::ClearAll() { Clear(kClearColor | (IsDepthTestEnabled() ? kClearDepth : 0)); }

void DXRenderer::Clear(int flags) {
  uint32_t device_flags = (flags & kClearDepth) ? uint32_t(D3dClear::ZBuffer) : 0u;
  D3dRect rect = FrameRect();
  if (flags & kClearColor) {
    if (background_) UpdateBackgroundCopy();
    // A copied image stands in for the colour fill, leaving at most the z-buffer to clear; if the
    // copy fails, the plain colour is used.
    bool image_drawn = port_->HasBackground() && port_->CopyBackground(rect);
    if (!image_drawn) device_flags |= D3dClear::Target;
  }
  if (device_flags == 0 || rect.width <= 0 || rect.height <= 0) return;
  if (port_->Clear(rect, device_flags, color_) == D3dResult::SurfaceLost) {
    port_->EndScene();
    RecoverLostSurfaces();
    if (port_->HasDevice()) port_->BeginScene();
  }
}

void DXRenderer::UpdateBackgroundCopy() noexcept {
  if (!background_ || port_->HasBackground()) return;
  int x = 0, y = 0, w = 0, h = 0;
  GetViewport(&x, &y, &w, &h);
  port_->BuildBackground(*background_, D3dRect{x, y, w, h});
}

// Dropping the copy even for the same pointer lets a caller force a rebuild after changing the
// image; the next colour clear makes it.
void DXRenderer::SetBackgroundImage(const Image* image) {
  background_ = image;
  port_->DropBackground();
}

void DXRenderer::GetViewport(int* x, int* y, int* w, int* h) {
  if (x) *x = viewport_x_;
  if (y) *y = viewport_y_;
  if (w) *w = viewport_width_;
  if (h) *h = viewport_height_;
}

void DXRenderer::SetViewport(int x, int y, int w, int h) {
  if (x == viewport_x_ && y == viewport_y_ && w == viewport_width_ && h == viewport_height_) return;
  bool size_changed = w != viewport_width_ || h != viewport_height_;
  viewport_x_ = x;
  viewport_y_ = y;
  viewport_width_ = w;
  viewport_height_ = h;
  // UpdateTransform scales by these halves and TransformPoint adds the centre. For 640 x 480 at
  // the origin, x from -1 to 1 becomes 0 to 640, and y of 1 becomes row 0. The combined matrix
  // holds the old halves and must be rebuilt.
  half_width_ = float(w) * 0.5f;
  half_height_ = float(h) * 0.5f;
  centre_x_ = float(x) + half_width_;
  centre_y_ = float(y) + half_height_;
  combined_valid_ = false;
  port_->SetViewport(w, h <= 1 ? 1 : h);
  // The background copy is built for one viewport size, so a mere move keeps it.
  if (size_changed) port_->DropBackground();
}

void DXRenderer::SetClipRect(int x, int y, int w, int h) {
  clip_left_ = x;
  clip_top_ = y;
  clip_right_ = x + w;
  // Rows count upwards here, so clip_bottom_ is the edge nearer the top of the screen.
  clip_bottom_ = y + h;
  clip_set_ = true;
}

void DXRenderer::GetClipRect(int* x, int* y, int* w, int* h) {
  if (x) *x = clip_left_;
  if (y) *y = clip_top_;
  if (w) *w = clip_right_ - clip_left_;
  if (h) *h = clip_bottom_ - clip_top_;
}

void DXRenderer::EnableDepthTest() {
  port_->SetRenderState(D3dRenderState::ZEnable, 1);
  port_->SetRenderState(D3dRenderState::ZWriteEnable, 1);
}

void DXRenderer::DisableDepthTest() {
  port_->SetRenderState(D3dRenderState::ZEnable, 0);
  port_->SetRenderState(D3dRenderState::ZWriteEnable, 0);
}

// Testing and writing are switched together, so reading one state is enough.
bool DXRenderer::IsDepthTestEnabled() { return port_->GetRenderState(D3dRenderState::ZEnable) != 0; }

void DXRenderer::SetCullMode(int mode) {
  uint32_t cull = mode == kCullNone ? D3dCull::None : mode == kCullFront ? D3dCull::Clockwise : D3dCull::CounterClockwise;
  port_->SetRenderState(D3dRenderState::CullMode, cull);
}

// The device state is the only record of the mode, so this must stay the inverse of SetCullMode.
int DXRenderer::GetCullMode() {
  uint32_t cull = port_->GetRenderState(D3dRenderState::CullMode);
  return cull == D3dCull::None ? kCullNone : cull == D3dCull::Clockwise ? kCullFront : kCullBack;
}

void DXRenderer::EnableDither() { port_->SetRenderState(D3dRenderState::DitherEnable, 1); }
void DXRenderer::DisableDither() { port_->SetRenderState(D3dRenderState::DitherEnable, 0); }
bool DXRenderer::IsDitherEnabled() { return port_->GetRenderState(D3dRenderState::DitherEnable) != 0; }

void DXRenderer::SetFillMode(int mode) {
  // Any mode other than solid or lines draws points, and GetFillMode maps back the same way.
  uint32_t fill = mode == kFillSolid ? D3dFill::Solid : mode == kFillLines ? D3dFill::Wireframe : D3dFill::Point;
  port_->SetRenderState(D3dRenderState::FillMode, fill);
}

int DXRenderer::GetFillMode() {
  uint32_t fill = port_->GetRenderState(D3dRenderState::FillMode);
  return fill == D3dFill::Solid ? kFillSolid : fill == D3dFill::Wireframe ? kFillLines : kFillPoints;
}

#if !defined(_WIN32)
// DirectDraw exists only on Windows; elsewhere the kind is registered in vain and the
// registry falls back as it does for a machine without DDRAW.DLL.
VirtRenderer* DXRenderer::Create(const RendererContext*) { throw D3dErrX("#E1005 Failed to load ddraw.dll"); }
#endif

void DXRenderer::BlitFromDC(void* source_dc, int x, int y, int w, int h) { port_->BlitFromDC(source_dc, x, y, w, h); }

void DXRenderer::BlitToDC(void* target_dc, int x, int y, int w, int h) { port_->BlitToDC(target_dc, x, y, w, h); }

}  // namespace kor
