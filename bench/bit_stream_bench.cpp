// Reading speed of the scene reader's input path: a producer thread writes into a byte pipe
// while the reader thread parses it through a pipe bit stream. Reported as bytes/s of
// stream data (real time, since the work runs on the reader thread).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "core/stream/bit_stream.h"
#include "core/stream/byte_pipe.h"
#include "core/threads/thread.h"

namespace {

constexpr int64_t kPayloadBytes = 32 << 20;
constexpr int32_t kWriteChunk = 64 << 10;
constexpr int64_t kStreamBuffer = 64 << 10;
// The producer stands for a network connection: it keeps at most this much unread in the
// pipe (the pipe itself never pushes back), so the ring stays cache-sized.
constexpr int64_t kBacklog = 1 << 20;

struct Payload {
  std::vector<uint8_t> bytes;
  int64_t fields = 0;
};

// Raw fields: a repeating cycle of widths 1..32 (average 16.5 bits) and a run of 32-bit words.
const Payload& RawPayload() {
  static const Payload payload = [] {
    Payload p;
    p.bytes.resize(size_t(kPayloadBytes) + 16);
    std::mt19937 r(1);
    for (auto& b : p.bytes) b = uint8_t(r());
    p.bytes.resize(size_t(kPayloadBytes));
    return p;
  }();
  return payload;
}

// Universal integers. The small mix is mostly small values, as counts, indices and deltas
// appear in the formats (about 9 bits a value); the wide mix has widths 0..31 evenly.
Payload MakeUIntPayload(bool wide) {
  Payload p;
  kor::MemBitStream w(kPayloadBytes + 1024);
  w.Reset(kor::BitStream::kWrite);
  std::mt19937 r(2);
  while (w.Position() < kPayloadBytes * 8 - 64) {
    const uint32_t shape = r();
    const int bits = wide ? int(shape % 32) : int(shape % 100 < 60 ? shape % 8 : shape % 100 < 90 ? shape % 16 : shape % 31);
    const uint32_t v = bits ? (r() & ((uint32_t(1) << bits) - 1)) | (uint32_t(1) << (bits - 1)) : 0;
    w.WriteUInt(v);
    ++p.fields;
  }
  w.AlignToByte();
  p.bytes.assign(w.Buffer().Bytes(), w.Buffer().Bytes() + w.Position() / 8);
  return p;
}
const Payload& UIntPayload() {
  static const Payload payload = MakeUIntPayload(false);
  return payload;
}
const Payload& WideUIntPayload() {
  static const Payload payload = MakeUIntPayload(true);
  return payload;
}

struct Reader {
  kor::BytePipe* pipe;
  int64_t fields;
  int mode;  // 0: 32-bit words, 1: widths 1..32, 2: universal integers
  uint64_t sum = 0;

  static void Run(void* self) { static_cast<Reader*>(self)->Read(); }
  void Read() {
    try {
      kor::PipeBitStream in(pipe, kStreamBuffer);
      in.Reset(kor::BitStream::kRead);
      uint64_t s = 0;
      if (mode == 0) {
        for (int64_t i = 0; i < fields; ++i) s += in.ReadBits(32);
      } else if (mode == 1) {
        int width = 1;
        for (int64_t i = 0; i < fields; ++i) {
          s += in.ReadBits(width);
          width = width == 32 ? 1 : width + 1;
        }
      } else {
        for (int64_t i = 0; i < fields; ++i) s += in.ReadUInt();
      }
      sum = s;
    } catch (const kor::ErrorX&) {
      sum = 0;
    }
  }
};

void RunPipe(benchmark::State& state, const Payload& payload, int mode, int64_t fields) {
  for (auto _ : state) {
    kor::BytePipe pipe(5120);
    pipe.SetWaitAll(false);
    Reader reader{&pipe, fields, mode};
    kor::Thread thread;
    if (!thread.Start(&Reader::Run, &reader)) {
      state.SkipWithError("no thread");
      return;
    }
    const int64_t size = int64_t(payload.bytes.size());
    for (int64_t at = 0; at < size; at += kWriteChunk) {
      const int64_t n = size - at < kWriteChunk ? size - at : kWriteChunk;
      while (pipe.Available() > kBacklog) std::this_thread::sleep_for(std::chrono::microseconds(20));
      pipe.Write(payload.bytes.data() + at, int32_t(n));
    }
    pipe.Close();
    thread.Join();
    benchmark::DoNotOptimize(reader.sum);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(payload.bytes.size()));
}

void BM_PipeRaw32BitWords(benchmark::State& state) {
  const Payload& p = RawPayload();
  RunPipe(state, p, 0, kPayloadBytes / 4 - 1);
}

void BM_PipeRawMixedWidths(benchmark::State& state) {
  const Payload& p = RawPayload();
  // 32 fields of widths 1..32 take 528 bits.
  RunPipe(state, p, 1, (kPayloadBytes * 8 - 64) / 528 * 32);
}

void BM_PipeUniversalIntegerMix(benchmark::State& state) {
  const Payload& p = UIntPayload();
  RunPipe(state, p, 2, p.fields);
}

void BM_PipeUniversalIntegerWideMix(benchmark::State& state) {
  const Payload& p = WideUIntPayload();
  RunPipe(state, p, 2, p.fields);
}

// The same parsing over memory, for the cost of the pipe itself.
void BM_MemoryRawMixedWidths(benchmark::State& state) {
  const Payload& p = RawPayload();
  const int64_t fields = (kPayloadBytes * 8 - 64) / 528 * 32;
  for (auto _ : state) {
    kor::MemBitStream in;
    in.AttachMemory(p.bytes.data(), 0, int64_t(p.bytes.size()) * 8);
    uint64_t s = 0;
    int width = 1;
    for (int64_t i = 0; i < fields; ++i) {
      s += in.ReadBits(width);
      width = width == 32 ? 1 : width + 1;
    }
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(p.bytes.size()));
}

void BM_MemoryUniversalIntegerMix(benchmark::State& state) {
  const Payload& p = UIntPayload();
  for (auto _ : state) {
    kor::MemBitStream in;
    in.AttachMemory(p.bytes.data(), 0, int64_t(p.bytes.size()) * 8);
    uint64_t s = 0;
    for (int64_t i = 0; i < p.fields; ++i) s += in.ReadUInt();
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(p.bytes.size()));
}

}  // namespace

BENCHMARK(BM_PipeRaw32BitWords)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PipeRawMixedWidths)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PipeUniversalIntegerMix)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PipeUniversalIntegerWideMix)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemoryRawMixedWidths)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemoryUniversalIntegerMix)->Unit(benchmark::kMillisecond)->UseRealTime();
