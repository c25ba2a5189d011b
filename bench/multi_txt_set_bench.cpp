// Grouping a large mesh's faces by texture once per frame: faces per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "core/mesh/du_triang.h"
#include "core/texture/multi_txt_set.h"
#include "core/texture/txt_info.h"
#include "tests/support/test_meshes.h"

namespace {

struct GroupFixture {
  GroupFixture(int32_t side, int32_t textures) : mesh(-1, -1, 1000), set(&mesh) {
    set.BindMesh(&mesh);
    built = kor::test::BuildMesh(mesh, kor::test::Grid(side, side));
    for (int32_t i = 0; i < textures; ++i) {
      holders.push_back(kor::RefPtr<kor::TxtInfo>(new kor::TxtInfo()));
      set.AddTexture(holders.back().Get());
    }
    std::mt19937 rng(7);
    for (kor::DuTriang::Face* f : built.faces) {
      // Textured regions are patches in real meshes; a few untextured faces mixed in.
      set.SetFaceTexture(f, rng() % 64 == 0 ? -1 : int32_t((f->id / 4096) % textures));
      if (rng() % 32 == 0) f->flags |= 0x100;
    }
  }
  kor::DuTriang mesh;
  kor::MultiTxtSet set;
  kor::test::BuiltMesh built;
  std::vector<kor::RefPtr<kor::TxtInfo>> holders;
};

void BM_GroupFaces(benchmark::State& state) {
  // 708 x 708 quads: about one million faces.
  static GroupFixture* fixture = new GroupFixture(708, 8);
  int64_t faces = fixture->mesh.FaceCount();
  for (auto _ : state) {
    const kor::Array<kor::DuTriang::Face*>& grouped = fixture->set.GroupFaces(0x100);
    benchmark::DoNotOptimize(grouped.Data());
  }
  state.SetItemsProcessed(state.iterations() * faces);
  state.counters["faces"] = double(faces);
  state.counters["faces/s"] =
      benchmark::Counter(double(faces), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GroupFaces)->Unit(benchmark::kMillisecond);

}  // namespace
