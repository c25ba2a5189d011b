// Scenes whose multiplexed or parallel group holds a progressive mesh whose bytes all
// arrive and one whose declared length runs past the group's body: read in place, on a
// thread in network-sized pieces, and through the fallback from a thread to in place, the
// whole mesh is there at its top level, the cut one at its last complete record, and the
// scene lists the one error of the group.
#include "reader/scene/kfi_hist_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/mesh/du_triang.h"
#include "core/mesh/virt_dyna_res.h"
#include "core/object/du_trans.h"
#include "core/threads/thread.h"
#include "reader/groups/kfi_par_context.h"
#include "tests/support/chunked_producer.h"
#include "tests/support/group_test_plugs.h"
#include "tests/support/group_writer.h"
#include "tests/support/progressive_encoder.h"
#include "tests/support/ring_checker.h"
#include "tests/support/scene_read.h"
#include "tests/support/scene_writer.h"
#include "tests/support/tri_mesh.h"
#include "tests/support/watchdog.h"

namespace kor {
namespace {

using test::BitWriter;
using test::MplexKind;
using test::Tag;
using test::TagSpec;

struct Mesh {
  test::TriMesh mesh;
  test::ProgressiveMesh pm;
  TagSpec tag;  // the "umf" tag
};

Mesh MakeMesh(test::TriMesh mesh, int32_t base_faces) {
  Mesh m{std::move(mesh), {}, {}};
  m.pm = test::BuildProgressiveMesh(m.mesh, base_faces);
  test::SceneOptions options;
  options.batchSize = 5;  // many record chunks, so a cut lands among them
  options.vertexColors = false;
  options.texture = false;
  int64_t bits = 0;
  const std::vector<uint8_t> body = test::WriteUMFTagBody(m.mesh, m.pm, options, &bits);
  BitWriter w;
  for (int64_t i = 0; i < bits / 8; ++i) w.Byte(body[size_t(i)]);
  if (bits % 8) w.Bits(body[size_t(bits / 8)], int(bits % 8));
  m.tag = Tag("umf", w);
  return m;
}

// Where the pieces of sub-stream `stream` end, in bytes from the first piece.
size_t EndOf(MplexKind kind, const std::vector<int32_t>& sizes, int32_t piece, int stream = 0) {
  size_t at = 0, end = 0;
  for (const test::Piece& p : test::PieceOrder(kind, sizes, piece)) {
    at += size_t(p.bytes);
    if (p.stream == stream) end = at;
  }
  return end;
}

struct Layout {
  const char* what;
  std::vector<uint8_t> body;  // the group's body, cut
  const char* group;
  const Mesh* whole;  // the mesh whose pieces all lie in the body
  const Mesh* cut;    // the one that claims more
};

// The group's body with its pieces cut 50 bytes before their end, or (halfway) halfway
// between the whole sub-stream's last piece and the end.
std::vector<uint8_t> Cut(std::vector<uint8_t> body, size_t pieces, size_t whole_end, bool halfway = false) {
  EXPECT_LT(whole_end + 50, pieces);
  const size_t keep = halfway ? whole_end + (pieces - whole_end) / 2 : pieces - 50;
  body.resize(body.size() - pieces + keep);
  return body;
}

std::vector<Layout> Layouts(const Mesh& small, const Mesh& large) {
  const std::vector<uint8_t> a = test::SubStreamBytes(small.tag), b = test::SubStreamBytes(large.tag);
  const std::vector<uint8_t> ta = test::TagBytes(small.tag), tb = test::TagBytes(large.tag);
  const std::vector<int32_t> mux_sizes = {int32_t(a.size()), int32_t(b.size())};
  const std::vector<int32_t> par_sizes = {int32_t(ta.size()), int32_t(tb.size())};
  std::vector<Layout> out;
  out.push_back({"gp round robin",
                 Cut(test::GpMuxBody({small.tag, large.tag}, 1, 64).Data(), a.size() + b.size(),
                     EndOf(MplexKind::kRoundRobin, mux_sizes, 64)),
                 "gp", &small, &large});
  out.push_back({"gp whole sub-streams",
                 Cut(test::GpMuxBody({small.tag, large.tag}, 2, 64).Data(), a.size() + b.size(),
                     EndOf(MplexKind::kWhole, mux_sizes, 64)),
                 "gp", &small, &large});
  out.push_back({"pargrp round robin",
                 Cut(test::ParGroupBody({ta, tb}, 1, 64).Data(), ta.size() + tb.size(),
                     EndOf(MplexKind::kRoundRobin, par_sizes, 64)),
                 "pargrp", &small, &large});
  // Stretched, the smaller sub-stream takes larger steps of its fraction and ends last:
  // here the larger one is whole and the smaller one is cut, among its last large pieces.
  out.push_back({"pargrp stretched",
                 Cut(test::ParGroupBody({ta, tb}, 1024).Data(), ta.size() + tb.size(),
                     EndOf(MplexKind::kStretch, par_sizes, 1024, 1), true),
                 "pargrp", &large, &small});
  return out;
}

enum class Way { kInPlace, kThreaded, kNoThreadFallback };

struct Outcome {
  std::vector<std::string> errors;
  int32_t objects = 0;
  int32_t whole_vertices = -1;  // of the object with the most vertices
  int32_t cut_records = -1;     // records of the other one
  int32_t cut_faces = -1;       // its faces at its last record
};

Outcome Read(const std::vector<uint8_t>& bytes, Way way, const Mesh& whole, const Mesh& cut) {
  // The objects outlive the scene file: the reader of a cut mesh still refers to the
  // mesh it was building until the reader goes.
  auto scene = std::make_unique<test::SceneRead<>>();
  test::SceneRead<>& s = *scene;
  s.owns_objects = false;
  if (way == Way::kInPlace) {
    s.ReadInPlace(bytes);
  } else if (way == Way::kNoThreadFallback) {
    // The read falls back to this thread, so the bytes must be there first.
    s.Write(bytes);
    s.pipe.Close();
    Thread::FailNextStartForTesting();
    s.file.StartRead(true, true);
    s.file.WaitRead(false);
  } else {
    s.file.StartRead(true, false);
    {
      test::ChunkedProducer producer(s.pipe, bytes, 17, 700);
    }
    s.file.WaitRead(false);
  }
  s.Walk();
  Outcome out;
  out.errors = test::ErrorTexts(s.file.Errors());
  out.objects = s.finished.Count();
  for (DuTrans* object : s.finished) {
    DuTriang* mesh = object->Triang();
    if (!mesh) continue;
    if (object->Positions().Count() == whole.mesh.VertexCount()) {
      out.whole_vertices = object->Positions().Count();
      EXPECT_EQ(mesh->FaceCount(), int32_t(whole.mesh.faces.size()));
      continue;
    }
    VirtHistory* history = mesh->History();
    if (!history) continue;
    out.cut_records = history->MaxRecord();
    out.cut_faces = mesh->FaceCount();
    EXPECT_EQ(history->SetRecord(out.cut_records), out.cut_records);
    if (out.cut_records >= 0 && size_t(out.cut_records) < cut.pm.facesAfter.size()) {
      EXPECT_EQ(out.cut_faces, cut.pm.facesAfter[size_t(out.cut_records)]);
    }
    EXPECT_RINGS_HOLD_WITH(*mesh, test::RingCheckOptions::UMF());
  }
  Array<DuTrans*> objects;
  objects.Swap(s.finished);
  scene.reset();
  for (DuTrans* object : objects) delete object;
  return out;
}

TEST(KFIHistFileCutGroups, TheWholeMeshIsReadAndTheCutOneStopsAtItsLastCompleteRecord) {
  const Mesh sphere = MakeMesh(test::IcoSphere(2), 20);
  const Mesh torus = MakeMesh(test::TorusMesh(24, 12, 1.0f, 0.35f), 40);
  ASSERT_LT(test::SubStreamBytes(sphere.tag).size() + 200, test::SubStreamBytes(torus.tag).size());
  for (const Layout& layout : Layouts(sphere, torus)) {
    SCOPED_TRACE(layout.what);
    const int32_t all_records = int32_t(layout.cut->pm.scenario.records.size());
    ASSERT_GT(all_records, 20);
    BitWriter body;
    body.Bytes(layout.body.data(), layout.body.size());
    const std::vector<uint8_t> bytes = test::Container(Tag("tlm", test::RootBody(0, 0, Tag(layout.group, body))));
    Outcome in_place;
    for (Way way : {Way::kInPlace, Way::kThreaded, Way::kNoThreadFallback}) {
      SCOPED_TRACE(int(way));
      test::RunWithTimeout("scene with a cut sub-stream", 60, [&] {
        Outcome o = Read(bytes, way, *layout.whole, *layout.cut);
        EXPECT_EQ(o.errors, std::vector<std::string>{"underflow: end of file reached"});
        EXPECT_EQ(o.objects, 2);
        EXPECT_EQ(o.whole_vertices, layout.whole->mesh.VertexCount());
        EXPECT_GE(o.cut_records, 0);
        EXPECT_LT(o.cut_records, all_records);  // the records after the cut are missing
        if (way == Way::kInPlace) {
          in_place = o;
        } else {
          EXPECT_EQ(o.cut_records, in_place.cut_records);
          EXPECT_EQ(o.cut_faces, in_place.cut_faces);
        }
      });
      EXPECT_EQ(SubStreamThreadsInUse(), 0);
    }
  }
}

}  // namespace
}  // namespace kor
