// Record mesh operations: the flips of UMF meshes against the plain flip, the one-way
// repair, swap lists of normal indices, fan walks.
#include "core/mesh/umf_record_ops.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/mesh/umf_history.h"
#include "tests/support/ring_checker.h"
#include "tests/support/test_meshes.h"

namespace kor {
namespace {

using CornerRef = DuTriang::CornerRef;
using test::DumpMesh;
using test::SameDump;

bool Throws(const std::function<void()>& f) {
  try {
    f();
  } catch (const ErrorX& e) {
    return std::string(e.What()) == "File is corrupt";
  }
  return false;
}

bool Flippable(CornerRef r) {
  return !Throws([&] { CheckFlippableEdge(r); });
}

TEST(UMFFlips, FlipEdgeBEqualsFlipEdgeOnMutualLinksAndUnflipRestores) {
  const test::IndexedMesh ico = test::Icosahedron();
  int flips = 0;
  for (int32_t face = 0; face < 20; face += 3) {
    for (int32_t c = 0; c < 3; ++c) {
      DuTriang a(0, 0, 100), b(0, 0, 100);
      test::BuiltMesh ba = test::BuildMesh(a, ico);
      test::BuiltMesh bb = test::BuildMesh(b, ico);
      const std::string base = DumpMesh(b);
      CornerRef ra = MakeCorner(ba.faces[size_t(face)], c);
      CornerRef rb = MakeCorner(bb.faces[size_t(face)], c);
      ASSERT_TRUE(Flippable(rb));
      FlipEdge(ra);
      FlipEdgeB(rb, b.FaceCount());
      EXPECT_TRUE(SameDump(DumpMesh(a), DumpMesh(b)));
      EXPECT_RINGS_HOLD(b);
      UnflipEdgeB(MakeCorner(bb.faces[size_t(face)], NextCorner(c)), b.FaceCount());
      EXPECT_TRUE(SameDump(base, DumpMesh(b)));
      ++flips;
    }
  }
  EXPECT_EQ(flips, 21);
}

// On an open grid the fans of boundary vertices are closed by one-way links; a flip
// next to them must find the link that led to the corner it hands over by walking.
TEST(UMFFlips, OneWayFanLinksAreFoundByWalkingAndRepointed) {
  const test::IndexedMesh grid = test::Grid(3, 3);
  const test::RingCheckOptions umf = test::RingCheckOptions::UMF();
  int walked = 0, flipped = 0;
  for (size_t face = 0; face < grid.triangles.size(); ++face) {
    for (int32_t c = 0; c < 3; ++c) {
      DuTriang mesh(0, 0, 100);
      test::BuiltMesh built = test::BuildMesh(mesh, grid, test::OpenEdges::CloseFans);
      CornerRef r = MakeCorner(built.faces[face], c);
      if (!Flippable(r)) {
        // A one-way or open edge is refused and the flip never runs.
        continue;
      }
      const std::string base = DumpMesh(mesh);
      DuTriang::Face* f = CornerFace(r);
      CornerRef across = f->nbr[c];
      CornerRef gm = MakeCorner(CornerFace(across), NextCorner(CornerIndex(across)));
      CornerRef fn = MakeCorner(f, NextCorner(c));
      CornerRef t1 = CornerFace(across)->nbr[NextCorner(CornerIndex(across))];
      CornerRef t2 = f->nbr[NextCorner(c)];
      if (LinkSlot(t1) != gm || LinkSlot(t2) != fn) ++walked;
      FlipEdgeB(r, mesh.FaceCount());
      ASSERT_RINGS_HOLD_WITH(mesh, umf);
      UnflipEdgeB(fn, mesh.FaceCount());
      ASSERT_TRUE(SameDump(base, DumpMesh(mesh)));
      ++flipped;
    }
  }
  EXPECT_GT(walked, 0);
  EXPECT_GT(flipped, walked);
}

TEST(UMFFlips, EdgeChecksRefuseWhatTheFlipCannotTake) {
  DuTriang mesh(0, 0, 100);
  test::BuiltMesh built = test::BuildMesh(mesh, test::Grid(1, 1), test::OpenEdges::CloseFans);
  // Grid(1, 1): two faces on the diagonal; every other link closes a fan one-way.
  int refused = 0;
  for (DuTriang::Face* f : built.faces) {
    for (int32_t c = 0; c < 3; ++c) refused += Flippable(MakeCorner(f, c)) ? 0 : 1;
  }
  EXPECT_EQ(refused, 4);  // only the diagonal, from either side, may flip
  EXPECT_TRUE(Throws([] { CheckFlippableEdge(0); }));
  DuTriang::Face* a = built.faces[0];
  DuTriang::Face* b = built.faces[1];
  EXPECT_TRUE(Throws([&] { CheckUMFSplit(a, b, a->vtx[2]); }));
  EXPECT_TRUE(Throws([&] { CheckUMFSplit(nullptr, b, a->vtx[2]); }));
}

TEST(UMFFlips, PropertyFlipCarriesTheIndexWithTheCopiedVertexAndZeroOffsetMovesNothing) {
  const test::IndexedMesh ico = test::Icosahedron();
  DuTriang a(-1, -1, 100), b(0, 0, 100);
  int32_t o = a.ReserveFaceData(12);
  a.EnsurePools();
  test::BuiltMesh ba = test::BuildMesh(a, ico);
  test::BuiltMesh bb = test::BuildMesh(b, ico);
  // Index = vertex id + 100 at every corner: consistent per vertex, as a texture set
  // keeps it where a vertex has one coordinate.
  for (DuTriang::Face* f : ba.faces) {
    for (int k = 0; k < 3; ++k) DuTriang::CornerWord(f, o, k) = uint32_t(f->vtx[k]->id + 100);
  }
  CornerRef r = MakeCorner(ba.faces[4], 1);
  const std::string base = DumpMesh(a);
  FlipEdgeBWithProperty(r, &o, a.FaceCount());
  for (DuTriang::Face* f : ba.faces) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(DuTriang::CornerWord(f, o, k), uint32_t(f->vtx[k]->id + 100));
  }
  UnflipEdgeBWithProperty(MakeCorner(ba.faces[4], NextCorner(1)), &o, a.FaceCount());
  EXPECT_TRUE(SameDump(base, DumpMesh(a)));
  const int32_t zero = 0;
  DuTriang c(0, 0, 100);
  test::BuiltMesh bc = test::BuildMesh(c, ico);
  FlipEdgeBWithProperty(MakeCorner(bb.faces[4], 1), &zero, b.FaceCount());
  FlipEdgeB(MakeCorner(bc.faces[4], 1), c.FaceCount());
  EXPECT_TRUE(SameDump(DumpMesh(c), DumpMesh(b)));
  FlipEdgeBWithProperty(MakeCorner(bb.faces[4], 1), nullptr, b.FaceCount());
  FlipEdgeB(MakeCorner(bc.faces[4], 1), c.FaceCount());
  EXPECT_TRUE(SameDump(DumpMesh(c), DumpMesh(b)));
}

// ---- Swap lists -----------------------------------------------------------------------

struct SwapMesh {
  DuTriang mesh{-1, -1, 100};
  int32_t o = 0;
  test::BuiltMesh built;
  SwapMesh() {
    o = mesh.ReserveFaceData(12);
    mesh.EnsurePools();
    built = test::BuildMesh(mesh, test::Icosahedron());
    for (DuTriang::Face* f : built.faces) {
      for (int k = 0; k < 3; ++k) DuTriang::CornerWord(f, o, k) = 7;
    }
  }
  // The lead corner of face f before vertex k's corner.
  CornerRef Lead(int32_t f, int32_t k) { return MakeCorner(built.faces[size_t(f)], PrevCorner(k)); }
  uint32_t Value(CornerRef lead) { return LeadCornerValue(lead, o); }
};

TEST(UMFSwapLists, EntriesExchangeWithTheFanAndApplyingTwiceRestores) {
  SwapMesh s;
  const std::string base = DumpMesh(s.mesh);
  CornerRef x = s.Lead(0, 0);
  CornerRef x2 = s.Lead(5, 1);
  // One value entry, then a two-segment entry around x2's vertex cut at its third corner.
  CornerRef stop = LeadSuccessor(LeadSuccessor(x2));
  std::vector<UMFRecordWord> words = {7, 3, x, UMFSwapSegmentHead(1), x2, 11, stop, 12};
  const std::vector<UMFRecordWord> original = words;
  EXPECT_EQ(ApplySwapList(words.data(), int32_t(words.size()), 0, s.o, 100, s.mesh.FaceCount()), 8);
  EXPECT_EQ(words[1], 7u);  // the record now holds the value the mesh had
  for (CornerRef y = LeadSuccessor(x); y != x; y = LeadSuccessor(y)) EXPECT_EQ(s.Value(y), 3u);
  EXPECT_EQ(s.Value(x2), 11u);
  EXPECT_EQ(s.Value(LeadSuccessor(x2)), 11u);
  EXPECT_EQ(s.Value(stop), 12u);
  EXPECT_EQ(ApplySwapList(words.data(), int32_t(words.size()), 0, s.o, 100, s.mesh.FaceCount()), 8);
  EXPECT_EQ(words, original);
  EXPECT_TRUE(SameDump(base, DumpMesh(s.mesh)));
}

// Heads are the words read as signed 32-bit numbers: INT32_MAX is still a value (the
// word above it is refused, see the malformed lists), and a segment of n stops is stored
// as -(n + 1).
TEST(UMFSwapLists, HeadsAtTheSignBoundary) {
  EXPECT_EQ(UMFSwapSegmentHead(1), 0xFFFFFFFEu);
  EXPECT_EQ(UMFSwapSegmentHead(std::numeric_limits<int32_t>::max() - 1), 0x80000001u);
  SwapMesh s;
  const std::string base = DumpMesh(s.mesh);
  CornerRef x = s.Lead(0, 0);
  std::vector<UMFRecordWord> words = {2, 0x7FFFFFFFu, x};
  EXPECT_EQ(ApplySwapList(words.data(), 3, 0, s.o, 100, s.mesh.FaceCount()), 3);
  EXPECT_EQ(words[1], 7u);
  for (CornerRef y = LeadSuccessor(x); y != x; y = LeadSuccessor(y)) EXPECT_EQ(s.Value(y), 0x7FFFFFFFu);
  EXPECT_EQ(s.Value(x), 0x7FFFFFFFu);
  // The mesh's INT32_MAX goes back into the head word, where it reads as a value again.
  EXPECT_EQ(ApplySwapList(words.data(), 3, 0, s.o, 100, s.mesh.FaceCount()), 3);
  EXPECT_EQ(words[1], 0x7FFFFFFFu);
  EXPECT_TRUE(SameDump(base, DumpMesh(s.mesh)));
}

TEST(UMFSwapLists, FacesAtOrAboveTheLimitAreTheRecordsOwnAndLeftAlone) {
  SwapMesh s;
  CornerRef x = s.Lead(0, 0);
  std::vector<UMFRecordWord> words = {2, 4, x};
  ApplySwapList(words.data(), 3, 0, s.o, 1, s.mesh.FaceCount());  // only face 0 is older
  EXPECT_EQ(s.Value(x), 4u);
  for (CornerRef y = LeadSuccessor(x); y != x; y = LeadSuccessor(y)) EXPECT_EQ(s.Value(y), 7u);
}

TEST(UMFSwapLists, MalformedOrMismatchedListsThrowAndChangeNothing) {
  SwapMesh s;
  CornerRef x = s.Lead(0, 0);
  CornerRef other = s.Lead(10, 2);
  // A corner of x's fan with a value the entry does not expect.
  CornerRef odd = LeadSuccessor(LeadSuccessor(other));
  const std::vector<std::vector<UMFRecordWord>> lists = {
      {1, 5, x},                                   // entry overruns L
      {3, 5, x},                                   // L overruns the words
      {2, UMFSwapSegmentHead(0), x},               // -1 as an entry head
      {UMFRecordWord(-1), 5, x},                   // negative length
      {2, UMFRecordWord(0x80000000u), x},          // a value that could not stand as a head
      {5, UMFSwapSegmentHead(1), x, 1, x, 2},      // a stop that is the start itself
      {4, 5, x, 6, other},                         // second entry finds a stray value
      {2, 5, 0},                                   // null corner
  };
  LeadCornerValue(odd, s.o) = 1;
  const std::string base = DumpMesh(s.mesh);
  for (size_t i = 0; i < lists.size(); ++i) {
    SCOPED_TRACE("list " + std::to_string(i));
    std::vector<UMFRecordWord> words = lists[i];
    const std::vector<UMFRecordWord> before = words;
    EXPECT_TRUE(Throws([&] { ApplySwapList(words.data(), int32_t(words.size()), 0, s.o, 100, s.mesh.FaceCount()); }));
    EXPECT_EQ(words, before);
    EXPECT_TRUE(SameDump(base, DumpMesh(s.mesh)));
  }
  std::vector<UMFRecordWord> empty = {0};
  EXPECT_EQ(ApplySwapList(empty.data(), 1, 0, s.o, 100, s.mesh.FaceCount()), 1);
  EXPECT_TRUE(SameDump(base, DumpMesh(s.mesh)));
}

TEST(UMFFanWalk, StartEqualToStopVisitsTheWholeFanOnce) {
  DuTriang mesh(0, 0, 100);
  test::BuiltMesh built = test::BuildMesh(mesh, test::Icosahedron());
  UMFHistory history(&mesh, false, false);
  DuTriang::Vertex* v = mesh.AddVertex(0, 12);
  CornerRef start = MakeCorner(built.faces[0], PrevCorner(0));
  Array<DuTriang::Face*> faces;
  EXPECT_EQ(history.FanWalk(0, v, start, start, 0, &faces), 0);
  EXPECT_EQ(faces.Count(), 5);  // icosahedron valence
  for (DuTriang::Face* f : faces) {
    int n = 0;
    for (DuTriang::Vertex* w : f->vtx) n += w == v;
    EXPECT_EQ(n, 1);
  }
}

// The ring warm-up only reads: on closed and open meshes (one-way links, open edges), from
// every lead corner and for spans through position 0 or not, past the ring or refused, the
// mesh is what it was, and no read leaves the faces (the sanitizer builds check that).
TEST(UMFWarmRing, ReadsOnlyWhateverTheRingAndSpan) {
  struct Span {
    int32_t m, first, last;
  };
  const Span spans[] = {{5, 0, 0}, {5, 0, 4}, {5, 2, 6}, {5, 4, 8}, {5, 1, 3}, {6, 3, 5}, {6, 5, 7},
                        {2, 1, 2}, {40, 20, 59}, {5, 5, 6}, {5, -1, 2}, {5, 3, 8}, {1, 0, 0}, {5, 3, 2}};
  for (const bool open : {false, true}) {
    DuTriang mesh(0, 0, 100);
    test::BuiltMesh built = open ? test::BuildMesh(mesh, test::Grid(3, 3), test::OpenEdges::CloseFans)
                                 : test::BuildMesh(mesh, test::Icosahedron());
    const std::string base = DumpMesh(mesh);
    for (DuTriang::Face* f : built.faces) {
      for (int32_t c = 0; c < 3; ++c) {
        for (const Span& s : spans) WarmRing(MakeCorner(f, c), s.m, s.first, s.last);
      }
    }
    WarmRing(0, 5, 0, 4);
    EXPECT_TRUE(SameDump(base, DumpMesh(mesh))) << (open ? "grid" : "icosahedron");
  }
  // A link with corner index 3, which no face has, is followed without reading past the face.
  DuTriang mesh(0, 0, 100);
  test::BuiltMesh built = test::BuildMesh(mesh, test::Icosahedron());
  DuTriang::Face* f = built.faces[0];
  const CornerRef saved = f->nbr[0];
  f->nbr[0] = MakeCorner(built.faces[1], 0) | 3u;
  WarmRing(MakeCorner(f, 0), 5, 2, 6);
  WarmRing(MakeCorner(f, 1), 5, 2, 6);
  WarmRing(MakeCorner(f, 0) | 3u, 5, 2, 6);
  f->nbr[0] = saved;
}

}  // namespace
}  // namespace kor
