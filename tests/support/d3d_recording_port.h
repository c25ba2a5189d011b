// Test-only Direct3D device port: draws nothing, keeps what the renderer asked of the
// device, and answers as a test tells it to. The Direct3D renderer's vertex pipeline,
// frame, render states and texture table are tested against it natively.
//
// What it keeps:
// - Log(): one text per call in order, "Name" or "Name(args)": BeginScene, EndScene,
//   SetRenderState(state,value), SetViewport(w,h), Clear(x,y,w,h;flags),
//   Present(x,y,w,h), CreateSurfaces(hw|sw), ReleaseSurfaces, RestorePrimary,
//   CreateTexture(w,h), BuildBackground(x,y,w,h), DropBackground, CopyBackground(x,y,w,h),
//   BlitFromDC(x,y,w,h), BlitToDC(x,y,w,h). Draws are not logged (see Draws()) unless
//   SetLogDraws(true).
// - Draws(): every DrawPrimitive and DrawIndexedPrimitive with the vertices it draws in
//   order (an indexed draw's indices resolved through its vertex array, each index
//   checked against the vertex count; a bad one is counted in BadIndices() and drawn as
//   a zero vertex). SetQuiet(true) keeps neither log nor draws, only counts and states,
//   so that a frame loop allocates nothing here once every state has been set once.
// - the render states as last set (GetRenderState answers them; 0 when never set), the
//   clear colour of the last target clear, the device viewport.
//
// What a test chooses (the defaults start a hardware device of 640 x 480 with no caps
// bits and one 16-bit RGB 565 texture format): which device kinds CreateSurfaces gives,
// the surface size, the caps of each kind, the texture formats offered, the screen size,
// whether texture creation and background building succeed, a number of SurfaceLost
// answers of Present and Clear, and an error that Open throws. Textures it makes are
// counted while alive (LiveTextures(), LiveTextureCounter()). One thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "renderers/d3d/d3d_port.h"

namespace kor::test {

class D3dRecordingPort : public D3dPort {
 public:
  struct Draw {
    D3dPrimitive type;
    bool indexed;
    int32_t vertex_count;            // of the indexed draw's vertex array
    std::vector<uint16_t> indices;   // indexed draws
    std::vector<TLVertex> vertices;  // in drawing order
  };
  struct CreatedTexture {
    int32_t width, height;
    int32_t image_width, image_height;
    D3dTextureFormat format;
    bool system_memory;
    uint32_t handle;
  };

  D3dRecordingPort();
  ~D3dRecordingPort() override;

  // --- choices ---
  void SetOpenError(const char* message) { open_error_ = message; }
  void SetTexturesLimitedToScreen(bool limited) { limited_to_screen_ = limited; }
  void SetDeviceKinds(bool hardware, bool software) {
    hardware_available_ = hardware;
    software_available_ = software;
  }
  void SetSurfaceSize(int32_t width, int32_t height) {
    surface_width_ = width;
    surface_height_ = height;
  }
  void SetCaps(bool software, const D3dDeviceCaps& caps) { (software ? software_caps_ : hardware_caps_) = caps; }
  void SetCapsError(bool fail) { caps_error_ = fail; }
  // Formats offered in order; has_pixel_format false makes a format without one.
  void SetTextureFormats(const std::vector<D3dTextureFormat>& formats) { formats_ = formats; }
  void SetScreenSize(int32_t width, int32_t height, bool known = true) {
    screen_width_ = width;
    screen_height_ = height;
    screen_known_ = known;
  }
  void SetTextureCreationFails(bool fail) { texture_fails_ = fail; }
  void SetBackgroundFails(bool fail) { background_fails_ = fail; }
  void SetCopyBackgroundFails(bool fail) { copy_background_fails_ = fail; }
  void LoseSurfacesOnPresent(int times) { lost_presents_ = times; }
  void LoseSurfacesOnClear(int times) { lost_clears_ = times; }
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  void SetLogDraws(bool log) { log_draws_ = log; }

