// Latency of the group kinds: for a small scene, the time from the first byte in the scene
// pipe to the first finished object that a frame's walk hands to the instance. Serial groups
// finish their first child early; interleaved ones spread every object over the whole body.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "core/base/array.h"
#include "core/stream/bit_stream.h"
#include "core/stream/byte_pipe.h"
#include "core/texture/txt_cache.h"
#include "reader/container/kfi_du_trans_plug.h"
#include "reader/scene/kfi_hist_file.h"
#include "reader/container/kfi_plug_factory.h"
#include "tests/support/group_test_plugs.h"
#include "tests/support/group_writer.h"
#include "tests/support/scene_writer.h"

namespace {

using kor::test::BitWriter;
using kor::test::Tag;
using kor::test::TagSpec;

int object_slot;

// A mesh-object plug that only reads its bytes: the object exists once its body is read.
class BenchMeshPlug : public kor::KFIDuTransPlug {
 public:
  void Read(kor::BitStream& stream, kor::KFIFile&) override {
    while (kor::BitsBeforeLimit(stream) >= 32) sum_ += stream.ReadBits(32);
    std::lock_guard<std::mutex> hold(lock_);
    done_ = true;
  }
  kor::DuTrans* TakeDuTrans(bool) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (!done_ || taken_) return nullptr;
    taken_ = true;
    return reinterpret_cast<kor::DuTrans*>(&object_slot);
  }
  kor::DuTrans* LockDuTrans(bool) override { return nullptr; }
  void UnlockDuTrans() override {}

 private:
  std::mutex lock_;
  uint32_t sum_ = 0;
  bool done_ = false;
  bool taken_ = false;
};

class BenchHistFile : public kor::KFIHistFile {
 public:
  using kor::KFIHistFile::KFIHistFile;

 protected:
  void RegisterTagFactories(kor::KFITagRegistry& registry) override {
    kor::KFIHistFile::RegisterTagFactories(registry);
    kor::test::RegisterGroups(registry);
    registry.Register("mesh", new kor::KFIPlugFactoryTmpl<BenchMeshPlug>());
  }
};

const char* const kKinds[] = {"grp", "gp serial", "gp round robin", "gp whole", "pargrp round robin", "pargrp stretched"};

// range(0) objects of range(1) bytes in a group of kind range(2), pieces of 512 bytes.
std::vector<uint8_t> Scene(int objects, int bytes, int kind) {
  std::vector<TagSpec> children;
  for (int i = 0; i < objects; ++i) {
    BitWriter body;
    for (int b = 0; b < bytes; ++b) body.Byte(uint8_t(b * 31 + i));
    children.push_back(Tag("mesh", body));
  }
  std::vector<std::vector<uint8_t>> streams;
  for (const TagSpec& c : children) streams.push_back(kor::test::TagBytes(c));
  TagSpec group = Tag("grp", kor::test::GroupBody(children));
  switch (kind) {
    case 1: group = Tag("gp", kor::test::GpSerialBody(children)); break;
    case 2: group = Tag("gp", kor::test::GpMuxBody(children, 1, 512)); break;
    case 3: group = Tag("gp", kor::test::GpMuxBody(children, 2, 512)); break;
    case 4: group = Tag("pargrp", kor::test::ParGroupBody(streams, 1, 512)); break;
    case 5: group = Tag("pargrp", kor::test::ParGroupBody(streams, 512)); break;
    default: break;
  }
  return kor::test::Container(Tag("kor", kor::test::RootBody(0, 0, group)));
}

void BM_FirstObjectAfterFirstByte(benchmark::State& state) {
  const std::vector<uint8_t> bytes = Scene(int(state.range(0)), int(state.range(1)), int(state.range(2)));
  state.SetLabel(kKinds[state.range(2)]);
  kor::TxtCache cache;
  for (auto _ : state) {
    kor::BytePipe pipe(5120);
    pipe.SetWaitAll(false);
    kor::PipeBitStream stream(&pipe, 256);
    BenchHistFile file(&stream);
    file.SetTextureCache(&cache);
    file.StartRead(true, false);  // the reader thread now waits for the first byte
    kor::Array<kor::DuTrans*> finished, loading;
    const auto start = std::chrono::steady_clock::now();
    pipe.Write(bytes.data(), int32_t(bytes.size()));
    for (;;) {
      file.CollectScene(finished, loading);
      file.ReleaseScene();
      if (finished.Count() > 0) break;
      std::this_thread::yield();
    }
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    pipe.Close();
    file.WaitRead(false);
    if (!file.Errors().empty()) state.SkipWithError("scene read with errors");
  }
  state.counters["scene bytes"] = double(bytes.size());
}
BENCHMARK(BM_FirstObjectAfterFirstByte)
    ->ArgsProduct({{4}, {4096, 65536}, {0, 1, 2, 3, 4, 5}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
