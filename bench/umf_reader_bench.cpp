// UMF body reader: records per second, bits per record and megabytes of input per second,
// read blocking from memory and pushed in network-sized pieces, for a body of records
// only and for a scene of about 100k faces with coordinates. The aim: keep up with
// 10 MB/s of input on one core and decode at least a million records per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "core/stream/bit_stream.h"
#include "core/object/du_trans.h"
#include "core/math/fvector.h"
#include "core/stream/byte_pipe.h"
#include "core/texture/txt_cache.h"
#include "reader/groups/kfi_group_plug.h"
#include "reader/scene/kfi_hist_file.h"
#include "reader/container/kfi_plug_factory.h"
#include "reader/container/kfi_tag_registry.h"
#include "reader/umf/umf_compr_reader_impl.h"
#include "reader/umf/umf_coord_plug.h"
#include "reader/umf/umf_o_plug_list.h"
#include "tests/support/progressive_encoder.h"
#include "tests/support/test_meshes.h"
#include "tests/support/umf_writer.h"

namespace {

using kor::test::UMFGeneratedBody;

struct Body {
  std::unique_ptr<UMFGeneratedBody> generated;
  std::vector<uint8_t> bytes;
  bool coordinates = false;
};

// Records only: a 20k-face sphere refined by 60,000 attempted records.
const Body& RecordsOnly() {
  static const Body body = [] {
    kor::test::UMFBodyOptions o;
    o.records = 60000;
    o.batchSize = 256;
    o.keepDumps = false;
    Body b;
    b.generated = kor::test::GenerateUMFBody(kor::test::SubdividedSphere(5), o);
    b.bytes = b.generated->body.Bytes();
    return b;
  }();
  return body;
}

// About 100k faces with coordinates: an 82k-face sphere and 30,000 attempted records.
const Body& WithCoordinates() {
  static const Body body = [] {
    const kor::test::IndexedMesh base = kor::test::SubdividedSphere(6);
    const int32_t records = 30000;
    static kor::DuTrans source;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int32_t i = 0; i < base.vertexCount + 3 * records; ++i) {
      source.Positions().PushBack(kor::FVector(unit(random), unit(random), unit(random)));
    }
    kor::UMFOPlugList plugs;
    auto* coords = new kor::UMFOCoordPlug();
    coords->SetObject(&source);
    plugs.Add(coords, "c", true);
    kor::test::UMFBodyOptions o;
    o.records = records;
    o.batchSize = 256;
    o.keepDumps = false;
    o.plugs = &plugs;
    Body b;
    b.generated = kor::test::GenerateUMFBody(base, o);
    b.bytes = b.generated->body.Bytes();
    b.coordinates = true;
    return b;
  }();
  return body;
}

const Body& Pick(int which) { return which == 0 ? RecordsOnly() : WithCoordinates(); }

void Report(benchmark::State& state, const Body& body, int64_t recordBits) {
  const int64_t records = body.generated->header.records;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.bytes.size()));
  state.counters["records/s"] =
      benchmark::Counter(double(records) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bits/record"] = records ? double(recordBits) / double(records) : 0.0;
  state.counters["faces"] = double(body.generated->header.fullFaces);
  state.counters["body MB"] = double(body.bytes.size()) / 1e6;
}

void BM_UMFReadBlocking(benchmark::State& state) {
  const Body& body = Pick(int(state.range(0)));
  int64_t recordBits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The body's limit is its last bit, as while the container reads a tag.
    kor::MemBitStream source;
    source.Reset(kor::BitStream::kWrite);
    source.Put(body.bytes.data(), 0, body.generated->body.BitCount());
    source.Reset(kor::BitStream::kRead);
    auto object = std::make_unique<kor::DuTrans>();
    auto reader = std::make_unique<kor::UMFComprReaderImpl>();
    if (body.coordinates) reader->RegisterPlug(new kor::UMFICoordPlug(object.get()), "c", true);
    std::recursive_mutex lock;
    state.ResumeTiming();
    reader->Read(source, object.get(), &lock);
    recordBits = reader->GetRecordBits();
    state.PauseTiming();
    reader.reset();
    object.reset();
    state.ResumeTiming();
  }
  Report(state, body, recordBits);
}
BENCHMARK(BM_UMFReadBlocking)->Arg(0)->Arg(1)->ArgName("coords")->Unit(benchmark::kMillisecond);

