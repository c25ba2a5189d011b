// The Direct3D renderer's port over DirectDraw and Direct3D 5: start-up through
// DDRAW.DLL loaded at run time, the off-screen back buffer with its z-buffer and device,
// scenes, render states, primitives, clears, the blit to the window, texture surfaces
// filled through GDI, the background cache stretched with DrawDib, and the host blits.
//
// Structure sizes are always the compiler's sizeof of the matching structure (they
// differ between the 32- and 64-bit builds), except where Direct3D 5 wants an older
// and shorter record than the headers' newest one.
#include "renderers/d3d/win32/direct_draw_port.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

// The viewer's headers come before <windows.h>, whose DrawText macro would rename an
// operation of the renderer interface in this file only.
#include "core/base/array.h"
#include "core/texture/image.h"
#include "renderers/d3d/d3d_err_x.h"
#include "renderers/d3d/d3d_startup_checks.h"
#include "renderers/d3d/d3d_texture_format.h"
#include "renderers/d3d/win32/com_ptr.h"
#include "viewer/q_window.h"
#include "viewer/virt_renderer.h"

#include <windows.h>

#include <ddraw.h>
#include <d3d.h>
#include <vfw.h>

namespace kor {

namespace {

// The port's names are Direct3D's numbers.
static_assert(uint32_t(D3dRenderState::TextureHandle) == D3DRENDERSTATE_TEXTUREHANDLE, "render state");
// SetRenderState and GetRenderState cast the port's enum straight to D3DRENDERSTATETYPE, so a
// number that differed would address another state. These checks turn that into a build error.
static_assert(uint32_t(D3dRenderState::TexturePerspective) == D3DRENDERSTATE_TEXTUREPERSPECTIVE, "render state");
static_assert(uint32_t(D3dRenderState::ZEnable) == D3DRENDERSTATE_ZENABLE, "render state");
static_assert(uint32_t(D3dRenderState::FillMode) == D3DRENDERSTATE_FILLMODE, "render state");
static_assert(uint32_t(D3dRenderState::ZWriteEnable) == D3DRENDERSTATE_ZWRITEENABLE, "render state");
static_assert(uint32_t(D3dRenderState::TextureMag) == D3DRENDERSTATE_TEXTUREMAG, "render state");
static_assert(uint32_t(D3dRenderState::TextureMin) == D3DRENDERSTATE_TEXTUREMIN, "render state");
static_assert(uint32_t(D3dRenderState::TextureMapBlend) == D3DRENDERSTATE_TEXTUREMAPBLEND, "render state");
static_assert(uint32_t(D3dRenderState::CullMode) == D3DRENDERSTATE_CULLMODE, "render state");
static_assert(uint32_t(D3dRenderState::DitherEnable) == D3DRENDERSTATE_DITHERENABLE, "render state");
static_assert(uint32_t(D3dRenderState::Subpixel) == D3DRENDERSTATE_SUBPIXEL, "render state");
static_assert(uint32_t(D3dRenderState::TextureAddressU) == D3DRENDERSTATE_TEXTUREADDRESSU, "render state");
static_assert(uint32_t(D3dRenderState::TextureAddressV) == D3DRENDERSTATE_TEXTUREADDRESSV, "render state");
// Both sides convert to uint32_t, so constants of unrelated types are compared by value alone.
constexpr bool Same(uint32_t ours, uint32_t theirs) { return ours == theirs; }
static_assert(Same(D3dCull::None, D3DCULL_NONE) && Same(D3dCull::Clockwise, D3DCULL_CW) &&
              Same(D3dCull::CounterClockwise, D3DCULL_CCW), "cull modes");
static_assert(Same(D3dFill::Point, D3DFILL_POINT) && Same(D3dFill::Wireframe, D3DFILL_WIREFRAME) &&
              Same(D3dFill::Solid, D3DFILL_SOLID), "fill modes");
static_assert(Same(D3dFilter::Nearest, D3DFILTER_NEAREST) && Same(D3dFilter::Linear, D3DFILTER_LINEAR), "filters");
static_assert(Same(D3dTextureAddress::Wrap, D3DTADDRESS_WRAP) && Same(D3dTextureAddress::Clamp, D3DTADDRESS_CLAMP),
              "texture addressing");
static_assert(Same(D3dTextureBlend::Decal, D3DTBLEND_DECAL) && Same(D3dTextureBlend::Modulate, D3DTBLEND_MODULATE),
              "texture blending");
// The draw calls cast these values to D3DPRIMITIVETYPE without a table in between.
static_assert(uint32_t(D3dPrimitive::PointList) == D3DPT_POINTLIST && uint32_t(D3dPrimitive::LineList) == D3DPT_LINELIST &&
              uint32_t(D3dPrimitive::LineStrip) == D3DPT_LINESTRIP &&
              uint32_t(D3dPrimitive::TriangleList) == D3DPT_TRIANGLELIST, "primitive types");
// Clear passes its flags on to the viewport unchanged, so the bits have to agree.
static_assert(D3dClear::Target == D3DCLEAR_TARGET && D3dClear::ZBuffer == D3DCLEAR_ZBUFFER, "clear flags");
// GetDeviceCaps copies the capability words as Direct3D reports them. Code that tests them with
// the port's constants depends on this and the following checks.
static_assert(D3dDeviceCaps::TextureSystemMemory == D3DDEVCAPS_TEXTURESYSTEMMEMORY &&
              D3dDeviceCaps::TextureVideoMemory == D3DDEVCAPS_TEXTUREVIDEOMEMORY, "device caps");
static_assert(D3dDeviceCaps::TexturePerspective == D3DPTEXTURECAPS_PERSPECTIVE &&
              D3dDeviceCaps::TexturePow2 == D3DPTEXTURECAPS_POW2 &&
              D3dDeviceCaps::TextureSquareOnly == D3DPTEXTURECAPS_SQUAREONLY, "texture caps");
static_assert(D3dDeviceCaps::RasterSubpixel == D3DPRASTERCAPS_SUBPIXEL, "raster caps");
static_assert(D3dDeviceCaps::CullNone == D3DPMISCCAPS_CULLNONE && D3dDeviceCaps::CullCcw == D3DPMISCCAPS_CULLCCW,
              "misc caps");
static_assert(D3dTextureFormat::Rgb == DDPF_RGB && D3dTextureFormat::AlphaPixels == DDPF_ALPHAPIXELS, "pixel formats");
// Vertex arrays go to Direct3D by pointer, without conversion. Equal size keeps the stride right,
// and the two offsets pin the fields after the position.
static_assert(sizeof(TLVertex) == sizeof(D3DTLVERTEX) && offsetof(D3DTLVERTEX, color) == offsetof(TLVertex, color) &&
              offsetof(D3DTLVERTEX, tu) == offsetof(TLVertex, tu), "TLVertex is D3DTLVERTEX");

// Direct3D 5 describes a device in the record's fields up to the texture and stipple
// limits; later fields came with DirectX 6.
constexpr DWORD kDeviceDescSize = offsetof(D3DDEVICEDESC, dwMaxTextureRepeat);

const char kGenericError[] = "#E1000 Generic Error";

// Turns a failed HRESULT into an exception; success codes other than zero pass. The noexcept
// methods that reach it do so inside a try block, because an exception leaving them would end the
// process.
void Check(HRESULT result) {
  if (FAILED(result)) throw D3dErrX(kGenericError);
}

using DirectDrawCreateFunction = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);

// DDRAW.DLL stays loaded for the life of the process once a renderer found it.
DirectDrawCreateFunction LoadDirectDraw() {
  // A failed load leaves this null, so the next call tries again.
  static HMODULE module = nullptr;
  if (!module) {
    module = LoadLibraryA("DDRAW.DLL");
    if (!module) throw D3dErrX("#E1005 Failed to load ddraw.dll");
  }
  // The step through void* is there because GetProcAddress returns a function pointer of an
  // unrelated signature.
  auto create = reinterpret_cast<DirectDrawCreateFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "DirectDrawCreate")));
  if (!create) throw D3dErrX("#E1006 Can not find DirectDrawCreate Address");
  return create;
}

