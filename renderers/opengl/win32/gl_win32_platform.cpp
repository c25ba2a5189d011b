// The OpenGL renderer's Win32 edge: the libraries loaded by name from the system
// directory, and pixel formats, buffer swaps, the system font and the DrawDib stretch
// of the background image through GDI and Video for Windows.
#include <windows.h>
#include <vfw.h>

#include <cstddef>
#include <cstring>

#include "renderers/opengl/gl_functions.h"
#include "renderers/opengl/gl_platform.h"

namespace kor {

namespace {

// The methods below copy GLPixelFormat and GLBitmapHeader byte for byte to and from the Windows
// structs, so a size or offset that drifts has to stop the build here. Only the total size and a
// few offsets are compared; fields between them must be kept in step by hand.
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == sizeof(GLPixelFormat), "descriptor layouts agree");
static_assert(offsetof(PIXELFORMATDESCRIPTOR, dwFlags) == offsetof(GLPixelFormat, flags), "descriptor layouts agree");
static_assert(offsetof(PIXELFORMATDESCRIPTOR, cDepthBits) == offsetof(GLPixelFormat, depth_bits), "descriptor layouts agree");
static_assert(offsetof(PIXELFORMATDESCRIPTOR, dwDamageMask) == offsetof(GLPixelFormat, damage_mask), "descriptor layouts agree");
static_assert(sizeof(BITMAPINFOHEADER) == sizeof(GLBitmapHeader), "header layouts agree");
static_assert(offsetof(BITMAPINFOHEADER, biBitCount) == offsetof(GLBitmapHeader, bit_count), "header layouts agree");
static_assert(offsetof(BITMAPINFOHEADER, biClrUsed) == offsetof(GLBitmapHeader, colors_used), "header layouts agree");

// The libraries come from the system directory only: a plain name would also find a
// planted copy in the host program's directory or the current one.
class Win32LibraryLoader final : public GLLibraryLoader {
 public:
  void* Open(const char* name) override {
    char path[MAX_PATH + 32];
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    // A result of 0 is a failure. A result of MAX_PATH or more is the size the buffer would have
    // needed, so the buffer holds no usable path then.
    if (length == 0 || length >= MAX_PATH) return nullptr;
    size_t name_length = std::strlen(name);
    // The sum covers directory, backslash and name, and >= keeps a byte for the terminator. For
    // C:\Windows\System32 (19) and opengl32.dll (12) it is 32, against a buffer of 292.
    if (length + 1 + name_length >= sizeof(path)) return nullptr;
    path[length] = '\\';
    std::memcpy(path + length + 1, name, name_length + 1);
    return reinterpret_cast<void*>(LoadLibraryA(path));
  }
  void* Find(void* library, const char* name) override {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
  }
  void Close(void* library) override { FreeLibrary(static_cast<HMODULE>(library)); }
};

class Win32GLPlatform final : public GLPlatform {
 public:
  int DeviceBitsPerPixel(void* dc) override { return GetDeviceCaps(static_cast<HDC>(dc), BITSPIXEL); }

  int ChoosePixelFormat(void* dc, const GLPixelFormat& wanted) override {
    PIXELFORMATDESCRIPTOR descriptor;
    std::memcpy(&descriptor, &wanted, sizeof(descriptor));
    // The leading :: reaches the Windows function; inside the class the plain name would find this
    // method instead. A result of 0 means that no format was found.
    return ::ChoosePixelFormat(static_cast<HDC>(dc), &descriptor);
  }

  bool SetPixelFormat(void* dc, int index, const GLPixelFormat& wanted) override {
    PIXELFORMATDESCRIPTOR descriptor;
    std::memcpy(&descriptor, &wanted, sizeof(descriptor));
    return ::SetPixelFormat(static_cast<HDC>(dc), index, &descriptor) != FALSE;
  }

