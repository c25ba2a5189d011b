// Test tools for DuTriang: a checker of the adjacency invariants to run after every
// mesh operation, and a canonical dump for comparing a mesh before and after a change.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "core/mesh/du_triang.h"

namespace kor {
namespace test {

// Which kind of mesh the checker expects. The defaults fit meshes with mutual links and
// null links on open edges (history-block meshes, the test builders). UMF() fits UMF
// meshes: no null links at all, and links that may be one-way where a fan is closed
// across an open or non-manifold edge.
struct RingCheckOptions {
  bool allowOpenEdges = true;        // null links are open edges
  bool requireMutual = true;         // f.nbr[c] = (g, d) implies g.nbr[d] = (f, c)
  bool oneFanPerVertex = true;       // the corners at a vertex form one fan (no bowtie)
  bool allowDegenerateFaces = false; // a face may name one vertex twice
  bool requireListedVertices = true; // every face vertex is on the vertex list

  static RingCheckOptions UMF() {
    RingCheckOptions o;
    o.allowOpenEdges = false;
    o.requireMutual = false;
    return o;
  }
};

// Checks, in this order: the face and vertex lists against their counts (no cycles, no
// duplicates, aligned records); every face's vertices; every link well formed (corner
// 0..2, target a listed face) and, by the options, mutual with matching edge vertices;
// every lead corner the successor of exactly one lead corner around its vertex (of at
// most one where fans are open); one fan per vertex. Returns a description of the first
// violation, empty when the mesh is sound. Never loops or reads outside listed records.
std::string CheckRings(const DuTriang& mesh, const RingCheckOptions& options = RingCheckOptions());

// The checker as a gtest assertion: EXPECT_TRUE(RingsHold(mesh)) prints the violation.
::testing::AssertionResult RingsHold(const DuTriang& mesh, const RingCheckOptions& options = RingCheckOptions());

#define EXPECT_RINGS_HOLD(mesh) EXPECT_TRUE(::kor::test::RingsHold(mesh))
#define ASSERT_RINGS_HOLD(mesh) ASSERT_TRUE(::kor::test::RingsHold(mesh))
#define EXPECT_RINGS_HOLD_WITH(mesh, options) EXPECT_TRUE(::kor::test::RingsHold(mesh, options))
#define ASSERT_RINGS_HOLD_WITH(mesh, options) ASSERT_TRUE(::kor::test::RingsHold(mesh, options))

// How a per-vertex corner table names a position at its vertex: the corner at the
// vertex (flips, the Du history) or the lead corner before it (UMF code).
enum class CornerKind { AtVertex, Lead };

// Checks a table of corners indexed by vertex id: every non-null entry is a well-formed
// corner of a listed face whose vertex (by kind) is the listed vertex with that id.
// Returns the first violation, empty when sound.
std::string CheckCornerTable(const DuTriang& mesh, const DuTriang::CornerRef* entries, int32_t count,
                             CornerKind kind = CornerKind::AtVertex);

// What the dump shows. Flags are masked (a history marks the faces it touches in the
// low byte, the drawing pass writes back-face bits); extra data is the reserved
// per-face and per-vertex bytes, shown as hex.
struct DumpOptions {
  uint32_t faceFlagMask = 0xFFFFFFFFu;
  uint32_t vertexFlagMask = 0xFFFFFFFFu;
  bool extraData = true;
};

// A canonical text of the mesh: header (flags, counts, record sizes), then the vertex
// list and the face list in list order, one line per record. Records are named by
// their list position, never by address, so two meshes built alike dump alike and a
// level move that restores a mesh restores its dump. A reference to a record that is
// not listed is shown as "?" with its id.
std::string DumpMesh(const DuTriang& mesh, const DumpOptions& options = DumpOptions());

// The first line where two dumps differ, with both versions; empty when equal.
std::string FirstDumpDifference(const std::string& expected, const std::string& actual);

// EXPECT_TRUE(SameDump(before, DumpMesh(mesh))) prints only the first differing line.
::testing::AssertionResult SameDump(const std::string& expected, const std::string& actual);

}  // namespace test
}  // namespace kor