// A device context of a surface for one scope; false from Ok when GetDC failed.
class SurfaceDC {
 public:
  // GetDC locks the surface until ReleaseDC, so the scope of this object should end before
  // DirectDraw or Direct3D uses the surface again. A null surface counts as a failed GetDC.
  explicit SurfaceDC(IDirectDrawSurface3* surface) noexcept : surface_(surface) {
    if (!surface_ || FAILED(surface_->GetDC(&dc_))) dc_ = nullptr;
  }
  ~SurfaceDC() { Release(); }
  SurfaceDC(const SurfaceDC&) = delete;
  SurfaceDC& operator=(const SurfaceDC&) = delete;
  bool Ok() const noexcept { return dc_ != nullptr; }
  HDC Get() const noexcept { return dc_; }
  // False when the surface refused the context back.
  bool Release() noexcept {
    // A second call does nothing and reports success. This lets a caller release early to see the
    // result while the destructor still covers the paths that leave by an exception.
    if (!dc_) return true;
    HDC dc = dc_;
    // Cleared before the call, so a refused release is not tried again by the destructor.
    dc_ = nullptr;
    return SUCCEEDED(surface_->ReleaseDC(dc));
  }

 private:
  IDirectDrawSurface3* surface_;
  HDC dc_ = nullptr;
};

// Owns the two interfaces of one uploaded texture. Members are destroyed in reverse order, so the
// texture interface goes before the surface it was queried from.
class DirectDrawTexture : public D3dTexture {
 public:
  ComPtr<IDirectDrawSurface3> surface;
  ComPtr<IDirect3DTexture2> texture;
};

// Open comes first and makes the objects that outlast a resize: DirectDraw, Direct3D, the primary,
// the viewport and the material. CreateSurfaces then builds the back buffer, z-buffer and device
// for the window's current size, and can be called again to rebuild them. Scene, state and draw
// calls do nothing while there is no device, so they may arrive between ReleaseSurfaces and the
// next CreateSurfaces.
class DirectDrawPort : public D3dPort {
 public:
  explicit DirectDrawPort(HWND window) noexcept : window_override_(window) {}
  ~DirectDrawPort() override;

  bool Open(const RendererContext* context) override;
  bool CreateSurfaces(bool hardware, int32_t* width, int32_t* height) override;
  D3dDeviceCaps GetDeviceCaps(bool software) override;
  void EnumTextureFormats(TextureFormatChooser* chooser) override;
  void ReleaseSurfaces() noexcept override;
  bool RestorePrimary() noexcept override;
  bool HasDevice() const noexcept override { return bool(device_); }

