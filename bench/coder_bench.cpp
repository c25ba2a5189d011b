// Decoding speed of the integer coders: symbols per second of the arithmetic decoder
// (adaptive, 2 and 256 symbols), values per second of the split-tree value coder, and
// index codes per second of the bisection reader.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/coders/arith_int_coder.h"
#include "core/coders/value_coder.h"
#include "tests/support/arith_test_encoder.h"
#include "tests/support/index_code_reference.h"
#include "core/mesh/umf_compr_reader.h"
#include "reader/umf/umf_plug_fields.h"

namespace kor {
namespace {

constexpr int kValues = 1 << 20;

// One sequence of kValues symbols in [0, n), coded once per benchmark.
struct ArithFixture {
  MemBitStream stream{16};
  ArithFixture(int32_t n, double skew) {
    std::mt19937 rng(1);
    std::geometric_distribution<int32_t> geo(skew);
    ArithIntEncoder enc;
    enc.SetFixedMin(0);
    enc.SetFixedMax(n);
    for (int i = 0; i < kValues; ++i) enc.AddValue(skew > 0 ? geo(rng) % n : int32_t(rng() % uint32_t(n)));
    stream.Reset(BitStream::kWrite);
    enc.Encode(stream);
    for (int i = 0; i < kValues; ++i) enc.EmitValue(stream);
    stream.Reset(BitStream::kRead);
  }
};

void ArithDecode(benchmark::State& state, int32_t n, double skew, bool adaptive = true) {
  ArithFixture f(n, skew);
  int64_t bits = 0;
  for (auto _ : state) {
    f.stream.Reset(BitStream::kRead);
    ArithIntDecoder dec;
    dec.SetFixedMin(0);
    dec.SetFixedMax(n);
    dec.SetAdaptive(adaptive);
    dec.Start(f.stream);
    int32_t sum = 0;
    for (int i = 0; i < kValues; ++i) sum += dec.Decode(f.stream);
    benchmark::DoNotOptimize(sum);
    bits = f.stream.Position();
  }
  state.SetItemsProcessed(state.iterations() * kValues);
  state.counters["bits_per_symbol"] = double(bits) / kValues;
}

void BM_ArithDecode2Uniform(benchmark::State& state) { ArithDecode(state, 2, 0); }
void BM_ArithDecode2Skewed(benchmark::State& state) { ArithDecode(state, 2, 0.9); }
void BM_ArithDecode256Uniform(benchmark::State& state) { ArithDecode(state, 256, 0); }
void BM_ArithDecode256Skewed(benchmark::State& state) { ArithDecode(state, 256, 0.05); }
// The frozen model reads the same bits with different symbols: only the speed counts.
void BM_ArithDecode2Frozen(benchmark::State& state) { ArithDecode(state, 2, 0, false); }
BENCHMARK(BM_ArithDecode2Uniform)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArithDecode2Frozen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArithDecode2Skewed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArithDecode256Uniform)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArithDecode256Skewed)->Unit(benchmark::kMillisecond);

// Bounded decodes as the ring steps make them: an alphabet of n symbols, each value below
// a bound between 3 and n that changes from value to value, skewed towards the low symbols.
void ArithDecodeBounded(benchmark::State& state, int32_t n, bool adaptive) {
  std::mt19937 rng(4);
  std::geometric_distribution<int32_t> geo(0.45);
  std::vector<int32_t> bounds;
  test::ArithTestEncoder enc;
  enc.SetFixedMin(0);
  enc.SetFixedMax(n);
  enc.SetAdaptive(adaptive);
  for (int i = 0; i < kValues; ++i) {
    const int32_t bound = 3 + int32_t(rng() % uint32_t(n - 2));
    bounds.push_back(bound);
    enc.AddValue(geo(rng) % bound, bound);
  }
  MemBitStream stream(16);
  stream.Reset(BitStream::kWrite);
  enc.Encode(stream);
  for (int i = 0; i < kValues; ++i) enc.EmitValue(stream);
  stream.Reset(BitStream::kRead);
  int64_t bits = 0;
  for (auto _ : state) {
    stream.Reset(BitStream::kRead);
    ArithIntDecoder dec;
    dec.SetFixedMin(0);
    dec.SetFixedMax(n);
    dec.SetAdaptive(adaptive);
    dec.Start(stream);
    int32_t sum = 0;
    for (int i = 0; i < kValues; ++i) sum += dec.DecodeBounded(stream, bounds[size_t(i)]);
    benchmark::DoNotOptimize(sum);
    bits = stream.Position();
  }
  state.SetItemsProcessed(state.iterations() * kValues);
  state.counters["bits_per_symbol"] = double(bits) / kValues;
}

