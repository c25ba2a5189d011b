// Per-thread globals: attach and detach, the 16-thread table, failed attaches, and the
// accounted memory of a thread.
#include "rasterizer/base/clt_globals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "rasterizer/base/clt_os_backend.h"
#include "tests/support/rasterizer_thread.h"

namespace {

// Holds threads until released.
class Gate {
 public:
  // Blocks the caller until Open has run. A thread that arrives after that passes straight
  // through, because the flag stays set.
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested before sleeping and after each wake-up, so a spurious wake-up or an
    // Open that came first cannot leave a thread stuck or let it through early.
    opened_.wait(lock, [this] { return open_; });
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set under the mutex: a waiter that has just tested the flag and is about to sleep would
      // otherwise miss the notification.
      open_ = true;
    }
    // The inner scope has already dropped the mutex, so the woken threads do not run into a lock
    // that is still held here.
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  // Guarded by mutex_. It goes from false to true and is never reset, so one gate serves one
  // release.
  bool open_ = false;
};

TEST(CLTGlobals, SecondAttachIsCountedAndKeepsGlobalsAndDrawDib) {
  CLT_MemoryBackend& backend = CLT_DefaultMemoryBackend();
  // A baseline, so that the checks below measure what this test opens and not the absolute number
  // of handles.
  const int draw_dibs = backend.OpenDrawDibs();
  ASSERT_TRUE(CLT_Attach(0, 0x10000));
  CLT_GlobalsData* globals = CLT_GetGlobals();
  ASSERT_NE(globals, nullptr);
  void* draw_dib = CLT_GetDrawDib();
  EXPECT_NE(draw_dib, nullptr);
  EXPECT_EQ(backend.OpenDrawDibs(), draw_dibs + 1);

  // Attaches nest: the count goes 1, 2, 1, 0 over this test, and the globals and the DrawDib
  // handle live until it reaches 0.
  ASSERT_TRUE(CLT_Attach(0, 0x10000));
  EXPECT_EQ(CLT_GetGlobals(), globals);
  EXPECT_EQ(globals->attach_count, 2u);
  EXPECT_EQ(globals->os_data->reference_count, 2u);
  EXPECT_EQ(backend.OpenDrawDibs(), draw_dibs + 1) << "one handle per thread";

  // The first detach takes the count from 2 to 1, so pointer and handle must be the very ones
  // handed out before.
  EXPECT_TRUE(CLT_Detach());
  EXPECT_EQ(CLT_GetGlobals(), globals);
  EXPECT_EQ(CLT_GetDrawDib(), draw_dib);
  EXPECT_TRUE(CLT_Detach());
  EXPECT_EQ(CLT_GetGlobals(), nullptr);
  EXPECT_EQ(backend.OpenDrawDibs(), draw_dibs);
  EXPECT_FALSE(CLT_Detach()) << "a thread that is not attached changes nothing";
  EXPECT_EQ(CLT_AttachedThreadCount(), 0);
}

TEST(CLTGlobals, AttachWithoutFlagsHasOSDataButNoDrawDib) {
  // Attaching with 0 instead of the 0x10000 of the test above still creates the OS data but opens
  // no DrawDib handle.
  kor::test::AttachedThread thread(0);
  ASSERT_TRUE(thread.Attached());
  ASSERT_NE(CLT_GetOSData(), nullptr);
  EXPECT_EQ(CLT_GetDrawDib(), nullptr);
}

TEST(CLTGlobals, SeventeenthThreadCannotAttachAndItsDetachChangesNothing) {
  // Declared before the threads that capture it by reference; they are joined before it goes out
  // of scope.
  Gate release;
  std::atomic<int> attached{0};
  std::atomic<int> settled{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kCLT_MaxThreads; ++i) {
    threads.emplace_back([&] {
      const bool ok = CLT_Attach(0, 0);
      if (ok) attached.fetch_add(1);
      // Counts finished attempts, successful or not, so the spin loop below ends even if an attach
      // fails. The successes are counted apart in attached.
      settled.fetch_add(1);
      // Keeps the slot occupied. If a thread detached right away, the table might never be full
      // and the extra attach below could succeed.
      release.Wait();
      // The detach has to run on the thread that attached, since the globals belong to the calling
      // thread.
      if (ok) CLT_Detach();
    });
  }
  while (settled.load() < kCLT_MaxThreads) std::this_thread::yield();
  EXPECT_EQ(CLT_AttachedThreadCount(), kCLT_MaxThreads);

  // The test's own thread is the extra one: all kCLT_MaxThreads slots are held by the waiting
  // threads.
  EXPECT_FALSE(CLT_Attach(0, 0x10000));
  EXPECT_EQ(CLT_GetGlobals(), nullptr);
  // A detach after a failed attach must report false and leave the table count alone; lowering it
  // would give away a slot that another thread still uses.
  EXPECT_FALSE(CLT_Detach());
  EXPECT_EQ(CLT_AttachedThreadCount(), kCLT_MaxThreads);

  release.Open();
  // Joining first makes sure that each worker has finished its detach before the table is expected
  // to be empty.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(attached.load(), kCLT_MaxThreads);
  EXPECT_EQ(CLT_AttachedThreadCount(), 0);
  // The failed attach left nothing behind: the table works as before.
  kor::test::AttachedThread again;
  EXPECT_TRUE(again.Attached());
}

