/*
 * Plays the part of a Direct3D device without drawing: it logs calls as text, keeps the state that
 * tests ask about and fails where its fields say so. CreateSurfaces sets has_device_ and
 * ReleaseSurfaces clears it; scene, render state, clear and draw calls have no effect without it.
 * While quiet_ is set these calls add no log entries and draws are not stored, but the draw
 * counters still run.
 */
#include "tests/support/d3d_recording_port.h"

#include <cstring>
#include <utility>

#include "core/texture/image.h"
#include "renderers/d3d/d3d_err_x.h"
#include "renderers/d3d/d3d_texture_format.h"

namespace kor::test {

namespace {

// Joins the numbers with commas and no spaces, so {2, -1} becomes "2,-1"; tests that compare log
// entries depend on this form.
std::string Args(std::initializer_list<int64_t> values) {
  std::string text;
  for (int64_t v : values) {
    if (!text.empty()) text += ',';
    text += std::to_string(v);
  }
  return text;
}

}  // namespace

// Counts itself in a counter shared with the port. The shared ownership lets a texture be
// destroyed after the port and still decrement valid memory.
class D3dRecordingPort::Texture : public D3dTexture {
 public:
  explicit Texture(std::shared_ptr<int> live) : live_(std::move(live)) { ++*live_; }
  ~Texture() override { --*live_; }

 private:
  std::shared_ptr<int> live_;
};

D3dRecordingPort::D3dRecordingPort() {
  D3dTextureFormat rgb565;
  rgb565.flags = D3dTextureFormat::Rgb;
  rgb565.bit_count = 16;
  rgb565.red_mask = 0xF800;
  rgb565.green_mask = 0x07E0;
  rgb565.blue_mask = 0x001F;
  formats_.push_back(rgb565);
}

D3dRecordingPort::~D3dRecordingPort() = default;

void D3dRecordingPort::Note(const std::string& entry) { log_.push_back(entry); }

// Matches from the start of an entry, in log order: "DrawPrimitive" does not find
// "DrawIndexedPrimitive" entries.
std::vector<std::string> D3dRecordingPort::LogOf(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& entry : log_) {
    if (entry.compare(0, prefix.size(), prefix) == 0) out.push_back(entry);
  }
  return out;
}

// A state that was never set, or was forgotten with the surfaces, reads as 0, just like one set to
// 0.
uint32_t D3dRecordingPort::State(D3dRenderState state) const {
  auto it = states_.find(uint32_t(state));
  return it == states_.end() ? 0 : it->second;
}

bool D3dRecordingPort::Open(const RendererContext*) {
  if (!quiet_) Note("Open");
  // The entry is noted before the throw, so a failed opening still shows in the log.
  if (open_error_) throw D3dErrX(open_error_);
  return limited_to_screen_;
}

bool D3dRecordingPort::CreateSurfaces(bool hardware, int32_t* width, int32_t* height) {
  if (!quiet_) Note(std::string("CreateSurfaces(") + (hardware ? "hw" : "sw") + ")");
  // The old device goes first, so a failed attempt leaves no device at all, even if one existed
  // before.
  ReleaseSurfaces();
  if (!(hardware ? hardware_available_ : software_available_)) return false;
  has_device_ = true;
  ++surface_creations_;
  *width = surface_width_ < 1 ? 1 : surface_width_;
  *height = surface_height_ < 1 ? 1 : surface_height_;
  // Has to follow has_device_ = true, because SetRenderState ignores calls without a device. It
  // also adds a log entry of its own.
  SetRenderState(D3dRenderState::DitherEnable, 1);
  return true;
}

D3dDeviceCaps D3dRecordingPort::GetDeviceCaps(bool software) {
  if (caps_error_) throw D3dErrX("#E1000 Generic Error");
  return software ? software_caps_ : hardware_caps_;
}

void D3dRecordingPort::EnumTextureFormats(TextureFormatChooser* chooser) {
  for (const D3dTextureFormat& format : formats_) {
    // A false answer from the chooser ends the enumeration, so the formats after it are not
    // offered.
    if (!chooser->Offer(true, format)) break;
  }
}

void D3dRecordingPort::ReleaseSurfaces() noexcept {
  // A repeated release leaves no log entry. CreateSurfaces relies on this when there is nothing to
  // release.
  if (!has_device_) return;
  if (!quiet_) Note("ReleaseSurfaces");
  has_device_ = false;
  in_scene_ = false;
  // Render states do not survive the surfaces, so a renderer has to set them again on the new
  // device.
  states_.clear();
}

bool D3dRecordingPort::RestorePrimary() noexcept {
  if (!quiet_) Note("RestorePrimary");
  return true;
}

void D3dRecordingPort::BeginScene() noexcept {
  if (!has_device_) return;
  if (!quiet_) Note("BeginScene");
  in_scene_ = true;
}

void D3dRecordingPort::EndScene() noexcept {
  if (!has_device_) return;
  if (!quiet_) Note("EndScene");
  in_scene_ = false;
}

void D3dRecordingPort::SetRenderState(D3dRenderState state, uint32_t value) noexcept {
  if (!has_device_) return;
  if (!quiet_) Note("SetRenderState(" + Args({int64_t(state), value}) + ")");
  states_[uint32_t(state)] = value;
}

uint32_t D3dRecordingPort::GetRenderState(D3dRenderState state) noexcept {
  return has_device_ ? State(state) : 0;
}

void D3dRecordingPort::SetViewport(int32_t width, int32_t height) noexcept {
  if (!quiet_) Note("SetViewport(" + Args({width, height}) + ")");
  viewport_width_ = width;
  viewport_height_ = height;
}

