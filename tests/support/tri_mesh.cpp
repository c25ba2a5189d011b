/*
 * Makes the triangle meshes that the tests and tools work on, either by parsing OBJ text or by
 * computing a sphere, torus or sheet, and can write a mesh back as OBJ. Faces hold 0-based vertex
 * indices; colours and texture coordinates are each either empty or exactly one per vertex, and
 * FormatOBJ relies on that. File input runs from LoadBunny through ReadOBJ to ParseOBJ, where
 * malformed input throws std::runtime_error. The generators throw std::invalid_argument for sizes
 * they can't build.
 */
#include "tests/support/tri_mesh.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace kor {
namespace test {

namespace {

// Never returns, and the parsers depend on it: they go on to use the checked value without a
// branch of their own.
[[noreturn]] void Fail(int32_t line, const std::string& what) {
  throw std::runtime_error("OBJ line " + std::to_string(line) + ": " + what);
}

// The whole word must be a number. strtod also accepts "inf" and "nan", which the finite check
// turns away before they can reach a position or colour.
float ParseFloat(const std::string& s, int32_t line) {
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (s.empty() || *end != '\0' || !std::isfinite(v)) Fail(line, "bad number '" + s + "'");
  return float(v);
}

// A 1-based (or negative, from the end) OBJ index into a list of count entries.
int32_t ParseIndex(const std::string& s, int32_t count, int32_t line) {
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0') Fail(line, "bad index '" + s + "'");
  // With 8 entries, "8" and "-1" both give 7, while "9" and "-9" give 8 and -1 and fail. An
  // overflowing number needs no errno check, because strtoll clamps it to a value far outside the
  // list.
  const long long i = v > 0 ? v - 1 : count + v;
  if (v == 0 || i < 0 || i >= count) Fail(line, "index out of range '" + s + "'");
  return int32_t(i);
}

// Rounds to the nearest step and clamps: 0.5 gives 128, and anything above 1 gives 255.
uint8_t ToByte(float c) {
  const float v = std::floor(c * 255.0f + 0.5f);
  return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

// Works in one pass, so an index is checked against the entries read so far, and a negative one
// counts back from the latest of them. A face must therefore follow its vertices and texture
// coordinates. Line kinds other than v, vt and f are ignored.
TriMesh ParseOBJ(const std::string& text) {
  TriMesh mesh;
  std::vector<std::array<float, 2>> texcoords;
  std::vector<int32_t> uvOf;  // texcoord index per vertex, -1 when none yet
  bool anyColor = false;
  std::istringstream in(text);
  std::string lineText;
  int32_t line = 0;
  while (std::getline(in, lineText)) {
    ++line;
    std::istringstream ls(lineText);
    std::string kind;
    if (!(ls >> kind) || kind[0] == '#') continue;
    std::vector<std::string> args;
    // Stream extraction treats a carriage return as white space, so files with CRLF line ends
    // parse the same.
    for (std::string a; ls >> a;) args.push_back(a);
    if (kind == "v") {
      if (args.size() != 3 && args.size() != 6) Fail(line, "vertex needs 3 or 6 numbers");
      mesh.positions.push_back({ParseFloat(args[0], line), ParseFloat(args[1], line), ParseFloat(args[2], line)});
      // A vertex without a colour gets opaque white, which keeps the colours in step with the
      // positions when only some lines carry one.
      uint32_t color = 0xFFFFFFFFu;
      if (args.size() == 6) {
        anyColor = true;
        // Red is the lowest byte and alpha the highest: "1 0.5 0" packs to 0xFF0080FF.
        color = 0xFF000000u | uint32_t(ToByte(ParseFloat(args[3], line))) |
                uint32_t(ToByte(ParseFloat(args[4], line))) << 8 | uint32_t(ToByte(ParseFloat(args[5], line))) << 16;
      }
      mesh.colors.push_back(color);
      uvOf.push_back(-1);
    } else if (kind == "vt") {
      if (args.size() < 2) Fail(line, "texture coordinate needs 2 numbers");
      texcoords.push_back({ParseFloat(args[0], line), ParseFloat(args[1], line)});
    } else if (kind == "f") {
      if (args.size() < 3) Fail(line, "face needs 3 corners");
      std::vector<int32_t> corners;
      for (const std::string& a : args) {
        const size_t slash = a.find('/');
        // Without a slash the position is npos, and substr then takes the whole word.
        const int32_t v = ParseIndex(a.substr(0, slash), mesh.VertexCount(), line);
        if (slash != std::string::npos) {
          const size_t slash2 = a.find('/', slash + 1);
          const std::string t = a.substr(slash + 1, slash2 == std::string::npos ? std::string::npos : slash2 - slash - 1);
          // The mesh has one texture coordinate per vertex, so the first corner to name one
          // decides, and later ones for that vertex are not even parsed. "7//2" has an empty
          // middle part and sets nothing; the normal index is never read.
          if (!t.empty() && uvOf[size_t(v)] < 0) uvOf[size_t(v)] = ParseIndex(t, int32_t(texcoords.size()), line);
        }
        corners.push_back(v);
      }
      // Cuts a polygon into a fan around its first corner: 0 1 2 3 becomes (0, 1, 2) and (0, 2,
      // 3). This suits convex polygons.
      for (size_t i = 1; i + 1 < corners.size(); ++i) mesh.faces.push_back({corners[0], corners[i], corners[i + 1]});
    }
  }
  // The white fillers are dropped when no line gave a colour, so an empty list means an uncoloured
  // mesh.
  if (!anyColor) mesh.colors.clear();
  bool anyUV = false;
  for (int32_t t : uvOf) anyUV = anyUV || t >= 0;
  if (anyUV) {
    // Once one vertex has a coordinate, the others need an entry too, and get (0, 0).
    for (int32_t t : uvOf) mesh.uvs.push_back(t >= 0 ? texcoords[size_t(t)] : std::array<float, 2>{0.0f, 0.0f});
  }
  return mesh;
}

TriMesh ReadOBJ(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot open " + path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ParseOBJ(ss.str());
}

// Nine significant digits bring each float back exactly, and six are enough for ParseOBJ to round
// a colour to the same byte. Alpha is not written, so it reads back as 255.
std::string FormatOBJ(const TriMesh& mesh) {
  std::string out;
  char buf[160];
  for (int32_t i = 0; i < mesh.VertexCount(); ++i) {
    const auto& p = mesh.positions[size_t(i)];
    if (mesh.colors.empty()) {
      std::snprintf(buf, sizeof buf, "v %.9g %.9g %.9g\n", p[0], p[1], p[2]);
    } else {
      const uint32_t c = mesh.colors[size_t(i)];
      std::snprintf(buf, sizeof buf, "v %.9g %.9g %.9g %.6g %.6g %.6g\n", p[0], p[1], p[2], (c & 255) / 255.0,
                    (c >> 8 & 255) / 255.0, (c >> 16 & 255) / 255.0);
    }
    out += buf;
  }
  for (const auto& t : mesh.uvs) {
    std::snprintf(buf, sizeof buf, "vt %.9g %.9g\n", t[0], t[1]);
    out += buf;
  }
  for (const auto& f : mesh.faces) {
    if (mesh.uvs.empty()) {
      std::snprintf(buf, sizeof buf, "f %d %d %d\n", f[0] + 1, f[1] + 1, f[2] + 1);
    } else {
      // One vt line was written per vertex in vertex order, so both indices of a corner are the
      // same number, 1-based as OBJ wants.
      std::snprintf(buf, sizeof buf, "f %d/%d %d/%d %d/%d\n", f[0] + 1, f[0] + 1, f[1] + 1, f[1] + 1, f[2] + 1, f[2] + 1);
    }
    out += buf;
  }
  return out;
}

TriMesh LoadBunny(const std::string& dataDir) { return ReadOBJ(dataDir + "/bunny.obj"); }

// Each level splits every face in four, so level L has 20 * 4^L faces: 5,120 at level 4 and
// 1,310,720 at the limit of 8.
TriMesh IcoSphere(int32_t levels, float radius, bool withUVs) {
  if (levels < 0 || levels > 8) throw std::invalid_argument("IcoSphere: levels out of range");
  // The golden ratio, which makes all edges between the twelve starting points equally long.
  const double t = (1.0 + std::sqrt(5.0)) / 2.0;
  std::vector<std::array<double, 3>> p = {{-1, t, 0}, {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                                          {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
  std::vector<std::array<int32_t, 3>> f = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                           {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                           {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                           {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
  for (int32_t l = 0; l < levels; ++l) {
    // Two faces share each edge, so the midpoint is looked up by its ordered vertex pair. Without
    // this each side would add its own copy and the surface would come apart along every edge.
    std::map<std::pair<int32_t, int32_t>, int32_t> mid;
    auto midpoint = [&](int32_t a, int32_t b) {
      const auto key = std::make_pair(std::min(a, b), std::max(a, b));
      auto it = mid.find(key);
      if (it != mid.end()) return it->second;
      const int32_t i = int32_t(p.size());
      p.push_back({(p[size_t(a)][0] + p[size_t(b)][0]) / 2, (p[size_t(a)][1] + p[size_t(b)][1]) / 2,
                   (p[size_t(a)][2] + p[size_t(b)][2]) / 2});
      mid.emplace(key, i);
      return i;
    };
    std::vector<std::array<int32_t, 3>> next;
    next.reserve(f.size() * 4);
    for (const auto& tri : f) {
      const int32_t ab = midpoint(tri[0], tri[1]), bc = midpoint(tri[1], tri[2]), ca = midpoint(tri[2], tri[0]);
      // Three corner triangles and the middle one, all wound the same way round as their parent.
      next.push_back({tri[0], ab, ca});
      next.push_back({tri[1], bc, ab});
      next.push_back({tri[2], ca, bc});
      next.push_back({ab, bc, ca});
    }
    f.swap(next);
  }
  TriMesh m;
  m.faces = f;
  for (const auto& q : p) {
    // Points are pushed out to the sphere only here; until then the midpoints lie on the flat
    // faces of the icosahedron.
    const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    const std::array<float, 3> s = {float(q[0] / n * radius), float(q[1] / n * radius), float(q[2] / n * radius)};
    m.positions.push_back(s);
    // Maps x and y from -1..1 to 0..1 and ignores z, so points mirrored in z share a coordinate
    // and there is no seam.
    if (withUVs) m.uvs.push_back({float((q[0] / n + 1) / 2), float((q[1] / n + 1) / 2)});
  }
  return m;
}

// w counts steps around the ring and h around the tube, giving w * h vertices and twice as many
// faces: 400 x 256 makes 204,800. With fewer than 3 steps the wrapped triangles would collapse or
// coincide.
TriMesh TorusMesh(int32_t w, int32_t h, float R, float r, bool withColors) {
  if (w < 3 || h < 3) throw std::invalid_argument("TorusMesh: at least 3 x 3 quads");
  const double pi = 3.14159265358979323846;
  TriMesh m;
  for (int32_t j = 0; j < h; ++j) {
    for (int32_t i = 0; i < w; ++i) {
      const double u = 2 * pi * i / w, v = 2 * pi * j / h;
      m.positions.push_back({float((R + r * std::cos(v)) * std::cos(u)), float((R + r * std::cos(v)) * std::sin(u)),
                             float(r * std::sin(v))});
      if (withColors) {
        // Both channels stay within 0 to 255, so neither spills into its neighbour when shifted.
        const uint32_t red = uint32_t(127.5 + 127.5 * std::cos(u)), green = uint32_t(127.5 + 127.5 * std::sin(v));
        m.colors.push_back(0xFF000000u | red | green << 8 | uint32_t(200) << 16);
      }
    }
  }
  // Wraps both ways, so the last column and row join the first without duplicate vertices: at 48 x
  // 24, at(48, 23) is 1104 and at(48, 24) is 0.
  auto at = [&](int32_t i, int32_t j) { return (j % h) * w + (i % w); };
  for (int32_t j = 0; j < h; ++j) {
    for (int32_t i = 0; i < w; ++i) {
      m.faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      m.faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  }
  return m;
}

TriMesh WavySheet(int32_t w, int32_t h) {
  if (w < 1 || h < 1) throw std::invalid_argument("WavySheet: at least one quad");
  TriMesh m;
  // Runs to h and w inclusive, since a row of w quads needs w + 1 vertices: 32 x 24 quads take 33
  // * 25 = 825. Nothing wraps, so the sheet keeps an open border.
  for (int32_t j = 0; j <= h; ++j) {
    for (int32_t i = 0; i <= w; ++i) {
      const double x = double(i) / w, y = double(j) / h;
      m.positions.push_back({float(x), float(y), float(0.1 * std::sin(6 * x) * std::cos(5 * y))});
    }
  }
  for (int32_t j = 0; j < h; ++j) {
    for (int32_t i = 0; i < w; ++i) {
      // The quad's corners in order around it; c and d lie one row of w + 1 vertices further on.
      // With w = 32 the first quad is 0, 1, 34, 33.
      const int32_t a = j * (w + 1) + i, b = a + 1, c = a + w + 2, d = a + w + 1;
      m.faces.push_back({a, b, c});
      m.faces.push_back({a, c, d});
    }
  }
  return m;
}

// Returns the three minima followed by the three maxima. The first vertex seeds both, so the
// initial zeros count only for an empty mesh.
std::array<float, 6> Bounds(const TriMesh& mesh) {
  std::array<float, 6> b = {0, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < mesh.positions.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      const float v = mesh.positions[i][size_t(k)];
      if (i == 0 || v < b[size_t(k)]) b[size_t(k)] = v;
      if (i == 0 || v > b[size_t(k) + 3]) b[size_t(k) + 3] = v;
    }
  }
  return b;
}

}  // namespace test
}  // namespace kor
