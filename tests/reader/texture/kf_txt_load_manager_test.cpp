// The texture-load scheduler: one loader per texture, least-served first, one step each
// per run, held back by the hook, and finished textures leaving after one last step.
#include "reader/texture/kf_txt_load_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/threads/clock.h"
#include "core/texture/txt_cache.h"
#include "reader/texture/kfi_vtxt_plug.h"

namespace kor {
namespace {

// A texture plug that records its steps in a shared log.
class FakeTexture : public KFIVtxtPlug {
 public:
  FakeTexture(RefPtr<TxtInfo> record, std::vector<int>* log) : record_(record), log_(log) {}
  TxtInfo* GetTexture() override { return record_.Get(); }
  void SetTextureAccess(TxtCacheAccess*) override {}
  void LoadStep() override {
    // Every step takes a measurable time, so that served textures count as served.
    const double start = Clock::Seconds();
    while (Clock::Seconds() == start) {
    }
    ++steps;
    if (log_) log_->push_back(record_ ? record_->Id() : -1);
  }
  bool GetOutputInfo(int32_t*, int32_t*, int32_t*) override { return false; }
  bool IsLoaded() override { return loaded; }

  bool loaded = false;
  int steps = 0;

 private:
  RefPtr<TxtInfo> record_;
  std::vector<int>* log_;
};

// Says yes to CanLoad as told, and to CanLoadNow for the next `steps` questions.
class CountingHook : public KFTxtLoadManager::TxtLoadHook {
 public:
  explicit CountingHook(bool* deleted = nullptr) : deleted_(deleted) {}
  ~CountingHook() override {
    if (deleted_) *deleted_ = true;
  }
  bool CanLoad() override { return can_load; }
  bool CanLoadNow() override { return steps-- > 0; }

  bool can_load = true;
  int steps = 1000;

 private:
  bool* deleted_;
};

struct Textures {
  TxtCache cache;
  std::vector<int> log;
  std::vector<RefPtr<FakeTexture>> plugs;

