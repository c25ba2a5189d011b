/*
 * Draws synthetic pictures, runs them through libjpeg in both directions and wraps JPEG bytes into
 * tag bodies. The public functions own the vectors and pass plain argument structs to
 * EncodeGuarded and DecodeGuarded, which hold the library state and turn a library error into a
 * false result by way of longjmp. MakeJpeg chains RenderPicture and EncodeJpeg; the decoded
 * reference can then be held against an Image with PictureDifference. The tag writers put their
 * fields into a BitWriter strictly in file order.
 */
#include "tests/support/texture_writer.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "core/texture/image.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace kor::test {

namespace {

// The library only knows a pointer to pub, and the error exits cast it back to the whole struct,
// so pub must stay the first member.
struct JumpingErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// The library's default handler ends the process, and a replacement must not return to its caller;
// the jump meets both needs.
extern "C" void EncoderErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JumpingErrors*>(cinfo->err)->jump, 1);
}

// Drops messages the library would otherwise print to stderr.
extern "C" void EncoderQuiet(j_common_ptr) {}

// Rounds to the nearest integer, halves upward: 254.5 becomes 255, and -3 becomes 0.
uint8_t Clamp(double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); }

struct EncodeArgs {
  const TestPicture* picture;
  bool progressive;
  const std::vector<jpeg_scan_info>* script;
  int quality;
  unsigned char* out;
  unsigned long size;
};