  void BeginScene() noexcept override {
    if (device_) device_->BeginScene();
  }
  void EndScene() noexcept override {
    if (device_) device_->EndScene();
  }
  void SetRenderState(D3dRenderState state, uint32_t value) noexcept override {
    // Without a device the value is dropped, not kept for a later one.
    if (device_) device_->SetRenderState(D3DRENDERSTATETYPE(state), value);
  }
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
  bool HasBackground() const noexcept override { return background_dc_ != nullptr; }
  bool CopyBackground(const D3dRect& rect) noexcept override;

  void BlitFromDC(void* source_dc, int32_t x, int32_t y, int32_t w, int32_t h) noexcept override;
  void BlitToDC(void* target_dc, int32_t x, int32_t y, int32_t w, int32_t h) noexcept override;

 private:
  // Static because Direct3D takes a plain function pointer; the chooser travels through the
  // context argument.
  static HRESULT CALLBACK EnumTextureFormat(LPDDSURFACEDESC desc, void* chooser);
  void CreatePrimary();
  // image as DIB rows of 24 or 32 bits in GDI's byte order (blue first) in scratch_;
  // returns the bits per pixel, 0 for a pixel size GDI cannot take.
  int32_t ConvertForGdi(const Image& image, bool expand_grey) noexcept;
  // Clips rect to the back buffer.
  bool ClipToBackBuffer(RECT* rect) const noexcept;

  // When not null, this window wins over the one in the renderer context.
  HWND window_override_;
  HWND window_ = nullptr;

  ComPtr<IDirectDraw2> ddraw_;
  ComPtr<IDirect3D2> d3d_;
  ComPtr<IDirectDrawSurface3> primary_;
  ComPtr<IDirectDrawSurface3> back_buffer_;
  ComPtr<IDirectDrawSurface3> z_buffer_;
  // The same surface as back_buffer_ through its first interface, which is the type
  // IDirect3D2::CreateDevice takes.
  ComPtr<IDirectDrawSurface> back_buffer_v1_;
  ComPtr<IDirect3DDevice2> device_;
  ComPtr<IDirect3DViewport2> viewport_;
  ComPtr<IDirect3DMaterial2> material_;
  // Zero while there are no surfaces, which makes ClipToBackBuffer reject every rectangle.
  int32_t surface_width_ = 0;
  int32_t surface_height_ = 0;

  // Opened by the first BuildBackground and kept until the port is destroyed.
  HDRAWDIB drawdib_ = nullptr;
  HBITMAP background_bitmap_ = nullptr;
  // The bitmap the memory context was created with. It has to be selected back before the
  // background bitmap can be deleted, since GDI does not delete a bitmap that is still selected.
  HGDIOBJ background_previous_ = nullptr;
  HDC background_dc_ = nullptr;

  // DIB rows handed to GDI; grows to the largest upload and stays.
  Array<uint8_t> scratch_;
};

// Lets go of dependents before what they were made from: the device before its surfaces, the
// surfaces before DirectDraw. The background goes first because it holds GDI objects of its own.
DirectDrawPort::~DirectDrawPort() {
  DropBackground();
  if (drawdib_) DrawDibClose(drawdib_);
  drawdib_ = nullptr;
  material_.Reset();
  viewport_.Reset();
  device_.Reset();
  z_buffer_.Reset();
  back_buffer_v1_.Reset();
  back_buffer_.Reset();
  primary_.Reset();
  d3d_.Reset();
  ddraw_.Reset();
}

// Failure is reported by an exception, so the result carries something else: true means the
// emulation layer does not report support for surfaces wider than the primary.
bool DirectDrawPort::Open(const RendererContext* context) {
  OSVERSIONINFOA version;
  // If the version call fails, the start-up check gets version_known false with zeros for the
  // platform and major version.
  std::memset(&version, 0, sizeof(version));
  version.dwOSVersionInfoSize = sizeof(version);
  bool version_known = GetVersionExA(&version) != 0;
  // Runs before the library is loaded or an object is made, so a refusal here leaves nothing to
  // undo.
  CheckD3dStartup(GetScreenDepth(), version_known, version.dwPlatformId, version.dwMajorVersion);

  DirectDrawCreateFunction create = LoadDirectDraw();
  // Needed just to ask for IDirectDraw2. Its reference ends with this function while ddraw_ holds
  // its own.
  ComPtr<IDirectDraw> ddraw1;
  if (FAILED(create(nullptr, ddraw1.Put(), nullptr)) || !ddraw1) throw D3dErrX(kGenericError);
  ddraw_.Reset();
  Check(ddraw1->QueryInterface(IID_IDirectDraw2, ddraw_.PutVoid()));
  if (!ddraw_) throw D3dErrX(kGenericError);

  window_ = window_override_;
  if (!window_ && context) window_ = static_cast<HWND>(QWindow::GetHandle(context->window));

  Check(ddraw_->QueryInterface(IID_IDirect3D2, d3d_.PutVoid()));
  // Normal level means a windowed program that shares the display. DirectDraw wants the level set
  // before it creates surfaces, so this comes before CreatePrimary.
  Check(ddraw_->SetCooperativeLevel(window_, DDSCL_NORMAL));
  // Viewport and material are made by Direct3D and not by a device, so one of each serves all the
  // devices CreateSurfaces builds later.
  Check(d3d_->CreateViewport(viewport_.Put(), nullptr));
  Check(d3d_->CreateMaterial(material_.Put(), nullptr));
  CreatePrimary();

  DDCAPS_DX5 emulation;
  std::memset(&emulation, 0, sizeof(emulation));
  emulation.dwSize = sizeof(emulation);
  // The first argument would receive the hardware's capabilities; just the emulation layer's are
  // asked for. The record is zeroed beforehand, so the bit tested below starts out clear.
  ddraw_->GetCaps(nullptr, reinterpret_cast<LPDDCAPS>(&emulation));
  return (emulation.dwCaps2 & DDCAPS2_WIDESURFACES) == 0;
}