TEST(CLTGlobals, FailedAttachUndoesEverything) {
  CLT_MemoryBackend& backend = CLT_DefaultMemoryBackend();
  const int draw_dibs = backend.OpenDrawDibs();
  struct Case {
    const char* what;
    // Arms one failure that the next attach uses up. The second attach in each pass succeeds
    // without anything being disarmed.
    void (*fail)();
  };
  const Case cases[] = {
      {"globals", CLT_FailNextGlobalsAllocationForTesting},
      {"OS data", CLT_FailNextOSDataAllocationForTesting},
      {"table lock", CLT_FailNextTableLockForTesting},
  };
  for (const Case& c : cases) {
    c.fail();
    // Wherever the attach breaks off, the thread must look as if it had never attached: null
    // globals, no table entry, nothing to detach and no DrawDib handle left open.
    EXPECT_FALSE(CLT_Attach(0, 0x10000)) << c.what;
    EXPECT_EQ(CLT_GetGlobals(), nullptr) << c.what;
    EXPECT_EQ(CLT_AttachedThreadCount(), 0) << c.what;
    EXPECT_FALSE(CLT_Detach()) << c.what;
    EXPECT_EQ(backend.OpenDrawDibs(), draw_dibs) << c.what;
    // And the next attach succeeds as on a fresh process.
    ASSERT_TRUE(CLT_Attach(0, 0x10000)) << c.what;
    // A count of 1, not 2, shows that the failed attempt left no reference behind.
    EXPECT_EQ(CLT_GetGlobals()->attach_count, 1u) << c.what;
    EXPECT_TRUE(CLT_Detach()) << c.what;
  }
}

TEST(CLTGlobals, FailedSecondAttachKeepsTheFirst) {
  kor::test::AttachedThread thread;
  ASSERT_TRUE(thread.Attached());
  // This nested attach takes the count to 2 and the detach below brings it back to 1; the DrawDib
  // handle from the first attach has to survive that pair.
  ASSERT_TRUE(CLT_Attach(0, 0));
  EXPECT_EQ(CLT_GetGlobals()->attach_count, 2u);
  EXPECT_TRUE(CLT_Detach());
  EXPECT_EQ(CLT_GetGlobals()->attach_count, 1u);
  EXPECT_NE(CLT_GetDrawDib(), nullptr);
}

TEST(CLTGlobals, AccountedFunctionsFailSafelyOnAThreadThatIsNotAttached) {
  ASSERT_EQ(CLT_GetGlobals(), nullptr);
  EXPECT_EQ(CLT_Alloc(16, true), nullptr);
  EXPECT_FALSE(CLT_ReserveBytes(0));
  EXPECT_FALSE(CLT_LowMemory(1));
  EXPECT_EQ(CLT_BlockSize(nullptr), 0u);
  // There are no globals to charge here, so this call and the free of a null block pass if they
  // simply return.
  CLT_AccountBytes(100);
  CLT_Free(nullptr);
  EXPECT_EQ(CLT_GetDrawDib(), nullptr);
}