D3dResult D3dRecordingPort::Clear(const D3dRect& rect, uint32_t flags, const float* rgb) noexcept {
  if (!has_device_) return D3dResult::Failed;
  if (!quiet_) Note("Clear(" + Args({rect.x, rect.y, rect.width, rect.height}) + ";" + std::to_string(flags) + ")");
  // rgb is read only when the target is cleared. The colour is kept even if the call then reports
  // a lost surface.
  if (flags & D3dClear::Target) std::memcpy(clear_color_, rgb, sizeof(clear_color_));
  // Each loss is used up by one call: with lost_clears_ at 2, two clears report SurfaceLost and
  // the third returns Ok.
  if (lost_clears_ > 0) {
    --lost_clears_;
    return D3dResult::SurfaceLost;
  }
  return D3dResult::Ok;
}

void D3dRecordingPort::DrawPrimitive(D3dPrimitive type, const TLVertex* vertices, int32_t count) noexcept {
  if (!has_device_) return;
  // Counted ahead of the quiet check, so the totals include draws that are not stored.
  ++draw_count_;
  drawn_entries_ += count;
  if (log_draws_ && !quiet_) Note("DrawPrimitive(" + Args({int64_t(type), count}) + ")");
  if (quiet_) return;
  // The vertices are copied, so the record stays valid when the caller reuses its buffer.
  draws_.push_back(Draw{type, false, 0, {}, std::vector<TLVertex>(vertices, vertices + count)});
}

void D3dRecordingPort::DrawIndexedPrimitive(D3dPrimitive type, const TLVertex* vertices, int32_t vertex_count,
                                            const uint16_t* indices, int32_t count) noexcept {
  if (!has_device_) return;
  ++draw_count_;
  drawn_entries_ += count;
  for (int32_t k = 0; k < count; ++k) {
    // Valid indices run from 0 to vertex_count - 1: with 4 vertices, index 4 counts as bad.
    if (indices[k] >= vertex_count) ++bad_indices_;
  }
  if (log_draws_ && !quiet_) Note("DrawIndexedPrimitive(" + Args({int64_t(type), vertex_count, count}) + ")");
  if (quiet_) return;
  Draw draw{type, true, vertex_count, std::vector<uint16_t>(indices, indices + count), {}};
  // Stores the vertices expanded through the indices, so draw.vertices[k] is the one that
  // indices[k] names. A bad index gets a default vertex, which avoids reading past the array and
  // keeps the positions aligned.
  for (int32_t k = 0; k < count; ++k) {
    draw.vertices.push_back(indices[k] < vertex_count ? vertices[indices[k]] : TLVertex{});
  }
  draws_.push_back(std::move(draw));
}

D3dResult D3dRecordingPort::Present(const D3dRect& rect) noexcept {
  if (!quiet_) Note("Present(" + Args({rect.x, rect.y, rect.width, rect.height}) + ")");
  // A pending loss is reported before the device is checked, so it is used up even without one.
  if (lost_presents_ > 0) {
    --lost_presents_;
    return D3dResult::SurfaceLost;
  }
  return has_device_ ? D3dResult::Ok : D3dResult::Failed;
}

bool D3dRecordingPort::GetScreenSize(int32_t* width, int32_t* height) noexcept {
  // The outputs stay untouched when the size is unknown.
  if (!screen_known_) return false;
  *width = screen_width_;
  *height = screen_height_;
  return true;
}

D3dTexture* D3dRecordingPort::CreateTexture(const Image& image, int32_t width, int32_t height,
                                            const D3dTextureFormat& format, bool system_memory,
                                            uint32_t* handle) noexcept {
  if (!quiet_) Note("CreateTexture(" + Args({width, height}) + ")");
  *handle = 0;
  // A failed creation returns null with handle 0 and uses up no handle number.
  if (!has_device_ || texture_fails_) return nullptr;
  *handle = next_handle_++;
  created_.push_back(CreatedTexture{width, height, image.Width(), image.Height(), format, system_memory, *handle});
  // The port keeps only the description and handle, not the pointer; the live count drops when the
  // holder deletes the texture.
  return new Texture(live_textures_);
}

bool D3dRecordingPort::BuildBackground(const Image&, const D3dRect& viewport) noexcept {
  if (!quiet_) Note("BuildBackground(" + Args({viewport.x, viewport.y, viewport.width, viewport.height}) + ")");
  // A failing build also discards the background that was there before.
  has_background_ = !background_fails_;
  return has_background_;
}

void D3dRecordingPort::DropBackground() noexcept {
  if (!has_background_) return;
  if (!quiet_) Note("DropBackground");
  has_background_ = false;
}

bool D3dRecordingPort::CopyBackground(const D3dRect& rect) noexcept {
  if (!quiet_) Note("CopyBackground(" + Args({rect.x, rect.y, rect.width, rect.height}) + ")");
  // Depends on a built background and the failure switch, not on has_device_.
  return has_background_ && !copy_background_fails_;
}

void D3dRecordingPort::BlitFromDC(void*, int32_t x, int32_t y, int32_t w, int32_t h) noexcept {
  if (!quiet_) Note("BlitFromDC(" + Args({x, y, w, h}) + ")");
}

void D3dRecordingPort::BlitToDC(void*, int32_t x, int32_t y, int32_t w, int32_t h) noexcept {
  if (!quiet_) Note("BlitToDC(" + Args({x, y, w, h}) + ")");
}

}  // namespace kor::test