// Throws on failure. RestorePrimary uses it too, after emptying primary_.
void DirectDrawPort::CreatePrimary() {
  DDSURFACEDESC desc;
  std::memset(&desc, 0, sizeof(desc));
  desc.dwSize = sizeof(desc);
  // No size or format is given: the primary is the visible screen and takes both from the display
  // mode.
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  ComPtr<IDirectDrawSurface> primary1;
  Check(ddraw_->CreateSurface(&desc, primary1.Put(), nullptr));
  if (!primary1) throw D3dErrX(kGenericError);
  Check(primary1->QueryInterface(IID_IDirectDrawSurface3, primary_.PutVoid()));
}

// Builds the set for the window's client area, either in video memory with the HAL device or in
// system memory with the RGB software device. Any failure undoes the partial set and returns
// false, and width and height are written on success alone.
bool DirectDrawPort::CreateSurfaces(bool hardware, int32_t* width, int32_t* height) {
  // The old set goes first, so a failed rebuild leaves no device at all instead of one with the
  // old size.
  ReleaseSurfaces();
  try {
    RECT client;
    if (!window_ || !GetClientRect(window_, &client)) throw D3dErrX("Failed to GetClientRect");
    int32_t w = client.right - client.left;
    int32_t h = client.bottom - client.top;
    // A minimised window has an empty client area. One pixel keeps the surfaces creatable, since
    // DirectDraw refuses a zero size.
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    DWORD memory = hardware ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY;

    DDSURFACEDESC desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    desc.dwWidth = DWORD(w);
    desc.dwHeight = DWORD(h);
    // The 3DDEVICE capability is what allows the surface to be a render target for CreateDevice.
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | memory;
    if (FAILED(ddraw_->CreateSurface(&desc, back_buffer_v1_.Put(), nullptr)) || !back_buffer_v1_) {
      ReleaseSurfaces();
      return false;
    }
    Check(back_buffer_v1_->QueryInterface(IID_IDirectDrawSurface3, back_buffer_.PutVoid()));

    // The primary keeps the clipper, which keeps the blit inside the window's visible part.
    ComPtr<IDirectDrawClipper> clipper;
    // The local reference ends with this block; SetClipper makes the primary hold its own.
    Check(ddraw_->CreateClipper(0, clipper.Put(), nullptr));
    Check(clipper->SetHWnd(0, window_));
    Check(primary_->SetClipper(clipper.Get()));

    DDSURFACEDESC z_desc;
    std::memset(&z_desc, 0, sizeof(z_desc));
    z_desc.dwSize = sizeof(z_desc);
    z_desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_ZBUFFERBITDEPTH;
    // Same size and same kind of memory as the back buffer, as a z-buffer must match the target it
    // is attached to.
    z_desc.dwWidth = DWORD(w);
    z_desc.dwHeight = DWORD(h);
    z_desc.dwZBufferBitDepth = 16;
    z_desc.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | memory;
    ComPtr<IDirectDrawSurface> z_buffer1;
    if (FAILED(ddraw_->CreateSurface(&z_desc, z_buffer1.Put(), nullptr)) || !z_buffer1) {
      ReleaseSurfaces();
      return false;
    }
    Check(z_buffer1->QueryInterface(IID_IDirectDrawSurface3, z_buffer_.PutVoid()));
    // Has to happen before CreateDevice, because the device takes up the z-buffer it finds
    // attached to its target.
    Check(back_buffer_->AddAttachedSurface(z_buffer_.Get()));

    const GUID& kind = hardware ? IID_IDirect3DHALDevice : IID_IDirect3DRGBDevice;
    if (FAILED(d3d_->CreateDevice(kind, back_buffer_v1_.Get(), device_.Put()))) {
      ReleaseSurfaces();
      return false;
    }
    if (!device_) throw ErrorX("Unknown", "Failed to create DX device", false);
    // A viewport must be added to a device before it can become the current one.
    Check(device_->AddViewport(viewport_.Get()));
    Check(device_->SetCurrentViewport(viewport_.Get()));
    // Render states belong to the device, so this is set again for each new one.
    Check(device_->SetRenderState(D3DRENDERSTATE_DITHERENABLE, 1));
    // Recorded once everything has succeeded, so a nonzero size implies a complete set.
    surface_width_ = w;
    surface_height_ = h;
    *width = w;
    *height = h;
    return true;
  } catch (const ErrorX&) {
    ReleaseSurfaces();
    return false;
  }
}

// Copes with a set that is partly built, because CreateSurfaces calls it from its failure paths.
// DirectDraw, the primary, the viewport and the material stay for the next set.
void DirectDrawPort::ReleaseSurfaces() noexcept {
  // The viewport outlives the device, so it is detached here and can be added to the next one.
  if (device_ && viewport_) device_->DeleteViewport(viewport_.Get());
  device_.Reset();
  // If the z-buffer was created but not yet attached, this call fails and the result is ignored.
  if (back_buffer_ && z_buffer_) back_buffer_->DeleteAttachedSurface(0, z_buffer_.Get());
  z_buffer_.Reset();
  back_buffer_.Reset();
  back_buffer_v1_.Reset();
  surface_width_ = 0;
  surface_height_ = 0;
}

