// tlmencode: turns a triangle mesh into a progressive ".tlm" scene for tests, benchmarks
// and the demo. The mesh is simplified by quadric edge collapses to a coarse base and the
// collapses are written back as the vertex-split records that refine it to the input.
//
//   tlmencode [options] INPUT OUTPUT.tlm
//
// INPUT is an OBJ file or one of the built-in shapes:
//   builtin:bunny            the Stanford bunny of the test data (3,674 faces)
//   builtin:sphere[:L]       icosahedron subdivided L times (default 4)
//   builtin:textured-sphere  the same with texture coordinates and a checker texture
//   builtin:torus[:W:H]      torus of W x H quads, coloured (default 48 x 24)
//   builtin:sheet[:W:H]      open wavy sheet of W x H quads (default 32 x 24)
//   builtin:large-torus      the benchmark torus, 204,800 faces
// Options:
//   --base N        faces of the coarse base mesh (default: a fiftieth, at least 20;
//                   2,000 for the benchmark torus)
//   --batch N       records per record chunk (default 64)
//   --grid N        coordinate grid power (default 12)
//   --crease DEG    crease normals by angle ("aN")
//   --no-colors     leave vertex colours out
//   --no-texture    leave texture coordinates and the texture out
//   --data DIR      where builtin:bunny finds bunny.obj (default: the test data folder)
//   --obj FILE      also write the input mesh as OBJ (for comparing)
//   --verify N      read the scene back with the scene file and check it: the input at
//                   the top, and the face count and rings at every N-th level
// Exit code 0 on success, 1 on bad arguments, 2 when encoding fails.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "tests/support/progressive_encoder.h"
#include "tests/support/tri_mesh.h"

namespace {

using kor::test::TriMesh;

int Usage() {
  std::fprintf(stderr,
               "usage: tlmencode [--base N] [--batch N] [--grid N] [--crease DEG] [--no-colors] [--no-texture]\n"
               "                 [--data DIR] [--obj FILE] [--verify N] INPUT OUTPUT.tlm\n"
               "INPUT: file.obj | builtin:bunny | builtin:sphere[:L] | builtin:textured-sphere |\n"
               "       builtin:torus[:W:H] | builtin:sheet[:W:H] | builtin:large-torus\n");
  return 1;
}

std::vector<int> Numbers(const std::string& text, size_t from) {
  std::vector<int> out;
  std::stringstream ss(from < text.size() ? text.substr(from) : "");
  for (std::string part; std::getline(ss, part, ':');) out.push_back(std::atoi(part.c_str()));
  return out;
}

TriMesh Load(const std::string& input, const std::string& dataDir) {
  const std::string b = "builtin:";
  if (input.compare(0, b.size(), b) != 0) return kor::test::ReadOBJ(input);
  const std::string name = input.substr(b.size());
  auto has = [&](const char* prefix) { return name.compare(0, std::string(prefix).size(), prefix) == 0; };
  if (name == "bunny") return kor::test::LoadBunny(dataDir);
  if (name == "textured-sphere") return kor::test::IcoSphere(4, 1.0f, true);
  if (name == "large-torus") return kor::test::TorusMesh(400, 256, 1.0f, 0.3f);
  if (has("sphere")) {
    const std::vector<int> n = Numbers(name, 7);
    return kor::test::IcoSphere(n.empty() ? 4 : n[0]);
  }
  if (has("torus")) {
    const std::vector<int> n = Numbers(name, 6);
    return kor::test::TorusMesh(n.size() > 1 ? n[0] : 48, n.size() > 1 ? n[1] : 24, 1.0f, 0.35f, true);
  }
  if (has("sheet")) {
    const std::vector<int> n = Numbers(name, 6);
    return kor::test::WavySheet(n.size() > 1 ? n[0] : 32, n.size() > 1 ? n[1] : 24);
  }
  throw std::runtime_error("unknown built-in shape " + input);
}

}  // namespace

int main(int argc, char** argv) {
  kor::test::SceneOptions options;
  int32_t base = -1;
#ifdef KOR_TEST_DATA_DIR
  std::string dataDir = KOR_TEST_DATA_DIR;
#else
  std::string dataDir = "tests/data";
#endif
  std::string objOut;
  int32_t verifyStride = 0;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
      return argv[++i];
    };
    try {
      if (a == "--base") {
        base = std::atoi(value().c_str());
      } else if (a == "--batch") {
        options.batchSize = std::atoi(value().c_str());
      } else if (a == "--grid") {
        options.gridPower = std::atoi(value().c_str());
      } else if (a == "--crease") {
        options.creaseAngle = float(std::atof(value().c_str()));
      } else if (a == "--no-colors") {
        options.vertexColors = false;
      } else if (a == "--no-texture") {
        options.texture = false;
      } else if (a == "--data") {
        dataDir = value();
      } else if (a == "--verify") {
        verifyStride = std::atoi(value().c_str());
      } else if (a == "--obj") {
        objOut = value();
      } else if (!a.empty() && a[0] == '-') {
        return Usage();
      } else {
        positional.push_back(a);
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tlmencode: %s\n", e.what());
      return Usage();
    }
  }
  if (positional.size() != 2 || options.batchSize < 1 || options.gridPower < 1 || options.gridPower > 30) {
    return Usage();
  }
  try {
    const TriMesh mesh = Load(positional[0], dataDir);
    // The benchmark torus is the one MakeLargeTorusScene makes in memory.
    if (base < 0) base = positional[0] == "builtin:large-torus" ? 2000 : std::max(20, mesh.FaceCount() / 50);
    kor::test::ProgressiveMesh pm;
    const std::vector<uint8_t> bytes = kor::test::EncodeProgressiveScene(mesh, base, options, &pm);
    std::ofstream out(positional[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + positional[1]);
    if (!objOut.empty()) {
      std::ofstream obj(objOut, std::ios::binary);
      obj << kor::test::FormatOBJ(mesh);
      if (!obj) throw std::runtime_error("cannot write " + objOut);
    }
    if (verifyStride > 0) {
      const std::string problem = kor::test::VerifyProgressiveScene(bytes, mesh, pm, options, verifyStride);
      if (!problem.empty()) throw std::runtime_error("verification failed: " + problem);
    }
    std::printf("%s: %d faces, base %d faces, %d records, %zu bytes (%.2f bytes per face)\n", positional[1].c_str(),
                mesh.FaceCount(), pm.facesAfter.front(), int(pm.scenario.records.size()), bytes.size(),
                double(bytes.size()) / double(std::max(1, mesh.FaceCount())));
    return 0;
  } catch (const kor::ErrorX& e) {
    std::fprintf(stderr, "tlmencode: %s: %s\n", e.Where() ? e.Where() : "", e.What() ? e.What() : "");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tlmencode: %s\n", e.what());
  }
  return 2;
}