// Pushed in pieces of range(1) bytes, as a multiplexed group delivers a sub-stream.
void BM_UMFReadPushed(benchmark::State& state) {
  const Body& body = Pick(int(state.range(0)));
  const size_t piece = size_t(state.range(1));
  int64_t recordBits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto object = std::make_unique<kor::DuTrans>();
    auto reader = std::make_unique<kor::UMFComprReaderImpl>();
    if (body.coordinates) reader->RegisterPlug(new kor::UMFICoordPlug(object.get()), "c", true);
    std::recursive_mutex lock;
    reader->BeginData(body.generated->body.BitCount());
    state.ResumeTiming();
    for (size_t at = 0; at < body.bytes.size(); at += piece) {
      const size_t n = piece < body.bytes.size() - at ? piece : body.bytes.size() - at;
      reader->PutData(body.bytes.data() + at, int32_t(n), object.get(), &lock);
    }
    recordBits = reader->GetRecordBits();
    if (!reader->Finished()) state.SkipWithError("body not finished");
    state.PauseTiming();
    reader.reset();
    object.reset();
    state.ResumeTiming();
  }
  Report(state, body, recordBits);
}
BENCHMARK(BM_UMFReadPushed)
    ->Args({0, 1})
    ->Args({0, 4096})
    ->Args({1, 4096})
    ->ArgNames({"coords", "piece"})
    ->Unit(benchmark::kMillisecond);

// The records alone: the header chunk (with the base mesh) is pushed untimed, then the
// record chunks and the final chunk are pushed in one piece and timed.
void BM_UMFRecordsAfterTheBaseMesh(benchmark::State& state) {
  const Body& body = Pick(int(state.range(0)));
  const size_t header = size_t((body.generated->chunkEnds[0] + 7) / 8);
  int64_t recordBits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto object = std::make_unique<kor::DuTrans>();
    auto reader = std::make_unique<kor::UMFComprReaderImpl>();
    if (body.coordinates) reader->RegisterPlug(new kor::UMFICoordPlug(object.get()), "c", true);
    std::recursive_mutex lock;
    reader->BeginData(body.generated->body.BitCount());
    reader->PutData(body.bytes.data(), int32_t(header), object.get(), &lock);
    state.ResumeTiming();
    reader->PutData(body.bytes.data() + header, int32_t(body.bytes.size() - header), object.get(), &lock);
    recordBits = reader->GetRecordBits();
    if (!reader->Finished()) state.SkipWithError("body not finished");
    state.PauseTiming();
    reader.reset();
    object.reset();
    state.ResumeTiming();
  }
  const int64_t records = body.generated->header.records;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.bytes.size() - header));
  state.counters["records/s"] =
      benchmark::Counter(double(records) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bits/record"] = records ? double(recordBits) / double(records) : 0.0;
}
BENCHMARK(BM_UMFRecordsAfterTheBaseMesh)->Arg(0)->Arg(1)->ArgName("coords")->Unit(benchmark::kMillisecond);

// The benchmark scene: a real progressive torus of 204,800 faces (about 2,000 base faces
// and 101,400 records, coordinates only), read whole through the scene file object from a
// closed pipe, as the reader thread reads a stream that has fully arrived.
class SceneFile : public kor::KFIHistFile {
 public:
  using kor::KFIHistFile::KFIHistFile;

 protected:
  void RegisterTagFactories(kor::KFITagRegistry& registry) override {
    kor::KFIHistFile::RegisterTagFactories(registry);
    if (!registry.Find("grp")) registry.Register("grp", new kor::KFIPlugFactoryTmpl<kor::KFIGroupPlug>());
  }
};

void BM_LargeTorusScene(benchmark::State& state) {
  static kor::test::ProgressiveMesh pm;
  static const std::vector<uint8_t> scene = kor::test::MakeLargeTorusScene(&pm);
  const int64_t records = int64_t(pm.facesAfter.size()) - 1;
  int64_t faces = 0;
  for (auto _ : state) {
    state.PauseTiming();
    kor::BytePipe pipe(5120);
    pipe.SetWaitAll(false);
    pipe.Write(scene.data(), int32_t(scene.size()));
    pipe.Close();
    kor::PipeBitStream stream(&pipe, 4096);
    kor::TxtCache cache;
    SceneFile file(&stream);
    file.SetTextureCache(&cache);
    state.ResumeTiming();
    file.StartRead(false, true);
    file.WaitRead(false);
    state.PauseTiming();
    kor::Array<kor::DuTrans*> finished, loading;
    file.CollectScene(finished, loading);
    file.ReleaseScene();
    if (!file.Errors().empty() || finished.Count() != 1) state.SkipWithError("the scene did not read back");
    faces = finished.Count() == 1 && finished[0]->Triang() ? finished[0]->Triang()->FaceCount() : 0;
    for (kor::DuTrans* object : finished) delete object;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(scene.size()));
  state.counters["records/s"] =
      benchmark::Counter(double(records) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["faces"] = double(faces);
  state.counters["file bytes/face"] = faces ? double(scene.size()) / double(faces) : 0.0;
}
BENCHMARK(BM_LargeTorusScene)->Unit(benchmark::kMillisecond);

}  // namespace