// No object with a destructor lives here: the error exit may jump over this frame.
bool EncodeGuarded(EncodeArgs* args) {
  jpeg_compress_struct cinfo;
  JumpingErrors errors;
  cinfo.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = EncoderErrorExit;
  errors.pub.output_message = EncoderQuiet;
  // The jump target has to exist before the first call that can report an error. The direct call
  // yields 0 and goes on; a jump from the error exit arrives here with 1.
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // With a null out pointer the library allocates the buffer with malloc and stores its address
  // and size in args, where the caller picks them up.
  jpeg_mem_dest(&cinfo, &args->out, &args->size);
  const TestPicture& p = *args->picture;
  cinfo.image_width = JDIMENSION(p.width);
  cinfo.image_height = JDIMENSION(p.height);
  cinfo.input_components = p.components;
  cinfo.in_color_space = p.components == 1 ? JCS_GRAYSCALE : p.components == 4 ? JCS_CMYK : JCS_RGB;
  // The defaults depend on the input colour space, so that is set first. Quality, progression and
  // the scan script come afterwards, because this call would overwrite them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, args->quality, TRUE);
  if (args->progressive) jpeg_simple_progression(&cinfo);
  if (args->script) {
    // The library keeps only the pointer, so the script has to live until compression is finished.
    cinfo.scan_info = args->script->data();
    cinfo.num_scans = int(args->script->size());
  }
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = size_t(p.width) * size_t(p.components);
  // The library advances next_scanline itself as it takes rows, so the loop needs no counter of
  // its own.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPLE*>(p.pixels.data() + stride * cinfo.next_scanline);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

struct DecodeArgs {
  const std::vector<uint8_t>* jpeg;
  TestPicture* out;
  char message[JMSG_LENGTH_MAX];
  size_t fill_bytes;  // 0: the library's memory source
};

// A non-suspending source handing out fill_bytes bytes per fill, then an end marker.
struct FillSource {
  jpeg_source_mgr pub;
  const uint8_t* data;
  size_t size;
  size_t at;
  size_t step;
  uint8_t buffer[4096];
};

// The end-of-image marker, which closes the data even when the file was cut short.
const uint8_t kEndMarker[2] = {0xFF, 0xD9};

extern "C" boolean FillSourceFill(j_decompress_ptr cinfo) {
  FillSource* src = reinterpret_cast<FillSource*>(cinfo->src);
  // The smallest of the remaining bytes, the step and the buffer size: 10000 bytes with a step of
  // 6000 arrive as 4096, 4096 and 1808.
  size_t n = src->size - src->at;
  if (n > src->step) n = src->step;
  if (n > sizeof src->buffer) n = sizeof src->buffer;
  // Once the data is used up, further fills repeat the marker, so a decoder that wants more input
  // still gets some and does not stall.
  if (n == 0) {
    src->pub.next_input_byte = kEndMarker;
    src->pub.bytes_in_buffer = 2;
    return TRUE;
  }
  std::memcpy(src->buffer, src->data + src->at, n);
  src->at += n;
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = n;
  return TRUE;
}

// A skip may reach beyond the buffered bytes. Skipping 10 with 4 buffered and fills of 4 refills
// twice, with 6 and then 2 left to skip, and finally moves the pointer by 2. Zero or a negative
// count changes nothing.
extern "C" void FillSourceSkip(j_decompress_ptr cinfo, long n) {
  while (n > long(cinfo->src->bytes_in_buffer)) {
    n -= long(cinfo->src->bytes_in_buffer);
    FillSourceFill(cinfo);
  }
  if (n > 0) {
    cinfo->src->next_input_byte += n;
    cinfo->src->bytes_in_buffer -= size_t(n);
  }
}

extern "C" void FillSourceNothing(j_decompress_ptr) {}

extern "C" void DecoderErrorExit(j_common_ptr cinfo) {
  JumpingErrors* errors = reinterpret_cast<JumpingErrors*>(cinfo->err);
  std::longjmp(errors->jump, 1);
}

// The picture's buffer is sized before the library writes into it; no object with a
// destructor is made in this frame after setjmp.
bool DecodeGuarded(DecodeArgs* args) {
  jpeg_decompress_struct cinfo;
  JumpingErrors errors;
  cinfo.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = DecoderErrorExit;
  errors.pub.output_message = EncoderQuiet;
  if (setjmp(errors.jump) != 0) {
    (*cinfo.err->format_message)(reinterpret_cast<j_common_ptr>(&cinfo), args->message);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  FillSource fills;
  if (args->fill_bytes) {
    // Zeroing leaves bytes_in_buffer at 0, so the library's first read calls FillSourceFill.
    std::memset(&fills, 0, sizeof fills);
    fills.data = args->jpeg->data();
    fills.size = args->jpeg->size();
    fills.step = args->fill_bytes;
    fills.pub.init_source = FillSourceNothing;
    fills.pub.fill_input_buffer = FillSourceFill;
    fills.pub.skip_input_data = FillSourceSkip;
    fills.pub.resync_to_restart = jpeg_resync_to_restart;
    fills.pub.term_source = FillSourceNothing;
    cinfo.src = &fills.pub;
  } else {
    jpeg_mem_src(&cinfo, args->jpeg->data(), static_cast<unsigned long>(args->jpeg->size()));
  }
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  TestPicture& p = *args->out;
  // The output size and component count are final only after jpeg_start_decompress.
  p.width = int32_t(cinfo.output_width);
  p.height = int32_t(cinfo.output_height);
  p.components = cinfo.output_components;
  const size_t stride = size_t(p.width) * size_t(p.components);
  p.pixels.resize(stride * size_t(p.height));
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = p.pixels.data() + stride * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// Length first, then padding to a byte boundary, so the characters themselves start on a whole
// byte.
void Name(BitWriter& w, const std::string& name) {
  w.UInt(uint32_t(name.size()));
  w.Align();
  w.Text(name);
}

}  // namespace

// Width and height must be at least 1, since both serve as divisors, and components at most 4, the
// number of channels computed per pixel. The random draws happen in a fixed order; adding or
// moving one changes the picture for a given seed.
TestPicture RenderPicture(int32_t width, int32_t height, int32_t components, uint32_t seed) {
  TestPicture p;
  p.width = width;
  p.height = height;
  p.components = components;
  p.pixels.resize(size_t(width) * size_t(height) * size_t(components));
  std::mt19937 random(seed);
  struct Disc {
    double x, y, r;
    double colour[4];
  };
  std::vector<Disc> discs(3 + random() % 4);
  for (Disc& d : discs) {
    d.x = double(random() % uint32_t(width));
    d.y = double(random() % uint32_t(height));
    // For a width of 64 the radius lies between 3 and 24.
    d.r = 3.0 + double(random() % uint32_t(1 + width / 3));
    for (double& c : d.colour) c = double(random() % 256);
  }
  const int32_t bar = int32_t(random() % uint32_t(width));
  const double phase = double(random() % 628) / 100.0;
  std::normal_distribution<double> noise(0.0, 6.0);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      double v[4];
      // Four channels are computed whatever the component count, so the number of random draws
      // before the noise stays the same.
      for (int32_t c = 0; c < 4; ++c) {
        // Gradients that differ per channel, with a slow wave across them.
        v[c] = 255.0 * (c == 0 ? double(x) / width : c == 1 ? double(y) / height : double(x + y) / (width + height));
        if (c == 3) v[c] = 255.0 - v[c];
        v[c] += 30.0 * std::sin(phase + 0.11 * x + 0.07 * y * (c + 1));
      }
      // Painting order decides what shows: later discs cover earlier ones, the bar covers the
      // discs, and the checker patch covers the bar.
      for (const Disc& d : discs) {
        if ((x - d.x) * (x - d.x) + (y - d.y) * (y - d.y) < d.r * d.r) {
          for (int32_t c = 0; c < 4; ++c) v[c] = d.colour[c];
        }
      }
      if (x >= bar && x < bar + 5) v[0] = v[1] = v[2] = v[3] = 20.0;
      // Squares of 4 x 4 pixels in the top-left quarter; only those with an odd sum of square
      // indices are painted, so the background shows in the others.
      if (x < width / 4 && y < height / 4 && ((x / 4 + y / 4) & 1)) v[0] = v[1] = v[2] = v[3] = 240.0;
      uint8_t* out = &p.pixels[(size_t(y) * size_t(width) + size_t(x)) * size_t(components)];
      if (components == 1) {
        // The weights add up to 1, which keeps grey in the same range as the channels.
        out[0] = Clamp(0.3 * v[0] + 0.59 * v[1] + 0.11 * v[2] + noise(random));
      } else {
        for (int32_t c = 0; c < components; ++c) out[c] = Clamp(v[c] + noise(random));
      }
    }
  }
  return p;
}

