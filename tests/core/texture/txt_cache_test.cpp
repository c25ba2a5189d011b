/*
 * Checks the table that hands out shared texture records by id, the per-file views on it, and the
 * records themselves. A view shifts its file's ids by the table size it found when it was made, so
 * files loaded one after another don't collide. A record stays in the table while someone holds a
 * reference; the last release frees its id and calls back into the cache. The single-threaded
 * tests pin these rules with small tables. The threaded ones run under a time limit and check that
 * lookups, releases and clearing can overlap without deadlock or lost ids.
 */
#include "core/texture/txt_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "core/base/error.h"
#include "core/texture/txt_info.h"
#include "tests/support/watchdog.h"

namespace {

using kor::RefPtr;
using kor::TxtCache;
using kor::TxtCacheAccess;
using kor::TxtInfo;

// Copies the ids into a std::vector in the order the cache gives them, so tests can compare them
// with a literal list.
std::vector<int32_t> FreeIds(const TxtCache& cache) {
  kor::Array<int32_t> ids = cache.FreeIds();
  return std::vector<int32_t>(ids.begin(), ids.end());
}

// Records the callbacks a renderer-aware cache would get, passing releases to the base
// first as such a cache does.
class CountingCache : public TxtCache {
 public:
  void OnTextureReleased(TxtInfo* record) override {
    // Because the base runs first, the id is already free when on_release is called, and the hook
    // can use the cache as any caller would.
    TxtCache::OnTextureReleased(record);
    released.fetch_add(1);
    if (on_release) on_release(record);
  }
  void OnTextureChanged(TxtInfo* record) override {
    changed.fetch_add(1);
    last_changed.store(record);
  }
  // The counters are atomic because callbacks run on whichever thread drops or changes a record.
  // on_release has no such protection, so it is set and cleared only while no other thread uses
  // the cache.
  std::atomic<int> released{0};
  std::atomic<int> changed{0};
  std::atomic<TxtInfo*> last_changed{nullptr};
  std::function<void(TxtInfo*)> on_release;
};

// Runs body on n threads at once; a deadlock ends the test program with a message
// instead of hanging it.
void RunThreads(int n, double seconds, const std::function<void(int)>& body) {
  kor::test::RunWithTimeout("texture cache threads", seconds, [&] {
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) threads.emplace_back(body, i);
    // Joining inside the timed call makes a blocked thread count against the limit. It also means
    // that locals captured by reference in body outlive the threads.
    for (std::thread& t : threads) t.join();
  });
}

TEST(TxtCache, IdBeyondTableGrowsItAndFreesSkippedIds) {
  TxtCache cache;
  RefPtr<TxtInfo> five = cache.GetOrCreate(5);
  ASSERT_TRUE(five);
  EXPECT_EQ(five->Id(), 5);
  EXPECT_EQ(five->Cache(), &cache);
  // Id 5 needs slots 0 to 5, so the table has 6 entries and the five skipped ids become free.
  EXPECT_EQ(cache.TableSize(), 6);
  EXPECT_EQ(FreeIds(cache), (std::vector<int32_t>{0, 1, 2, 3, 4}));

  RefPtr<TxtInfo> two = cache.GetOrCreate(2);
  EXPECT_EQ(two->Id(), 2);
  EXPECT_EQ(FreeIds(cache), (std::vector<int32_t>{0, 1, 3, 4}));
  EXPECT_EQ(cache.TableSize(), 6);

  // The same id gives the same record, with one more reference.
  RefPtr<TxtInfo> again = cache.GetOrCreate(5);
  EXPECT_EQ(again.Get(), five.Get());
  EXPECT_EQ(five->RefCount(), 2);
}

TEST(TxtCache, NegativeIdGivesNullAndChangesNothing) {
  TxtCache cache;
  RefPtr<TxtInfo> keep = cache.GetOrCreate(1);
  // A negative id is answered with null, unlike one at or above the limit, which throws.
  EXPECT_FALSE(cache.GetOrCreate(-1));
  EXPECT_FALSE(cache.GetOrCreate(INT32_MIN));
  EXPECT_EQ(cache.TableSize(), 2);
  EXPECT_EQ(FreeIds(cache), (std::vector<int32_t>{0}));
}

