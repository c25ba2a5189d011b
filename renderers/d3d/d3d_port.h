// The Direct3D 5 device as the renderer sees it: a small port of our own between the
// portable renderer (vertex pipeline, frame, render states, texture table) and the COM
// objects of DirectDraw and Direct3D, so that everything above the port is tested
// natively against a recording port. The numbers of states, primitive types, caps bits
// and pixel-format flags are Direct3D's own, so the Windows port passes them through.
#pragma once

#include <cstdint>

namespace kor {

class Image;
struct RendererContext;
class TextureFormatChooser;

// A pre-transformed, pre-lit vertex, laid out as Direct3D's D3DTLVERTEX: screen x and y
// in surface pixels (y down), depth 0..1, reciprocal of w, colour and specular colour as
// 0xAARRGGBB, texture u and v.
struct TLVertex {
  float sx, sy, sz, rhw;
  uint32_t color, specular;
  float tu, tv;
};
static_assert(sizeof(TLVertex) == 32, "TLVertex must keep Direct3D's vertex layout");

// The render states the renderer sets or reads.
enum class D3dRenderState : uint32_t {
  TextureHandle = 1,
  TexturePerspective = 4,
  ZEnable = 7,
  FillMode = 8,
  ZWriteEnable = 14,
  TextureMag = 17,
  TextureMin = 18,
  TextureMapBlend = 21,
  CullMode = 22,
  DitherEnable = 26,
  Subpixel = 31,
  TextureAddressU = 44,
  TextureAddressV = 45,
};

// Values of those states.
struct D3dCull {
  enum : uint32_t { None = 1, Clockwise = 2, CounterClockwise = 3 };
};
struct D3dFill {
  enum : uint32_t { Point = 1, Wireframe = 2, Solid = 3 };
};
struct D3dFilter {
  enum : uint32_t { Nearest = 1, Linear = 2 };
};
struct D3dTextureAddress {
  enum : uint32_t { Wrap = 1, Clamp = 3 };
};
struct D3dTextureBlend {
  enum : uint32_t { Decal = 1, Modulate = 2 };
};

enum class D3dPrimitive : uint32_t { PointList = 1, LineList = 2, LineStrip = 3, TriangleList = 4 };

// Flags of a viewport clear.
struct D3dClear {
  enum : uint32_t { Target = 1, ZBuffer = 2 };
};

// A rectangle of surface pixels, rows counted down from the top.
struct D3dRect {
  int32_t x, y, width, height;
  bool operator==(const D3dRect& o) const noexcept {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
};

// How a call that can meet a lost surface ended.
enum class D3dResult { Ok, Failed, SurfaceLost };

// The device's capability words that start-up reads (one record of the device's
// description: the hardware one for a hardware device, the emulation one for software).
struct D3dDeviceCaps {
  uint32_t device_caps = 0;   // dwDevCaps
  uint32_t texture_caps = 0;  // dpcTriCaps.dwTextureCaps
  uint32_t raster_caps = 0;   // dpcTriCaps.dwRasterCaps
  uint32_t misc_caps = 0;     // dpcTriCaps.dwMiscCaps

  enum : uint32_t {
    // device_caps
    TextureSystemMemory = 0x100,
    TextureVideoMemory = 0x200,
    // texture_caps
    TexturePerspective = 0x1,
    TexturePow2 = 0x2,
    TextureSquareOnly = 0x20,
    // raster_caps
    RasterSubpixel = 0x20,
    // misc_caps
    CullNone = 0x10,
    CullCcw = 0x40,
  };
};

// The part of a pixel format that texture surfaces are created with.
struct D3dTextureFormat {
  uint32_t flags = 0;  // Rgb and AlphaPixels only
  uint32_t bit_count = 0;
  uint32_t red_mask = 0, green_mask = 0, blue_mask = 0, alpha_mask = 0;

  enum : uint32_t { AlphaPixels = 0x1, Rgb = 0x40 };
};

// One texture surface of the device, released by deleting it. Made by the port,
// owned by the renderer's texture table.
class D3dTexture {
 public:
  virtual ~D3dTexture() = default;
};

// The device behind the renderer. One renderer owns one port; every call comes on the
// renderer's window thread. Calls that need a device do nothing (or answer 0, false)
// while none exists, which is the state after a failed re-creation. No call throws
// except Open and GetDeviceCaps, which throw D3dErrX.
class D3dPort {
 public:
  virtual ~D3dPort() = default;