  FakeTexture* Make(int32_t id) {
    plugs.push_back(RefPtr<FakeTexture>(new FakeTexture(cache.GetOrCreate(id), &log)));
    return plugs.back().Get();
  }
};

TEST(KFTxtLoadManager, WithoutTexturesNothingIsPendingAndARunDoesNothing) {
  KFTxtLoadManager loads;
  EXPECT_FALSE(loads.HasPending());
  loads.Run();
  EXPECT_EQ(loads.SteppedCount(), 0);
  // Plugs whose header is not read yet, or whose record has no cache id, are passed over.
  std::vector<int> log;
  RefPtr<FakeTexture> no_record(new FakeTexture(RefPtr<TxtInfo>(), &log));
  RefPtr<FakeTexture> no_cache(new FakeTexture(RefPtr<TxtInfo>(new TxtInfo()), &log));
  loads.Add(no_record.Get());
  loads.Add(no_cache.Get());
  loads.Add(nullptr);
  EXPECT_FALSE(loads.HasPending());
}

TEST(KFTxtLoadManager, EachRunStepsEveryTextureOnceLeastServedFirst) {
  Textures t;
  KFTxtLoadManager loads;
  for (int32_t id : {4, 9, 2}) loads.Add(t.Make(id));
  loads.SetLoadTimeForTesting(4, 0.02f);
  loads.SetLoadTimeForTesting(9, 0.0f);
  loads.SetLoadTimeForTesting(2, 0.01f);
  loads.Run();
  EXPECT_EQ(t.log, (std::vector<int>{9, 2, 4}));
  ASSERT_EQ(loads.SteppedCount(), 3);
  EXPECT_EQ(loads.SteppedPlug(0), t.plugs[1].Get());
  // Step times add up; the queue keeps all three.
  EXPECT_GE(loads.LoadTime(9), 0.0f);
  EXPECT_GE(loads.LoadTime(4), 0.02f);
  EXPECT_TRUE(loads.HasPending());
  EXPECT_EQ(loads.LoadTime(5), -1.0f);
}

TEST(KFTxtLoadManager, TheHookHoldsLoadingBack) {
  Textures t;
  KFTxtLoadManager loads;
  auto* hook = new CountingHook();
  loads.SetHook(hook, true);
  for (int32_t id : {0, 1, 2}) loads.Add(t.Make(id));

  // Two steps allowed: the third texture, which has spent nothing yet, goes first next time.
  hook->steps = 2;
  loads.Run();
  ASSERT_EQ(t.log.size(), 2u);
  EXPECT_EQ(loads.SteppedCount(), 2);
  int unserved = 3 - t.log[0] - t.log[1];  // ids 0 + 1 + 2 = 3
  hook->steps = 1;
  loads.Run();
  ASSERT_EQ(t.log.size(), 3u);
  EXPECT_EQ(t.log[2], unserved);

  // CanLoad says no: no step, and the last run's stepped list stays as it was.
  hook->can_load = false;
  hook->steps = 1000;
  loads.Run();
  EXPECT_EQ(t.log.size(), 3u);
  EXPECT_EQ(loads.SteppedCount(), 1);

  // CanLoad yes, the first CanLoadNow no: nothing runs and nothing leaves the queue.
  hook->can_load = true;
  hook->steps = 0;
  loads.Run();
  EXPECT_EQ(t.log.size(), 3u);
  EXPECT_TRUE(loads.HasPending());
  hook->steps = 1000;
  loads.Run();
  EXPECT_EQ(t.log.size(), 6u);
}

TEST(KFTxtLoadManager, TexturesAreAddedOnceAndLeaveAfterOneLastStep) {
  Textures t;
  KFTxtLoadManager loads;
  FakeTexture* a = t.Make(3);
  FakeTexture* b = t.Make(7);
  for (int frame = 0; frame < 3; ++frame) {
    loads.Add(a);  // the scene walk meets the same plugs every frame
    loads.Add(b);
    loads.Run();
  }
  EXPECT_EQ(a->steps, 3);
  EXPECT_EQ(b->steps, 3);

  a->loaded = true;
  loads.Run();
  EXPECT_EQ(a->steps, 4);  // the last step still runs
  loads.Add(a);            // and a finished texture never comes back
  loads.Run();
  EXPECT_EQ(a->steps, 4);
  EXPECT_EQ(b->steps, 5);
  EXPECT_TRUE(loads.HasPending());

  b->loaded = true;
  loads.Run();
  EXPECT_EQ(b->steps, 6);
  EXPECT_FALSE(loads.HasPending());
  // Another plug of an id that was loaded before is not scheduled again either.
  loads.Add(t.Make(7));
  EXPECT_FALSE(loads.HasPending());
}

TEST(KFTxtLoadManager, ClearDropsEveryPlugReference) {
  Textures t;
  KFTxtLoadManager loads;
  FakeTexture* a = t.Make(1);
  loads.Add(a);
  EXPECT_EQ(a->RefCount(), 2);
  loads.Clear();
  EXPECT_EQ(a->RefCount(), 1);
  EXPECT_FALSE(loads.HasPending());
  loads.Run();
  EXPECT_EQ(a->steps, 0);
  loads.Add(a);  // known no more, so it is scheduled again
  EXPECT_TRUE(loads.HasPending());
}

TEST(KFTxtLoadManager, SetHookDeletesOnlyOwnedHooksAndNullRestoresTheDefault) {
  bool owned_deleted = false;
  bool borrowed_deleted = false;
  CountingHook borrowed(&borrowed_deleted);
  {
    KFTxtLoadManager loads;
    KFTxtLoadManager::TxtLoadHook* initial = loads.Hook();
    EXPECT_TRUE(initial->CanLoad());
    EXPECT_TRUE(initial->CanLoadNow());
    auto* owned = new CountingHook(&owned_deleted);
    owned->can_load = false;
    loads.SetHook(owned, true);
    loads.SetHook(owned, true);  // the same hook again is kept
    EXPECT_FALSE(owned_deleted);
    loads.SetHook(nullptr, false);
    EXPECT_TRUE(owned_deleted);
    EXPECT_EQ(loads.Hook(), initial);
    EXPECT_TRUE(loads.Hook()->CanLoad());
    loads.SetHook(&borrowed, false);
    loads.SetHook(nullptr, true);  // the default hook is never owned
    EXPECT_EQ(loads.Hook(), initial);
    loads.SetHook(&borrowed, false);
  }
  EXPECT_FALSE(borrowed_deleted);
}

TEST(KFTxtLoadManager, HeapOrderHoldsOverManyTexturesAndRuns) {
  Textures t;
  KFTxtLoadManager loads;
  const int n = 37;
  for (int32_t id = 0; id < n; ++id) loads.Add(t.Make(id));
  // Distinct times in a scrambled order; every run must step them in increasing order.
  for (int32_t id = 0; id < n; ++id) loads.SetLoadTimeForTesting(id, float((id * 17) % n) + 1.0f);
  loads.Run();
  ASSERT_EQ(t.log.size(), size_t(n));
  for (int i = 1; i < n; ++i) {
    EXPECT_LT(loads.LoadTime(t.log[i - 1]), loads.LoadTime(t.log[i]) + 1e-3f) << "step " << i;
  }
  t.log.clear();
  loads.Run();
  ASSERT_EQ(t.log.size(), size_t(n));
  for (int i = 1; i < n; ++i) EXPECT_LT((t.log[i - 1] * 17) % n, (t.log[i] * 17) % n);
}

}  // namespace
}  // namespace kor
