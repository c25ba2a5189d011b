// Reading scene dumps back and checking them against what a scene writer says it wrote.
// A fixture is added to the dump tests by describing it in a DumpSceneWant and handing
// its bytes and the description to CheckSceneDump.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/progressive_encoder.h"
#include "tests/support/test_meshes.h"
#include "tests/support/tri_mesh.h"
#include "tests/support/umf_writer.h"

namespace kor {
namespace test {

// A parsed JSON value. Numbers are doubles; object members keep their order.
struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;  // a string's bytes, \u escapes as UTF-8
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;

  bool IsNull() const { return kind == Kind::Null; }
  // The member's value, or null when there is none (or this is no object).
  const JsonValue* Find(const std::string& name) const;
};

// Parses one JSON document (whitespace around it allowed). Malformed text, nesting deeper
// than 200 levels and escapes of lone surrogates throw std::runtime_error with the
// offset of the fault.
JsonValue ParseJson(const std::string& text);

// What one level of an object must show.
struct DumpLevelWant {
  int32_t vertices = 0;
  int32_t faces = 0;
  // The faces as vertex ids, compared up to the face order and a rotation of each triple;
  // checked when checkFaces is set.
  bool checkFaces = false;
  std::vector<std::array<int32_t, 3>> faceList;
  // The positions by vertex id, within the object's step; empty: not checked.
  std::vector<std::array<float, 3>> positions;
};

struct DumpObjectWant {
  std::string tag = "umf";
  std::string name;
  int32_t records = 0;
  DumpLevelWant base;  // at --level 0
  DumpLevelWant top;   // at --level max
  float step = 0;      // largest difference of a position coordinate (the quantisation step)
  std::vector<int32_t> textures;
  std::string normals = "smooth";
};

struct DumpSceneWant {
  int32_t result = 0;
  std::vector<std::pair<std::string, std::string>> errors;  // (where, what), in order
  bool hasBox = false;
  std::array<float, 6> box = {};
  std::vector<DumpObjectWant> objects;
};

// Dumps scene at level 0 and at the top level (with faces and positions), parses both
// documents and compares them with want. Returns the first difference, empty when the
// dumps agree.
std::string CheckSceneDump(const std::vector<uint8_t>& scene, const DumpSceneWant& want);

// What WriteProgressiveScene wrote for mesh: its bounding box and one "umf" object whose
// base is pm's base mesh and whose top is the input mesh, in the decoder's numbering.
DumpSceneWant DescribeProgressiveScene(const TriMesh& mesh, const ProgressiveMesh& pm, const SceneOptions& options);

// The object of a body made by GenerateUMFBody from base (no positions: such bodies carry
// no coordinates). The top level is the generator's mirror at its last record.
DumpObjectWant DescribeGeneratedUMF(const IndexedMesh& base, const UMFGeneratedBody& body);

}  // namespace test
}  // namespace kor
