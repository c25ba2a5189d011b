// The renderer registry: order, re-registration, fallback over failing factories, the
// lock around factories; and the four-character kinds.
#include "viewer/renderer_registry.h"

#include <gtest/gtest.h>

#include <atomic>

#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/recording_renderer.h"

namespace kor {
namespace {

// Factories as the real ones are: a new renderer of their kind, started through Init with
// the context, leaving a trace of which kind ran.
std::vector<std::string> g_calls;
// Compared by address only. SetUp does not reset it, so it keeps the pointer from the last Make
// call, even one in an earlier test.
const RendererContext* g_last_context = nullptr;

// The kind is a template argument because a plain function has no captured state to hold it; each
// instance is a separate function with the same signature.
template <uint32_t Kind>
VirtRenderer* Make(const RendererContext* context) {
  // Four characters and the terminating zero, which push_back needs to find the end of the name.
  char name[5];
  FourCCToString(Kind, name);
  g_calls.push_back(name);
  g_last_context = context;
  auto* renderer = new test::RecordingRenderer(Kind);
  renderer->Init(context);
  return renderer;
}
VirtRenderer* (*const MakeLttr)(const RendererContext*) = Make<kSoftwareRendererKind>;
VirtRenderer* (*const MakeD3d)(const RendererContext*) = Make<kD3dRendererKind>;
VirtRenderer* (*const MakeOpgl)(const RendererContext*) = Make<kOpenGLRendererKind>;
// The failing factories log before they throw or return null, so g_calls shows the attempt as
// well. "d3d!" tells this one from the working factory, which logs "d3d ".
VirtRenderer* FailD3d(const RendererContext*) { g_calls.push_back("d3d!"); throw ErrorX("d3d", "no device", false); }
VirtRenderer* FailBadAlloc(const RendererContext*) { g_calls.push_back("bad_alloc"); throw std::bad_alloc(); }
VirtRenderer* FailRuntime(const RendererContext*) { g_calls.push_back("runtime"); throw std::runtime_error("x"); }
VirtRenderer* ReturnNull(const RendererContext*) { g_calls.push_back("null"); return nullptr; }

// The kind of a made renderer, which is then deleted; 0 for none.
uint32_t KindOf(VirtRenderer* renderer) {
  if (!renderer) return 0;
  // Read before the delete, since the renderer is gone afterwards.
  uint32_t kind = renderer->GetType();
  delete renderer;
  return kind;
}

std::vector<uint32_t> KindsOf(const RendererRegistry& registry) {
  Array<uint32_t> kinds = registry.Kinds();
  return std::vector<uint32_t>(kinds.begin(), kinds.end());
}

// Googletest builds a new fixture for each test, so registry and context start afresh; g_calls is
// global and has to be cleared in SetUp.
class RendererRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { g_calls.clear(); }
  RendererRegistry registry;
  RendererContext context;
};

TEST(FourCCTest, PacksFirstCharacterIntoTopByte) {
  struct Case { const char* text; uint32_t kind; };
  // "d3d " packs as 0x64, 0x33, 0x64, 0x20 from the top byte down. Text of three, none or five
  // characters gives 0, as does a null pointer.
  const Case cases[] = {
      {"d3d ", 0x64336420u}, {"opgl", 0x6f70676cu}, {"lttr", 0x6c747472u}, {"3daa", 0x33646161u},
      {"d3d", 0}, {"", 0}, {"d3d  ", 0}, {nullptr, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FourCCFromString(c.text), c.kind) << (c.text ? c.text : "(null)");
  }
  static_assert(FourCC("d3d ") == 0x64336420u, "literal helper");
  static_assert(kOpenGLRendererKind == 0x6f70676cu, "literal helper");
  // Bytes above 0x7f have to count as unsigned, also where char is signed: 0xff, 0x80, 0x01, 0x7f
  // give 0xff80017f.
  EXPECT_EQ(FourCCFromString("\xff\x80\x01\x7f"), 0xff80017fu);
}

TEST(FourCCTest, ToStringWritesFourCharactersAndZero) {
  // Index 4 starts as '#', so the string comparison passes only if the function writes the
  // terminator itself. Index 5 is the literal's own zero, where a stray nonzero byte would show.
  char buffer[6] = "#####";
  FourCCToString(0x64336420u, buffer);
  EXPECT_STREQ(buffer, "d3d ");
  EXPECT_EQ(buffer[5], '\0');
  FourCCToString(kSoftwareRendererKind, buffer);
  EXPECT_EQ(FourCCFromString(buffer), kSoftwareRendererKind);
}

TEST_F(RendererRegistryTest, ReRegisteringMovesKindToEnd) {
  registry.Register(kSoftwareRendererKind, MakeLttr);
  registry.Register(kD3dRendererKind, MakeD3d);
  registry.Register(kOpenGLRendererKind, MakeOpgl);
  // The order goes from lttr, d3d, opgl to d3d, opgl, lttr.
  registry.Register(kSoftwareRendererKind, MakeLttr);
  EXPECT_EQ(KindsOf(registry), (std::vector<uint32_t>{kD3dRendererKind, kOpenGLRendererKind, kSoftwareRendererKind}));
  EXPECT_EQ(KindOf(registry.Create(kAnyRendererKind, &context)), kD3dRendererKind);
  // One entry in the trace: the walk stops at the first factory that succeeds.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"d3d "}));
}

TEST_F(RendererRegistryTest, ReRegisteringReplacesFactory) {
  // Were this factory still in place, the named Create below would throw.
  registry.Register(kD3dRendererKind, FailD3d);
  registry.Register(kD3dRendererKind, MakeD3d);
  EXPECT_EQ(registry.Count(), 1);
  EXPECT_EQ(KindOf(registry.Create(kD3dRendererKind, &context)), kD3dRendererKind);
}

TEST_F(RendererRegistryTest, AnyKindSkipsFactoriesThatFail) {
  // One entry for each way to fail: ErrorX, std::bad_alloc, another standard exception and a null
  // result. The walk passes all four, stops at opgl and never reaches lttr.
  registry.Register(kD3dRendererKind, FailD3d);
  registry.Register(FourCC("bad1"), FailBadAlloc);
  registry.Register(FourCC("bad2"), FailRuntime);
  registry.Register(FourCC("nul "), ReturnNull);
  registry.Register(kOpenGLRendererKind, MakeOpgl);
  registry.Register(kSoftwareRendererKind, MakeLttr);
  EXPECT_EQ(KindOf(registry.Create(kAnyRendererKind, &context)), kOpenGLRendererKind);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"d3d!", "bad_alloc", "runtime", "null", "opgl"}));
}