TEST(TxtCache, IdsAtOrAboveLimitAreRefusedWithoutGrowingTheTable) {
  TxtCache cache;
  RefPtr<TxtInfo> keep = cache.GetOrCreate(3);
  // The limit itself is the first id refused. The table must still have 4 entries and 3 free ids
  // after each throw, so the check has to come before any growth.
  for (int32_t id : {kor::kTxtIdLimit, kor::kTxtIdLimit + 1, INT32_MAX}) {
    try {
      cache.GetOrCreate(id);
      ADD_FAILURE() << "id " << id << " was accepted";
    } catch (const kor::ErrorX& e) {
      EXPECT_STREQ(e.Where(), "TxtCache");
      EXPECT_STREQ(e.What(), "texture id out of range");
    }
    EXPECT_EQ(cache.TableSize(), 4);
    EXPECT_EQ(FreeIds(cache).size(), 3u);
  }
  RefPtr<TxtInfo> last = cache.GetOrCreate(kor::kTxtIdLimit - 1);
  ASSERT_TRUE(last);
  EXPECT_EQ(cache.TableSize(), kor::kTxtIdLimit);
}

TEST(TxtCacheAccess, SecondFileIdsAreOffsetByTableSize) {
  TxtCache cache;
  TxtCacheAccess first(&cache);
  EXPECT_EQ(first.Offset(), 0);
  RefPtr<TxtInfo> a5 = first.Get(5);
  RefPtr<TxtInfo> a0 = first.Get(0);
  ASSERT_EQ(cache.TableSize(), 6);

  TxtCacheAccess second(&cache);
  // The offset is taken from the table size when the view is made: the first file reached id 5, so
  // the second starts at 6 and its id 2 becomes 8.
  EXPECT_EQ(second.Offset(), 6);
  struct Case { int32_t file_id, cache_id; };
  std::vector<RefPtr<TxtInfo>> held;
  for (Case c : {Case{0, 6}, Case{5, 11}, Case{2, 8}}) {
    RefPtr<TxtInfo> t = second.Get(c.file_id);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Id(), c.cache_id);
    // Holding the records keeps them in the table, so that the lookup of file id 0 below finds the
    // same record and not a new one.
    held.push_back(t);
  }
  // The same file id names different textures in the two files, and each view keeps
  // finding its own.
  EXPECT_NE(second.Get(0).Get(), a0.Get());
  EXPECT_EQ(first.Get(0).Get(), a0.Get());
  EXPECT_EQ(second.Get(0).Get(), held[0].Get());
  EXPECT_FALSE(second.Get(-1));
}

TEST(TxtCacheAccess, OffsetIdThatReachesLimitIsRefusedWithoutOverflow) {
  TxtCache cache;
  RefPtr<TxtInfo> t = cache.GetOrCreate(5);
  TxtCacheAccess view(&cache);
  ASSERT_EQ(view.Offset(), 6);
  // With offset 6 this id becomes kTxtIdLimit - 1, the last one allowed. The returned reference is
  // dropped at once, but the table keeps its size.
  EXPECT_TRUE(view.Get(kor::kTxtIdLimit - 7));
  // INT32_MAX + 6 would wrap to a negative cache id in 32-bit arithmetic.
  for (int32_t id : {kor::kTxtIdLimit - 6, INT32_MAX - 5, INT32_MAX}) {
    EXPECT_THROW(view.Get(id), kor::ErrorX) << id;
  }
  EXPECT_EQ(cache.TableSize(), kor::kTxtIdLimit);
}

TEST(TxtCacheAccess, ViewWithoutCacheGivesNull) {
  TxtCacheAccess view(nullptr);
  EXPECT_FALSE(view.Get(0));
}

TEST(TxtCacheAccess, LockIsRecursiveSoGetWorksWhileHoldingIt) {
  TxtCache cache;
  TxtCacheAccess view(&cache);
  // One thread is enough here. It runs under the time limit because a lock that is not recursive
  // would block the thread on itself.
  RunThreads(1, 10, [&](int) {
    std::lock_guard<TxtCacheAccess> scene(view);
    view.Lock();
    EXPECT_TRUE(view.Get(1));
    view.Unlock();
  });
}

