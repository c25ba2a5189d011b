// The renderer registry: order, re-registration, fallback over failing factories, the
// lock around factories; and the four-character kinds.
#include "viewer/renderer_registry.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kor {
namespace {

// Factories that leave a trace of which kind ran and hand back a distinct pointer per
// kind; the registry never looks behind the pointer.
std::vector<std::string> g_calls;
char g_renderers[4];
VirtRenderer* Tagged(int i) { return reinterpret_cast<VirtRenderer*>(&g_renderers[i]); }

VirtRenderer* MakeLttr(const RendererContext*) { g_calls.push_back("lttr"); return Tagged(0); }
VirtRenderer* MakeD3d(const RendererContext*) { g_calls.push_back("d3d "); return Tagged(1); }
VirtRenderer* MakeOpgl(const RendererContext*) { g_calls.push_back("opgl"); return Tagged(2); }
VirtRenderer* FailD3d(const RendererContext*) { g_calls.push_back("d3d!"); throw ErrorX("d3d", "no device", false); }
VirtRenderer* FailBadAlloc(const RendererContext*) { g_calls.push_back("bad_alloc"); throw std::bad_alloc(); }
VirtRenderer* FailRuntime(const RendererContext*) { g_calls.push_back("runtime"); throw std::runtime_error("x"); }
VirtRenderer* ReturnNull(const RendererContext*) { g_calls.push_back("null"); return nullptr; }

std::vector<uint32_t> KindsOf(const RendererRegistry& registry) {
  Array<uint32_t> kinds = registry.Kinds();
  return std::vector<uint32_t>(kinds.begin(), kinds.end());
}

class RendererRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { g_calls.clear(); }
  RendererRegistry registry;
  RendererContext context;
};

TEST(FourCCTest, PacksFirstCharacterIntoTopByte) {
  struct Case { const char* text; uint32_t kind; };
  const Case cases[] = {
      {"d3d ", 0x64336420u}, {"opgl", 0x6f70676cu}, {"lttr", 0x6c747472u}, {"3daa", 0x33646161u},
      {"d3d", 0}, {"", 0}, {"d3d  ", 0}, {nullptr, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FourCCFromString(c.text), c.kind) << (c.text ? c.text : "(null)");
  }
  static_assert(FourCC("d3d ") == 0x64336420u, "literal helper");
  static_assert(kOpenGLRendererKind == 0x6f70676cu, "literal helper");
  EXPECT_EQ(FourCCFromString("\xff\x80\x01\x7f"), 0xff80017fu);
}

TEST(FourCCTest, ToStringWritesFourCharactersAndZero) {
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
  registry.Register(kSoftwareRendererKind, MakeLttr);
  EXPECT_EQ(KindsOf(registry), (std::vector<uint32_t>{kD3dRendererKind, kOpenGLRendererKind, kSoftwareRendererKind}));
  EXPECT_EQ(registry.Create(kAnyRendererKind, &context), Tagged(1));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"d3d "}));
}

TEST_F(RendererRegistryTest, ReRegisteringReplacesFactory) {
  registry.Register(kD3dRendererKind, FailD3d);
  registry.Register(kD3dRendererKind, MakeD3d);
  EXPECT_EQ(registry.Count(), 1);
  EXPECT_EQ(registry.Create(kD3dRendererKind, &context), Tagged(1));
}

TEST_F(RendererRegistryTest, AnyKindSkipsFactoriesThatFail) {
  registry.Register(kD3dRendererKind, FailD3d);
  registry.Register(FourCC("bad1"), FailBadAlloc);
  registry.Register(FourCC("bad2"), FailRuntime);
  registry.Register(FourCC("nul "), ReturnNull);
  registry.Register(kOpenGLRendererKind, MakeOpgl);
  registry.Register(kSoftwareRendererKind, MakeLttr);
  EXPECT_EQ(registry.Create(kAnyRendererKind, &context), Tagged(2));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"d3d!", "bad_alloc", "runtime", "null", "opgl"}));
}

TEST_F(RendererRegistryTest, AnyKindGivesNullWhenEveryFactoryFails) {
  EXPECT_EQ(registry.Create(kAnyRendererKind, &context), nullptr);
  registry.Register(kD3dRendererKind, FailD3d);
  registry.Register(FourCC("bad1"), FailBadAlloc);
  EXPECT_EQ(registry.Create(kAnyRendererKind, &context), nullptr);
  EXPECT_EQ(g_calls.size(), 2u);
}

TEST_F(RendererRegistryTest, NamedKindPassesFailureOn) {
  registry.Register(kSoftwareRendererKind, MakeLttr);
  registry.Register(kD3dRendererKind, FailD3d);
  try {
    registry.Create(kD3dRendererKind, &context);
    FAIL() << "no throw";
  } catch (const ErrorX& error) {
    EXPECT_STREQ(error.What(), "no device");
  }
  EXPECT_EQ(g_calls, (std::vector<std::string>{"d3d!"}));
  // The lock was released on the way out.
  std::thread other([&] { EXPECT_EQ(registry.Create(kSoftwareRendererKind, &context), Tagged(0)); });
  other.join();
}

TEST_F(RendererRegistryTest, NamedKindMapsForeignExceptionsToMemError) {
  registry.Register(FourCC("bad1"), FailBadAlloc);
  registry.Register(FourCC("bad2"), FailRuntime);
  EXPECT_THROW(registry.Create(FourCC("bad1"), &context), MemErrorX);
  EXPECT_THROW(registry.Create(FourCC("bad2"), &context), MemErrorX);
}

TEST_F(RendererRegistryTest, UnknownKindAndBadTextGiveNull) {
  registry.Register(kSoftwareRendererKind, MakeLttr);
  EXPECT_EQ(registry.Create(kD3dRendererKind, &context), nullptr);
  EXPECT_EQ(registry.Create(FourCCFromString("d3d"), &context), nullptr);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(RendererRegistryTest, UnregisterAndNullFactoryRemoveKind) {
  registry.Register(kSoftwareRendererKind, MakeLttr);
  registry.Register(kD3dRendererKind, MakeD3d);
  registry.Register(kOpenGLRendererKind, MakeOpgl);
  EXPECT_TRUE(registry.Unregister(kD3dRendererKind));
  EXPECT_FALSE(registry.Unregister(kD3dRendererKind));
  registry.Register(kSoftwareRendererKind, nullptr);
  EXPECT_EQ(KindsOf(registry), (std::vector<uint32_t>{kOpenGLRendererKind}));
  EXPECT_FALSE(registry.Contains(kSoftwareRendererKind));
  registry.Clear();
  EXPECT_EQ(registry.Count(), 0);
}

}  // namespace
}  // namespace kor