std::vector<uint8_t> EncodeJpeg(const TestPicture& picture, bool progressive, int quality) {
  EncodeArgs args{&picture, progressive, nullptr, quality, nullptr, 0};
  std::vector<uint8_t> bytes;
  if (EncodeGuarded(&args)) bytes.assign(args.out, args.out + args.size);
  // The buffer came from malloc inside the library, so it goes back through free; a null pointer
  // is fine here.
  std::free(args.out);
  return bytes;
}

std::vector<uint8_t> EncodeJpegWithManyScans(const TestPicture& picture) {
  std::vector<jpeg_scan_info> script;
  // Zero start, end and bit positions describe one scan with the full-precision DC values of the
  // components together.
  jpeg_scan_info dc{};
  dc.comps_in_scan = picture.components;
  for (int c = 0; c < picture.components; ++c) dc.component_index[c] = c;
  script.push_back(dc);
  // The first pass leaves out the two lowest bits, and the next two add one bit each: a
  // coefficient of 13 (binary 1101) is sent as 3, then 0, then 1.
  for (int al : {2, 1, 0}) {
    for (int c = 0; c < picture.components; ++c) {
      for (int k = 1; k < 64; ++k) {
        jpeg_scan_info ac{};
        // The JPEG format allows just one component in a progressive AC scan.
        ac.comps_in_scan = 1;
        ac.component_index[0] = c;
        ac.Ss = k;
        ac.Se = k;
        // Ah repeats the previous pass's Al and is 0 on a first pass, so the pairs run 0/2, 2/1,
        // 1/0.
        ac.Ah = al == 2 ? 0 : al + 1;
        ac.Al = al;
        script.push_back(ac);
      }
    }
  }
  // The progressive flag can stay false, because the library takes the mode from the script, whose
  // first scan does not span coefficients 0 to 63.
  EncodeArgs args{&picture, false, &script, 85, nullptr, 0};
  std::vector<uint8_t> bytes;
  if (EncodeGuarded(&args)) bytes.assign(args.out, args.out + args.size);
  std::free(args.out);
  return bytes;
}

