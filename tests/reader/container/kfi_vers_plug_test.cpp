// The root tags' version check and nested sequence, and the bounding box.
#include "reader/container/kfi_vers_plug.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "core/stream/bit_stream.h"
#include "reader/container/kfi_bbox_plug.h"
#include "reader/container/kfi_plug_factory.h"
#include "reader/container/kfi_skip_plug.h"
#include "reader/container/kfi_tag_registry.h"
#include "tests/support/scene_writer.h"
#include "tests/support/test_group_plug.h"

namespace kor {
namespace {

using test::BitWriter;
using test::Tag;

// Reads one container in place during construction and keeps the outcome for the assertions.
// Declaration order matters: members are destroyed in reverse, so the file goes first, then the
// stream, then the bytes and the registry whose addresses they were given.
struct Read {
  KFITagRegistry registry;
  std::vector<uint8_t> bytes;
  MemBitStream stream;
  KFIFile file;
  std::string thrown;

  explicit Read(std::vector<uint8_t> data) : bytes(std::move(data)) {
    registry.Register("kor", new KFIPlugFactoryTmpl<KFIKorPlug>());
    registry.Register("tlm", new KFIPlugFactoryTmpl<KFITlmPlug>());
    registry.Register("bbox", new KFIPlugFactoryTmpl<KFIBBoxPlug>());
    test::RegisterTestGroup(registry);
    // The length is in bits, so bytes are multiplied by 8. The member is attached and not the
    // parameter, which was moved from above.
    stream.AttachMemory(bytes.data(), 0, int64_t(bytes.size()) * 8);
    file.SetRegistry(&registry);
    file.SetAcceptedNames("kor", "tlm");
    try {
      // A refused version leaves Start as an exception. Catching it here lets the tests still look
      // at the result code and the root plug.
      file.Start(stream, false, false);
    } catch (ErrorX& e) {
      thrown = e.What();
    }
  }
  // Null when the file has no root or its root is of another class, so tests assert on it before
  // use.
  KFIRootPlug* Root() { return dynamic_cast<KFIRootPlug*>(file.RootPlug()); }
};

TEST(KFIVersPlug, VersionBlocksAcceptedAndRefusedByRootName) {
  struct Case {
    const char* root;
    uint32_t version, flags;
    int32_t result;
  };
  // In these rows "kor" takes only version 0 with flags 0, while "tlm" also takes flags 1 and,
  // like "kor", refuses the rest with result 2. Flags 3 include the accepted 1, yet the 2 in them
  // is enough for a refusal.
  const Case cases[] = {
      {"kor", 0, 0, 0}, {"kor", 0, 1, 2}, {"kor", 1, 0, 2}, {"tlm", 0, 0, 0},
      {"tlm", 0, 1, 0}, {"tlm", 0, 2, 2}, {"tlm", 0, 3, 2}, {"tlm", 7, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.root) + " v" + std::to_string(c.version) + " f" + std::to_string(c.flags));
    float box[6] = {0, 0, 0, 1, 1, 1};
    Read r(test::Container(Tag(c.root, test::RootBody(c.version, c.flags, Tag("bbox", test::BBoxBody(box))))));
    EXPECT_EQ(r.file.ResultCode(), c.result);
    EXPECT_EQ(r.thrown, c.result ? "version too new" : "");
    ASSERT_NE(r.Root(), nullptr);
    EXPECT_EQ(r.Root()->Accepted(), c.result == 0);
    // A refused version reads nothing after its block.
    EXPECT_EQ(r.Root()->NestedRoot() != nullptr, c.result == 0);
  }
}

TEST(KFIVersPlug, NestedTagBecomesTheNestedRootWhateverItsName) {
  Read group(test::KorScene({}));
  ASSERT_NE(group.Root(), nullptr);
  EXPECT_STREQ(group.Root()->NestedRoot()->Name(), "grp");
  EXPECT_NE(dynamic_cast<test::TestGroupPlug*>(group.Root()->NestedRoot()), nullptr);

  BitWriter body;
  body.Bits(0x5A5A, 16);
  // No plug is registered for this name. The tag must still become the nested root, as a skip
  // plug, without counting as an error.
  Read unknown(test::Container(Tag("kor", test::RootBody(0, 0, Tag("scene?", body)))));
  ASSERT_NE(unknown.Root(), nullptr);
  EXPECT_NE(dynamic_cast<KFISkipPlug*>(unknown.Root()->NestedRoot()), nullptr);
  EXPECT_EQ(unknown.file.ErrorCount(), 0u);
}

TEST(KFIBBoxPlug, ReadsSixFloatsAndSkipsTheRestOfALongerBody) {
  const float box[6] = {-1.5f, -2.25f, FLT_MIN, 3.0f, 4.5f, 1e30f};
  BitWriter body = test::BBoxBody(box);
  body.Bits(0xFFFFFFFF, 32);
  body.Bits(0xFFFFFFFF, 32);  // 256 bits declared, 192 read
  // The second box proves the skip: if the 64 extra bits of the first body were left unread, the
  // next tag header would be taken from those ones.
  Read r(test::KorScene({Tag("bbox", body), Tag("bbox", test::BBoxBody(box))}));
  EXPECT_EQ(r.file.ErrorCount(), 0u);
  Array<KFIPlug*> children;
  static_cast<test::TestGroupPlug*>(r.Root()->NestedRoot())->GetAllChildren(children);
  ASSERT_EQ(children.Count(), 2);
  for (KFIPlug* child : children) {
    float out[6];
    ASSERT_TRUE(static_cast<KFIBBoxPlug*>(child)->GetBox(out));
    // Exact equality is intended, since the floats must come through unchanged, from FLT_MIN up to
    // 1e30.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], box[i]);
  }
}

TEST(KFIBBoxPlug, NoBoxBeforeOneIsRead) {
  KFIBBoxPlug plug;
  float out[6] = {7, 7, 7, 7, 7, 7};
  EXPECT_FALSE(plug.GetBox(out));
  // A failed GetBox must leave the caller's array as it was.
  EXPECT_EQ(out[0], 7);
  EXPECT_STREQ(plug.Name(), "bbox");
  EXPECT_TRUE(plug.NameIsBorrowed());
}

}  // namespace
}  // namespace kor
