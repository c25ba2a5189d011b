// A fake OpenGL for the OpenGL renderer's tests, in every build: it is the library
// loader (both libraries and every entry point by name; tests take libraries and
// names away), the window-system edge, and the screen; it records each call with its
// arguments in a short text form ("glEnable(GL_LIGHT0)", "glLoadMatrixf(1 0 0 0 ...)")
// and keeps the state that the renderer's queries read back:
// - enabled capabilities and client states, matrix mode, the three matrices with
//   their stacks (Translate, Scale and Rotate multiply as OpenGL does), viewport,
//   current colour, polygon modes, cull face, shade model, two-sided lighting, pixel
//   store values, texture names and their uploaded images, display-list bases;
// - queued errors for glGetError, the driver strings (null allowed).
//
// It reads what OpenGL would read: glArrayElement, glDrawArrays and glDrawElements
// read every enabled array at each index, glTexImage2D and glDrawPixels read every
// row at the unpack row length and alignment, and the DrawDib stretch reads the
// whole source picture. Under AddressSanitizer a renderer that hands over too little
// memory fails at once.
//
// One instance at a time (its entry points find it through a process-wide pointer);
// Install makes it the loader, the platform and the window system of the process,
// and the destructor restores the system's. One thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "renderers/opengl/gl_functions.h"
#include "renderers/opengl/gl_platform.h"
#include "viewer/q_window.h"

namespace kor::test {

class RecordingGL final : public GLLibraryLoader, public GLPlatform, public WindowSystem {
 public:
  using Matrix = std::array<float, 16>;  // column-major, as OpenGL keeps it
  struct Texture {
    int width = 0;
    int height = 0;
    int internal_format = 0;
    GLenum format = 0;
    std::vector<uint8_t> pixels;  // rows tightly packed as read
  };

  RecordingGL();
  ~RecordingGL() override;
  RecordingGL(const RecordingGL&) = delete;
  RecordingGL& operator=(const RecordingGL&) = delete;

  // Makes this the process's OpenGL loader, OpenGL platform and window system.
  void Install();

  // The log. Mark gives the current length; Since(mark) the calls after it.
  const std::vector<std::string>& Calls() const { return calls_; }
  size_t Mark() const { return calls_.size(); }
  std::vector<std::string> Since(size_t mark) const;
  // Calls after mark whose name starts with prefix ("gl", "wgl", "glEnable(").
  std::vector<std::string> SinceMatching(size_t mark, const std::string& prefix) const;
  void ClearCalls() { calls_.clear(); }
  void Record(std::string call);
  // The loader's log: libraries opened and closed, entries looked up, in order.
  const std::vector<std::string>& Opened() const { return opened_; }
  const std::vector<std::string>& Closed() const { return closed_; }
  const std::vector<std::string>& Lookups() const { return lookups_; }

  // What the fake lacks or answers (set before the call concerned).
  std::set<std::string> missing_libraries;
  std::set<std::string> missing_entries;
  int32_t screen_depth = 32;
  int device_bits = 32;
  int choose_result = 7;
  bool set_pixel_format_ok = true;
  int describe_result = 1;
  uint32_t described_flags_added = 0;  // e.g. GLPixelFormat::kSwapCopy
  bool create_context_ok = true;
  bool make_current_ok = true;
  bool draw_dib_ok = true;
  bool create_bitmap_ok = true;
  bool have_renderer_string = true;
  std::string renderer_string = "Recording";
  std::string version_string = "1.1";
  // Queued in order for glGetError; glTexImage2D_error is queued by each glTexImage2D.
  std::vector<GLenum> pending_errors;
  GLenum tex_image_error = 0;

  // State that tests read.
  std::set<GLenum> enabled;
  std::set<GLenum> client_states;
  GLenum matrix_mode;
  std::map<GLenum, Matrix> matrices;
  std::map<GLenum, std::vector<Matrix>> stacks;
  int viewport[4] = {0, 0, 64, 48};
  float current_color[4] = {1, 1, 1, 1};
  GLenum polygon_mode[2];
  GLenum cull_face_mode;
  GLenum shade_model;
  int two_sided = 0;
  int unpack_alignment = 4;
  int unpack_row_length = 0;
  GLuint bound_texture = 0;
  std::map<GLuint, Texture> textures;
  GLuint next_texture_name = 1;
  GLuint next_list_base = 1;
  const void* array_pointers[4] = {};  // vertex, normal, colour, texture coordinates
  // What glDrawPixels read (tightly packed RGB rows) and its size.
  std::vector<uint8_t> drawn_pixels;
  int drawn_width = 0, drawn_height = 0;
  // Vertices emitted so far (by glVertex*, glArrayElement and the draws): position.
  std::vector<std::array<float, 3>> vertices;
  // Bitmaps made by CreateBitmap that are still alive.
  int live_bitmaps = 0;
  int swaps = 0;

  // The entry point of name as the loader hands it out (null for an unknown name).
  void* EntryPoint(const std::string& name) const;

  // GLLibraryLoader.
  void* Open(const char* name) override;
  void* Find(void* library, const char* name) override;
  void Close(void* library) override;

  // GLPlatform.
  int DeviceBitsPerPixel(void* dc) override;
  int ChoosePixelFormat(void* dc, const GLPixelFormat& wanted) override;
  bool SetPixelFormat(void* dc, int index, const GLPixelFormat& wanted) override;
  int DescribePixelFormat(void* dc, int index, GLPixelFormat* format) override;
  bool SwapBuffers(void* dc) override;
  void SelectSystemFont(void* dc) override;
  void* OpenDrawDib() override;
  void CloseDrawDib(void* draw_dib) override;
  void* CreateBitmap(int width, int height, uint8_t** bits) override;
  void DeleteBitmap(void* bitmap) override;
  bool StretchIntoBitmap(void* draw_dib, void* bitmap, int width, int height, const GLBitmapHeader& header,
                         const uint32_t* palette, const void* pixels) override;
  // The descriptor the last ChoosePixelFormat received.
  GLPixelFormat chosen_format{};

  // WindowSystem.
  uint32_t InputState() override { return 0; }
  uint32_t MessageTimeMs() override { return 0; }
  IPoint CursorScreenPos() override { return IPoint{0, 0}; }
  int32_t ScreenDepth() override { return screen_depth; }
  void ShowCursor(bool) override {}

  // The fake device context handed to the renderer as the creation record's DC.
  void* FakeDC() { return &fake_dc_; }
  Matrix& Current() { return matrices[matrix_mode]; }

  // The instance whose entry points are live, or null.
  static RecordingGL* Instance();

 private:
  std::vector<std::string> calls_;
  std::vector<std::string> opened_;
  std::vector<std::string> closed_;
  std::vector<std::string> lookups_;
  std::map<std::string, void*> entries_;
  int fake_dc_ = 0;
  int gl_library_ = 0;
  int glu_library_ = 0;
  int draw_dib_ = 0;
  bool installed_ = false;
};

// Stretches a DIB-described picture over a width x height 24-bit bottom-up DIB
// (rows of (3 width + 3) & ~3 bytes) by nearest neighbours, as the fakes' DrawDib:
// bytes 0 to 2 of each source pixel land unchanged (an 8-bit source through its
// palette, 0x00RRGGBB, as blue, green, red bytes). Reads the whole source at the
// default DIB stride.
void StretchDIBNearest(const GLBitmapHeader& header, const uint32_t* palette, const void* pixels, int width,
                       int height, uint8_t* bits);

// A formatted column-major matrix, for messages.
std::string FormatMatrix(const float* m16);

}  // namespace kor::test
