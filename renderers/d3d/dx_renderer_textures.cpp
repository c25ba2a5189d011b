// The Direct3D renderer's textures: the table by texture id, uploads sized to the
// device's limits, selection and the texture render states.
#include <algorithm>
#include <limits>

#include "core/texture/image.h"
#include "renderers/d3d/dx_renderer.h"

namespace kor {

// Uploads images as device textures, keeps them in a table indexed by id, and hands the selected
// one's handle to the device through the port. A successful load replaces what the id held and
// selects it. The selection is remembered while texturing is off and reaches the device when
// EnableTexturing calls SelectTexture. Handle 0 stands for no texture, so a handle has to leave
// the device before its texture is deleted. The filter, wrap and blend setters pass straight to
// render states.
bool DXRenderer::LoadTexture(const Image* image, int id, bool /*mipmaps: the device keeps one level*/) {
  // The largest int is refused because the table grows to id + 1, which would overflow.
  if (!image || id < 0 || id == std::numeric_limits<int>::max()) return false;
  if (texture_memory_ == 2 || texture_format_.bit_count == 0) return false;
  int32_t bytes_per_pixel = image->BytesPerPixel();
  if (bytes_per_pixel != 3 && bytes_per_pixel != 4) return false;
  if (image->Width() <= 0 || image->Height() <= 0) return false;

  if (id >= textures_.Count()) {
    int32_t old_count = textures_.Count();
    try {
      textures_.SetSize(id + 1);
    } catch (const ErrorX&) {
      return false;
    }
    // Ids skipped by the growth become empty entries: loading id 5 into a table of two clears
    // entries 2 to 5.
    for (int32_t i = old_count; i < textures_.Count(); ++i) textures_[i] = TextureEntry{nullptr, 0, 1.0f, 1.0f};
  }

  int32_t width = image->Width();
  int32_t height = image->Height();
  try {
    if (pow2_textures_) {
      width = Image::RoundUpToPowerOfTwo(width);
      height = Image::RoundUpToPowerOfTwo(height);
    }
  } catch (const ErrorX&) {
    return false;
  }
  if (square_textures_) width = height = std::max(width, height);
  // The check uses the enlarged size: a 700 by 500 image rounded to 1024 by 512 fails on an 800 by
  // 600 screen.
  if (software_device_ == 0 && textures_limited_to_screen_) {
    int32_t screen_width = 0;
    int32_t screen_height = 0;
    if (!port_->GetScreenSize(&screen_width, &screen_height) || screen_width < width || screen_height < height) {
      return false;
    }
  }

  uint32_t handle = 0;
  // The old entry is still untouched here, so a failed upload keeps the id's previous texture.
  D3dTexture* texture =
      port_->CreateTexture(*image, width, height, texture_format_, texture_memory_ == 1, &handle);
  if (!texture || handle == 0) {
    delete texture;
    return false;
  }
  // The new texture is the selected one; the device draws with it only while texturing
  // is on (EnableTexturing hands the handle over).
  if (texturing_) port_->SetRenderState(D3dRenderState::TextureHandle, handle);
  TextureEntry& entry = textures_[id];
  delete entry.texture;
  entry.texture = texture;
  entry.handle = handle;
  // The part of the texture the image covers: 100 by 60 pixels in a 128 by 128 texture give
  // 0.78125 and 0.46875.
  entry.u_scale = float(image->Width()) / float(width);
  entry.v_scale = float(image->Height()) / float(height);
  selected_texture_ = id;
  return true;
}

bool DXRenderer::IsTextureLoaded(int id) {
  return id >= 0 && id < textures_.Count() && textures_[id].texture != nullptr;
}

bool DXRenderer::GetTextureScale(int id, float* u_scale, float* v_scale) const noexcept {
  if (id < 0 || id >= textures_.Count() || !textures_[id].texture) return false;
  *u_scale = textures_[id].u_scale;
  *v_scale = textures_[id].v_scale;
  return true;
}

void DXRenderer::SelectTexture(int id) {
  selected_texture_ = id;
  if (!texturing_) return;
  // An id outside the table selects handle 0, as does an empty entry.
  uint32_t handle = id >= 0 && id < textures_.Count() ? textures_[id].handle : 0;
  port_->SetRenderState(D3dRenderState::TextureHandle, handle);
}

void DXRenderer::ReleaseTexture(int id) {
  if (!IsTextureLoaded(id)) return;
  TextureEntry& entry = textures_[id];
  // The device must not keep drawing with a handle whose texture is gone.
  if (id == selected_texture_ && texturing_) port_->SetRenderState(D3dRenderState::TextureHandle, 0);
  delete entry.texture;
  entry.texture = nullptr;
  entry.handle = 0;
  if (id == selected_texture_) selected_texture_ = -1;
}

void DXRenderer::EnableTexturing() {
  texturing_ = true;
  // A negative selection leaves the device's handle as it is.
  if (selected_texture_ >= 0) SelectTexture(selected_texture_);
}

void DXRenderer::DisableTexturing() {
  texturing_ = false;
  port_->SetRenderState(D3dRenderState::TextureHandle, 0);
}

void DXRenderer::SetTextureFilter(bool min_linear, bool mag_linear) {
  port_->SetRenderState(D3dRenderState::TextureMin, min_linear ? D3dFilter::Linear : D3dFilter::Nearest);
  port_->SetRenderState(D3dRenderState::TextureMag, mag_linear ? D3dFilter::Linear : D3dFilter::Nearest);
}

void DXRenderer::SetTextureWrap(bool repeat_s, bool repeat_t) {
  port_->SetRenderState(D3dRenderState::TextureAddressU, repeat_s ? D3dTextureAddress::Wrap : D3dTextureAddress::Clamp);
  port_->SetRenderState(D3dRenderState::TextureAddressV, repeat_t ? D3dTextureAddress::Wrap : D3dTextureAddress::Clamp);
}

void DXRenderer::SetTextureModulate(bool modulate) {
  // Keeps the choice on the renderer's side as well, inverted: modulate off means decal on.
  decal_ = !modulate;
  port_->SetRenderState(D3dRenderState::TextureMapBlend, modulate ? D3dTextureBlend::Modulate : D3dTextureBlend::Decal);
}

}  // namespace kor
