// Names finding factories, the default skip plug, and plug/factory lifetimes.
#include "reader/container/kfi_tag_registry.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/stream/bit_stream.h"
#include "reader/container/kfi_file.h"
#include "reader/container/kfi_skip_plug.h"
#include "tests/support/scene_writer.h"

namespace kor {
namespace {

// Builds registries with factories that count themselves, feeds them tags held in memory, and
// checks which plug comes back and when plugs and factories are destroyed. Constructors and
// destructors adjust one shared pair of counts, so a plug or factory that outlives its test would
// upset the absolute counts expected by later ones. Tags go through the real header reader, which
// asks the registry for a plug and hands it back in a counting reference.
struct Counters {
  int plugs_alive = 0;
  int factories_alive = 0;
};
Counters counters;

class CountedPlug : public KFIPlug {
 public:
  CountedPlug() { ++counters.plugs_alive; }
  ~CountedPlug() override { --counters.plugs_alive; }
};

class CountedFactory : public KFIPlugFactory {
 public:
  // With makes false, Create returns null, which stands for a registered name whose factory yields
  // no plug.
  explicit CountedFactory(bool makes = true) : makes_(makes) { ++counters.factories_alive; }
  ~CountedFactory() override { --counters.factories_alive; }
  KFIPlug* Create() override { return makes_ ? new CountedPlug() : nullptr; }

 private:
  bool makes_;
};

// The tag has an empty body and only its header is read. Both bytes and stream die on return, so
// the plug's name cannot point into them.
KFIPlugRef ReadOneTag(KFITagRegistry& registry, const std::string& name) {
  test::BitWriter w;
  test::WriteTag(w, test::Tag(name, test::BitWriter()));
  std::vector<uint8_t> bytes = w.Data();
  MemBitStream stream;
  stream.AttachMemory(bytes.data(), 0, int64_t(bytes.size()) * 8);
  return ReadTag(stream, &registry);
}

TEST(KFITagRegistry, UnknownNameGetsTheDefaultSkipPlugCarryingTheTagsName) {
  KFITagRegistry registry;
  // The registry itself answers null for an unknown name; the skip plug appears only when the tag
  // is read through ReadTag.
  EXPECT_EQ(registry.CreatePlug("mystery"), nullptr);
  KFIPlugRef plug = ReadOneTag(registry, "mystery");
  ASSERT_TRUE(plug);
  EXPECT_NE(dynamic_cast<KFISkipPlug*>(plug.Get()), nullptr);
  EXPECT_STREQ(plug->Name(), "mystery");
  EXPECT_FALSE(plug->NameIsBorrowed());
}

TEST(KFITagRegistry, FactoryThatMakesNothingFallsBackToTheDefault) {
  KFITagRegistry registry;
  registry.Register("empty", new CountedFactory(false));
  KFIPlugRef plug = ReadOneTag(registry, "empty");
  EXPECT_NE(dynamic_cast<KFISkipPlug*>(plug.Get()), nullptr);
  // Without a default factory the same name is an error.
  registry.SetDefaultFactory(nullptr);
  try {
    ReadOneTag(registry, "empty");
    ADD_FAILURE() << "no error";
  } catch (ErrorX& e) {
    EXPECT_STREQ(e.Where(), "ReadTag");
    EXPECT_STREQ(e.What(), "Unknown tag");
  }
}

TEST(KFITagRegistry, RegisteringANameTwiceKeepsTheSecondFactoryAndFreesTheFirst) {
  {
    KFITagRegistry registry;
    auto* first = new CountedFactory();
    registry.Register("umf", first);
    EXPECT_EQ(counters.factories_alive, 1);
    auto* second = new CountedFactory();
    registry.Register("umf", second);
    EXPECT_EQ(registry.Count(), 1);
    EXPECT_EQ(registry.Find("umf"), second);
    EXPECT_EQ(counters.factories_alive, 1);  // nothing else held the first one
    // A factory shared under two names lives until both are gone.
    registry.Register("alias", second);
    // One reference per name: the raw pointer held here counts for nothing, so the registry's end
    // frees the factory.
    EXPECT_EQ(second->RefCount(), 2);
  }
  EXPECT_EQ(counters.factories_alive, 0);
}

TEST(KFITagRegistry, NamesWithHighBytesAreFoundByTheSignedHash) {
  // 0xE9 hashes as -23; whatever the arithmetic, insert and lookup must agree, also after
  // the table has grown past its first bucket count.
  KFITagRegistry registry;
  auto* factory = new CountedFactory();
  registry.Register("caf\xE9", factory);
  // Each name is a temporary that dies after its Register call, so finding "t99" later needs the
  // registry's own copy of the text.
  for (int i = 0; i < 100; ++i) registry.Register(("t" + std::to_string(i)).c_str(), factory);
  EXPECT_EQ(registry.Find("caf\xE9"), factory);
  EXPECT_EQ(registry.Find("cafe"), nullptr);
  EXPECT_EQ(registry.Find("t99"), factory);
}

TEST(KFIPlugLifetime, PlugStoredInTwoPlacesSurvivesUntilBothRelease) {
  KFITagRegistry registry;
  registry.Register("counted", new CountedFactory());
  {
    KFIPlugRef first = ReadOneTag(registry, "counted");
    KFIPlugRef second = first;
    EXPECT_EQ(counters.plugs_alive, 1);
    first.Release();
    EXPECT_EQ(counters.plugs_alive, 1);
  }
  EXPECT_EQ(counters.plugs_alive, 0);
  // A plug whose header turns out bad is deleted by the reader that made it.
  test::BitWriter w;
  // The negative length makes ReadTag throw before it returns a reference, so nothing here could
  // release the plug.
  test::WriteTagHeader(w, "counted", -5);
  std::vector<uint8_t> bytes = w.Data();
  MemBitStream stream;
  stream.AttachMemory(bytes.data(), 0, int64_t(bytes.size()) * 8);
  EXPECT_THROW(ReadTag(stream, &registry), ErrorX);
  EXPECT_EQ(counters.plugs_alive, 0);
}

TEST(KFIPlugName, BorrowedNamesAreNeverCopiedAndCopiedNamesOutliveTheirSource) {
  KFISkipPlug plug;
  static const char kLiteral[] = "literal";
  plug.SetName(kLiteral, false);
  EXPECT_TRUE(plug.NameIsBorrowed());
  // Compares addresses, not text: a copy with equal characters would fail.
  EXPECT_EQ(plug.Name(), kLiteral);
  {
    std::string source = "copied";
    plug.SetName(source.c_str(), true);
    source = "changed";
  }
  EXPECT_STREQ(plug.Name(), "copied");
  // The source lies inside the name being replaced, so the old text must stay readable until the
  // copy is made: "copied" from its second character gives "opied".
  plug.SetName(plug.Name() + 1, true);  // from its own text
  EXPECT_STREQ(plug.Name(), "opied");
  plug.SetTagInfo("a-much-longer-tag-name", 77);
  EXPECT_STREQ(plug.Name(), "a-much-longer-tag-name");
  EXPECT_EQ(plug.BodyBits(), 77);
}

}  // namespace
}  // namespace kor
