// JPEG decoding as a texture arrives: the bytes fed through the decoder in 1460-byte
// pieces (one network packet each), with an output pass whenever a scan completes, as
// the window thread would run it. Reports milliseconds per megapixel ("ms_per_MP"), for a
// baseline picture and for every pass of a progressive one; the whole-memory decode is
// the yardstick.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/texture/image.h"
#include "reader/texture/jpeg_decoder.h"
#include "tests/support/texture_writer.h"

namespace {

constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 768;
constexpr size_t kPiece = 1460;

const std::vector<uint8_t>& Jpeg(bool progressive) {
  static const std::vector<uint8_t> baseline =
      kor::test::EncodeJpeg(kor::test::RenderPicture(kWidth, kHeight, 3, 1), false);
  static const std::vector<uint8_t> multi_scan =
      kor::test::EncodeJpeg(kor::test::RenderPicture(kWidth, kHeight, 3, 1), true);
  return progressive ? multi_scan : baseline;
}

void ReportMsPerMegapixel(benchmark::State& state, double seconds) {
  const double megapixels = double(kWidth) * kHeight / 1e6 * double(state.iterations());
  state.counters["ms_per_MP"] = seconds * 1000.0 / megapixels;
}

void BM_PipeDecode(benchmark::State& state) {
  const std::vector<uint8_t>& jpeg = Jpeg(state.range(0) != 0);
  double seconds = 0;
  int64_t passes = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    kor::JpegDecoder decoder;
    decoder.Start(int32_t(jpeg.size()));
    for (size_t at = 0; at < jpeg.size(); at += kPiece) {
      size_t n = std::min(kPiece, jpeg.size() - at);
      decoder.Feed(jpeg.data() + at, int32_t(n), at + n == jpeg.size());
      if (!decoder.HasImage()) {
        int32_t w, h, c;
        if (!decoder.GetOutputInfo(&w, &h, &c)) continue;
        decoder.SetImage(new kor::Image(w, h, 0, c), true);
      }
      passes += decoder.OutputPass();
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  ReportMsPerMegapixel(state, seconds);
  state.counters["passes"] = double(passes) / double(state.iterations());
  state.SetBytesProcessed(int64_t(jpeg.size()) * state.iterations());
}
BENCHMARK(BM_PipeDecode)->ArgName("progressive")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MemoryDecode(benchmark::State& state) {
  const std::vector<uint8_t>& jpeg = Jpeg(state.range(0) != 0);
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    kor::Image* image = kor::DecodeJpegFromMemory(jpeg.data(), int32_t(jpeg.size()), nullptr);
    benchmark::DoNotOptimize(image);
    delete image;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  ReportMsPerMegapixel(state, seconds);
  state.SetBytesProcessed(int64_t(jpeg.size()) * state.iterations());
}
BENCHMARK(BM_MemoryDecode)->ArgName("progressive")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