  int DescribePixelFormat(void* dc, int index, GLPixelFormat* format) override {
    PIXELFORMATDESCRIPTOR descriptor;
    std::memcpy(&descriptor, format, sizeof(descriptor));
    int result = ::DescribePixelFormat(static_cast<HDC>(dc), index, sizeof(descriptor), &descriptor);
    // On failure the caller's format stays as it was. On success the result is the highest format
    // index of the device, not the index asked for.
    if (result != 0) std::memcpy(format, &descriptor, sizeof(descriptor));
    return result;
  }

  bool SwapBuffers(void* dc) override { return ::SwapBuffers(static_cast<HDC>(dc)) != FALSE; }

  // A stock object needs no deletion, so the font can simply stay selected.
  void SelectSystemFont(void* dc) override { SelectObject(static_cast<HDC>(dc), GetStockObject(SYSTEM_FONT)); }

  void* OpenDrawDib() override { return reinterpret_cast<void*>(DrawDibOpen()); }

  void CloseDrawDib(void* draw_dib) override { DrawDibClose(reinterpret_cast<HDRAWDIB>(draw_dib)); }

  // Makes a 24-bit bitmap whose pixels the program can read directly through bits. The positive
  // height makes it bottom-up, and rows are padded to four bytes: a width of 5 takes 15 bytes of
  // pixels and 16 of memory. The pixel memory belongs to the bitmap and goes away with
  // DeleteBitmap; on failure both results are null.
  void* CreateBitmap(int width, int height, uint8_t** bits) override {
    BITMAPINFO info;
    std::memset(&info, 0, sizeof(info));
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    *bits = bitmap ? static_cast<uint8_t*>(pixels) : nullptr;
    return bitmap;
  }

  void DeleteBitmap(void* bitmap) override { DeleteObject(static_cast<HBITMAP>(bitmap)); }

  bool StretchIntoBitmap(void* draw_dib, void* bitmap, int width, int height, const GLBitmapHeader& header,
                         const uint32_t* palette, const void* pixels) override {
    // The header with its colour table, as one BITMAPINFO.
    struct {
      BITMAPINFOHEADER header;
      RGBQUAD colours[256];
    } source;
    std::memset(&source, 0, sizeof(source));
    std::memcpy(&source.header, &header, sizeof(source.header));
    // The upper bound keeps the copy inside the 256 entries of source.colours. Otherwise the count
    // is set to 0, which stands for the full table of the bit depth, and the memset above has
    // zeroed that table.
    if (palette && header.colors_used > 0 && header.colors_used <= 256) {
      std::memcpy(source.colours, palette, sizeof(RGBQUAD) * header.colors_used);
    } else {
      source.header.biClrUsed = 0;
    }
    HDC memory = CreateCompatibleDC(nullptr);
    if (!memory) return false;
    // GDI draws into a bitmap only through a device context that has it selected. The previous
    // bitmap goes back before DeleteDC, so the caller's bitmap is no longer selected anywhere and
    // can be deleted later.
    HGDIOBJ previous = SelectObject(memory, static_cast<HBITMAP>(bitmap));
    // Stretches the whole source picture over width by height. The colour table is found directly
    // behind the header, which is why both sit in one struct.
    BOOL drawn = DrawDibDraw(reinterpret_cast<HDRAWDIB>(draw_dib), memory, 0, 0, width, height, &source.header,
                             const_cast<void*>(pixels), 0, 0, header.width, header.height, 0);
    if (previous) SelectObject(memory, previous);
    DeleteDC(memory);
    return drawn != FALSE;
  }
};

}  // namespace

// The loader is built on the first call and shared by later ones; callers must not delete it.
GLLibraryLoader* SystemGLLibraryLoader() noexcept {
  static Win32LibraryLoader loader;
  return &loader;
}

GLPlatform* SystemGLPlatform() noexcept {
  static Win32GLPlatform platform;
  return &platform;
}

}  // namespace kor
