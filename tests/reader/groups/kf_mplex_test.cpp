// The multiplexers: the piece orders that readers and writers of interleaved groups share.
#include "reader/groups/kf_mplex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/group_writer.h"

namespace kor {
namespace {

using test::MplexKind;
using test::Piece;

// Writes pieces as text such as "0:8 1:8 ", so two orders compare as strings and a mismatch prints
// both sequences readably.
std::string Show(const std::vector<Piece>& pieces) {
  std::string s;
  for (const Piece& p : pieces) s += std::to_string(p.stream) + ":" + std::to_string(p.bytes) + " ";
  return s;
}

// Round robin gives each remaining sub-stream one piece per round. For 10, 20 and 30 bytes with
// pieces of 8, the first round leaves 2, 12 and 22. The second sends 2, 8 and 8, and sub-stream 0
// leaves. The third sends 1:4 and 2:8, and the last 6 bytes belong to sub-stream 2.
TEST(KFMplex, PieceOrdersMatchTheHandWorkedSequences) {
  struct Case {
    const char* what;
    MplexKind kind;
    std::vector<int32_t> sizes;
    int32_t piece;
    std::vector<Piece> expected;
  };
  // The stretched orders serve the smallest received share next. In the 10, 20, 30 row the shares
  // after one piece each are 0.8, 0.4 and about 0.27, so 2 goes again (16/30), then 1 (16/20),
  // then 2 (24/30). All three now stand at 0.8, and 2 keeps its turn because an equal share does
  // not displace it.
  const std::vector<Case> cases = {
      {"round robin over 10, 20, 30 bytes", MplexKind::kRoundRobin, {10, 20, 30}, 8,
       {{0, 8}, {1, 8}, {2, 8}, {0, 2}, {1, 8}, {2, 8}, {1, 4}, {2, 8}, {2, 6}}},
      {"whole sub-streams: first, then last to second", MplexKind::kWhole, {10, 20, 30}, 8,
       {{0, 8}, {0, 2}, {2, 8}, {2, 8}, {2, 8}, {2, 6}, {1, 8}, {1, 8}, {1, 4}}},
      {"stretched: equal fractions 0.8 and 0.8 do not swap", MplexKind::kStretch, {10, 20, 30}, 8,
       {{0, 8}, {1, 8}, {2, 8}, {2, 8}, {1, 8}, {2, 8}, {2, 6}, {1, 4}, {0, 2}}},
      {"gp mode 1, sub-streams of 5 and 12 bytes, pieces of 4", MplexKind::kRoundRobin, {5, 12}, 4,
       {{0, 4}, {1, 4}, {0, 1}, {1, 4}, {1, 4}}},
      {"pargrp flags 40 over two sub-streams of 100: the equal rival keeps the root", MplexKind::kStretch,
       {100, 100}, 40, {{0, 40}, {1, 40}, {1, 40}, {0, 40}, {0, 20}, {1, 20}}},
      {"pargrp flags 1, pieces of 16 over 20 and 10", MplexKind::kRoundRobin, {20, 10}, 16, {{0, 16}, {1, 10}, {0, 4}}},
      {"whole sub-streams of five contexts: c0, c4, c3, c2, c1", MplexKind::kWhole, {3, 3, 3, 3, 3}, 5,
       {{0, 3}, {4, 3}, {3, 3}, {2, 3}, {1, 3}}},
      {"round robin: an empty sub-stream gets one empty piece and leaves", MplexKind::kRoundRobin, {0, 5}, 4,
       {{0, 0}, {1, 4}, {1, 1}}},
      {"whole: an empty first sub-stream leaves at once", MplexKind::kWhole, {0, 2, 2}, 4, {{0, 0}, {2, 2}, {1, 2}}},
      {"stretched: an empty sub-stream (0 / 0, a NaN) never jumps the queue", MplexKind::kStretch, {3, 0, 3}, 2,
       {{0, 2}, {0, 1}, {2, 2}, {2, 1}, {1, 0}}},
      {"no sub-streams at all", MplexKind::kStretch, {}, 8, {}},
      {"a piece larger than every sub-stream", MplexKind::kRoundRobin, {3, 1}, 1000, {{0, 3}, {1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Show(test::PieceOrder(c.kind, c.sizes, c.piece)), Show(c.expected));
  }
}

// A context that only counts: for multiplexers driven by hand.
class Counter : public KFParContext {
 public:
  explicit Counter(int32_t total) : total_(total) {}
  // The share received, from 0 to 1. The division is done in doubles, because integers would give
  // 0 until the very end.
  double Progress() const override { return double(received_) / double(total_); }
  int32_t Remaining() const override { return total_ - received_; }
  void Take(int32_t n) { received_ += n; }

 private:
  int32_t total_;
  int32_t received_ = 0;
};

TEST(KFMplex, RoundRobinOverManySubStreamsKeepsItsOrderWhileThinningOut) {
  // Sub-stream i is i % 7 + 1 pieces long; every round visits the survivors in order.
  const int n = 5000;
  std::vector<Counter> contexts;
  // The multiplexer is given the address of each element, so the vector must not reallocate while
  // it grows.
  contexts.reserve(n);
  KFMplexNonStretch mplex;
  for (int i = 0; i < n; ++i) {
    contexts.emplace_back(i % 7 + 1);
    mplex.Add(&contexts.back());
  }
  // Index of the context that should come next. It is worked out from the contexts alone,
  // independently of the multiplexer's own bookkeeping.
  int expected = 0;
  int64_t pieces = 0;
  while (!mplex.IsEmpty()) {
    auto* c = static_cast<Counter*>(mplex.Current());
    // The next survivor after the previous piece's context, in adding order.
    while (contexts[size_t(expected)].Remaining() == 0) expected = (expected + 1) % n;
    ASSERT_EQ(c, &contexts[size_t(expected)]) << "piece " << pieces;
    // The piece is counted before Advance, so a context that has just taken its last one already
    // shows nothing remaining when the multiplexer moves on.
    c->Take(1);
    mplex.Advance();
    expected = (expected + 1) % n;
    ++pieces;
  }
  // 714 full cycles of 1 to 7 pieces make 19992, and the last two contexts add 1 and 2, so 19995
  // pieces are due.
  int64_t total = 0;
  for (int i = 0; i < n; ++i) total += i % 7 + 1;
  EXPECT_EQ(pieces, total);
  EXPECT_EQ(mplex.Current(), nullptr);
}

TEST(KFMplex, EmptyMultiplexersHaveNoCurrentAndIgnoreAdvance) {
  KFMplexNonStretch round_robin;
  KFMplexStretch stretch;
  KFMplexStretch2 whole;
  // Going through the base class holds all three orders to the same behaviour when nothing was
  // added.
  for (KFMplex* m : std::vector<KFMplex*>{&round_robin, &stretch, &whole}) {
    EXPECT_TRUE(m->IsEmpty());
    EXPECT_EQ(m->Current(), nullptr);
    m->Advance();
    EXPECT_TRUE(m->IsEmpty());
  }
}

}  // namespace
}  // namespace kor
