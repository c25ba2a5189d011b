// Progressive scenes of real meshes: the simplifier's collapses stay legal, the records
// made from them refine the coarse mesh back to the input through the record decoder,
// and whole scenes read by the scene reader give the input mesh at the top level and
// sound meshes at every level.
#include "tests/support/progressive_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/shading/crease_norm_set.h"
#include "core/object/du_trans.h"
#include "core/mesh/du_triang.h"
#include "core/mesh/umf_history.h"
#include "core/mesh/umf_mesh_builder.h"
#include "tests/support/mesh_simplifier.h"
#include "tests/support/ring_checker.h"
#include "tests/support/scene_read.h"
#include "tests/support/scripted_umf_reader.h"
#include "tests/support/tri_mesh.h"
#include "tests/support/umf_writer.h"

namespace kor {
namespace {

using test::TriMesh;

// The input meshes of the tests: closed, with open borders, and the scanned bunny (which
// has holes in its base).
// The textured sphere and the coloured torus carry "t" and "vc"; the bunny crease
// normals by angle.
struct NamedMesh {
  const char* name;
  TriMesh mesh;
  int32_t baseFaces;
  float creaseAngle;
};

std::vector<NamedMesh> Inputs() {
  return {{"textured sphere", test::IcoSphere(3, 1.0f, true), 40, -1.0f},
          {"coloured torus", test::TorusMesh(24, 12, 1.0f, 0.35f, true), 60, -1.0f},
          {"sheet", test::WavySheet(12, 9), 20, -1.0f},
          {"bunny", test::LoadBunny(KOR_TEST_DATA_DIR), 300, 40.0f}};
}

// The faces of a mesh as input vertex indices (through the decoder's numbering).
std::vector<std::array<int32_t, 3>> InputFaces(const DuTriang& mesh, const std::vector<int32_t>& input_vertex) {
  std::vector<std::array<int32_t, 3>> out;
  for (const DuTriang::Face* f = mesh.FirstFace(); f; f = f->next) {
    out.push_back({input_vertex[size_t(f->vtx[0]->id)], input_vertex[size_t(f->vtx[1]->id)],
                   input_vertex[size_t(f->vtx[2]->id)]});
  }
  return out;
}

std::set<int32_t> BoundaryVertices(const TriMesh& m) {
  std::set<std::pair<int32_t, int32_t>> edges;
  for (const auto& f : m.faces) {
    for (int k = 0; k < 3; ++k) edges.insert({f[size_t(k)], f[size_t((k + 1) % 3)]});
  }
  std::set<int32_t> out;
  for (const auto& e : edges) {
    if (!edges.count({e.second, e.first})) out.insert(e.first), out.insert(e.second);
  }
  return out;
}

// V - E + F over the vertices the faces use.
int32_t EulerCharacteristic(const std::vector<std::array<int32_t, 3>>& faces) {
  std::set<int32_t> vertices;
  std::set<std::pair<int32_t, int32_t>> edges;
  for (const auto& f : faces) {
    for (int k = 0; k < 3; ++k) {
      const int32_t a = f[size_t(k)], b = f[size_t((k + 1) % 3)];
      vertices.insert(a);
      edges.insert({std::min(a, b), std::max(a, b)});
    }
  }
  return int32_t(vertices.size()) - int32_t(edges.size()) + int32_t(faces.size());
}

TEST(MeshSimplifier, CollapsesReachTheTargetAndKeepEveryBoundaryVertex) {
  std::vector<NamedMesh> inputs = Inputs();
  // Simplified as far as it goes: a closed sphere ends as a tetrahedron, never a pillow.
  inputs.push_back({"sphere to the end", test::IcoSphere(1), 4, -1.0f});
  for (const NamedMesh& in : inputs) {
    SCOPED_TRACE(in.name);
    const test::Simplification s = test::Simplify(in.mesh, in.baseFaces);
    const std::set<int32_t> boundary = BoundaryVertices(in.mesh);
    for (int32_t v : boundary) EXPECT_TRUE(s.vertexAlive[size_t(v)]) << "boundary vertex " << v << " removed";
    // Each collapse removes two faces; closed shapes get down to the target.
    EXPECT_EQ(s.faceCount, in.mesh.FaceCount() - 2 * int32_t(s.collapses.size()));
    if (boundary.empty()) {
      EXPECT_LE(s.faceCount, in.baseFaces);
    }
    EXPECT_LT(s.faceCount, in.mesh.FaceCount() / 3);
    // The coarse mesh is still an oriented manifold (a second simplification accepts
    // it) of the same topology (Euler characteristic), without two faces on the same
    // three vertices.
    TriMesh coarse = in.mesh;
    coarse.faces = test::CoarseFaces(in.mesh, s);
    EXPECT_NO_THROW(test::Simplify(coarse, coarse.FaceCount()));
    EXPECT_EQ(EulerCharacteristic(coarse.faces), EulerCharacteristic(in.mesh.faces));
    std::set<std::array<int32_t, 3>> sets;
    for (auto f : coarse.faces) {
      std::sort(f.begin(), f.end());
      EXPECT_TRUE(sets.insert(f).second) << "two faces on " << f[0] << " " << f[1] << " " << f[2];
    }
  }
}

TEST(MeshSimplifier, RefusesInputThatIsNotAnOrientedManifold) {
  TriMesh m = test::IcoSphere(1);
  m.faces.push_back(m.faces[0]);  // a directed edge used twice
  EXPECT_THROW(test::Simplify(m, 10), std::invalid_argument);
  m = test::IcoSphere(1);
  std::swap(m.faces[3][0], m.faces[3][1]);  // one face turned over
  EXPECT_THROW(test::Simplify(m, 10), std::invalid_argument);
}

// The records replayed through the record decoder by a scripted reader rebuild the input
// exactly, each with the face count the encoder expected, and moving down and up the
// levels again gives the same meshes. (Rings at every level: the scene test below.)
TEST(ProgressiveMesh, RecordsReplayedThroughTheDecoderRebuildTheInput) {
  for (const NamedMesh& in : Inputs()) {
    SCOPED_TRACE(in.name);
    const test::ProgressiveMesh pm = test::BuildProgressiveMesh(in.mesh, in.baseFaces);
    ASSERT_EQ(pm.facesAfter.size(), pm.scenario.records.size() + 1);
    UMFMeshBuilder builder;
    test::ReadUMFBaseMesh(builder, pm.scenario.base, true);
    UMFHistory* history = builder.History();
    UMFRecordWork work;
    const test::RingCheckOptions umf = test::RingCheckOptions::UMF();
    ASSERT_RINGS_HOLD_WITH(*builder.Mesh(), umf);
    EXPECT_EQ(builder.Mesh()->FaceCount(), pm.facesAfter[0]);
    for (size_t k = 0; k < pm.scenario.records.size(); ++k) {
      test::ScriptedUMFReader reader(pm.scenario.records[k]);
      history->DecodeRecord(reader, builder, work);
      ASSERT_EQ(reader.Remaining(), 0u) << "record " << k;
      ASSERT_EQ(builder.Mesh()->FaceCount(), pm.facesAfter[k + 1]) << "record " << k;
    }
    ASSERT_RINGS_HOLD_WITH(*builder.Mesh(), umf);
    EXPECT_EQ(test::FaceKeys(InputFaces(*builder.Mesh(), pm.inputVertex)), test::FaceKeys(in.mesh.faces));
    EXPECT_EQ(builder.Mesh()->VertexCount(), in.mesh.VertexCount());
    const std::string top = test::DumpMesh(*builder.Mesh(), test::UMFCompareDump(builder));
    history->SetRecord(0);
    EXPECT_EQ(builder.Mesh()->FaceCount(), pm.facesAfter[0]);
    history->SetRecord(history->MaxRecord());
    EXPECT_TRUE(test::SameDump(top, test::DumpMesh(*builder.Mesh(), test::UMFCompareDump(builder))));
  }
}

TEST(ProgressiveScene, SceneReaderGivesTheInputAtTheTopAndSoundMeshesAtEveryLevel) {
  for (const NamedMesh& in : Inputs()) {
    SCOPED_TRACE(in.name);
    test::ProgressiveMesh pm;
    test::SceneOptions options;
    options.batchSize = 7;  // record chunks of uneven sizes
    options.creaseAngle = in.creaseAngle;
    options.textureSize = 128;
    const std::vector<uint8_t> bytes = test::EncodeProgressiveScene(in.mesh, in.baseFaces, options, &pm);
    test::SceneRead<> scene(bytes);
    ASSERT_TRUE(scene.file.Errors().empty()) << scene.file.Errors()[0].What();
    ASSERT_EQ(scene.finished.Count(), 1);
    DuTrans* object = scene.finished[0];
    DuTriang* mesh = object->Triang();
    ASSERT_NE(mesh, nullptr);
    float box[6];
    ASSERT_TRUE(scene.file.GetBoundingBox(box));
    const std::array<float, 6> expect_box = test::Bounds(in.mesh);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(box[i], expect_box[size_t(i)]);

    EXPECT_EQ(test::FaceKeys(InputFaces(*mesh, pm.inputVertex)), test::FaceKeys(in.mesh.faces));
    // Positions within one grid step of the largest extent over 2^gridPower.
    const float extent = std::max({box[3] - box[0], box[4] - box[1], box[5] - box[2]});
    const float step = extent / float(1 << options.gridPower);
    ASSERT_EQ(object->Positions().Count(), in.mesh.VertexCount());
    for (int32_t id = 0; id < object->Positions().Count(); ++id) {
      const auto& want = in.mesh.positions[size_t(pm.inputVertex[size_t(id)])];
      const FVector got = object->Positions()[id];
      ASSERT_NEAR(got.x, want[0], step) << "vertex " << id;
      ASSERT_NEAR(got.y, want[1], step) << "vertex " << id;
      ASSERT_NEAR(got.z, want[2], step) << "vertex " << id;
    }
    if (!in.mesh.colors.empty()) {
      ASSERT_EQ(object->Colors().Count(), in.mesh.VertexCount());
      for (int32_t id = 0; id < object->Colors().Count(); ++id) {
        ASSERT_EQ(object->Colors()[id], in.mesh.colors[size_t(pm.inputVertex[size_t(id)])] & 0xFFFFFFu) << id;
      }
    } else {
      EXPECT_EQ(object->Colors().Count(), 0);
    }
    if (!in.mesh.uvs.empty()) {
      EXPECT_NE(object->Texture(), nullptr);
      ASSERT_EQ(object->TxtCoords().Count(), in.mesh.VertexCount());
      const float uv_step = 2.0f / float(options.textureSize);
      for (int32_t id = 0; id < object->TxtCoords().Count(); ++id) {
        const auto& want = in.mesh.uvs[size_t(pm.inputVertex[size_t(id)])];
        ASSERT_NEAR(object->TxtCoords()[id].x, want[0], uv_step) << id;
        ASSERT_NEAR(object->TxtCoords()[id].y, want[1], uv_step) << id;
      }
    }
    if (in.creaseAngle >= 0) {
      ASSERT_NE(object->GetCreaseNormSet(), nullptr);
      EXPECT_TRUE(object->GetCreaseNormSet()->IsAngleMode());
      EXPECT_EQ(object->GetCreaseNormSet()->CreaseAngle(), in.creaseAngle);
    }
    VirtHistory* history = mesh->History();
    ASSERT_NE(history, nullptr);
    ASSERT_EQ(history->MaxRecord(), int32_t(pm.scenario.records.size()));
    for (int32_t k = history->MaxRecord(); k >= 0; --k) {
      ASSERT_EQ(history->SetRecord(k), k);
      ASSERT_EQ(mesh->FaceCount(), pm.facesAfter[size_t(k)]) << "record " << k;
      ASSERT_RINGS_HOLD_WITH(*mesh, test::RingCheckOptions::UMF()) << "record " << k;
    }
  }
}

// A tetrahedron has no legal collapse (every edge fails the link condition): its scene
// is the base mesh alone, and the object gets no history.
TEST(ProgressiveScene, MeshWithoutLegalCollapseBecomesSceneWithoutRecords) {
  TriMesh tetra;
  tetra.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  tetra.faces = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  test::ProgressiveMesh pm;
  const std::vector<uint8_t> bytes = test::EncodeProgressiveScene(tetra, 1, test::SceneOptions(), &pm);
  EXPECT_TRUE(pm.scenario.records.empty());
  EXPECT_EQ(pm.facesAfter, std::vector<int32_t>{4});
  EXPECT_EQ(test::VerifyProgressiveScene(bytes, tetra, pm, test::SceneOptions()), "");
}

// The scenes made at build time by tlmencode (native builds) are what the encoder makes
// in memory and read back as their inputs. Builds without them skip.
TEST(ProgressiveScene, BuildTimeFixturesMatchTheEncoderAndReadBackAsTheirInputs) {
  struct Fixture {
    const char* file;
    TriMesh mesh;
    float creaseAngle;
  };
  const Fixture fixtures[] = {
      {"/bunny.tlm", test::LoadBunny(KOR_TEST_DATA_DIR), 40.0f},
      {"/textured_sphere.tlm", test::IcoSphere(4, 1.0f, true), -1.0f},
  };
  int32_t found = 0;
  for (const Fixture& fx : fixtures) {
    SCOPED_TRACE(fx.file);
    const std::vector<uint8_t> bytes = test::ReadBuildTimeScene(fx.file, &found);
    if (bytes.empty()) continue;
    test::SceneOptions options;
    options.creaseAngle = fx.creaseAngle;
    test::ProgressiveMesh pm;
    // tlmencode's default base: a fiftieth of the faces.
    const int32_t base = std::max(20, fx.mesh.FaceCount() / 50);
    EXPECT_TRUE(bytes == test::EncodeProgressiveScene(fx.mesh, base, options, &pm));
    // Rings at every level are the test above's; a sample of levels suffices here.
    EXPECT_EQ(test::VerifyProgressiveScene(bytes, fx.mesh, pm, options, 40), "");
  }
  if (found == 0) GTEST_SKIP() << "no scene fixtures in this build";
}

TEST(ObjReader, ParsesCornerFormsPolygonsColoursAndTextureCoordinates) {
  const TriMesh m = test::ParseOBJ(
      "# a quad and a triangle\n"
      "v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 1 1 0 0 0 1\nv 0 1 0 1 1 1\n"
      "vt 0 0\nvt 1 0\nvt 1 1\n"
      "f 1/1 2/2 3/3 4\n"
      "f -1//1 -3//1 -2//1\n"
      "o ignored\n");
  ASSERT_EQ(m.VertexCount(), 4);
  ASSERT_EQ(m.FaceCount(), 3);
  EXPECT_EQ(m.faces[1], (std::array<int32_t, 3>{0, 2, 3}));
  EXPECT_EQ(m.faces[2], (std::array<int32_t, 3>{3, 1, 2}));
  ASSERT_EQ(m.colors.size(), 4u);
  EXPECT_EQ(m.colors[0], 0xFF0000FFu);
  EXPECT_EQ(m.colors[3], 0xFFFFFFFFu);
  ASSERT_EQ(m.uvs.size(), 4u);
  EXPECT_EQ(m.uvs[2], (std::array<float, 2>{1.0f, 1.0f}));
  EXPECT_EQ(m.uvs[3], (std::array<float, 2>{0.0f, 0.0f}));  // no coordinate given
  // Output reads back as the same mesh.
  const TriMesh again = test::ParseOBJ(test::FormatOBJ(m));
  EXPECT_EQ(again.faces, m.faces);
  EXPECT_EQ(again.positions, m.positions);
  EXPECT_EQ(again.colors, m.colors);
}

TEST(ObjReader, RefusesBadLines) {
  const char* bad[] = {
      "v 1 2\n",                    // too few numbers
      "v 1 2 x\n",                  // not a number
      "v 0 0 0\nv 1 0 0\nf 1 2 3\n",  // index beyond the vertices
      "v 0 0 0\nf 0 1 1\n",         // 0 is no OBJ index
      "v 0 0 0\nv 1 0 0\nf 1 2\n",  // too few corners
  };
  for (const char* text : bad) EXPECT_THROW(test::ParseOBJ(text), std::runtime_error) << text;
}

}  // namespace
}  // namespace kor