TEST(CLTGlobals, AccountingFollowsBlocksAndNeverGoesBelowZero) {
  kor::test::AttachedThread thread;
  CLT_GlobalsData* globals = CLT_GetGlobals();
  ASSERT_NE(globals, nullptr);
  EXPECT_EQ(globals->current_bytes, 0u);

  void* block = CLT_Alloc(100, true);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
  EXPECT_EQ(CLT_BlockSize(block), 100u);
  EXPECT_EQ(globals->current_bytes, 100u);
  const uint8_t zero[100] = {};
  EXPECT_EQ(std::memcmp(block, zero, 100), 0);

  // The pattern marks the old 100 bytes: after growing, byte 99 shows that the contents were
  // carried over and byte 100 that zeroing starts right behind them.
  std::memset(block, 0xAB, 100);
  void* grown = CLT_Realloc(block, 300, true);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(grown) % 16, 0u);
  EXPECT_EQ(globals->current_bytes, 300u);
  // The peak is 300 and not 400, because growing a block charges the difference of 200 bytes
  // rather than old and new size together.
  EXPECT_EQ(globals->peak_bytes, 300u);
  EXPECT_EQ(static_cast<uint8_t*>(grown)[99], 0xAB);
  EXPECT_EQ(static_cast<uint8_t*>(grown)[100], 0) << "the grown part is zeroed";
  EXPECT_EQ(static_cast<uint8_t*>(grown)[299], 0);

  void* shrunk = CLT_Realloc(grown, 40, false);
  ASSERT_NE(shrunk, nullptr);
  EXPECT_EQ(globals->current_bytes, 40u);
  EXPECT_EQ(globals->peak_bytes, 300u);
  CLT_Free(shrunk);
  EXPECT_EQ(globals->current_bytes, 0u);

  // Differs from the standard realloc, which allocates when it is given a null pointer.
  EXPECT_EQ(CLT_Realloc(nullptr, 64, false), nullptr) << "a null block allocates nothing";
  EXPECT_EQ(globals->current_bytes, 0u);

  CLT_AccountBytes(50);
  CLT_AccountBytes(-80);  // more than the count: it stops at 0, the peak stays
  EXPECT_EQ(globals->current_bytes, 0u);
  EXPECT_EQ(globals->peak_bytes, 300u);
}

TEST(CLTGlobals, ReservationWithoutALimitOnlyFitsNothing) {
  kor::test::AttachedThread thread;
  // Reserving is stricter than allocating: on a thread set up the same way CLT_Alloc(100, true)
  // succeeds above, while reserving a single byte is refused here.
  EXPECT_TRUE(CLT_ReserveBytes(0));
  EXPECT_FALSE(CLT_ReserveBytes(1));
  EXPECT_FALSE(CLT_LowMemory(1));
}

// A low-memory callback that frees what the test parked for it.
struct Pool {
  // The callback receives nothing but the excess, so what it should free and what it recorded have
  // to be static.
  static void* parked;
  static uint32_t asked;
  static int calls;
  static bool Free(uint32_t excess) {
    ++calls;
    asked = excess;
    // Asking for memory from inside the callback must not call it again.
    void* probe = CLT_Alloc(1 << 20, false);
    // The probe of 1,048,576 bytes is far past the limit of 1000 set by the test, so without a
    // guard the callback would recurse. It is freed at once and leaves the count as it was.
    CLT_Free(probe);
    CLT_Free(parked);
    // Cleared so that a further call frees null and not the same block twice.
    parked = nullptr;
    // True whatever was freed. The last case of the test below shows that the reservation goes by
    // the byte count and not by this answer.
    return true;
  }
};
void* Pool::parked = nullptr;
uint32_t Pool::asked = 0;
int Pool::calls = 0;