TEST(TxtCache, ReleasingLastReferenceFreesIdForReuse) {
  CountingCache cache;
  RefPtr<TxtInfo> t = cache.GetOrCreate(3);
  RefPtr<TxtInfo> other = t;
  // Two pointers share the record, so dropping the first must not report a release; only the
  // second drop does.
  other.Release();
  EXPECT_EQ(cache.released.load(), 0);
  t.Release();
  EXPECT_EQ(cache.released.load(), 1);
  // Releasing a record never shrinks the table: it still has 4 entries, now all free.
  EXPECT_EQ(cache.TableSize(), 4);
  EXPECT_EQ(FreeIds(cache), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_FALSE(cache.Find(3));

  RefPtr<TxtInfo> fresh = cache.GetOrCreate(3);
  EXPECT_EQ(fresh->Id(), 3);
  EXPECT_EQ(FreeIds(cache), (std::vector<int32_t>{0, 1, 2}));
}

TEST(TxtCache, RecordMovedToNoCacheFreesItsIdAndReportsOnce) {
  CountingCache cache;
  RefPtr<TxtInfo> t = cache.GetOrCreate(0);
  // Leaving the cache counts as a release for the cache, although the record lives on through t.
  t->SetCache(nullptr);
  EXPECT_EQ(cache.released.load(), 1);
  EXPECT_EQ(FreeIds(cache), (std::vector<int32_t>{0}));
  t.Release();  // dies belonging to no cache: nobody is told again
  EXPECT_EQ(cache.released.load(), 1);
}

TEST(TxtCache, DestroyingCacheFirstLeavesRecordsAliveAndDetached) {
  // Declared outside the block so that it outlives the cache. The cache's destructor has to clear
  // the record's pointer back to it, or the calls after the block would reach a dead object.
  RefPtr<TxtInfo> survivor;
  {
    CountingCache cache;
    survivor = cache.GetOrCreate(2);
    survivor->CreateImage(8, 8, 3);
    survivor->SetName("bricks");
  }
  EXPECT_EQ(survivor->Cache(), nullptr);
  ASSERT_NE(survivor->GetImage(), nullptr);
  EXPECT_STREQ(survivor->Name(), "bricks");
  survivor->NotifyChanged();  // no cache: nothing to call
  survivor.Release();          // and nothing to call back on death
}

TEST(TxtCache, ClearCutsRecordsLooseAndEmptiesTable) {
  CountingCache cache;
  RefPtr<TxtInfo> a = cache.GetOrCreate(1);
  RefPtr<TxtInfo> b = cache.GetOrCreate(4);
  a->CreateImage(4, 4, 1);
  cache.Clear();
  EXPECT_EQ(cache.TableSize(), 0);
  EXPECT_TRUE(FreeIds(cache).empty());
  EXPECT_EQ(a->Cache(), nullptr);
  EXPECT_EQ(b->Cache(), nullptr);
  EXPECT_NE(a->GetImage(), nullptr);
  a.Release();
  b.Release();
  // Clear itself reports no release, and the records it cut loose have no cache to report to when
  // they die.
  EXPECT_EQ(cache.released.load(), 0);
  // The cache serves again from an empty table.
  RefPtr<TxtInfo> c = cache.GetOrCreate(0);
  EXPECT_EQ(cache.TableSize(), 1);
}

TEST(TxtInfo, NotifyChangedReachesOwningCacheOnly) {
  CountingCache cache;
  RefPtr<TxtInfo> t = cache.GetOrCreate(0);
  t->NotifyChanged();
  EXPECT_EQ(cache.changed.load(), 1);
  EXPECT_EQ(cache.last_changed.load(), t.Get());

  RefPtr<TxtInfo> loose(new TxtInfo());
  loose->NotifyChanged();
  EXPECT_EQ(cache.changed.load(), 1);
}

TEST(TxtInfo, NewRecordCarriesDefaultsAndCacheFlags) {
  TxtCache plain;
  RefPtr<TxtInfo> t = plain.GetOrCreate(0);
  // The cache's own settings replace the record's defaults: a record made without a cache starts
  // with power_of_two on, as the last lines of this test show.
  EXPECT_FALSE(t->power_of_two);
  EXPECT_FALSE(t->square);
  EXPECT_EQ(t->repeat_s, 1);
  EXPECT_EQ(t->repeat_t, 1);
  EXPECT_EQ(t->extra_setting, 85);
  EXPECT_EQ(t->mipmaps, 0);
  EXPECT_EQ(t->u_scale, 1.0f);
  EXPECT_STREQ(t->Name(), "");

  TxtCache pot;
  pot.SetPowerOfTwo(true);
  pot.SetSquare(true);
  RefPtr<TxtInfo> u = pot.GetOrCreate(0);
  EXPECT_TRUE(u->power_of_two);
  EXPECT_TRUE(u->square);

  RefPtr<TxtInfo> loose(new TxtInfo());
  EXPECT_TRUE(loose->power_of_two);
  EXPECT_EQ(loose->Id(), -1);
}

TEST(TxtInfo, CreateImageRoundsSidesAndSetsScales) {
  struct Case {
    bool pot, square;
    int32_t w, h, bpp;
    int32_t alloc_w, alloc_h;
  };
  // Rounding comes before squaring: 300 x 200 becomes 512 x 256, then 512 x 512. The scales give
  // the used share of each side, so for 512 x 256 they are 300 / 512 = 0.5859 and 200 / 256 =
  // 0.78125. A side that is already a power of two stays as it is.
  const Case cases[] = {
      {true, false, 300, 200, 3, 512, 256},
      {true, true, 300, 200, 3, 512, 512},
      {false, false, 300, 200, 3, 300, 200},
      {false, true, 300, 200, 1, 300, 300},
      {true, false, 256, 64, 1, 256, 64},
  };
  for (const Case& c : cases) {
    TxtInfo* raw = new TxtInfo();
    RefPtr<TxtInfo> t(raw);
    t->power_of_two = c.pot;
    t->square = c.square;
    kor::Image* image = t->CreateImage(c.w, c.h, c.bpp);
    ASSERT_EQ(image, t->GetImage());
    EXPECT_TRUE(t->OwnsImage());
    EXPECT_EQ(image->Width(), c.alloc_w);
    EXPECT_EQ(image->Height(), c.alloc_h);
    EXPECT_EQ(image->BytesPerPixel(), c.bpp);
    EXPECT_EQ(t->requested_width, c.w);
    EXPECT_EQ(t->requested_height, c.h);
    EXPECT_FLOAT_EQ(t->u_scale, float(c.w) / float(c.alloc_w));
    EXPECT_FLOAT_EQ(t->v_scale, float(c.h) / float(c.alloc_h));
  }
}

TEST(TxtInfo, CreateImageReplacesOwnedImageAndBadSizeKeepsOldOne) {
  RefPtr<TxtInfo> t(new TxtInfo());
  kor::Image* first = t->CreateImage(16, 16, 3);
  kor::Image* second = t->CreateImage(20, 10, 3);  // the first is deleted (leak check)
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(t->GetImage(), second);
  (void)first;
  // Both a negative side and 7 bytes per pixel must be refused before the old image or the
  // requested size is touched.
  EXPECT_THROW(t->CreateImage(-4, 10, 3), kor::ErrorX);
  EXPECT_THROW(t->CreateImage(4, 10, 7), kor::ErrorX);
  EXPECT_EQ(t->GetImage(), second);
  EXPECT_EQ(t->requested_width, 20);

  // A borrowed image is never deleted by the record.
  kor::Image borrowed(2, 2, 0, 3);
  // The second call replaces a borrowed image with itself, which must not delete it either.
  t->SetImage(&borrowed, false);
  t->SetImage(&borrowed, false);
  // Released by hand because borrowed is declared later and would otherwise be destroyed before t.
  // This way the record dies while the image still exists.
  t.Release();
  EXPECT_EQ(borrowed.Width(), 2);
}

TEST(TxtInfo, SetNameCopiesIncludingTerminator) {
  RefPtr<TxtInfo> t(new TxtInfo());
  char text[] = "stone";
  t->SetName(text);
  // Changing the caller's buffer shows that the record kept its own copy.
  text[0] = 'X';
  EXPECT_STREQ(t->Name(), "stone");
  t->SetName(nullptr);
  EXPECT_STREQ(t->Name(), "");
}

// The callbacks run without the cache's lock: another thread can use the cache while a
// release callback is still running on this one.
TEST(TxtCache, ReleaseCallbackRunsWithoutCacheLock) {
  CountingCache cache;
  std::atomic<bool> other_done{false};
  RefPtr<TxtInfo> seven;
  // Runs on the thread that drops the last reference. The other thread's write to seven is read
  // only after the join.
  cache.on_release = [&](TxtInfo*) {
    std::thread other([&] {
      seven = cache.GetOrCreate(7);
      other_done = true;
    });
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!other_done && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Aborts and does not just fail, because join would wait forever for a thread that is stuck on
    // the cache's lock.
    if (!other_done) {
      std::fprintf(stderr, "cache lock held across the release callback\n");
      std::abort();
    }
    other.join();
  };
  RefPtr<TxtInfo> t = cache.GetOrCreate(0);
  t.Release();
  // seven is destroyed before the cache and its release reports again; without this reset the hook
  // would run a second time and assign to seven while it is being destroyed.
  cache.on_release = nullptr;
  EXPECT_TRUE(other_done);
  EXPECT_EQ(seven->Id(), 7);
  EXPECT_EQ(cache.TableSize(), 8);
}

// Several scene files' threads take and drop references to a few shared ids at once,
// so last releases keep racing with lookups of the same id. Every record must die
// exactly once (sanitizers see double frees and leaks), and at the end every id is free.
TEST(TxtCache, ThreadsTakingAndDroppingReferencesLeaveConsistentTable) {
  CountingCache cache;
  TxtCacheAccess file_a(&cache);
  RefPtr<TxtInfo> anchor = file_a.Get(3);  // table of 4 before the second view
  TxtCacheAccess file_b(&cache);
  // Dropped before the threads start, so every id is free at that point. file_b keeps its offset
  // of 4, and the two views together cover ids 0 to 7.
  anchor.Release();
  constexpr int kThreads = 6;
  constexpr int kRounds = 4000;
  RunThreads(kThreads, 60, [&](int index) {
    std::mt19937 rng(1234u + unsigned(index));
    // Local to the thread body, so the remaining references are gone by the time RunThreads
    // returns and the table is checked.
    std::vector<RefPtr<TxtInfo>> held;
    TxtCacheAccess& view = (index % 2) ? file_b : file_a;
    for (int round = 0; round < kRounds; ++round) {
      int32_t id = int32_t(rng() % 4);
      // Two of the five outcomes take a reference and one drops a random held one; the others make
      // a brief one or only look up.
      switch (rng() % 5) {
        case 0:
        case 1:
          held.push_back(view.Get(id));
          break;
        case 2:
          if (!held.empty()) held.erase(held.begin() + (rng() % held.size()));
          break;
        case 3: {
          // Take and drop at once: the drop is usually the last reference.
          RefPtr<TxtInfo> brief = cache.GetOrCreate(id);
          brief->NotifyChanged();
          break;
        }
        default: {
          // Looks only at ids 4 to 7, the range of file_b. Null is a normal answer when nobody
          // holds the record at that moment.
          RefPtr<TxtInfo> found = cache.Find(id + 4);
          if (found) {
            EXPECT_EQ(found->Id(), id + 4);
          }
          break;
        }
      }
      // Keeps the threads from holding everything for long, so that records go on dying and being
      // made again.
      if (held.size() > 8) held.clear();
    }
  });
  EXPECT_EQ(cache.TableSize(), 8);
  std::vector<int32_t> free_ids = FreeIds(cache);
  // The order in which ids became free depends on how the threads interleaved, so only the set of
  // ids can be compared.
  std::sort(free_ids.begin(), free_ids.end());
  EXPECT_EQ(free_ids, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  for (int32_t id = 0; id < 8; ++id) EXPECT_FALSE(cache.Find(id)) << id;
}

// Clear on one thread while others keep taking and dropping records.
TEST(TxtCache, ClearRacingWithReleasesIsSafe) {
  CountingCache cache;
  std::atomic<bool> stop{false};
  RunThreads(4, 60, [&](int index) {
    if (index == 0) {
      for (int i = 0; i < 300; ++i) {
        cache.Clear();
        std::this_thread::yield();
      }
      // The other threads loop until this is set, so it must come after the last Clear of this
      // thread.
      stop = true;
      return;
    }
    std::mt19937 rng(99u + unsigned(index));
    while (!stop) {
      RefPtr<TxtInfo> t = cache.GetOrCreate(int32_t(rng() % 16));
      RefPtr<TxtInfo> u = cache.GetOrCreate(int32_t(rng() % 16));
      // A Clear may have cut t loose since it was fetched. The reference keeps the record alive,
      // and a record without a cache has nobody to notify.
      t->NotifyChanged();
    }
  });
  // The others may have added ids after the last Clear in the loop, so the table is emptied once
  // more after all threads have joined.
  cache.Clear();
  EXPECT_EQ(cache.TableSize(), 0);
}

}  // namespace
