// Progressive scenes of real meshes for tests, benchmarks and the demo: a mesh is
// simplified by quadric edge collapses, every collapse is inverted into the vertex-split
// record that the system's own record decoder reads, and the result is written as a
// ".tlm" scene (root, bounding box, one "umf" object).
//
// The records are made by driving UMFHistory::DecodeRecord on a mirror mesh with a
// reader that answers, slot by slot, the values that realise the wanted split (ring
// steps, the split vertex's index); every answer is logged with its slot and bound, and
// the mirror is checked against the expected mesh after each record. The logged values
// are then coded into the body with the UMF writer's pieces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/mesh/umf_compr_reader.h"
#include "tests/support/mesh_simplifier.h"
#include "tests/support/tri_mesh.h"
#include "tests/support/umf_plug_harness.h"

namespace kor {
namespace test {

// The connectivity side of a progressive mesh: base mesh and records as decoder values,
// in the numbering the decoder gives (base vertices first, then one new vertex per record).
struct ProgressiveMesh {
  UMFPlugScenario scenario;         // base (decoder numbering), header, record values
  std::vector<int32_t> inputVertex; // decoder vertex id -> input vertex index
  std::vector<int32_t> facesAfter;  // facesAfter[k]: face count after k records
};

// Simplifies mesh to at most base_faces faces (as far as legal collapses go) and inverts
// the collapses into records, checking each record on the mirror: face count, and the
// new vertex's faces against the input's. Throws std::runtime_error when a record does
// not come out as planned (a fault of the encoder or of the decoder), and what Simplify
// throws for input that is not an oriented manifold.
ProgressiveMesh BuildProgressiveMesh(const TriMesh& mesh, int32_t base_faces);

// What goes into the scene besides the positions ("c").
struct SceneOptions {
  int32_t batchSize = 64;      // records per record chunk
  int32_t gridPower = 12;      // the coordinate grid: the box's largest extent / 2^gridPower
  bool vertexColors = true;    // "vc" when the mesh has colours
  float creaseAngle = -1.0f;   // at least 0: "aN", crease normals by this angle (degrees)
  // For a mesh with texture coordinates: "t" naming texture textureId, and a "txm" tag
  // of that id holding a "jpeg" image (a checker picture of textureSize squared).
  bool texture = true;
  int32_t textureId = 0;
  int32_t textureSize = 256;
};

// The checker picture of the textured scenes, as a progressive JPEG (libjpeg).
std::vector<uint8_t> CheckerJpeg(int32_t size);

// The "umf" body of a progressive mesh of mesh, with the plugs the options and the mesh
// call for, in table order "c", "vc", "t", "aN". ErrorX from the writing plugs passes.
std::vector<uint8_t> WriteUMFTagBody(const TriMesh& mesh, const ProgressiveMesh& pm, const SceneOptions& options,
                                     int64_t* bits = nullptr);

// A whole ".tlm" stream: "tlm" (version 0) holding a "grp" with "bbox" and "umf".
std::vector<uint8_t> WriteProgressiveScene(const TriMesh& mesh, const ProgressiveMesh& pm,
                                           const SceneOptions& options = SceneOptions());

// Simplify, invert and write in one step: the scene bytes, with the progressive mesh
// when out is given.
std::vector<uint8_t> EncodeProgressiveScene(const TriMesh& mesh, int32_t base_faces,
                                            const SceneOptions& options = SceneOptions(), ProgressiveMesh* out = nullptr);

// EncodeProgressiveScene with the default options, written to path (replacing the file):
// scene files for the programs the Windows tests start. False when it cannot be written whole.
bool WriteProgressiveSceneFile(const std::string& path, const TriMesh& mesh, int32_t base_faces);

// The benchmark object: a torus of 400 x 256 quads (204,800 faces) refined from about
// 2,000 faces, made in memory. The mesh comes out through mesh when given.
std::vector<uint8_t> MakeLargeTorusScene(ProgressiveMesh* pm = nullptr, TriMesh* mesh = nullptr);

// The benchmark object's "umf" tag body alone, for feeding a UMF reader directly: its
// bytes (the last partial byte zero-padded) and its length in bits.
std::vector<uint8_t> MakeLargeTorusUMFBody(int64_t* bits, ProgressiveMesh* pm = nullptr);

// Reads scene bytes back with the scene file and checks the
// one object against mesh and pm: no read errors, the input's faces at the top level,
// positions within one grid step, colours and texture coordinates when the mesh has
// them, and at every level_stride-th level (and the base) the face count the encoder
// expected and sound rings. Returns the first problem, empty when the scene is right.
std::string VerifyProgressiveScene(const std::vector<uint8_t>& scene, const TriMesh& mesh, const ProgressiveMesh& pm,
                                   const SceneOptions& options, int32_t level_stride = 1);

// The faces of mesh as text keys "a b c" with the smallest index first (orientation
// kept), sorted: two meshes with the same faces up to rotation give equal lists.
std::vector<std::string> FaceKeys(const std::vector<std::array<int32_t, 3>>& faces);

}  // namespace test
}  // namespace kor