void BM_ArithDecodeBounded6(benchmark::State& state) { ArithDecodeBounded(state, 6, true); }
void BM_ArithDecodeBounded9Frozen(benchmark::State& state) { ArithDecodeBounded(state, 9, false); }
BENCHMARK(BM_ArithDecodeBounded6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArithDecodeBounded9Frozen)->Unit(benchmark::kMillisecond);

void BM_ArithEncodeAndEmit2(benchmark::State& state) {
  std::mt19937 rng(2);
  std::vector<int32_t> values;
  for (int i = 0; i < kValues; ++i) values.push_back(int32_t(rng() % 2));
  for (auto _ : state) {
    ArithIntEncoder enc;
    enc.SetFixedMin(0);
    enc.SetFixedMax(2);
    for (int32_t v : values) enc.AddValue(v);
    MemBitStream out(16);
    out.Reset(BitStream::kWrite);
    enc.Encode(out);
    for (int i = 0; i < kValues; ++i) enc.EmitValue(out);
    benchmark::DoNotOptimize(out.Position());
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_ArithEncodeAndEmit2)->Unit(benchmark::kMillisecond);

// Quantised-coordinate-like deltas: a few clusters of small spread.
void BM_ValueCoderDecode(benchmark::State& state) {
  std::mt19937 rng(3);
  ValueCoder enc;
  std::vector<int32_t> values;
  const int32_t centres[] = {-3000, -40, 0, 55, 4000};
  for (int i = 0; i < kValues; ++i) values.push_back(centres[rng() % 5] + int32_t(rng() % 32));
  for (int32_t v : values) enc.AddValue(v);
  MemBitStream stream(16);
  stream.Reset(BitStream::kWrite);
  enc.WriteHeader(stream, "xcoder");
  for (int32_t v : values) enc.Encode(stream, v);
  stream.Reset(BitStream::kRead);
  int64_t bits = 0;
  for (auto _ : state) {
    stream.Reset(BitStream::kRead);
    ValueCoder dec;
    dec.ReadHeader(stream);
    int64_t sum = 0;
    for (int i = 0; i < kValues; ++i) sum += dec.Decode(stream);
    benchmark::DoNotOptimize(sum);
    bits = stream.Position();
  }
  state.SetItemsProcessed(state.iterations() * kValues);
  state.counters["bits_per_value"] = double(bits) / kValues;
}
BENCHMARK(BM_ValueCoderDecode)->Unit(benchmark::kMillisecond);

// Index codes as a record stream has them: sizes that grow by one from 40,000 (the vertex
// count of a large sphere) and uniform values; the reader against the halving loop it
// replaced, over the same bits.
struct IndexFixture {
  MemBitStream stream{16};
  IndexFixture() {
    std::mt19937 rng(5);
    stream.Reset(BitStream::kWrite);
    for (int i = 0; i < kValues; ++i) {
      const int32_t n = 40000 + (i & 0xFFFF);
      WriteBisectionIndex(stream, int32_t(rng() % uint32_t(n)), n);
    }
    stream.Reset(BitStream::kRead);
  }
};

template <int32_t (*Read)(BitStream&, int32_t)>
void IndexCodeRead(benchmark::State& state) {
  IndexFixture f;
  for (auto _ : state) {
    f.stream.Reset(BitStream::kRead);
    int64_t sum = 0;
    for (int i = 0; i < kValues; ++i) sum += Read(f.stream, 40000 + (i & 0xFFFF));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
void BM_IndexCodeRead(benchmark::State& state) { IndexCodeRead<UMFComprReader::ReadIndexCode>(state); }
void BM_IndexCodeReadHalvingLoop(benchmark::State& state) { IndexCodeRead<test::ReadIndexCodeByHalvings>(state); }
BENCHMARK(BM_IndexCodeRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexCodeReadHalvingLoop)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kor
