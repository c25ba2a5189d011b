// "grp": children one after the other, what an error costs, and the reports while a child
// is still being read.
#include "reader/groups/kfi_group_plug.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/stream/bit_stream.h"
#include "core/stream/byte_pipe.h"
#include "reader/container/kfi_file.h"
#include "reader/container/kfi_tag_registry.h"
#include "tests/support/group_streaming.h"
#include "tests/support/group_test_plugs.h"
#include "tests/support/group_writer.h"
#include "tests/support/watchdog.h"

namespace kor {
namespace {

using test::BitWriter;
using test::DropPlugs;
using test::StreamingGroupRead;
using test::Tag;
using test::TagSpec;

// Bytes 1 to n, so BytesBody(3) holds 1, 2, 3. The cast wraps at 256, which lets the 4000-byte
// child reuse the same values; the tests here compare lengths and names, not these bytes.
BitWriter BytesBody(int n) {
  BitWriter w;
  for (int i = 0; i < n; ++i) w.Byte(uint8_t(i + 1));
  return w;
}

// The first-level child names of a dump ("rec", "unknown", ...), in report order.
std::vector<std::string> ChildNames(const std::string& tree) {
  std::vector<std::string> names;
  size_t at = 0;
  // A first-level child begins with a newline and exactly two spaces. Stepping 3 past the match
  // lands on the name's first character, or on a third space when the entry lies deeper. The step
  // comes before the skip below, so the search moves on past grandchildren too.
  while ((at = tree.find("\n  ", at)) != std::string::npos) {
    at += 3;
    if (tree[at] == ' ') continue;  // a grandchild
    names.push_back(tree.substr(at, tree.find(':', at) - at));
  }
  return names;
}

TEST(KFIGroupPlug, ChildrenAndWhatAnErrorCosts) {
  BitWriter too_many;  // claims three children, holds one
  // Only one child follows the count of 3, so the reader meets the group's end where the second
  // child's header should start. The child already read must stay in the dump.
  too_many.UInt(3);
  test::WriteTag(too_many, Tag("rec", BytesBody(2)));
  struct Case {
    const char* what;
    BitWriter body;
    std::vector<std::string> children;
    std::vector<std::string> errors;
  };
  const std::vector<Case> cases = {
      {"no children", test::GroupBody({}), {}, {}},
      {"an unknown second child is a skip plug, finished like the others",
       test::GroupBody({Tag("rec", BytesBody(2)), Tag("unknown", BytesBody(3)), Tag("rec", BytesBody(1))}),
       {"rec", "unknown", "rec"}, {}},
      {"a failing child costs only itself",
       test::GroupBody({Tag("boom", BytesBody(4)), Tag("rec", BytesBody(1))}), {"boom", "rec"}, {"boom: bang"}},
      {"a bad name ends the group after the children before it",
       test::GroupBody({Tag("rec", BytesBody(1)), Tag("b\x7f", BytesBody(1)), Tag("rec", BytesBody(1))}), {"rec"},
       {"ReadTag: Non-printable character in string"}},
      {"a child that claims more than the group counts as finished and ends the group",
       test::GroupBody({Tag("rec", BytesBody(1)), Tag("rec", BytesBody(2), 4000), Tag("rec", BytesBody(1))}),
       {"rec", "rec"}, {"ReadBody: Unexpected end of file"}},
      {"a count larger than the children there ends at the group's end", too_many, {"rec"},
       {"ReadBody: Unexpected end of file"}},
      {"groups nest", test::GroupBody({Tag("grp", test::GroupBody({Tag("boom", BytesBody(1))})), Tag("rec", BytesBody(1))}),
       {"grp", "rec"}, {"boom: bang"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each body is read in place, and both halves of the result are checked: the dump shows which
    // children survived, the error list what was passed up. In the nested case the inner "boom" is
    // missing from the names, since ChildNames skips grandchildren, but its error still arrives.
    test::TreeRead r = test::ReadTreeInPlace(test::Container(Tag("grp", c.body)));
    EXPECT_EQ(ChildNames(r.tree), c.children) << r.tree;
    EXPECT_EQ(r.errors, c.errors);
  }
}

TEST(KFIGroupPlug, FrameWhileTheThirdChildStreamsHandsOutTheFirstTwoOnce) {
  test::RunWithTimeout("streaming grp", 30, [] {
    std::vector<uint8_t> bytes =
        test::Container(Tag("grp", test::GroupBody({Tag("rec", BytesBody(3)), Tag("rec", BytesBody(4)), Tag("rec", BytesBody(4000))})));
    StreamingGroupRead g;
    // Holding back the last 2000 bytes puts the cut inside the third child's 4000-byte body: the
    // first two children are complete and the third has begun but cannot finish.
    const size_t cut = bytes.size() - 2000;
    g.pipe.Write(bytes.data(), int32_t(cut));
    Array<KFIPlug*> finished, loading;
    // The reader runs on its own thread, so its progress is polled, for 3000 rounds of at least 1
    // ms. Group() may still be null in the first rounds. If the state never comes, the assertions
    // after the loop fail.
    for (int i = 0; i < 3000; ++i) {
      if (KFIGroupBase* group = g.Group()) {
        group->GetChildren(finished, &loading);
        if (finished.Count() == 2 && loading.Count() == 1) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(finished.Count(), 2);
    ASSERT_EQ(loading.Count(), 1);
    KFIGroupBase* group = g.Group();
    KFIPlug* third = loading[0];
    // These pointers came from GetChildren, which leaves the children with the group, so they are
    // forgotten without being released. Those from TakeChildren carry a reference and go through
    // DropPlugs.
    finished.Clear();
    group->TakeChildren(finished, &loading);
    ASSERT_EQ(finished.Count(), 2);
    EXPECT_EQ(dynamic_cast<test::RecordPlug*>(finished[1])->Bytes().size(), 4u);
    EXPECT_EQ(finished[0]->RefCount(), 1);  // the group gave its reference away with the child
    DropPlugs(finished);
    group->TakeChildren(finished, &loading);
    EXPECT_EQ(finished.Count(), 0);  // handed out once
    ASSERT_EQ(loading.Count(), 1);
    EXPECT_EQ(loading[0], third);
    g.pipe.Write(bytes.data() + cut, int32_t(bytes.size() - cut));
    // The end of input has to be signalled before the wait. Only after the wait is the third child
    // sure to have moved from loading to finished.
    g.pipe.Close();
    g.file.Wait(true);
    group->TakeChildren(finished, &loading);
    ASSERT_EQ(finished.Count(), 1);
    EXPECT_EQ(finished[0], third);
    EXPECT_EQ(loading.Count(), 0);
    // The plug is looked at before DropPlugs, which gives up the reference that came with it.
    EXPECT_EQ(dynamic_cast<test::RecordPlug*>(third)->Bytes().size(), 4000u);
    DropPlugs(finished);
    Array<KFIPlug*> all;
    group->GetAllChildren(all);
    EXPECT_EQ(all.Count(), 0);  // the walk has taken everything
  });
}

}  // namespace
}  // namespace kor
