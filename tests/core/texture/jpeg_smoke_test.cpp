// Proves the JPEG toolchain of every build: the file cjpeg made on the build host
// decodes with this build's libjpeg to the picture it was made from, and libjpeg's
// errors come back to the caller instead of ending the process.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace {

struct Picture {
  int width = 0;
  int height = 0;
  int components = 0;
  std::vector<unsigned char> pixels;  // rows of width * components bytes
};

// libjpeg's standard error_exit prints and calls exit(); this one jumps back to the
// decode call. A longjmp, not a C++ exception, because the jump crosses libjpeg's C
// frames.
struct JumpingErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

extern "C" void JumpOnError(j_common_ptr cinfo) {
  JumpingErrorManager* manager = reinterpret_cast<JumpingErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, manager->message);
  std::longjmp(manager->jump, 1);
}

// Warnings are counted by libjpeg (num_warnings) and kept off stderr.
extern "C" void KeepQuiet(j_common_ptr) {}

// Decodes data into out as RGB or grey. Returns false with libjpeg's message in
// error on any error; warnings land in *warnings. No object with a destructor lives
// in this frame, so the longjmp skips nothing that must run.
bool Decode(const unsigned char* data, std::size_t size, Picture* out, long* warnings, std::string* error) {
  jpeg_decompress_struct cinfo;
  JumpingErrorManager manager;
  cinfo.err = jpeg_std_error(&manager.pub);
  manager.pub.error_exit = JumpOnError;
  manager.pub.output_message = KeepQuiet;
  manager.message[0] = '\0';
  if (setjmp(manager.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    error->assign(manager.message);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  out->width = static_cast<int>(cinfo.output_width);
  out->height = static_cast<int>(cinfo.output_height);
  out->components = cinfo.output_components;
  const std::size_t stride = static_cast<std::size_t>(out->width) * static_cast<std::size_t>(out->components);
  out->pixels.assign(stride * static_cast<std::size_t>(out->height), 0);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out->pixels.data() + stride * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  *warnings = manager.pub.num_warnings;
  jpeg_destroy_decompress(&cinfo);
  return true;
}

std::vector<unsigned char> ReadFile(const std::string& path) {
  std::vector<unsigned char> bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  unsigned char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(file);
  return bytes;
}

// Reads the plain (P3) PPM that the build wrote as cjpeg's input.
bool ReadPlainPpm(const std::string& path, Picture* out) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return false;
  char magic[3] = {0, 0, 0};
  int maxval = 0;
  bool ok = std::fscanf(file, "%2s %d %d %d", magic, &out->width, &out->height, &maxval) == 4 &&
            std::strcmp(magic, "P3") == 0 && maxval == 255 && out->width > 0 && out->height > 0;
  out->components = 3;
  if (ok) {
    out->pixels.resize(static_cast<std::size_t>(out->width) * out->height * 3);
    for (unsigned char& sample : out->pixels) {
      int value;
      if (std::fscanf(file, "%d", &value) != 1 || value < 0 || value > 255) {
        ok = false;
        break;
      }
      sample = static_cast<unsigned char>(value);
    }
  }
  std::fclose(file);
  return ok;
}

const std::string kJpegPath = std::string(KOR_TEST_OUTPUT_DIR) + "/jpeg_smoke.jpg";
const std::string kPpmPath = std::string(KOR_TEST_OUTPUT_DIR) + "/jpeg_smoke.ppm";

TEST(JpegSmoke, CjpegFileDecodesToItsSourcePicture) {
  Picture source;
  ASSERT_TRUE(ReadPlainPpm(kPpmPath, &source)) << kPpmPath;
  std::vector<unsigned char> jpeg = ReadFile(kJpegPath);
  ASSERT_FALSE(jpeg.empty()) << kJpegPath;

  Picture decoded;
  long warnings = -1;
  std::string error;
  ASSERT_TRUE(Decode(jpeg.data(), jpeg.size(), &decoded, &warnings, &error)) << error;
  EXPECT_EQ(warnings, 0);
  ASSERT_EQ(decoded.width, source.width);
  ASSERT_EQ(decoded.height, source.height);
  ASSERT_EQ(decoded.components, 3);

  // Quality 95 without chroma subsampling on smooth ramps: every sample within a few
  // steps. The corners pin orientation and channel order, which a mean error misses.
  int worst = 0;
  for (std::size_t i = 0; i < source.pixels.size(); ++i)
    worst = std::max(worst, std::abs(int(decoded.pixels[i]) - int(source.pixels[i])));
  EXPECT_LE(worst, 8);
  const int w = source.width, h = source.height;
  for (int corner : {0, w - 1, (h - 1) * w, h * w - 1}) {
    for (int c = 0; c < 3; ++c) {
      const std::size_t i = static_cast<std::size_t>(corner) * 3 + c;
      EXPECT_NEAR(decoded.pixels[i], source.pixels[i], 8) << "pixel " << corner << " channel " << c;
    }
  }
  EXPECT_LE(decoded.pixels[0], 8);                            // red at the left edge
  EXPECT_GE(decoded.pixels[(static_cast<std::size_t>(w) - 1) * 3], 247);  // red at the right edge
}

TEST(JpegSmoke, DataThatIsNoJpegReportsErrorInsteadOfExiting) {
  const unsigned char garbage[] = "this is not a JPEG stream at all";
  Picture decoded;
  long warnings = 0;
  std::string error;
  EXPECT_FALSE(Decode(garbage, sizeof garbage, &decoded, &warnings, &error));
  EXPECT_NE(error.find("Not a JPEG file"), std::string::npos) << error;
}

TEST(JpegSmoke, TruncatedFileDecodesWithWarningAndDoesNotExit) {
  std::vector<unsigned char> jpeg = ReadFile(kJpegPath);
  // Cut halfway through the entropy-coded data that follows the start-of-scan marker.
  std::size_t scan = 0;
  while (scan + 1 < jpeg.size() && !(jpeg[scan] == 0xFF && jpeg[scan + 1] == 0xDA)) ++scan;
  ASSERT_LT(scan + 100, jpeg.size());
  jpeg.resize(scan + (jpeg.size() - scan) / 2);
  Picture decoded;
  long warnings = 0;
  std::string error;
  ASSERT_TRUE(Decode(jpeg.data(), jpeg.size(), &decoded, &warnings, &error)) << error;
  EXPECT_GT(warnings, 0);
  EXPECT_GT(decoded.width, 0);

  // A stream cut inside the header is an error, not a warning.
  EXPECT_FALSE(Decode(jpeg.data(), 20, &decoded, &warnings, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