std::vector<uint8_t> MakeJpeg(JpegKind kind, int32_t width, int32_t height, uint32_t seed) {
  int32_t components = kind == JpegKind::kGrey ? 1 : kind == JpegKind::kCmyk ? 4 : 3;
  return EncodeJpeg(RenderPicture(width, height, components, seed), kind == JpegKind::kProgressive);
}

bool DecodeJpegReference(const std::vector<uint8_t>& jpeg, TestPicture* out, std::string* error) {
  DecodeArgs args{&jpeg, out, {0}, 0};
  bool ok = DecodeGuarded(&args);
  if (!ok && error) *error = args.message;
  return ok;
}

bool DecodeJpegReferenceInFills(const std::vector<uint8_t>& jpeg, size_t fill_bytes, TestPicture* out) {
  // Zero would select the library's own memory source, so it is raised to one byte per fill.
  DecodeArgs args{&jpeg, out, {0}, fill_bytes ? fill_bytes : 1};
  return DecodeGuarded(&args);
}

std::string PictureDifference(Image& image, const TestPicture& picture) {
  if (image.BytesPerPixel() != picture.components) return "bytes per pixel differ";
  if (image.Width() < picture.width || image.Height() < picture.height) return "image too small";
  const size_t row = size_t(picture.width) * size_t(picture.components);
  for (int32_t y = 0; y < picture.height; ++y) {
    // Picture row 0 is the top, which lies at image row height - 1. Only the picture's own bytes
    // are compared, so whatever a larger image holds to the right or above is ignored.
    const uint8_t* got = image.PixelAddress(0, picture.height - 1 - y);
    if (std::memcmp(got, &picture.pixels[row * size_t(y)], row) != 0) return "row " + std::to_string(y) + " differs";
  }
  return "";
}

std::vector<size_t> FindMarkers(const std::vector<uint8_t>& jpeg, uint8_t code) {
  std::vector<size_t> at;
  // Adding to i instead of subtracting from the size keeps an empty vector from wrapping around.
  for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == code) at.push_back(i);
  }
  return at;
}

BitWriter JpegTagBody(const std::vector<uint8_t>& jpeg) {
  BitWriter w;
  w.Bytes(jpeg.data(), jpeg.size());
  return w;
}

BitWriter TxtTagHeader(const TxtSettings& s, uint32_t id, uint32_t extra, const std::string& name) {
  BitWriter w;
  for (uint32_t v : {s.linear_min, s.linear_mag, s.mipmaps, s.repeat_s, s.repeat_t, s.modulate}) w.UInt(v);
  w.UInt(id);
  w.UInt(extra);
  w.UInt(7);
  w.UInt(0);
  w.UInt(123456);
  Name(w, name);
  return w;
}

BitWriter TxtTagBody(const TxtSettings& s, uint32_t id, uint32_t extra, const std::string& name,
                     const std::vector<uint8_t>& jpeg) {
  // Built on TxtTagHeader so that the full body and the header alone cannot drift apart.
  BitWriter w = TxtTagHeader(s, id, extra, name);
  w.Bytes(jpeg.data(), jpeg.size());
  return w;
}

BitWriter TxmTagBody(const TxtSettings& s, uint32_t id, uint32_t extra, const std::string& name,
                     const TagSpec& nested) {
  BitWriter w;
  // Only the lowest bit survives, so a setting of 2 is written as 0 here but as 2 in the "txt"
  // header.
  for (uint32_t v : {s.linear_min, s.linear_mag, s.mipmaps, s.repeat_s, s.repeat_t, s.modulate}) w.Bits(v & 1u, 1);
  w.UInt(id);
  w.UInt(extra);
  Name(w, name);
  WriteTag(w, nested);
  return w;
}

}  // namespace kor::test