  // --- what happened ---
  const std::vector<std::string>& Log() const { return log_; }
  void ClearLog() { log_.clear(); }
  // Log entries that start with prefix, in order.
  std::vector<std::string> LogOf(const std::string& prefix) const;
  const std::vector<Draw>& Draws() const { return draws_; }
  void ClearDraws() {
    draws_.clear();
    draw_count_ = 0;
  }
  int64_t DrawCount() const { return draw_count_; }
  int64_t DrawnEntries() const { return drawn_entries_; }
  int64_t BadIndices() const { return bad_indices_; }
  // Last value set, 0 when never set.
  uint32_t State(D3dRenderState state) const;
  bool WasSet(D3dRenderState state) const { return states_.count(uint32_t(state)) != 0; }
  const float* LastClearColor() const { return clear_color_; }
  int32_t ViewportWidth() const { return viewport_width_; }
  int32_t ViewportHeight() const { return viewport_height_; }
  bool InScene() const { return in_scene_; }
  int LiveTextures() const { return *live_textures_; }
  // The same count, readable after the renderer has destroyed the port.
  std::shared_ptr<const int> LiveTextureCounter() const { return live_textures_; }
  const std::vector<CreatedTexture>& CreatedTextures() const { return created_; }
  int SurfaceCreations() const { return surface_creations_; }

  // --- D3dPort ---
  bool Open(const RendererContext* context) override;
  bool CreateSurfaces(bool hardware, int32_t* width, int32_t* height) override;
  D3dDeviceCaps GetDeviceCaps(bool software) override;
  void EnumTextureFormats(TextureFormatChooser* chooser) override;
  void ReleaseSurfaces() noexcept override;
  bool RestorePrimary() noexcept override;
  bool HasDevice() const noexcept override { return has_device_; }
  void BeginScene() noexcept override;
  void EndScene() noexcept override;
  void SetRenderState(D3dRenderState state, uint32_t value) noexcept override;
  uint32_t GetRenderState(D3dRenderState state) noexcept override;
  void SetViewport(int32_t width, int32_t height) noexcept override;
  D3dResult Clear(const D3dRect& rect, uint32_t flags, const float* rgb) noexcept override;
  void DrawPrimitive(D3dPrimitive type, const TLVertex* vertices, int32_t count) noexcept override;
  void DrawIndexedPrimitive(D3dPrimitive type, const TLVertex* vertices, int32_t vertex_count,
                            const uint16_t* indices, int32_t count) noexcept override;
  D3dResult Present(const D3dRect& rect) noexcept override;
  bool GetScreenSize(int32_t* width, int32_t* height) noexcept override;
  D3dTexture* CreateTexture(const Image& image, int32_t width, int32_t height, const D3dTextureFormat& format,
                            bool system_memory, uint32_t* handle) noexcept override;
  bool BuildBackground(const Image& image, const D3dRect& viewport) noexcept override;
  void DropBackground() noexcept override;
  bool HasBackground() const noexcept override { return has_background_; }
  bool CopyBackground(const D3dRect& rect) noexcept override;
  void BlitFromDC(void* source_dc, int32_t x, int32_t y, int32_t w, int32_t h) noexcept override;
  void BlitToDC(void* target_dc, int32_t x, int32_t y, int32_t w, int32_t h) noexcept override;

 private:
  class Texture;
  void Note(const std::string& entry);

  const char* open_error_ = nullptr;
  bool limited_to_screen_ = false;
  bool hardware_available_ = true;
  bool software_available_ = true;
  int32_t surface_width_ = 640;
  int32_t surface_height_ = 480;
  D3dDeviceCaps hardware_caps_;
  D3dDeviceCaps software_caps_;
  bool caps_error_ = false;
  std::vector<D3dTextureFormat> formats_;
  int32_t screen_width_ = 1024;
  int32_t screen_height_ = 768;
  bool screen_known_ = true;
  bool texture_fails_ = false;
  bool background_fails_ = false;
  bool copy_background_fails_ = false;
  int lost_presents_ = 0;
  int lost_clears_ = 0;
  bool quiet_ = false;
  bool log_draws_ = false;

  std::vector<std::string> log_;
  std::vector<Draw> draws_;
  int64_t draw_count_ = 0;
  int64_t drawn_entries_ = 0;
  int64_t bad_indices_ = 0;
  std::map<uint32_t, uint32_t> states_;
  float clear_color_[3] = {-1, -1, -1};
  int32_t viewport_width_ = 0;
  int32_t viewport_height_ = 0;
  bool has_device_ = false;
  bool in_scene_ = false;
  bool has_background_ = false;
  std::shared_ptr<int> live_textures_ = std::make_shared<int>(0);
  uint32_t next_handle_ = 1;
  std::vector<CreatedTexture> created_;
  int surface_creations_ = 0;
};

}  // namespace kor::test