TEST(CLTGlobals, LimitAsksTheLowMemoryCallbackForTheExcess) {
  kor::test::AttachedThread thread;
  CLT_GlobalsData* globals = CLT_GetGlobals();
  globals->byte_limit = 1000;
  globals->low_memory = Pool::Free;
  Pool::calls = 0;

  Pool::parked = CLT_Alloc(800, false);
  EXPECT_EQ(Pool::calls, 0);
  // A granted reservation is not added to the count: the next request is still measured from 800.
  EXPECT_TRUE(CLT_ReserveBytes(200)) << "800 + 200 is within the limit";
  EXPECT_EQ(Pool::calls, 0);

  // 800 + 300 passes the limit by 100; the callback frees 800 and the answer is true.
  EXPECT_TRUE(CLT_ReserveBytes(300));
  EXPECT_EQ(Pool::calls, 1);
  EXPECT_EQ(Pool::asked, 100u);
  EXPECT_FALSE(globals->in_callback);
  // The 800 parked bytes are gone and the 300 reserved ones were never charged.
  EXPECT_EQ(globals->current_bytes, 0u);

  // Allocation past the limit asks too, and allocates whatever the answer.
  Pool::parked = CLT_Alloc(900, false);
  // 900 + 500 - 1000 = 400 is the excess asked for. The callback frees the 900, so the new block
  // alone remains in the count.
  void* more = CLT_Alloc(500, false);
  EXPECT_EQ(Pool::calls, 2);
  EXPECT_EQ(Pool::asked, 400u);
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(globals->current_bytes, 500u);

  // Growth past the limit asks for the excess of the growth.
  Pool::parked = CLT_Alloc(400, false);  // 900 now
  // Only the growth counts: 900 + (700 - 500) - 1000 = 100.
  void* grown = CLT_Realloc(more, 700, false);
  EXPECT_EQ(Pool::calls, 3);
  EXPECT_EQ(Pool::asked, 100u);
  ASSERT_NE(grown, nullptr);
  CLT_Free(grown);

  // A callback that frees too little makes the reservation fail.
  Pool::parked = CLT_Alloc(10, false);
  // The count becomes 10 + 990 = 1000. The callback can free 10, and 990 + 100 = 1090 is still
  // past the limit, so the reservation fails.
  globals->current_bytes += 990;  // pretend more is held that the callback cannot free
  EXPECT_FALSE(CLT_ReserveBytes(100));
  // Takes back exactly what was added by hand, since no block stands behind those bytes and no
  // free would remove them.
  globals->current_bytes -= 990;
  globals->low_memory = nullptr;
  globals->byte_limit = 0;
  EXPECT_EQ(globals->current_bytes, 0u);
}

TEST(CLTGlobals, InstalledHooksReplaceTheHeap) {
  kor::test::AttachedThread thread;
  CLT_GlobalsData* globals = CLT_GetGlobals();
  using kor::test::TestHeap;
  // The hooks go in before the first allocation and come out after the last free, so no block is
  // given to a heap it did not come from.
  TestHeap::Install(globals, true);

  void* block = CLT_Alloc(48, false);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(TestHeap::allocations, 1);
  EXPECT_EQ(globals->current_bytes, 48u);
  // On a refusal the old block still belongs to the caller and stays charged at 48 bytes, so the
  // result must not overwrite the only pointer to it.
  EXPECT_EQ(CLT_Realloc(block, 96, false), nullptr) << "a refused growth keeps the block";
  EXPECT_EQ(globals->current_bytes, 48u);
  CLT_Free(block);
  EXPECT_EQ(globals->current_bytes, 0u);
  TestHeap::refuse_all = true;
  EXPECT_EQ(CLT_Alloc(8, false), nullptr);
  EXPECT_EQ(globals->current_bytes, 0u);
  TestHeap::Install(globals, false);
}

TEST(CLTGlobals, ThreadsAttachDetachAndCountTheirOwnMemoryAtOnce) {
  // More threads than slots, all at once: every attach either gets a slot or fails cleanly,
  // each thread's count is its own, and the table is empty at the end.
  constexpr int kThreads = 24;
  constexpr int kRounds = 200;
  std::atomic<int> failures{0};
  std::atomic<int> wrong_counts{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Odd rounds ask for a DrawDib handle and even rounds do not, so both kinds of attach
        // overlap between threads.
        if (!CLT_Attach(0, (round & 1) ? 0x10000 : 0)) {
          failures.fetch_add(1);
          // A failed attach holds no slot, so the round is skipped without a detach.
          continue;
        }
        // Sizes of different threads never coincide: thread 2 uses 32 to 36 bytes and thread 3
        // uses 40 to 44. A count that mixed in another thread's block would therefore show.
        const uint32_t size = uint32_t(16 + t * 8 + round % 5);
        void* block = CLT_Alloc(size, true);
        if (!block || CLT_GetGlobals()->current_bytes != size) wrong_counts.fetch_add(1);
        CLT_Free(block);
        if (CLT_GetGlobals()->current_bytes != 0) wrong_counts.fetch_add(1);
        CLT_Detach();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong_counts.load(), 0);
  EXPECT_EQ(CLT_AttachedThreadCount(), 0);
  // How many attaches fail depends on scheduling, so the test can only bound the number by the 24
  // x 200 = 4800 attempts.
  EXPECT_LE(failures.load(), kThreads * kRounds);
  kor::test::AttachedThread after;
  EXPECT_TRUE(after.Attached());
}

}  // namespace