TEST_F(RendererRegistryTest, AnyKindGivesNullWhenEveryFactoryFails) {
  EXPECT_EQ(registry.Create(kAnyRendererKind, &context), nullptr);
  registry.Register(kD3dRendererKind, FailD3d);
  registry.Register(FourCC("bad1"), FailBadAlloc);
  EXPECT_EQ(registry.Create(kAnyRendererKind, &context), nullptr);
  // Both calls come from the second Create; the first walked an empty table.
  EXPECT_EQ(g_calls.size(), 2u);
}

TEST_F(RendererRegistryTest, NamedKindPassesFailureOn) {
  registry.Register(kSoftwareRendererKind, MakeLttr);
  registry.Register(kD3dRendererKind, FailD3d);
  // Caught by hand rather than with EXPECT_THROW, so that the message can be checked too.
  try {
    registry.Create(kD3dRendererKind, &context);
    FAIL() << "no throw";
  } catch (const ErrorX& error) {
    EXPECT_STREQ(error.What(), "no device");
  }
  // A named kind has no fallback: lttr is registered and would work, but is not tried.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"d3d!"}));
  // The lock was released on the way out.
  std::thread other([&] { EXPECT_EQ(KindOf(registry.Create(kSoftwareRendererKind, &context)), kSoftwareRendererKind); });
  // It takes a second thread to show this, as a recursive lock would let the present one in again.
  // If the lock were still held, the join would hang rather than report a failure.
  other.join();
}

TEST_F(RendererRegistryTest, NamedKindMapsForeignExceptionsToMemError) {
  registry.Register(FourCC("bad1"), FailBadAlloc);
  registry.Register(FourCC("bad2"), FailRuntime);
  EXPECT_THROW(registry.Create(FourCC("bad1"), &context), MemErrorX);
  EXPECT_THROW(registry.Create(FourCC("bad2"), &context), MemErrorX);
}

TEST_F(RendererRegistryTest, FactoryGetsTheCallersContext) {
  registry.Register(kOpenGLRendererKind, MakeOpgl);
  context.double_buffer = 1;
  VirtRenderer* renderer = registry.Create(kOpenGLRendererKind, &context);
  ASSERT_NE(renderer, nullptr);
  // The same address, so the factory receives the caller's object and not a copy of it.
  EXPECT_EQ(g_last_context, &context);
  EXPECT_EQ(static_cast<test::RecordingRenderer*>(renderer)->init_context().double_buffer, 1u);
  delete renderer;
}