// Throws when there is no device, so it belongs after a successful CreateSurfaces.
D3dDeviceCaps DirectDrawPort::GetDeviceCaps(bool software) {
  if (!device_) throw D3dErrX(kGenericError);
  D3DDEVICEDESC hardware_desc;
  D3DDEVICEDESC emulation_desc;
  for (D3DDEVICEDESC* desc : {&hardware_desc, &emulation_desc}) {
    std::memset(desc, 0, sizeof(*desc));
    // Direct3D recognises the record's version by its size, so the size is set before the call, as
    // is that of the nested triangle record.
    desc->dwSize = kDeviceDescSize;
    desc->dwFlags = D3DDD_DEVCAPS | D3DDD_TRICAPS;
    desc->dpcTriCaps.dwSize = sizeof(desc->dpcTriCaps);
  }
  Check(device_->GetCaps(&hardware_desc, &emulation_desc));
  // One call fills both records; the flag chooses the software emulation's answer or the
  // hardware's.
  const D3DDEVICEDESC& desc = software ? emulation_desc : hardware_desc;
  D3dDeviceCaps caps;
  caps.device_caps = desc.dwDevCaps;
  caps.texture_caps = desc.dpcTriCaps.dwTextureCaps;
  caps.raster_caps = desc.dpcTriCaps.dwRasterCaps;
  caps.misc_caps = desc.dpcTriCaps.dwMiscCaps;
  return caps;
}

// Called once for each format the device offers. Missing arguments skip the entry and let the
// enumeration continue.
HRESULT CALLBACK DirectDrawPort::EnumTextureFormat(LPDDSURFACEDESC desc, void* chooser) {
  if (!desc || !chooser) return DDENUMRET_OK;
  D3dTextureFormat offered;
  const DDPIXELFORMAT& pixels = desc->ddpfPixelFormat;
  offered.flags = pixels.dwFlags;
  offered.bit_count = pixels.dwRGBBitCount;
  offered.red_mask = pixels.dwRBitMask;
  offered.green_mask = pixels.dwGBitMask;
  offered.blue_mask = pixels.dwBBitMask;
  offered.alpha_mask = pixels.dwRGBAlphaBitMask;
  // A record without a valid pixel format is still offered, with the first argument false, and the
  // chooser decides. Its answer false ends the enumeration early.
  bool go_on = static_cast<TextureFormatChooser*>(chooser)->Offer((desc->dwFlags & DDSD_PIXELFORMAT) != 0, offered);
  return go_on ? DDENUMRET_OK : DDENUMRET_CANCEL;
}

void DirectDrawPort::EnumTextureFormats(TextureFormatChooser* chooser) {
  // The callbacks run inside this call, so the chooser need not live longer than it.
  if (device_) device_->EnumTextureFormats(&DirectDrawPort::EnumTextureFormat, chooser);
}

// Tries the cheapest way first: restore a lost primary, accept one that is not lost, and otherwise
// create a new one. True therefore also covers the case where nothing had to be done.
bool DirectDrawPort::RestorePrimary() noexcept {
  if (primary_ && primary_->IsLost() == DDERR_SURFACELOST && SUCCEEDED(primary_->Restore())) return true;
  if (primary_ && primary_->IsLost() == DD_OK) return true;
  // A primary that cannot come back (the display mode changed under it) is made anew.
  primary_.Reset();
  if (!ddraw_) return false;
  // CreatePrimary throws, and this method is noexcept.
  try {
    CreatePrimary();
  } catch (const ErrorX&) {
    primary_.Reset();
    return false;
  }
  return true;
}

// Returns 0 when there is no device or the query fails, which a caller cannot tell from a state
// whose value is 0.
uint32_t DirectDrawPort::GetRenderState(D3dRenderState state) noexcept {
  DWORD value = 0;
  if (!device_ || FAILED(device_->GetRenderState(D3DRENDERSTATETYPE(state), &value))) return 0;
  return value;
}

void DirectDrawPort::SetViewport(int32_t width, int32_t height) noexcept {
  if (!viewport_) return;
  D3DVIEWPORT2 viewport;
  std::memset(&viewport, 0, sizeof(viewport));
  viewport.dwSize = sizeof(viewport);
  viewport.dwX = 0;
  viewport.dwY = 0;
  // Sizes below one are raised to one, matching the smallest surfaces CreateSurfaces makes.
  viewport.dwWidth = DWORD(width < 1 ? 1 : width);
  viewport.dwHeight = DWORD(height < 1 ? 1 : height);
  // The clip volume runs from -1 to 1 on each axis. Y is given by its upper edge, so 1 with a
  // height of 2 reaches down to -1.
  viewport.dvClipX = -1.0f;
  viewport.dvClipY = 1.0f;
  viewport.dvClipWidth = 2.0f;
  viewport.dvClipHeight = 2.0f;
  viewport.dvMinZ = -1.0f;
  viewport.dvMaxZ = 1.0f;
  viewport_->SetViewport2(&viewport);
}

