// tlmrender: reads a scene file with the viewer's own reader, fits the camera to the
// scene as the trackball does and draws it through the renderer interface with the
// software renderer into a PNG.
//
//   tlmrender FILE --out PICTURE.png [--size WxH] [--level N|max]
//             [--mode wire|points|flat|gouraud|intensity|textured] [--bpp 32|16]
//
//   --size    the window's client size (default 640x480)
//   --level   every object at record N before drawing (0: base mesh; default max)
//   --mode    how faces are drawn (default textured: textures where the scene has them)
//   --bpp     the pretended screen's depth: 32, or 16 in the 5-6-5 layout
// Exit code 0 when the picture was written (reader errors go to standard error), 2 on bad
// arguments, a file that cannot be read or a picture that cannot be written.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/object/du_trans.h"
#include "rasterizer/base/clt_os_backend.h"
#include "rasterizer/present/clt_present_host.h"
#include "rasterizer/renderer/lt_renderer.h"
#include "tests/support/png_writer.h"
#include "tests/support/scene_read.h"
#include "viewer/draw_settings.h"
#include "viewer/render_trans.h"
#include "viewer/trackball_math.h"

namespace {

// Lies below the 0 that --level accepts, so it can't clash with a record number given on the
// command line.
constexpr int32_t kMaxLevel = -1;

// Returns the exit code for bad arguments, so main can print the problem and leave in one
// statement.
int Usage(const char* problem) {
  std::fprintf(stderr,
               "tlmrender: %s\nusage: tlmrender FILE --out PICTURE.png [--size WxH] [--level N|max]\n"
               "                 [--mode wire|points|flat|gouraud|intensity|textured] [--bpp 32|16]\n",
               problem);
  return 2;
}

// Accepts text only when strtoll consumes it to the end and the value lies in low..high; out is
// written on success alone, so a default survives a failed parse. Empty text needs its own check,
// because strtoll returns 0 for it with end on the terminator. A number too big for long long
// shows up through errno, which is why errno is cleared first.
bool ParseInt(const char* text, long long low, long long high, int32_t& out) {
  if (!*text) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (*end || errno || v < low || v > high) return false;
  out = int32_t(v);
  return true;
}

// Splits at the first x: "640x480" gives 640 and 480, while "640x480x2" leaves "480x2" for the
// height, which ParseInt refuses for its trailing text.
bool ParseSize(const std::string& text, int32_t& width, int32_t& height) {
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  return ParseInt(text.substr(0, x).c_str(), 1, 8192, width) && ParseInt(text.substr(x + 1).c_str(), 1, 8192, height);
}

// Appends the file to out in 64 KiB pieces; an empty file succeeds and adds nothing. A directory
// or device that opens but fails to read is told from end of file by ferror.
bool ReadFile(const char* path, std::vector<uint8_t>& out) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  const bool ok = !std::ferror(f);
  // fclose may change errno, and main prints strerror(errno) after a failed read, so the value is
  // kept across the close.
  const int error = errno;
  std::fclose(f);
  errno = error;
  return ok;
}

void PrintError(const kor::ErrorX& e) {
  std::fprintf(stderr, "tlmrender: %s: %s\n", e.Where() ? e.Where() : "", e.What() ? e.What() : "");
}

struct Options {
  const char* path = nullptr;
  const char* out = nullptr;
  int32_t width = 640;
  int32_t height = 480;
  int32_t level = kMaxLevel;
  std::string mode = "textured";
  int32_t bpp = 32;
};