// Factories run one at a time under the registry's lock, also while other threads
// register; run under ThreadSanitizer this also shows the table is never read unlocked.
std::atomic<int> g_inside{0};
std::atomic<int> g_overlaps{0};
// Detects overlap with its own atomic counter, independent of the lock under test: fetch_add
// returns the previous value, so anything but 0 means another thread is inside. The yield invites
// other threads to run in that window.
VirtRenderer* SlowFactory(const RendererContext* context) {
  if (g_inside.fetch_add(1) != 0) g_overlaps.fetch_add(1);
  std::this_thread::yield();
  auto* renderer = new test::RecordingRenderer(FourCC("slow"));
  renderer->Init(context);
  g_inside.fetch_sub(1);
  return renderer;
}

TEST_F(RendererRegistryTest, FactoriesAreSerialisedAcrossThreads) {
  registry.Register(FourCC("slow"), SlowFactory);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Thread 0 re-registers 200 times while the other three create, each taking the named path for
    // odd i and the any-kind path for even i. t is captured by value because the loop goes on
    // changing it.
    threads.emplace_back([this, t] {
      RendererContext local;
      for (int i = 0; i < 200; ++i) {
        if (t == 0) {
          registry.Register(FourCC("slow"), SlowFactory);
        } else {
          delete registry.Create(i % 2 ? FourCC("slow") : kAnyRendererKind, &local);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(g_overlaps.load(), 0);
  EXPECT_EQ(registry.Count(), 1);
}

// A factory that registers while Create walks the table: no deadlock (the lock is
// recursive), and the walk keeps to the entries it began with.
RendererRegistry* g_reentrant_registry = nullptr;
// Starting from {rent}, the first Register gives {rent, late} and the second {late, rent}. A walk
// by index over the live table would find rent again at index 1 and log "reenter" twice.
VirtRenderer* RegisteringFailure(const RendererContext*) {
  g_calls.push_back("reenter");
  g_reentrant_registry->Register(FourCC("late"), Make<kSoftwareRendererKind>);
  g_reentrant_registry->Register(FourCC("rent"), RegisteringFailure);  // to the end again
  throw ErrorX("rent", "cannot start", false);
}

TEST_F(RendererRegistryTest, FactoryThatRegistersDoesNotDeadlockOrOverrun) {
  // Set before Create, because the factory dereferences the pointer unchecked; a plain function
  // has no other way to reach the fixture's registry.
  g_reentrant_registry = &registry;
  registry.Register(FourCC("rent"), RegisteringFailure);
  EXPECT_EQ(registry.Create(kAnyRendererKind, &context), nullptr);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"reenter"}));
  EXPECT_EQ(KindsOf(registry), (std::vector<uint32_t>{FourCC("late"), FourCC("rent")}));
  // A new walk sees late first. The kind reported is the renderer's own, not the one it was
  // registered under.
  EXPECT_EQ(KindOf(registry.Create(kAnyRendererKind, &context)), kSoftwareRendererKind);
}

TEST_F(RendererRegistryTest, GlobalRegistryIsOneObject) {
  EXPECT_EQ(&RendererRegistry::Global(), &RendererRegistry::Global());
}

TEST_F(RendererRegistryTest, UnknownKindAndBadTextGiveNull) {
  registry.Register(kSoftwareRendererKind, MakeLttr);
  EXPECT_EQ(registry.Create(kD3dRendererKind, &context), nullptr);
  // Three characters convert to 0, which must not act as kAnyRendererKind, or lttr would have run
  // and left a trace.
  EXPECT_EQ(registry.Create(FourCCFromString("d3d"), &context), nullptr);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(RendererRegistryTest, UnregisterAndNullFactoryRemoveKind) {
  registry.Register(kSoftwareRendererKind, MakeLttr);
  registry.Register(kD3dRendererKind, MakeD3d);
  registry.Register(kOpenGLRendererKind, MakeOpgl);
  EXPECT_TRUE(registry.Unregister(kD3dRendererKind));
  EXPECT_FALSE(registry.Unregister(kD3dRendererKind));
  // A null factory removes the entry instead of storing it, leaving opgl alone.
  registry.Register(kSoftwareRendererKind, nullptr);
  EXPECT_EQ(KindsOf(registry), (std::vector<uint32_t>{kOpenGLRendererKind}));
  EXPECT_FALSE(registry.Contains(kSoftwareRendererKind));
  registry.Clear();
  EXPECT_EQ(registry.Count(), 0);
}

}  // namespace
}  // namespace kor