// A Direct3D 5 viewport takes its clear colour from a background material, so the colour goes into
// material_ before the clear. rgb is read just when the target flag is set and may be null for a
// z-buffer clear.
D3dResult DirectDrawPort::Clear(const D3dRect& rect, uint32_t flags, const float* rgb) noexcept {
  if (!device_ || !viewport_ || !material_) return D3dResult::Failed;
  if (flags & D3DCLEAR_TARGET) {
    D3DMATERIALHANDLE handle = 0;
    // A material handle belongs to one device, so it is asked for on each colour clear instead of
    // being kept across a rebuild.
    material_->GetHandle(device_.Get(), &handle);
    D3DMATERIAL material;
    std::memset(&material, 0, sizeof(material));
    material.dwSize = sizeof(material);
    material.diffuse.r = rgb[0];
    material.diffuse.g = rgb[1];
    material.diffuse.b = rgb[2];
    material_->SetMaterial(&material);
    viewport_->SetBackground(handle);
  }
  D3DRECT area;
  area.x1 = rect.x;
  area.y1 = rect.y;
  // The record wants edges, not sizes: x 10 with width 20 gives x1 10 and x2 30.
  area.x2 = rect.x + rect.width;
  area.y2 = rect.y + rect.height;
  HRESULT result = viewport_->Clear(1, &area, flags);
  // A lost surface is told apart from other failures because it can be cured by restoring, as
  // RestorePrimary does for the primary.
  if (result == DDERR_SURFACELOST) return D3dResult::SurfaceLost;
  return SUCCEEDED(result) ? D3dResult::Ok : D3dResult::Failed;
}

// count is the number of vertices, not of primitives: two triangles in a list need 6.
void DirectDrawPort::DrawPrimitive(D3dPrimitive type, const TLVertex* vertices, int32_t count) noexcept {
  if (!device_ || count <= 0) return;
  // The interface takes a non-const pointer, hence the cast. The vertices are already transformed
  // and lit, so their positions are screen coordinates.
  device_->DrawPrimitive(D3DPRIMITIVETYPE(type), D3DVT_TLVERTEX, const_cast<TLVertex*>(vertices), DWORD(count), 0);
}

// count is the number of indices. They are 16 bits wide, so they reach vertices 0 to 65535 of the
// array.
void DirectDrawPort::DrawIndexedPrimitive(D3dPrimitive type, const TLVertex* vertices, int32_t vertex_count,
                                          const uint16_t* indices, int32_t count) noexcept {
  if (!device_ || count <= 0 || vertex_count <= 0) return;
  // The last flag tells Direct3D not to update its record of the screen area drawn to.
  device_->DrawIndexedPrimitive(D3DPRIMITIVETYPE(type), D3DVT_TLVERTEX, const_cast<TLVertex*>(vertices),
                                DWORD(vertex_count), const_cast<WORD*>(indices), DWORD(count),
                                D3DDP_DONOTUPDATEEXTENTS);
}

// False when nothing is left. With a 640 by 480 buffer, left -10 and right 700 become 0 and 640,
// while a rectangle starting at 700 ends up with its right edge at 640 and is rejected.
bool DirectDrawPort::ClipToBackBuffer(RECT* rect) const noexcept {
  if (rect->left < 0) rect->left = 0;
  if (rect->top < 0) rect->top = 0;
  if (rect->right > surface_width_) rect->right = surface_width_;
  if (rect->bottom > surface_height_) rect->bottom = surface_height_;
  return rect->left < rect->right && rect->top < rect->bottom;
}