// The scene's bounds: the file's "bbox" when it has one, else the objects' own.
bool SceneSphere(kor::KFIHistFile& file, const std::vector<kor::DuTrans*>& objects, kor::FVector& centre,
                 float& radius) {
  // Holds the minimum x, y, z and then the maximum x, y, z, the order in which the fallback below
  // fills it too.
  float box[6];
  if (!file.GetBoundingBox(box)) {
    kor::FBox bounds;
    for (kor::DuTrans* object : objects) object->ExtendBounds(bounds);
    // With neither a stored box nor any object bounds there is nothing to fit, and Render leaves
    // the camera as constructed.
    if (bounds.IsEmpty()) return false;
    box[0] = bounds.min.x, box[1] = bounds.min.y, box[2] = bounds.min.z;
    box[3] = bounds.max.x, box[4] = bounds.max.y, box[5] = bounds.max.z;
  }
  centre = kor::FVector((box[0] + box[3]) * 0.5f, (box[1] + box[4]) * 0.5f, (box[2] + box[5]) * 0.5f);
  const float dx = box[3] - box[0], dy = box[4] - box[1], dz = box[5] - box[2];
  // Half the diagonal, so the sphere encloses the whole box: sides of 2, 2 and 1 have a diagonal
  // of 3 and give a radius of 1.5.
  radius = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
  // Written as a negated test so that a NaN radius is replaced as well as the zero of a
  // single-point scene.
  if (!(radius > 0.0f)) radius = 1.0f;
  return true;
}

// Runs the whole job in a fixed order: screen and host, scene, object levels, renderer and camera,
// drawing, then the copy into a PNG. Errors the reader collected are printed without changing the
// exit code; an exception that leaves here makes main return 2.
int Render(const Options& options, const std::vector<uint8_t>& bytes) {
  CLT_DefaultMemoryBackend().SetDisplay(options.bpp, 5, 6, 5);
  CLT_MemoryPresentHost host;
  host.SetClientSize(options.width, options.height);
  CLT_SetPresentHost(&host);

  kor::test::SceneRead<> scene;
  scene.ReadInPlace(bytes);
  scene.Walk();
  for (const kor::ErrorX& e : scene.file.Errors()) PrintError(e);
  // Objects still listed as loading are drawn too, after the finished ones, so a scene that was
  // only partly read still gives a picture.
  std::vector<kor::DuTrans*> objects(scene.finished.begin(), scene.finished.end());
  objects.insert(objects.end(), scene.loading.begin(), scene.loading.end());
  for (kor::DuTrans* object : objects) {
    // Caught per object, so one that cannot reach the requested record doesn't keep the others
    // from being set and drawn.
    try {
      // The highest record is asked of each object in turn, as it can differ between them.
      object->SetRecord(options.level == kMaxLevel ? object->MaxRecord() : options.level);
    } catch (const kor::ErrorX& e) {
      PrintError(e);
    }
  }

  kor::RendererContext context;
  std::unique_ptr<kor::LTRenderer> renderer(static_cast<kor::LTRenderer*>(kor::LTRenderer::Create(&context)));
  renderer->SetViewport(0, 0, options.width, options.height);
  kor::CenterScale camera;
  kor::FVector centre;
  float radius = 1.0f;
  if (SceneSphere(scene.file, objects, centre, radius)) camera.SetFitSphere(centre, radius);
  // The matrices handed to the renderer below are those computed here, so the fit has to come
  // before this call and the window size has to match the viewport.
  camera.UpdateMatrices(options.width, options.height);
  renderer->SetProjection(camera.projection.m);
  renderer->SetModelView(camera.view_matrix.m);
  renderer->EnableDepthTest();
  renderer->EnableLighting();
  // The dark colour is for the clear; the light grey set afterwards replaces it before any object
  // is drawn.
  renderer->SetColor3f(0.1f, 0.1f, 0.15f);
  renderer->ClearAll();
  renderer->SetColorPacked(0xcccccc);

  // "textured" matches none of the tests below and so draws with this flag alone. "wire" and
  // "points" change the fill mode but leave textures on.
  uint32_t flags = kor::RenderFlags::RendererCulls;
  if (options.mode == "wire") renderer->SetFillMode(2);
  if (options.mode == "points") renderer->SetFillMode(3);
  if (options.mode == "flat") flags |= kor::RenderFlags::FlatShade | kor::RenderFlags::NoTextures;
  if (options.mode == "gouraud") flags |= kor::RenderFlags::NoTextures;
  if (options.mode == "intensity") {
    flags |= kor::RenderFlags::NoTextures;
    renderer->ForceRenderMode(CLT_Context3d::kIntensity);
  }
  for (kor::DuTrans* object : objects) {
    // Each object gets fresh settings, so nothing changed through the pointer while drawing one
    // carries over to the next.
    kor::DrawSettings settings;
    kor::RenderDuTrans(renderer.get(), object, &settings, flags);
  }
  // The picture is read back from the host, so this has to come before the PictureAt loop.
  renderer->Present();

  std::vector<uint8_t> rgb(size_t(options.width) * size_t(options.height) * 3);
  for (int32_t y = 0; y < options.height; ++y) {
    for (int32_t x = 0; x < options.width; ++x) {
      const uint32_t pixel = host.PictureAt(x, y);
      // Rows are packed without padding, matching the stride of width * 3 given to WritePng. At
      // width 640, pixel (2, 1) starts at byte (640 + 2) * 3 = 1926.
      uint8_t* out = rgb.data() + (size_t(y) * size_t(options.width) + size_t(x)) * 3;
      // Red sits in bits 16 to 23, and the cast drops whatever is above: 0x336699 becomes the
      // bytes 0x33, 0x66, 0x99.
      out[0] = uint8_t(pixel >> 16);
      out[1] = uint8_t(pixel >> 8);
      out[2] = uint8_t(pixel);
    }
  }
  // The renderer goes while the host is still registered, and the host is unregistered before it
  // leaves scope, as it is a local object.
  renderer.reset();
  CLT_SetPresentHost(nullptr);
  if (!kor::test::WritePng(options.out, options.width, options.height, rgb.data(), options.width * 3)) {
    std::fprintf(stderr, "tlmrender: cannot write %s\n", options.out);
    return 2;
  }
  return 0;
}

}  // namespace

