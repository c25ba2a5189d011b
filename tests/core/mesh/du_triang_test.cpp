/*
 * Exercises the triangle mesh from its record pools up to edge flips. The early tests check 32-bit
 * references, pool sizes, reserved bytes, the face and vertex lists, ownership of the attached
 * history, and mark bits. Later tests turn indexed triangles into linked meshes with BuildMesh,
 * then use the ring checker and the textual dump to judge them. Those two tools are themselves
 * tested on deliberately damaged meshes before the flip tests rely on them. The flip tests compare
 * dumps taken before a flip and after its undo, so a stray change to a link, vertex, flag or
 * reserved word shows up as a difference.
 */
#include "core/mesh/du_triang.h"

#include <cstring>
#include <random>
#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/block_pool.h"
#include "core/base/error.h"
#include "core/mesh/virt_dyna_res.h"
#include "tests/support/fake_history.h"
#include "tests/support/ring_checker.h"
#include "tests/support/test_meshes.h"

namespace kor {
namespace {

using Face = DuTriang::Face;
using Vertex = DuTriang::Vertex;
using CornerRef = DuTriang::CornerRef;
using test::BuildMesh;
using test::BuiltMesh;
using test::DumpMesh;
using test::IndexedMesh;
using test::OpenEdges;
using test::RingCheckOptions;

// Size of a face record without reserved data, and so also the offset at which the first reserved
// byte lies. It is an int32_t because the reserve calls return their offsets as signed 32-bit
// values.
constexpr int32_t kFaceFields = int32_t(sizeof(Face));
constexpr int32_t kVertexFields = int32_t(sizeof(Vertex));

// ---- Corner references -----------------------------------------------------------

TEST(DuTriangCorners, NextAndPrevFollowTheCornerTable) {
  // Corners run 0, 1, 2 and wrap around, so the successor of 2 is 0 and the predecessor of 0 is 2.
  // The ring and flip code relies on these two tables being inverses.
  const int32_t next[3] = {1, 2, 0};
  const int32_t prev[3] = {2, 0, 1};
  for (int32_t c = 0; c < 3; ++c) {
    EXPECT_EQ(NextCorner(c), next[c]) << c;
    EXPECT_EQ(PrevCorner(c), prev[c]) << c;
  }
}

TEST(DuTriangCorners, ThirtyTwoBitReferencesFindTheirRecordsAndZeroIsNull) {
  static_assert(sizeof(CornerRef) == 4 && sizeof(DuTriang::VertexRef) == 4, "references are 32 bits wide");
  EXPECT_EQ(CornerFace(0), nullptr);
  DuTriang mesh(0, 0, 4);
  // Records from several blocks, the last ones well past the first block.
  std::vector<Face*> faces;
  // Enough faces to need many blocks, so a 32-bit reference has to find its record in whichever
  // block it lies. The front, middle and last faces are then tried with all three corner numbers.
  for (int32_t i = 0; i < 5000; ++i) faces.push_back(mesh.AllocFace(0, i));
  for (Face* f : {faces.front(), faces[2500], faces.back()}) {
    for (int32_t c = 0; c < 3; ++c) {
      CornerRef r = MakeCorner(f, c);
      EXPECT_NE(r, 0u);
      EXPECT_EQ(CornerFace(r), f);
      EXPECT_EQ(CornerIndex(r), c);
      // The lead corner of a corner is the one before it in the same face: corner 0 gives corner
      // 2, corner 1 gives corner 0, corner 2 gives corner 1.
      EXPECT_EQ(LeadCorner(r), MakeCorner(f, PrevCorner(c)));
    }
  }
  Vertex* v = mesh.AllocVertex(0, 7);
  Face* f = faces.back();
  f->vtx[1] = v;
  f->next = faces.front();
  EXPECT_EQ(static_cast<Vertex*>(f->vtx[1]), v);
  EXPECT_EQ(f->vtx[1]->id, 7);
  EXPECT_EQ(static_cast<Vertex*>(f->vtx[0]), nullptr) << "a zero-filled record holds null references";
  EXPECT_EQ(static_cast<Face*>(f->next), faces.front());
  f->next = nullptr;
  EXPECT_EQ(f->next.Raw(), 0u);
  // None of these records was pushed onto the mesh's lists, so they are handed back to the pools
  // one by one.
  mesh.FreeVertex(v);
  for (Face* g : faces) mesh.FreeFace(g);
}

// ---- Construction, pools and reserved data ----------------------------------------

TEST(DuTriangPools, ConstructorMakesPoolsOnlyForGivenExtras) {
  DuTriang empty(0, 0, 1000);
  ASSERT_TRUE(empty.HasFacePool());
  ASSERT_TRUE(empty.HasVertexPool());
  // The third constructor argument counts vertices per block, and a face block gets twice as many
  // items: 1000 gives 2000 faces and 1000 vertices.
  EXPECT_EQ(empty.FacePool()->ItemsPerBlock(), 2000u);
  EXPECT_EQ(empty.VertexPool()->ItemsPerBlock(), 1000u);
  EXPECT_EQ(empty.FaceRecordSize(), kFaceFields);
  // Bits 0 to 11 and 28 to 31 of a face word are taken from the start, which leaves 12 to 27, 16
  // bits, for marks. A vertex word keeps 0 to 3 and 28 to 31, which leaves 24 bits. The mark tests
  // below depend on these numbers.
  EXPECT_EQ(empty.FaceMarksInUse(), 0xF0000FFFu);
  EXPECT_EQ(empty.VertexMarksInUse(), 0xF000000Fu);
  EXPECT_EQ(empty.Flags(), 0u);
  EXPECT_EQ(empty.FaceCount(), 0);
  EXPECT_EQ(empty.History(), nullptr);

  // An extra size of -1 puts off making the pool. The record size can then still grow through the
  // reserve calls until EnsurePools is called.
  DuTriang reader(-1, -1, 1000);
  EXPECT_FALSE(reader.HasFacePool());
  EXPECT_FALSE(reader.HasVertexPool());
  reader.EnsurePools();
  ASSERT_TRUE(reader.HasFacePool());
  // 128 faces, and in a 64-bit build as many as the two pages they take hold:
  // (8192 - 24) / 36.
  EXPECT_EQ(reader.FacePool()->ItemsPerBlock(), kor::record_space::kReserved ? 226u : 128u);
  EXPECT_EQ(reader.VertexPool()->ItemsPerBlock(), 64u);

  DuTriang extras(8, 24, 10);
  EXPECT_EQ(extras.VertexRecordSize(), kVertexFields + 8);
  EXPECT_EQ(extras.FaceRecordSize(), kFaceFields + 24);
  // Only a lower bound is checked, because the pool may use a larger item than the record itself
  // needs.
  EXPECT_GE(extras.FacePool()->ItemSize(), size_t(kFaceFields + 24));
}

TEST(DuTriangPools, ReservedDataGetsConsecutiveOffsetsInsideEveryRecord) {
  DuTriang mesh(-1, -1, 1000);
  // Each reservation returns the old record size as its offset and then adds its bytes: 12 bytes
  // start at kFaceFields, the next 4 start 12 bytes later, and the record ends up 16 bytes longer.
  EXPECT_EQ(mesh.ReserveFaceData(12), kFaceFields);
  EXPECT_EQ(mesh.ReserveFaceData(4), kFaceFields + 12);
  EXPECT_EQ(mesh.FaceRecordSize(), kFaceFields + 16);
  EXPECT_EQ(mesh.ReserveVertexData(4), kVertexFields);
  EXPECT_EQ(mesh.VertexRecordSize(), kVertexFields + 4);
  mesh.EnsurePools();

  // Fill every reserved byte of many records: records that overlapped or were too small
  // for their data would corrupt each other (or trip the address sanitizer).
  std::vector<Face*> faces;
  for (int32_t i = 0; i < 300; ++i) {
    Face* f = mesh.AllocFace(0, i);
    // The 16 bytes cover both reservations, 12 and 4. The fill value runs from 0xA0 to 0xAF with
    // the face's number, so neighbouring records hold different bytes and an overlap would be
    // noticed.
    std::memset(DuTriang::FaceData(f, kFaceFields), 0xA0 + (i & 15), 16);
    faces.push_back(f);
  }
  for (int32_t i = 0; i < 300; ++i) {
    EXPECT_EQ(faces[size_t(i)]->id, i);
    // CornerWord with index 2 reads the third 32-bit word, bytes 8 to 11 of the reserved data.
    // Multiplying by 0x01010101 repeats the fill byte four times: face 5 must read 0xA5A5A5A5.
    EXPECT_EQ(DuTriang::CornerWord(faces[size_t(i)], kFaceFields, 2), 0x01010101u * uint32_t(0xA0 + (i & 15)));
    EXPECT_EQ(*static_cast<uint32_t*>(DuTriang::FaceData(faces[size_t(i)], kFaceFields + 12)),
              0x01010101u * uint32_t(0xA0 + (i & 15)));
  }
  for (Face* f : faces) mesh.FreeFace(f);
}

TEST(DuTriangPools, ReservingAfterThePoolsExistIsRefusedAndChangesNothing) {
  DuTriang mesh(-1, -1, 1000);
  mesh.EnsurePools();
  // The pools fix their item size when they are made, so a later reservation would have no room in
  // the records. It has to throw and leave the record sizes as they were.
  EXPECT_THROW(mesh.ReserveFaceData(4), ErrorX);
  EXPECT_THROW(mesh.ReserveVertexData(4), ErrorX);
  EXPECT_EQ(mesh.FaceRecordSize(), kFaceFields);
  EXPECT_EQ(mesh.VertexRecordSize(), kVertexFields);

  DuTriang fresh(-1, -1, 1000);
  // A negative size would shrink the record into its own fields, and 0x7FFFFFFF added to the
  // present size would overflow a signed 32-bit value. Both are refused before the record size
  // changes.
  EXPECT_THROW(fresh.ReserveFaceData(-4), ErrorX);
  EXPECT_THROW(fresh.ReserveFaceData(0x7FFFFFFF), ErrorX);
  EXPECT_EQ(fresh.FaceRecordSize(), kFaceFields);
}

TEST(DuTriangPools, ClearReturnsEverythingAndAllowsNewReservations) {
  DuTriang mesh(-1, -1, 1000);
  mesh.ReserveFaceData(12);
  mesh.EnsurePools();
  BuildMesh(mesh, test::Icosahedron());
  int destroyed = 0;
  // The mesh owns this history, and the counter goes up when the object is destroyed. Clear must
  // therefore delete it exactly once.
  mesh.SetHistory(new test::FakeHistory(&mesh, 3, &destroyed), true);
  mesh.Clear();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(mesh.History(), nullptr);
  EXPECT_EQ(mesh.FaceCount(), 0);
  EXPECT_EQ(mesh.VertexCount(), 0);
  EXPECT_EQ(mesh.FirstFace(), nullptr);
  EXPECT_EQ(mesh.FirstVertex(), nullptr);
  EXPECT_FALSE(mesh.HasFacePool());
  // Clear forgets the 12 reserved bytes along with the pools, so the next reservation starts at
  // kFaceFields again. Offsets obtained before Clear no longer apply.
  EXPECT_EQ(mesh.FaceRecordSize(), kFaceFields);
  EXPECT_EQ(mesh.ReserveFaceData(4), kFaceFields);
  mesh.EnsurePools();
  BuildMesh(mesh, test::Icosahedron());
  EXPECT_RINGS_HOLD(mesh);
}

TEST(DuTriangPools, ALargeMeshTakesFewLargerBlocksAndASmallOneKeepsItsSmallBlocks) {
  struct Case {
    int32_t face_extra;  // reserved bytes per face
    int32_t faces;
    std::size_t most_blocks;
  };
  const Case cases[] = {
      {0, 2000, 16},      // under 16 first blocks carved: first blocks only
      {0, 100000, 140},   // 782 blocks of 128 (443 of 226); grown ones of up to 1808 take about 80
      {12, 60000, 120},   // 48-byte records: up to 65512 / 48 = 1364, in whole first blocks, a block
  };
  for (const Case& c : cases) {
    DuTriang mesh(-1, -1, 1000);
    if (c.face_extra) mesh.ReserveFaceData(c.face_extra);
    mesh.EnsurePools();
    const std::size_t record = mesh.FacePool()->ItemSize();
    // A block with its head (three pointers) takes at most kLargestBlockBytes.
    const std::size_t room = std::size_t(DuTriang::kLargestBlockBytes) - 3 * sizeof(void*);
    const std::size_t first = mesh.FacePool()->ItemsPerBlock();
    EXPECT_GE(first, 128u);
    // Room is measured in whole pages. With 36-byte records in a 64-bit build, 128 of them and the
    // head take 4632 bytes, hence two pages, and a first block may use those up to the end.
    EXPECT_LE(first * record + 3 * sizeof(void*), kor::record_space::BlockRoom(128 * record + 3 * sizeof(void*)))
        << "a first block fills no more than the pages 128 records take";
    // The two divisions and the multiplication round down to a whole number of first blocks. For
    // 36-byte records and first blocks of 226, 65512 / 36 = 1819, which holds 8 first blocks, so
    // the largest block has 1808 records.
    EXPECT_EQ(mesh.FacePool()->LargestBlockItems(), room / record / first * first);
    // In whole first blocks too (5440 of 12 bytes).
    EXPECT_EQ(mesh.VertexPool()->LargestBlockItems(),
              room / sizeof(Vertex) / DuTriang::kVerticesPerBlock * DuTriang::kVerticesPerBlock);
    for (int32_t i = 0; i < c.faces; ++i) mesh.PushFace(mesh.AllocFace(0, i));
    EXPECT_LE(mesh.FacePool()->BlockCount(), c.most_blocks) << c.faces;
    if (c.faces <= 2048) {
      // The count is rounded up: 2000 faces in blocks of 226 give (2000 + 225) / 226 = 9 blocks.
      // It is checked just for the small case, since larger meshes move on to grown blocks.
      EXPECT_EQ(mesh.FacePool()->BlockCount(), (std::size_t(c.faces) + first - 1) / first);
    }
    // Newest first, every record once.
    int32_t id = c.faces;
    int32_t listed = 0;
    // The faces were pushed with ids 0, 1, 2 and so on, so the list must count down from faces -
    // 1. A record handed out twice would break the sequence.
    for (Face* f = mesh.FirstFace(); f; f = f->next, ++listed) ASSERT_EQ(f->id, --id);
    EXPECT_EQ(listed, c.faces);
  }
}

TEST(DuTriangPools, ExpectedCountsEndTheLastBlocksWhereTheRecordsEndUntilClear) {
  DuTriang mesh(-1, -1, 1000);
  // The vertex count comes first and the face count second. Given before the pools exist, the hint
  // is kept and passed on when EnsurePools makes them.
  mesh.ExpectRecords(5000, 9999);
  mesh.EnsurePools();
  EXPECT_EQ(mesh.VertexPool()->ExpectedItems(), 5000u);
  for (int32_t i = 0; i < 9999; ++i) mesh.PushFace(mesh.AllocFace(0, i));
  for (int32_t i = 0; i < 5000; ++i) mesh.AddVertex(0, i);
  // Carved items are records cut from blocks so far. Equality with the hint means that the last
  // block was cut to size and holds no spare records.
  EXPECT_EQ(mesh.FacePool()->CarvedItems(), 9999u);
  EXPECT_EQ(mesh.VertexPool()->CarvedItems(), 5000u);
  // Records taken back go on the free list and come back before any new block.
  const std::size_t blocks = mesh.FacePool()->BlockCount();
  Face* newest = mesh.FirstFace();
  EXPECT_EQ(mesh.RemoveFirstFace(), newest);
  // The new face gets the address just freed, so no block was added. It comes back unlinked, which
  // is why it is pushed again below.
  EXPECT_EQ(mesh.AllocFace(0, 9998), newest);
  // Past the hint the pools grow as without it.
  mesh.PushFace(newest);
  // This is the 10000th live face, one more than the hint of 9999. With the free list empty and
  // the last block full, it costs exactly one new block.
  mesh.PushFace(mesh.AllocFace(0, 9999));
  EXPECT_EQ(mesh.FacePool()->BlockCount(), blocks + 1);
  // A hint given once the pools exist reaches them; Clear forgets it.
  mesh.ExpectRecords(-3, 20000);
  EXPECT_EQ(mesh.VertexPool()->ExpectedItems(), 0u);
  EXPECT_EQ(mesh.FacePool()->ExpectedItems(), 20000u);
  mesh.Clear();
  mesh.EnsurePools();
  EXPECT_EQ(mesh.FacePool()->ExpectedItems(), 0u);
  EXPECT_EQ(mesh.VertexPool()->ExpectedItems(), 0u);
}

// ---- Records and lists ------------------------------------------------------------

TEST(DuTriangRecords, AllocFaceKeepsHighFlagBitsAndSetsLowByte) {
  struct Case { uint32_t flags, expected; };
  // The result is the given flags with the low eight bits forced on. For instance 0x1AB becomes
  // 0x1FF: bit 8 is kept, and 0xAB is replaced by 0xFF.
  const Case cases[] = {{0, 0xFF}, {0x12345600, 0x123456FF}, {0xFFFFFF01, 0xFFFFFFFF}, {0x000001AB, 0x000001FF}};
  DuTriang mesh(0, 0, 8);
  for (const Case& c : cases) {
    Face* f = mesh.AllocFace(c.flags, 7);
    EXPECT_EQ(f->id, 7);
    EXPECT_EQ(f->flags, c.expected) << std::hex << c.flags;
    EXPECT_EQ(f->nbr[0] | f->nbr[1] | f->nbr[2], 0u);
    EXPECT_EQ(f->vtx[0], nullptr);
    mesh.FreeFace(f);
  }
  Vertex* v = mesh.AllocVertex(0x30, 9);
  EXPECT_EQ(v->id, 9);
  EXPECT_EQ(v->flags, 0x30u);
  // Allocating a record does not list it. The counts stay at zero until the record is pushed or
  // added, so these two are freed directly rather than through the lists.
  EXPECT_EQ(mesh.FaceCount(), 0);
  EXPECT_EQ(mesh.VertexCount(), 0);
  mesh.FreeVertex(v);
}

TEST(DuTriangRecords, AddToMeshPushesInArrayOrderAheadOfTheOldList) {
  DuTriang mesh(0, 0, 8);
  Face* old = mesh.AllocFace(0, 0);
  mesh.PushFace(old);
  Vertex* oldV = mesh.AddVertex(0, 0);
  Face* a = mesh.AllocFace(0, 1);
  Face* b = mesh.AllocFace(0, 2);
  Vertex* u = mesh.AllocVertex(0, 1);
  Vertex* w = mesh.AllocVertex(0, 2);
  Array<Face*> faces;
  faces.PushBack(a);
  faces.PushBack(b);
  Array<Vertex*> vertices;
  vertices.PushBack(u);
  vertices.PushBack(w);
  // Each array is pushed from front to back, so its last element ends up at the head: b, a, old
  // for the faces and w, u, oldV for the vertices.
  mesh.AddToMesh(faces, vertices);
  EXPECT_EQ(mesh.FaceCount(), 3);
  EXPECT_EQ(mesh.VertexCount(), 3);
  EXPECT_EQ(mesh.FirstFace(), b);
  EXPECT_EQ(b->next, a);
  EXPECT_EQ(a->next, old);
  EXPECT_EQ(mesh.FirstVertex(), w);
  EXPECT_EQ(w->next, u);
  EXPECT_EQ(u->next, oldV);
}

TEST(DuTriangRecords, NewSplitPutsFirstThenSecondAheadOfTheOldList) {
  DuTriang mesh(0, 0, 8);
  Face* old = mesh.AllocFace(0, 0);
  mesh.PushFace(old);
  Face* first = nullptr;
  Face* second = nullptr;
  Vertex* v = nullptr;
  // The second argument becomes the new vertex's id, while both faces start with id -1. Unlike
  // AllocFace, this call also links its records into the lists and raises the counts.
  mesh.NewSplit(123, 41, first, second, v);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(first->id, -1);
  EXPECT_EQ(second->id, -1);
  EXPECT_EQ(first->flags & 0xFF, 0xFFu);
  EXPECT_EQ(second->flags & 0xFF, 0xFFu);
  EXPECT_EQ(v->id, 41);
  EXPECT_EQ(v->flags, 0u);
  EXPECT_EQ(mesh.FirstFace(), first);
  EXPECT_EQ(first->next, second);
  EXPECT_EQ(second->next, old);
  EXPECT_EQ(mesh.FirstVertex(), v);
  EXPECT_EQ(mesh.FaceCount(), 3);
  EXPECT_EQ(mesh.VertexCount(), 1);
}

TEST(DuTriangRecords, RemoveFirstUnlinksTheHeadAndAnEmptyListGivesNull) {
  DuTriang mesh(0, 0, 8);
  EXPECT_EQ(mesh.RemoveFirstFace(), nullptr);
  EXPECT_EQ(mesh.RemoveFirstVertex(), nullptr);
  EXPECT_EQ(mesh.UnlinkFirstFace(), nullptr);
  Face* a = mesh.AllocFace(0, 0);
  Face* b = mesh.AllocFace(0, 1);
  mesh.PushFace(a);
  mesh.PushFace(b);
  Vertex* v = mesh.AddVertex(0, 0);
  // The record of b is back in the pool after this call. From here on its pointer serves just as
  // an address to compare with.
  EXPECT_EQ(mesh.RemoveFirstFace(), b);
  EXPECT_EQ(mesh.FirstFace(), a);
  EXPECT_EQ(mesh.FaceCount(), 1);
  EXPECT_EQ(mesh.RemoveFirstVertex(), v);
  EXPECT_EQ(mesh.VertexCount(), 0);
  // The pool reuses the last freed record first.
  EXPECT_EQ(mesh.AllocFace(0, 5), b);
  // The count stays at 1 because the reused record has been allocated but not pushed.
  EXPECT_EQ(mesh.FaceCount(), 1);
}

TEST(DuTriangRecords, SetUnorderedIdsTogglesOrderedVertexIds) {
  DuTriang mesh(0, 0, 8);
  // The argument is the opposite of the flag: false sets OrderedVertexIds and true clears it.
  mesh.SetUnorderedIds(false);
  EXPECT_EQ(mesh.Flags() & DuTriang::OrderedVertexIds, DuTriang::OrderedVertexIds);
  mesh.SetUnorderedIds(true);
  EXPECT_EQ(mesh.Flags() & DuTriang::OrderedVertexIds, 0u);
}

// ---- History attachment -----------------------------------------------------------

TEST(DuTriangHistory, SetHistoryDeletesOnlyAnOwnedDifferentPrevious) {
  DuTriang mesh(0, 0, 8);
  int destroyedA = 0, destroyedB = 0, destroyedC = 0;
  auto* a = new test::FakeHistory(&mesh, 0, &destroyedA);
  auto* b = new test::FakeHistory(&mesh, 0, &destroyedB);
  // This history lives on the stack, so it must be attached as not owned; a mesh that deleted it
  // would free memory that never came from new.
  test::FakeHistory c(&mesh, 0, &destroyedC);

  EXPECT_TRUE(mesh.SetHistory(a, true));
  EXPECT_TRUE(mesh.SetHistory(a, true));  // the same object again: kept
  EXPECT_EQ(destroyedA, 0);
  EXPECT_TRUE(mesh.SetHistory(b, true));  // a was owned and differs: deleted
  EXPECT_EQ(destroyedA, 1);
  EXPECT_EQ(mesh.History(), b);
  EXPECT_FALSE(mesh.SetHistory(&c, false));
  EXPECT_EQ(destroyedB, 1);
  EXPECT_FALSE(mesh.HistoryOwned());
  // Since c is declared after the mesh, it is destroyed first. Detaching it here keeps the mesh
  // from holding a pointer to a dead object.
  mesh.ReleaseHistory();  // not owned: only detached
  EXPECT_EQ(destroyedC, 0);
  EXPECT_EQ(mesh.History(), nullptr);

  int destroyedD = 0;
  {
    // Leaving this scope runs the mesh's destructor, which must delete a history it still owns.
    DuTriang owner(0, 0, 8);
    owner.SetHistory(new test::FakeHistory(&owner, 2, &destroyedD), true);
  }
  EXPECT_EQ(destroyedD, 1);
}

// ---- Mark bits --------------------------------------------------------------------

TEST(DuTriangMarks, MarksAreHandedOutAboveTheReservedBitsUntilTheWordIsFull) {
  DuTriang mesh(0, 0, 8);
  EXPECT_EQ(mesh.AllocFaceMark(1), 1u << 12);
  EXPECT_EQ(mesh.AllocVertexMark(1), 1u << 4);
  // Together with bit 12 above, this takes all 16 free bits of the face word. The next request
  // returns 0, the value that means no mark was available.
  for (int32_t i = 13; i <= 27; ++i) EXPECT_EQ(mesh.AllocFaceMark(1), 1u << i);
  EXPECT_EQ(mesh.AllocFaceMark(1), 0u);
  for (int32_t i = 5; i <= 27; ++i) EXPECT_EQ(mesh.AllocVertexMark(1), 1u << i);
  EXPECT_EQ(mesh.AllocVertexMark(1), 0u);

  // Bit 20 is now the one free bit among 12 to 27. A request for two adjacent bits must fail even
  // though a single one succeeds.
  mesh.FreeFaceMark(1u << 20, false, false);
  EXPECT_EQ(mesh.AllocFaceMark(2), 0u);  // one hole is not room for two bits
  EXPECT_EQ(mesh.AllocFaceMark(1), 1u << 20);
}

TEST(DuTriangMarks, MultiBitMarksAreConsecutiveAndBadSizesGiveNothing) {
  DuTriang mesh(0, 0, 8);
  EXPECT_EQ(mesh.AllocFaceMark(3), 0x7u << 12);
  EXPECT_EQ(mesh.AllocFaceMark(1), 1u << 15);
  // The sizes 3, 1 and 12 add up to the 16 free bits: 12 to 14, then 15, then 16 to 27. The word
  // is full after this call.
  EXPECT_EQ(mesh.AllocFaceMark(12), 0xFFFu << 16);
  EXPECT_EQ(mesh.AllocFaceMark(1), 0u);
  // No vertex marks have been taken yet, so for vertices the zeros come from the sizes themselves
  // and not from a full word. Afterwards one request for 24 bits can still take the entire free
  // range.
  const int32_t bad[] = {0, -1, 32, 33, 1000};
  for (int32_t n : bad) {
    EXPECT_EQ(mesh.AllocFaceMark(n), 0u) << n;
    EXPECT_EQ(mesh.AllocVertexMark(n), 0u) << n;
  }
  EXPECT_EQ(mesh.AllocVertexMark(24), 0xFFFFFFu << 4);
}

TEST(DuTriangMarks, FreeingReservedBitsCannotReleaseOrClearThem) {
  DuTriang mesh(0, 0, 8);
  BuildMesh(mesh, test::Icosahedron());
  // Freeing all 32 bits with clearing on both the mesh and the history must touch bits 12 to 27 at
  // most. If the low byte were cleared as well, faces would lose the 0xFF that AllocFace gives
  // them.
  mesh.FreeFaceMark(0xFFFFFFFFu, true, true);
  mesh.FreeVertexMark(0xFFFFFFFFu, true, true);
  EXPECT_EQ(mesh.FaceMarksInUse(), 0xF0000FFFu);
  EXPECT_EQ(mesh.VertexMarksInUse(), 0xF000000Fu);
  EXPECT_EQ(mesh.AllocFaceMark(1), 1u << 12);
  for (Face* f = mesh.FirstFace(); f; f = f->next) EXPECT_EQ(f->flags & 0xFF, 0xFFu);
}

// The parameter chooses how the fake history keeps the records that are off the mesh, as a linked
// list or in an array. Clearing has to reach them in both forms.
class DuTriangMarkHistory : public ::testing::TestWithParam<bool> {};

TEST_P(DuTriangMarkHistory, FreeWithClearReachesTheRecordsTheHistoryKeepsOffTheMesh) {
  DuTriang mesh(0, 0, 8);
  BuildMesh(mesh, test::Icosahedron());
  auto* history = new test::FakeHistory(&mesh, 5, nullptr);
  history->SetListInArray(GetParam());
  mesh.SetHistory(history, true);
  history->SetRecord(2);

  uint32_t fmask = mesh.AllocFaceMark(2);
  uint32_t vmask = mesh.AllocVertexMark(1);
  ASSERT_NE(fmask, 0u);
  // Going to the last record puts all faces and vertices back on the mesh, so the loops below mark
  // every one of them before some are taken off again.
  history->SetRecord(5);
  for (Face* f = mesh.FirstFace(); f; f = f->next) f->flags |= fmask;
  for (Vertex* v = mesh.FirstVertex(); v; v = v->next) v->flags |= vmask;
  history->SetRecord(2);  // three records' faces and vertices now off the mesh

  auto countMarked = [&](bool faces) {
    // While this scope lasts, walking the mesh's lists also reaches the records that the history
    // had taken off. Without it the count would miss exactly the ones this test is about.
    FinestLevelScope all(history);
    int32_t n = 0;
    if (faces) {
      // The comparison adds one per face, however many of the mask's two bits are set.
      for (Face* f = mesh.FirstFace(); f; f = f->next) n += (f->flags & fmask) != 0;
    } else {
      for (Vertex* v = mesh.FirstVertex(); v; v = v->next) n += (v->flags & vmask) != 0;
    }
    return n;
  };

  // Without alsoHistory the off-mesh records keep the bits.
  mesh.FreeFaceMark(fmask, true, false);
  // Three history records are off the mesh with two faces each, which gives 6 faces that still
  // carry the bits.
  EXPECT_EQ(countMarked(true), 6);
  // The same two bits are handed out again while six faces off the mesh still have them set. A new
  // user would find those faces already marked once they return, which is the reason for clearing
  // through the history as well.
  uint32_t again = mesh.AllocFaceMark(2);
  EXPECT_EQ(again, fmask);
  mesh.FreeFaceMark(again, true, true);
  EXPECT_EQ(countMarked(true), 0);
  mesh.FreeVertexMark(vmask, true, true);
  EXPECT_EQ(countMarked(false), 0);
  for (Face* f = mesh.FirstFace(); f; f = f->next) EXPECT_EQ(f->flags & 0xFF, 0xFFu);
  EXPECT_EQ(mesh.FaceMarksInUse(), 0xF0000FFFu);
  EXPECT_EQ(mesh.VertexMarksInUse(), 0xF000000Fu);
}

INSTANTIATE_TEST_SUITE_P(FreeListOrArray, DuTriangMarkHistory, ::testing::Bool());

TEST(DuTriangMarks, ScopedHoldersAllocateClearAndGiveBack) {
  DuTriang mesh(0, 0, 8);
  BuildMesh(mesh, test::Icosahedron());
  {
    FaceMarkBit mark(&mesh, 1);
    ASSERT_TRUE(mark.Ok());
    EXPECT_EQ(mark.Mask(), 1u << 12);
    for (Face* f = mesh.FirstFace(); f; f = f->next) mark.Set(f);
    EXPECT_TRUE(mark.IsSet(mesh.FirstFace()));
    mark.ClearAll();
    for (Face* f = mesh.FirstFace(); f; f = f->next) EXPECT_FALSE(mark.IsSet(f));
    VertexMarkBit vmark(&mesh, 2);
    EXPECT_EQ(vmark.Mask(), 3u << 4);
    vmark.Set(mesh.FirstVertex());
    // The argument asks for the bits to be cleared in the records before they are given back. The
    // mask is then 0, so the destructor at the end of the scope has nothing left to release.
    vmark.Release(true);
    EXPECT_EQ(vmark.Mask(), 0u);
    EXPECT_EQ(mesh.FirstVertex()->flags, 0u);
  }
  EXPECT_EQ(mesh.FaceMarksInUse(), 0xF0000FFFu);
  EXPECT_EQ(mesh.VertexMarksInUse(), 0xF000000Fu);

  // A holder that found the word full has no bits and its record operations do nothing.
  FaceMarkBit all(&mesh, 16);
  ASSERT_TRUE(all.Ok());
  FaceMarkBit none(&mesh, 1);
  EXPECT_FALSE(none.Ok());
  Face* f = mesh.FirstFace();
  uint32_t before = f->flags;
  none.Set(f);
  EXPECT_EQ(f->flags, before);
  // A holder without bits must not release anything. The word still reads as full because the bits
  // belong to the other holder.
  none.Release(true, true);
  EXPECT_EQ(mesh.FaceMarksInUse(), 0xFFFFFFFFu);
}

// ---- Test meshes and the ring checker ---------------------------------------------

struct MeshCase {
  const char* name;
  IndexedMesh (*make)();
  bool closed;
};

IndexedMesh Sphere1() { return test::SubdividedSphere(1); }
IndexedMesh Sphere2() { return test::SubdividedSphere(2); }
IndexedMesh Grid43() { return test::Grid(4, 3); }
IndexedMesh Grid65() { return test::Grid(6, 5); }

const MeshCase kMeshes[] = {
    {"Icosahedron", test::Icosahedron, true},
    {"Sphere1", Sphere1, true},
    {"Sphere2", Sphere2, true},
    {"Grid43", Grid43, false},
    {"Grid65", Grid65, false},
};

TEST(DuTriangTestMeshes, BuiltMeshesSatisfyTheRingInvariants) {
  for (const MeshCase& c : kMeshes) {
    SCOPED_TRACE(c.name);
    IndexedMesh indexed = c.make();
    DuTriang mesh(-1, -1, 1000);
    mesh.EnsurePools();
    BuiltMesh built = BuildMesh(mesh, indexed);
    EXPECT_EQ(mesh.FaceCount(), int32_t(indexed.triangles.size()));
    EXPECT_EQ(mesh.VertexCount(), indexed.vertexCount);
    EXPECT_EQ(mesh.FirstFace()->id, mesh.FaceCount() - 1);  // newest first
    EXPECT_RINGS_HOLD(mesh);
    std::vector<CornerRef> leads;
    for (CornerRef r : built.corners) leads.push_back(LeadCorner(r));
    EXPECT_EQ(test::CheckCornerTable(mesh, built.corners.data(), int32_t(built.corners.size())), "");
    EXPECT_EQ(test::CheckCornerTable(mesh, leads.data(), int32_t(leads.size()), test::CornerKind::Lead), "");
    // The same table read as ordinary corners must fail, since a lead corner sits at a different
    // vertex of its face. This shows that the checker really tells the two kinds apart.
    EXPECT_NE(test::CheckCornerTable(mesh, leads.data(), int32_t(leads.size())), "");
    if (c.closed) {
      // Closed: every vertex's corner walk comes round; Euler characteristic 2.
      for (CornerRef r : built.corners) EXPECT_GT(CornerRingLength(r, mesh.FaceCount()), 2);
      // Each triangle has three edges and each edge of a closed mesh is shared by two, so there
      // are 3F / 2 edges. The icosahedron gives 12 - 30 + 20 = 2.
      EXPECT_EQ(mesh.VertexCount() - mesh.FaceCount() * 3 / 2 + mesh.FaceCount(), 2);
    } else {
      EXPECT_FALSE(test::CheckRings(mesh, RingCheckOptions::UMF()).empty());
    }

    DuTriang umf(-1, -1, 1000);
    umf.EnsurePools();
    // CloseFans also links up the fans at the boundary, so that a walk around a vertex returns to
    // its start even on the open grids. The loop below checks this for the lead corner walk from
    // every corner.
    BuildMesh(umf, indexed, OpenEdges::CloseFans);
    EXPECT_RINGS_HOLD_WITH(umf, RingCheckOptions::UMF());
    for (Face* f = umf.FirstFace(); f; f = f->next) {
      for (int32_t c2 = 0; c2 < 3; ++c2) EXPECT_GT(LeadRingLength(MakeCorner(f, c2), umf.FaceCount()), 0);
    }
    if (!c.closed) {
      EXPECT_FALSE(test::CheckRings(umf).empty());  // one-way links are not mutual
    }
  }
}

TEST(DuTriangTestMeshes, BuilderRefusesBadIndexedMeshesBeforeTouchingTheMesh) {
  struct Case { const char* name; IndexedMesh mesh; };
  // Valid indices run from 0 to vertexCount - 1, so 3 is out of range for three vertices.
  // Neighbours must run along their common edge in opposite directions: {0, 1, 2} and {0, 1, 3}
  // both go from 0 to 1. An edge may belong to two faces at most.
  const Case cases[] = {
      {"index out of range", {3, {{0, 1, 3}}}},
      {"negative index", {3, {{0, -1, 2}}}},
      {"degenerate", {3, {{0, 1, 1}}}},
      {"flipped neighbour", {4, {{0, 1, 2}, {0, 1, 3}}}},
      {"three faces on one edge", {5, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}}},
  };
  for (const Case& c : cases) {
    DuTriang mesh(0, 0, 8);
    EXPECT_THROW(BuildMesh(mesh, c.mesh), std::invalid_argument) << c.name;
    // Both counts are still zero, so the input was checked in full before the first record was
    // listed.
    EXPECT_EQ(mesh.FaceCount(), 0) << c.name;
    EXPECT_EQ(mesh.VertexCount(), 0) << c.name;
  }
}

TEST(DuTriangMeshDump, NamesRecordsByListPositionAndShowsReservedDataAndMaskedFlags) {
  auto build = [](DuTriang& mesh) {
    mesh.ReserveFaceData(12);
    mesh.ReserveVertexData(4);
    mesh.EnsurePools();
    return BuildMesh(mesh, test::Grid(2, 1));
  };
  DuTriang a(-1, -1, 1000);
  DuTriang b(-1, -1, 1000);
  DuTriang spacer(0, 0, 8);
  spacer.AllocFace(0, 0);  // different addresses, same mesh
  BuiltMesh ba = build(a);
  BuiltMesh bb = build(b);
  ASSERT_NE(ba.faces[0], bb.faces[0]);
  EXPECT_TRUE(test::SameDump(DumpMesh(a), DumpMesh(b)));

  // The value is written as one 32-bit number, but the dump prints bytes in memory order. On a
  // little-endian machine 0x01020304 therefore appears as 04030201.
  DuTriang::CornerWord(ba.faces[1], kFaceFields, 2) = 0x01020304;
  std::string diff = test::FirstDumpDifference(DumpMesh(b), DumpMesh(a));
  EXPECT_NE(diff.find("04030201"), std::string::npos) << diff;
  // Each change to the reserved data is undone before the next one, so that a later difference
  // cannot be put down to an earlier change.
  DuTriang::CornerWord(ba.faces[1], kFaceFields, 2) = 0;

  *static_cast<uint32_t*>(DuTriang::VertexData(ba.vertices[2], kVertexFields)) = 5;
  EXPECT_FALSE(test::FirstDumpDifference(DumpMesh(b), DumpMesh(a)).empty());
  *static_cast<uint32_t*>(DuTriang::VertexData(ba.vertices[2], kVertexFields)) = 0;

  ba.faces[0]->flags &= ~0xFFu;  // a changed-face mark that a comparison may ignore
  test::DumpOptions ignoreLowByte;
  ignoreLowByte.faceFlagMask = ~0xFFu;
  EXPECT_FALSE(test::FirstDumpDifference(DumpMesh(b), DumpMesh(a)).empty());
  EXPECT_TRUE(test::SameDump(DumpMesh(b, ignoreLowByte), DumpMesh(a, ignoreLowByte)));

  // The low flag bytes are still different and masked out here, so the swapped links alone must
  // make the dumps differ.
  std::swap(ba.faces[0]->nbr[0], ba.faces[0]->nbr[1]);
  EXPECT_FALSE(test::SameDump(DumpMesh(b, ignoreLowByte), DumpMesh(a, ignoreLowByte)));
}

// Each case damages a sound icosahedron in one way the checker must report.
struct Corruption {
  const char* name;
  void (*damage)(DuTriang& mesh, BuiltMesh& built);
  const char* expected;  // part of the checker's message
};

// Each entry pairs one kind of damage with words from the message it must cause. Setting both low
// bits of a reference gives corner 3, which no face has. The moved vertex is chosen to differ from
// the face's corner 0, so that the face does not become degenerate instead. Pushing a face that is
// already listed closes the face list into a cycle, and the checker has to stop there by itself.
const Corruption kCorruptions[] = {
    {"one-way link", [](DuTriang&, BuiltMesh& b) { b.faces.back()->nbr[0] = b.faces.back()->nbr[1]; }, "leads around another vertex"},
    {"link not returned",
     [](DuTriang&, BuiltMesh& b) {
       // The reference names the corner on the far side of the link. Clearing the slot of that
       // corner leaves face 0 pointing to a neighbour that no longer points back.
       CornerRef r = b.faces[0]->nbr[0];
       LinkSlot(r) = 0;
     },
     "does not link back"},
    {"corner bits 3", [](DuTriang&, BuiltMesh& b) { b.faces[3]->nbr[1] |= 3; }, "corner 3"},
    {"unlisted target",
     [](DuTriang& m, BuiltMesh& b) { b.faces[2]->nbr[2] = MakeCorner(m.AllocFace(0, 99), 0); },
     "not listed"},
    {"moved vertex", [](DuTriang&, BuiltMesh& b) { b.faces[5]->vtx[1] = b.vertices[0] == b.faces[5]->vtx[0] ? b.vertices[3] : b.vertices[0]; }, "vertex"},
    {"unlisted vertex", [](DuTriang& m, BuiltMesh& b) { b.faces[4]->vtx[0] = m.AllocVertex(0, 77); }, "not listed"},
    {"degenerate face", [](DuTriang&, BuiltMesh& b) { b.faces[6]->vtx[2] = b.faces[6]->vtx[0]; }, "degenerate"},
    {"face count too high", [](DuTriang& m, BuiltMesh& b) { m.PushFace(b.faces[0]); }, "face list runs into"},
    {"vertex list cycle", [](DuTriang&, BuiltMesh& b) { b.vertices[0]->next = b.vertices[5]; }, "vertex list"},
    {"face list cut short", [](DuTriang&, BuiltMesh& b) { b.faces[10]->next = nullptr; }, "face count says"},
    {"missing vertex", [](DuTriang&, BuiltMesh& b) { b.faces[7]->vtx[1] = nullptr; }, "has no vertex"},
};

TEST(DuTriangRingChecker, ReportsEachKindOfDamage) {
  for (const Corruption& c : kCorruptions) {
    DuTriang mesh(0, 0, 32);
    BuiltMesh built = BuildMesh(mesh, test::Icosahedron());
    // The mesh must pass before the damage, otherwise a reported problem could have another cause.
    ASSERT_EQ(test::CheckRings(mesh), "");
    c.damage(mesh, built);
    std::string problem = test::CheckRings(mesh);
    // A part of the message is enough, so record names and numbers in it may change without
    // breaking the test.
    EXPECT_NE(problem.find(c.expected), std::string::npos) << c.name << ": got \"" << problem << "\"";
    // The dump must survive damaged meshes too.
    EXPECT_FALSE(DumpMesh(mesh).empty());
  }
}

TEST(DuTriangRingChecker, ReportsBowtiesNullLinksAndDoublePredecessors) {
  // Two triangles that share only vertex 0: mutual and well formed, but two fans there.
  DuTriang bowtie(0, 0, 8);
  BuildMesh(bowtie, {5, {{0, 1, 2}, {0, 3, 4}}});
  EXPECT_NE(test::CheckRings(bowtie).find("more than one fan"), std::string::npos) << test::CheckRings(bowtie);
  RingCheckOptions lax;
  // With the one-fan rule off the same mesh must pass, which shows that the shared vertex was the
  // only complaint.
  lax.oneFanPerVertex = false;
  EXPECT_EQ(test::CheckRings(bowtie, lax), "");

  // A mesh with boundary has null links that UMF meshes must not have.
  DuTriang grid(0, 0, 8);
  BuildMesh(grid, test::Grid(2, 2));
  EXPECT_NE(test::CheckRings(grid, RingCheckOptions::UMF()).find("null link"), std::string::npos);

  // A closed-fan mesh where one lead corner is made the successor of two.
  DuTriang umf(0, 0, 8);
  BuiltMesh b = BuildMesh(umf, test::Icosahedron(), OpenEdges::CloseFans);
  Face* f = b.faces[0];
  CornerRef x = MakeCorner(f, 1);                 // lead corner of (f, 2)
  // Two steps around a ring of five, so this is neither x nor its direct successor. The corner
  // skipped in between still leads to it as well, and that gives it two predecessors.
  CornerRef target = LeadSuccessor(LeadSuccessor(x));
  ASSERT_EQ(LeadVertex(target), LeadVertex(x));
  LinkSlot(MakeCorner(f, PrevCorner(1))) = target;  // x now skips a corner
  std::string problem = test::CheckRings(umf, RingCheckOptions::UMF());
  EXPECT_NE(problem.find("successor of two"), std::string::npos) << problem;
}

TEST(DuTriangRingWalks, WalksThatNeverReturnAreCutAtTheLimit) {
  // Three faces around one vertex v at corner 0 whose corner walk goes f0 -> f1 -> f2 ->
  // f1 -> ...: it never comes back to f0 and an unbounded walk would loop.
  DuTriang mesh(0, 0, 8);
  Vertex* v = mesh.AddVertex(0, 0);
  Face* f[3];
  for (int32_t i = 0; i < 3; ++i) {
    f[i] = mesh.AllocFace(0, i);
    f[i]->vtx[0] = v;
    f[i]->vtx[1] = mesh.AddVertex(0, 1 + 2 * i);
    f[i]->vtx[2] = mesh.AddVertex(0, 2 + 2 * i);
    mesh.PushFace(f[i]);
  }
  // A ring step from corner 0 reads the link at corner 1 and moves on one corner from where it
  // lands. Here it reaches corner 2 of f1, and the next corner is 0, again at v.
  f[0]->nbr[1] = MakeCorner(f[1], 2);
  f[1]->nbr[1] = MakeCorner(f[2], 2);
  f[2]->nbr[1] = MakeCorner(f[1], 2);
  EXPECT_EQ(RingNext(MakeCorner(f[0], 0)), MakeCorner(f[1], 0));
  // The limit is the number of faces, since a sound ring cannot visit more corners than that. A
  // result of -1 means that the walk did not get back to its start within the limit.
  EXPECT_EQ(CornerRingLength(MakeCorner(f[0], 0), mesh.FaceCount()), -1);
  EXPECT_EQ(LeadRingLength(MakeCorner(f[0], 2), mesh.FaceCount()), -1);
  // Started at f1, the same links form a proper loop of two, f1 to f2 and back. The result depends
  // on the starting corner and not just on the vertex.
  EXPECT_EQ(CornerRingLength(MakeCorner(f[1], 0), mesh.FaceCount()), 2);
  EXPECT_EQ(CornerRingLength(0, 10), -1);
  EXPECT_FALSE(test::CheckRings(mesh).empty());

  // Sound rings: the icosahedron has valence 5 everywhere; a grid corner fan is open.
  DuTriang ico(0, 0, 8);
  BuiltMesh b = BuildMesh(ico, test::Icosahedron());
  for (CornerRef r : b.corners) {
    EXPECT_EQ(CornerRingLength(r, ico.FaceCount()), 5);
    EXPECT_EQ(LeadRingLength(LeadCorner(r), ico.FaceCount()), 5);
    // A limit one below the true length of 5 gives -1, so the limit is counted exactly.
    EXPECT_EQ(CornerRingLength(r, 4), -1);
  }
  DuTriang grid(0, 0, 8);
  BuiltMesh g = BuildMesh(grid, test::Grid(2, 2));
  // The walk around this boundary vertex meets a null link, and an open fan reports -1 just like a
  // walk that never closes.
  EXPECT_EQ(CornerRingLength(g.corners[0], grid.FaceCount()), -1);
}

// ---- Edge flips -------------------------------------------------------------------

TEST(DuTriangFlip, FlipOfAQuadTurnsTheDiagonalAndLeavesNullOuterLinks) {
  // Quad 0-1-2-3 split along 0-2; the outer edges are open.
  DuTriang mesh(0, 0, 8);
  BuiltMesh b = BuildMesh(mesh, {4, {{0, 1, 2}, {0, 2, 3}}});
  Face* f = b.faces[0];
  Face* g = b.faces[1];
  // Corner 1 of f (vertex 1) lies opposite the shared edge 2-0.
  ASSERT_EQ(f->nbr[1], MakeCorner(g, 2));
  std::string before = DumpMesh(mesh);
  // Each face replaces the vertex before its opposite corner with the opposite vertex of the other
  // face. In f the opposite corner is 1, so corner 0 changes from vertex 0 to 3. In g it is 2, so
  // corner 1 changes from vertex 2 to 1.
  ASSERT_TRUE(FlipEdge(MakeCorner(f, 1)));
  EXPECT_RINGS_HOLD(mesh);
  // The diagonal is now 1-3: f = (3, 1, 2) and g = (0, 1, 3), both still counter-clockwise.
  EXPECT_EQ(f->vtx[0], b.vertices[3]);
  EXPECT_EQ(f->vtx[1], b.vertices[1]);
  EXPECT_EQ(f->vtx[2], b.vertices[2]);
  EXPECT_EQ(g->vtx[0], b.vertices[0]);
  EXPECT_EQ(g->vtx[1], b.vertices[1]);
  EXPECT_EQ(g->vtx[2], b.vertices[3]);
  int32_t nulls = 0;
  for (Face* h : {f, g}) {
    for (int32_t c = 0; c < 3; ++c) nulls += h->nbr[c] == 0;
  }
  // Two faces have six link slots. Two of them join the faces across the diagonal, and the four
  // outer edges stay null.
  EXPECT_EQ(nulls, 4);
  // After the flip f is (3, 1, 2), and the new diagonal 1-3 lies opposite its corner 2. The undo
  // therefore starts one corner further than the flip did.
  ASSERT_TRUE(UnflipEdge(MakeCorner(f, NextCorner(1))));
  EXPECT_RINGS_HOLD(mesh);
  EXPECT_TRUE(test::SameDump(before, DumpMesh(mesh)));
}

TEST(DuTriangFlip, FlipAcrossAnOpenEdgeOrANullReferenceChangesNothing) {
  DuTriang mesh(0, 0, 8);
  BuiltMesh b = BuildMesh(mesh, test::Grid(2, 1));
  std::string before = DumpMesh(mesh);
  for (Face* f : b.faces) {
    for (int32_t c = 0; c < 3; ++c) {
      // Linked edges are passed over; just the open ones are tried, where there is no second face
      // to flip with.
      if (f->nbr[c]) continue;
      EXPECT_FALSE(FlipEdge(MakeCorner(f, c)));
      EXPECT_FALSE(UnflipEdge(MakeCorner(f, c)));
    }
  }
  EXPECT_FALSE(FlipEdge(0));
  EXPECT_FALSE(UnflipEdge(0));
  EXPECT_TRUE(test::SameDump(before, DumpMesh(mesh)));
}

TEST(DuTriangFlip, CornerTableEntriesOutsideTheTableAreNeverWritten) {
  DuTriang mesh(0, 0, 8);
  BuiltMesh b = BuildMesh(mesh, {4, {{0, 1, 2}, {0, 2, 3}}});
  // Vertex 0 is a hole vertex (id -1); vertex 2 has an id past the table's end. Both
  // lose a face in this flip, so their entries would be written.
  b.vertices[0]->id = -1;
  b.vertices[2]->id = 3;
  std::vector<CornerRef> entries(5, 0xDEAD);
  CornerTable table{entries.data() + 1, 3, true};  // guards on both sides
  ASSERT_TRUE(FlipEdge(MakeCorner(b.faces[0], 1), table));
  EXPECT_EQ(entries[0], CornerRef(0xDEAD));
  EXPECT_EQ(entries[4], CornerRef(0xDEAD));
  for (int32_t i = 1; i <= 3; ++i) EXPECT_EQ(entries[size_t(i)], CornerRef(0xDEAD)) << i;

  // With the last field false the table is switched off. Vertex 0 now has a valid id again, yet
  // its entry must stay as it was.
  CornerTable disabled{entries.data() + 1, 3, false};
  b.vertices[0]->id = 0;
  ASSERT_TRUE(UnflipEdge(MakeCorner(b.faces[0], 2), disabled));
  EXPECT_EQ(entries[1], CornerRef(0xDEAD));
}

// The flips of a progressive-mesh history are checked before they are made; the random
// sequences below pick edges the same way, so that no flip folds two faces onto each
// other: the opposite vertices differ and the two faces share only the flipped edge.
bool Flippable(CornerRef r) {
  Face* f = CornerFace(r);
  int32_t c = CornerIndex(r);
  CornerRef across = f->nbr[c];
  if (!across) return false;
  Face* g = CornerFace(across);
  int32_t d = CornerIndex(across);
  // The flip joins the two opposite vertices with the new edge. If they were the same vertex, both
  // faces would become degenerate.
  if (f->vtx[c] == g->vtx[d]) return false;
  // These are links across other edges of the two faces. If one leads straight back to the partner
  // face, the two share a second edge. A null link is acceptable, since that edge is merely open.
  CornerRef gn = g->nbr[NextCorner(d)];
  CornerRef fn = f->nbr[NextCorner(c)];
  if (gn && CornerFace(gn) == f) return false;
  if (fn && CornerFace(fn) == g) return false;
  return true;
}

struct FlipCase {
  const char* name;
  IndexedMesh (*make)();
  uint32_t seed;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter in
// messages. It must therefore stay in the same namespace as FlipCase.
void PrintTo(const FlipCase& c, std::ostream* out) { *out << c.name << " seed " << c.seed; }

class DuTriangRandomFlips : public ::testing::TestWithParam<FlipCase> {};

TEST_P(DuTriangRandomFlips, FlipsUndoneInReverseRestoreTheMeshExactly) {
  const FlipCase& p = GetParam();
  DuTriang mesh(-1, -1, 1000);
  // Twelve bytes make three 32-bit words, one for each corner of a face.
  int32_t words = mesh.ReserveFaceData(12);
  mesh.EnsurePools();
  BuiltMesh built = BuildMesh(mesh, p.make());
  // Per-corner words and odd flags that the flips must leave alone.
  for (size_t i = 0; i < built.faces.size(); ++i) {
    // Each corner gets its own number, for example 16 for corner 1 of face 5. A flip that moved or
    // overwrote a word would change the dump.
    for (int32_t k = 0; k < 3; ++k) DuTriang::CornerWord(built.faces[i], words, k) = uint32_t(i * 3 + size_t(k));
    built.faces[i]->flags |= uint32_t(i) << 12;
  }
  // The flips update this copy through the pointer held in the corner table below. The vector must
  // not be resized while that pointer is in use.
  std::vector<CornerRef> table = built.corners;
  CornerTable corners{table.data(), int32_t(table.size()), true};
  const std::string before = DumpMesh(mesh);

  // The standard fixes the output of mt19937 for a given seed, and the plain remainders below keep
  // it that way, so a failing sequence can be repeated on another platform.
  std::mt19937 random(p.seed);
  std::vector<CornerRef> done;
  const int32_t flips = 400;
  // At most 400 * 50 = 20000 picks are made, so the loop ends even if hardly any edge can be
  // flipped. The check after the loop makes sure that all 400 flips took place.
  for (int32_t tries = 0; int32_t(done.size()) < flips && tries < flips * 50; ++tries) {
    Face* f = built.faces[random() % built.faces.size()];
    CornerRef r = MakeCorner(f, int32_t(random() % 3));
    if (!Flippable(r)) continue;
    ASSERT_TRUE(FlipEdge(r, corners));
    // Face records stay where they are during flips, so the reference still names the same face
    // and corner when its flip is undone.
    done.push_back(r);
    ASSERT_RINGS_HOLD(mesh) << "after flip " << done.size();
    ASSERT_EQ(test::CheckCornerTable(mesh, table.data(), int32_t(table.size())), "") << "after flip " << done.size();
  }
  ASSERT_EQ(int32_t(done.size()), flips);
  EXPECT_NE(DumpMesh(mesh), before);

  // Later flips may have changed the faces an earlier one used, so the undo must run from the last
  // flip to the first. One corner further in the same face names the edge that the flip created.
  while (!done.empty()) {
    CornerRef r = done.back();
    done.pop_back();
    ASSERT_TRUE(UnflipEdge(MakeCorner(CornerFace(r), NextCorner(CornerIndex(r))), corners));
    // The reference has already been popped, so one is added to give the number of the flip being
    // undone.
    ASSERT_RINGS_HOLD(mesh) << "after undoing flip " << done.size() + 1;
    ASSERT_EQ(test::CheckCornerTable(mesh, table.data(), int32_t(table.size())), "") << "after undoing flip " << done.size() + 1;
  }
  EXPECT_TRUE(test::SameDump(before, DumpMesh(mesh)));
}

// The last argument names each case. GoogleTest accepts just letters, digits and underscores
// there, and the names must be unique, so the second icosahedron run has a name of its own.
INSTANTIATE_TEST_SUITE_P(Meshes, DuTriangRandomFlips,
                         ::testing::Values(FlipCase{"Icosahedron", test::Icosahedron, 1},
                                           FlipCase{"IcosahedronOtherSeed", test::Icosahedron, 77},
                                           FlipCase{"Sphere2", Sphere2, 2},
                                           FlipCase{"Sphere1", Sphere1, 3},
                                           FlipCase{"GridWithBoundary", Grid65, 4},
                                           FlipCase{"SmallGridWithBoundary", Grid43, 5}),
                         [](const ::testing::TestParamInfo<FlipCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kor