// Copies a rectangle of the back buffer to the same place in the window's client area.
D3dResult DirectDrawPort::Present(const D3dRect& rect) noexcept {
  if (!primary_ || !back_buffer_) return D3dResult::Failed;
  RECT source = {rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
  // A rectangle wholly outside the buffer leaves nothing to show, which counts as success.
  if (!ClipToBackBuffer(&source)) return D3dResult::Ok;
  POINT origin = {0, 0};
  ClientToScreen(window_, &origin);
  // Copied after clipping, so both rectangles have the same size and the blit does not stretch.
  // With the client area at screen position 100, 50, a source of 0, 0, 200, 100 goes to 100, 50,
  // 300, 150.
  RECT target = source;
  OffsetRect(&target, origin.x, origin.y);
  DDBLTFX effects;
  std::memset(&effects, 0, sizeof(effects));
  effects.dwSize = sizeof(effects);
  // The wait flag makes DirectDraw retry while the blitter is busy instead of failing at once.
  HRESULT result = primary_->Blt(&target, back_buffer_.Get(), &source, DDBLT_WAIT, &effects);
  if (result == DDERR_SURFACELOST) return D3dResult::SurfaceLost;
  return SUCCEEDED(result) ? D3dResult::Ok : D3dResult::Failed;
}

// The primary covers the display, so its description gives the screen size. The outputs are
// written only when both dimensions are reported as valid.
bool DirectDrawPort::GetScreenSize(int32_t* width, int32_t* height) noexcept {
  if (!primary_) return false;
  DDSURFACEDESC desc;
  std::memset(&desc, 0, sizeof(desc));
  desc.dwSize = sizeof(desc);
  if (FAILED(primary_->GetSurfaceDesc(&desc))) return false;
  if ((desc.dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT)) return false;
  *width = int32_t(desc.dwWidth);
  *height = int32_t(desc.dwHeight);
  return true;
}

// The result stays in scratch_ until the next conversion overwrites it, so callers use it before
// converting another image.
int32_t DirectDrawPort::ConvertForGdi(const Image& image, bool expand_grey) noexcept {
  int32_t source_bytes = image.BytesPerPixel();
  int32_t target_bytes = source_bytes;
  // Grey becomes three equal bytes. Without expand_grey a one-byte image is refused below, as is a
  // two-byte one.
  if (source_bytes == 1 && expand_grey) target_bytes = 3;
  if (target_bytes != 3 && target_bytes != 4) return 0;
  int32_t width = image.Width();
  int32_t height = image.Height();
  // GDI wants rows that fill whole groups of 4 bytes: 5 pixels of 3 bytes take 15 bytes and are
  // padded to 16.
  size_t row_bytes = (size_t(width) * size_t(target_bytes) + 3) & ~size_t(3);
  try {
    size_t total = CheckedMul(row_bytes, size_t(height));
    // The array counts in int32_t, so a larger total would not survive the casts below.
    if (total > size_t(std::numeric_limits<int32_t>::max())) return 0;
    if (scratch_.Count() < int32_t(total)) scratch_.SetSize(int32_t(total));
  } catch (const ErrorX&) {
    return 0;
  }
  // GDI keeps blue first: the image's first and third bytes change places on the way.
  for (int32_t row = 0; row < height; ++row) {
    // Source rows advance by the image's own stride and target rows by the padded size, since the
    // two may differ.
    const uint8_t* source = image.Pixels() + size_t(row) * size_t(image.Stride());
    uint8_t* target = scratch_.Data() + size_t(row) * row_bytes;
    for (int32_t x = 0; x < width; ++x, source += source_bytes, target += target_bytes) {
      if (source_bytes == 1) {
        target[0] = target[1] = target[2] = source[0];
      } else {
        target[0] = source[2];
        target[1] = source[1];
        target[2] = source[0];
        if (target_bytes == 4) target[3] = source[3];
      }
    }
  }
  return 8 * target_bytes;
}

// Goes from the image to a GDI bitmap and from there to the texture surface, with GDI converting
// to the surface's pixel format. The image lands unscaled in the top left corner of the width by
// height surface. The caller owns the returned texture, and handle is nonzero exactly when one is
// returned.
D3dTexture* DirectDrawPort::CreateTexture(const Image& image, int32_t width, int32_t height,
                                          const D3dTextureFormat& format, bool system_memory,
                                          uint32_t* handle) noexcept {
  *handle = 0;
  if (!device_ || !ddraw_) return nullptr;
  // Grey is not expanded here, so a one-byte image yields no texture.
  int32_t bits = ConvertForGdi(image, false);
  if (bits == 0) return nullptr;

  // The plain form of new would throw outside the try block of a noexcept method.
  auto* texture = new (std::nothrow) DirectDrawTexture;
  if (!texture) return nullptr;
  // Declared outside the try block so that the clean-up after it can reach them however far the
  // upload got.
  HDC memory_dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ replaced = nullptr;
  bool ok = false;
  try {
    DDSURFACEDESC desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    desc.dwWidth = DWORD(width);
    desc.dwHeight = DWORD(height);
    desc.ddpfPixelFormat.dwSize = sizeof(desc.ddpfPixelFormat);
    desc.ddpfPixelFormat.dwFlags = format.flags;
    desc.ddpfPixelFormat.dwRGBBitCount = format.bit_count;
    desc.ddpfPixelFormat.dwRBitMask = format.red_mask;
    desc.ddpfPixelFormat.dwGBitMask = format.green_mask;
    desc.ddpfPixelFormat.dwBBitMask = format.blue_mask;
    desc.ddpfPixelFormat.dwRGBAlphaBitMask = format.alpha_mask;
    desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | (system_memory ? DDSCAPS_SYSTEMMEMORY : DDSCAPS_VIDEOMEMORY);
    ComPtr<IDirectDrawSurface> surface1;
    Check(ddraw_->CreateSurface(&desc, surface1.Put(), nullptr));
    if (!surface1) throw D3dErrX(kGenericError);
    Check(surface1->QueryInterface(IID_IDirectDrawSurface3, texture->surface.PutVoid()));

    {
      SurfaceDC surface_dc(texture->surface.Get());
      if (!surface_dc.Ok()) throw D3dErrX(kGenericError);
      memory_dc = CreateCompatibleDC(surface_dc.Get());
      // Made from the surface's context and not from memory_dc: a new memory context holds a
      // monochrome bitmap, and a bitmap compatible with it would be monochrome too.
      bitmap = CreateCompatibleBitmap(surface_dc.Get(), image.Width(), image.Height());
      // The surface is unlocked before the bitmap is filled. The checks of both objects wait until
      // after this release.
      if (!surface_dc.Release()) throw D3dErrX(kGenericError);
    }
    if (!memory_dc) throw D3dErrX("Failed to create DeviceContext");
    if (!bitmap) throw D3dErrX("Failed to create BitMap");

    BITMAPINFO info;
    std::memset(&info, 0, sizeof(info));
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = image.Width();
    // Top-down rows: the image's first row is the texture's top row, v = 0.
    info.bmiHeader.biHeight = -image.Height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = WORD(bits);
    info.bmiHeader.biCompression = BI_RGB;
    // SetDIBits requires that the bitmap is not selected into a context, so SelectObject follows
    // it. It returns the number of rows copied, hence the test for 0.
    if (SetDIBits(memory_dc, bitmap, 0, UINT(image.Height()), scratch_.Data(), &info, DIB_RGB_COLORS) == 0) {
      throw D3dErrX("SetDIBits failed");
    }
    replaced = SelectObject(memory_dc, bitmap);
    if (!replaced) throw D3dErrX("SelectObject failed");
    {
      SurfaceDC surface_dc(texture->surface.Get());
      if (!surface_dc.Ok()) throw D3dErrX(kGenericError);
      BOOL blitted = BitBlt(surface_dc.Get(), 0, 0, image.Width(), image.Height(), memory_dc, 0, 0, SRCCOPY);
      // The context goes back before the blit's result is examined, so the surface is unlocked on
      // both outcomes.
      if (!surface_dc.Release()) throw D3dErrX(kGenericError);
      if (!blitted) throw D3dErrX("Cannot blit bits to screen");
    }
    Check(texture->surface->QueryInterface(IID_IDirect3DTexture2, texture->texture.PutVoid()));
    D3DTEXTUREHANDLE texture_handle = 0;
    // The handle is valid for this device alone, so a texture has to be uploaded again after the
    // device is rebuilt.
    Check(texture->texture->GetHandle(device_.Get(), &texture_handle));
    *handle = texture_handle;
    ok = texture_handle != 0;
  } catch (const ErrorX&) {
    ok = false;
  }
  // The order matters: the bitmap is deselected, then the context deleted, then the bitmap, which
  // GDI would not delete while selected. This runs on success as well, since the surface now has
  // its own copy of the pixels.
  if (replaced) SelectObject(memory_dc, replaced);
  if (memory_dc) DeleteDC(memory_dc);
  if (bitmap) DeleteObject(bitmap);
  if (!ok) {
    *handle = 0;
    delete texture;
    return nullptr;
  }
  return texture;
}

// Stretches the image once into a memory bitmap, so that CopyBackground can repaint parts of it
// with a plain copy.
bool DirectDrawPort::BuildBackground(const Image& image, const D3dRect& viewport) noexcept {
  // The old picture is dropped first, so after a failure HasBackground is false.
  DropBackground();
  if (!back_buffer_ || viewport.width <= 0 || viewport.height <= 0) return false;
  if (!drawdib_) drawdib_ = DrawDibOpen();
  if (!drawdib_) return false;
  // Grey images are accepted here, expanded to 24 bits.
  int32_t bits = ConvertForGdi(image, true);
  if (bits == 0) return false;

  BITMAPINFOHEADER header;
  std::memset(&header, 0, sizeof(header));
  header.biSize = sizeof(header);
  header.biWidth = image.Width();
  // Bottom-up rows: the image's first row is the picture's bottom row.
  header.biHeight = image.Height();
  header.biPlanes = 1;
  header.biBitCount = WORD(bits);
  header.biCompression = BI_RGB;

  {
    SurfaceDC back_dc(back_buffer_.Get());
    if (!back_dc.Ok()) return false;
    background_dc_ = CreateCompatibleDC(back_dc.Get());
    background_bitmap_ = CreateCompatibleBitmap(back_dc.Get(), viewport.width, viewport.height);
    // Release stands first in the condition so that the back buffer is unlocked whichever of the
    // other tests fails.
    if (!back_dc.Release() || !background_dc_ || !background_bitmap_) {
      DropBackground();
      return false;
    }
  }
  background_previous_ = SelectObject(background_dc_, background_bitmap_);
  // On either failure DropBackground frees the context and bitmap, and selects the previous bitmap
  // back if there was one.
  if (!background_previous_ ||
      !DrawDibDraw(drawdib_, background_dc_, viewport.x, viewport.y, viewport.width, viewport.height, &header,
                   scratch_.Data(), 0, 0, image.Width(), image.Height(), 0)) {
    DropBackground();
    return false;
  }
  return true;
}

// Accepts a background that is partly built, or none, and leaves all three fields null, so
// repeated calls are harmless.
void DirectDrawPort::DropBackground() noexcept {
  if (background_dc_ && background_previous_) SelectObject(background_dc_, background_previous_);
  if (background_dc_) DeleteDC(background_dc_);
  if (background_bitmap_) DeleteObject(background_bitmap_);
  background_dc_ = nullptr;
  background_bitmap_ = nullptr;
  background_previous_ = nullptr;
}

// False tells the caller that nothing was painted, either for want of a background or because the
// copy failed.
bool DirectDrawPort::CopyBackground(const D3dRect& rect) noexcept {
  if (!background_dc_) return false;
  SurfaceDC back_dc(back_buffer_.Get());
  if (!back_dc.Ok()) return false;
  BOOL blitted =
      BitBlt(back_dc.Get(), rect.x, rect.y, rect.width, rect.height, background_dc_, rect.x, rect.y, SRCCOPY);
  // Release is evaluated before blitted, so its result counts too: true needs both the copy and
  // the unlocking to succeed.
  return back_dc.Release() && blitted;
}

// Copies from the source context's origin to x, y in the back buffer. Without a back buffer the
// call does nothing, because SurfaceDC reports a null surface as not Ok.
void DirectDrawPort::BlitFromDC(void* source_dc, int32_t x, int32_t y, int32_t w, int32_t h) noexcept {
  SurfaceDC back_dc(back_buffer_.Get());
  if (!back_dc.Ok()) return;
  BitBlt(back_dc.Get(), x, y, w, h, static_cast<HDC>(source_dc), 0, 0, SRCCOPY);
}

// The reverse direction: the rectangle at x, y of the back buffer lands at the target's origin.
void DirectDrawPort::BlitToDC(void* target_dc, int32_t x, int32_t y, int32_t w, int32_t h) noexcept {
  SurfaceDC back_dc(back_buffer_.Get());
  if (!back_dc.Ok()) return;
  BitBlt(static_cast<HDC>(target_dc), 0, 0, w, h, back_dc.Get(), x, y, SRCCOPY);
}

}  // namespace

// A null window is allowed and makes Open take the window from the renderer context. DirectDraw is
// not touched until Open is called.
std::unique_ptr<D3dPort> CreateDirectDrawPort(void* window) {
  return std::make_unique<DirectDrawPort>(static_cast<HWND>(window));
}

}  // namespace kor