// Arguments are taken left to right and the first bad one ends the run with 2. The file and --out
// are checked after the loop, so they may come in any order.
int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // The next argument counts as the value whatever it looks like, even when it begins with a
    // dash.
    const bool has_value = i + 1 < argc;
    if (a == "--out") {
      if (!has_value) return Usage("--out needs a file");
      options.out = argv[++i];
    } else if (a == "--size") {
      if (!has_value || !ParseSize(argv[++i], options.width, options.height)) {
        return Usage("--size takes WxH, each 1 to 8192");
      }
    } else if (a == "--level") {
      if (!has_value) return Usage("--level needs a value");
      const char* v = argv[++i];
      if (std::strcmp(v, "max") != 0 && !ParseInt(v, 0, INT32_MAX, options.level)) {
        return Usage("--level takes a record number or max");
      }
    } else if (a == "--mode") {
      if (!has_value) return Usage("--mode needs a value");
      options.mode = argv[++i];
      static const char* const kModes[] = {"wire", "points", "flat", "gouraud", "intensity", "textured"};
      bool known = false;
      for (const char* m : kModes) known = known || options.mode == m;
      if (!known) return Usage("--mode takes wire, points, flat, gouraud, intensity or textured");
    } else if (a == "--bpp") {
      // The range check alone would let 24 through, hence the second test for exactly 16 or 32.
      if (!has_value || !ParseInt(argv[++i], 16, 32, options.bpp) || (options.bpp != 16 && options.bpp != 32)) {
        return Usage("--bpp takes 32 or 16");
      }
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" is too short to be an option and is taken as a file name.
      return Usage(("unknown option " + a).c_str());
    } else if (options.path) {
      return Usage("one file only");
    } else {
      options.path = argv[i];
    }
  }
  if (!options.path) return Usage("no file given");
  if (!options.out) return Usage("no --out picture given");
  std::vector<uint8_t> bytes;
  if (!ReadFile(options.path, bytes)) {
    std::fprintf(stderr, "tlmrender: cannot read %s: %s\n", options.path, std::strerror(errno));
    return 2;
  }
  try {
    return Render(options, bytes);
  } catch (const kor::ErrorX& e) {
    PrintError(e);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tlmrender: %s\n", e.what());
  }
  return 2;
}