  // Start-up up to the primary surface on context's window: screen depth, system
  // version, DDRAW.DLL, the DirectDraw and Direct3D objects, cooperation level,
  // viewport and material objects, primary surface. Throws D3dErrX with the start-up
  // message of the step that failed. Returns true when textures may not be larger than
  // the screen (the emulation layer has no wide surfaces).
  virtual bool Open(const RendererContext* context) = 0;

  // Back buffer, z-buffer (16 bits), clipper and device of one kind (hardware: video
  // memory and the HAL device; else system memory and the RGB device) for the window's
  // client size, each side at least 1; the viewport attached and made current and
  // dithering on. False when that kind cannot be had, with nothing of it kept.
  // width and height receive the surfaces' size.
  virtual bool CreateSurfaces(bool hardware, int32_t* width, int32_t* height) = 0;
  // The capability words of the device made last; software picks the emulation record.
  // Throws D3dErrX("#E1000 Generic Error") when the device does not answer.
  virtual D3dDeviceCaps GetDeviceCaps(bool software) = 0;
  // Offers every texture format of the device to chooser until it says stop.
  virtual void EnumTextureFormats(TextureFormatChooser* chooser) = 0;
  // Releases the device, the z-buffer and the back buffer.
  virtual void ReleaseSurfaces() noexcept = 0;
  // After a lost surface: restores the primary surface (re-creating it when it cannot
  // be restored). False when there is still no usable primary.
  virtual bool RestorePrimary() noexcept = 0;
  virtual bool HasDevice() const noexcept = 0;

  virtual void BeginScene() noexcept = 0;
  virtual void EndScene() noexcept = 0;
  virtual void SetRenderState(D3dRenderState state, uint32_t value) noexcept = 0;
  // 0 without a device or when the device does not answer.
  virtual uint32_t GetRenderState(D3dRenderState state) noexcept = 0;
  // The device's viewport: the surface's origin, width by height.
  virtual void SetViewport(int32_t width, int32_t height) noexcept = 0;
  // Clears rect; with D3dClear::Target to the colour rgb (three floats 0..1).
  virtual D3dResult Clear(const D3dRect& rect, uint32_t flags, const float* rgb) noexcept = 0;
  virtual void DrawPrimitive(D3dPrimitive type, const TLVertex* vertices, int32_t count) noexcept = 0;
  // indices index vertices[0 .. vertex_count - 1].
  virtual void DrawIndexedPrimitive(D3dPrimitive type, const TLVertex* vertices, int32_t vertex_count,
                                    const uint16_t* indices, int32_t count) noexcept = 0;
  // Copies rect of the back buffer to the same place of the window on the screen.
  virtual D3dResult Present(const D3dRect& rect) noexcept = 0;

  // The primary surface's size; false when the surface does not say.
  virtual bool GetScreenSize(int32_t* width, int32_t* height) noexcept = 0;
  // A width x height texture surface of format, in system or video memory, holding
  // image (3 or 4 bytes per pixel, its rows in memory order from the texture's top
  // row) in its top-left corner; image is only read. Null when any step fails; else the
  // caller owns the texture, and handle receives the device's handle of it.
  virtual D3dTexture* CreateTexture(const Image& image, int32_t width, int32_t height,
                                    const D3dTextureFormat& format, bool system_memory,
                                    uint32_t* handle) noexcept = 0;

  // The background cache: image stretched once over viewport (its rows in memory
  // order from the picture's bottom row), kept for CopyBackground. False (and no cache)
  // when it cannot be built. image is only read.
  virtual bool BuildBackground(const Image& image, const D3dRect& viewport) noexcept = 0;
  virtual void DropBackground() noexcept = 0;
  virtual bool HasBackground() const noexcept = 0;
  // Copies rect of the cache to the same place of the back buffer; false on failure.
  virtual bool CopyBackground(const D3dRect& rect) noexcept = 0;

  // Host blits between the back buffer and a device context (HDC on Windows): w x h
  // pixels from the context's origin to (x, y) of the back buffer, or from (x, y) of the
  // back buffer to the context's origin. Failures leave the destination as it was.
  virtual void BlitFromDC(void* source_dc, int32_t x, int32_t y, int32_t w, int32_t h) noexcept = 0;
  virtual void BlitToDC(void* target_dc, int32_t x, int32_t y, int32_t w, int32_t h) noexcept = 0;
};

}  // namespace kor
