/*
 * Shrinks a triangle mesh by repeatedly merging a vertex into a neighbour, cheapest merge first.
 * The constructor checks the mesh and builds face fans, plane quadrics and border flags; Run fills
 * a heap with candidates and pops them, Legal tests the geometry and topology at that moment, and
 * Collapse edits the fans and queues new candidates. Outdated heap entries are not searched for
 * but recognised by version numbers when they surface. CoarseFaces later replays the collapse list
 * on the input faces.
 */
#include "tests/support/mesh_simplifier.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <queue>
#include <stdexcept>
#include <utility>

namespace kor {
namespace test {

namespace {

using Vec = std::array<double, 3>;

Vec Sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec Cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The symmetric 4 x 4 plane quadric, upper triangle row by row.
struct Quadric {
  // Order: xx, xy, xz, xd, yy, yz, yd, zz, zd, dd, where d is the plane offset.
  double q[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  void AddPlane(const Vec& n, double d, double w) {
    const double p[4] = {n[0], n[1], n[2], d};
    int32_t k = 0;
    for (int32_t i = 0; i < 4; ++i) {
      for (int32_t j = i; j < 4; ++j) q[k++] += w * p[i] * p[j];
    }
  }
  void Add(const Quadric& o) {
    for (int32_t i = 0; i < 10; ++i) q[i] += o.q[i];
  }
  // The weighted sum of squared distances from v to the added planes. Off-diagonal terms count
  // twice because just one half of the matrix is stored. The plane z = 0 with weight 1 sets q[7] =
  // 1, so a point at z = 2 costs 4.
  double Eval(const Vec& v) const {
    const double x = v[0], y = v[1], z = v[2];
    return q[0] * x * x + 2 * q[1] * x * y + 2 * q[2] * x * z + 2 * q[3] * x + q[4] * y * y + 2 * q[5] * y * z +
           2 * q[6] * y + q[7] * z * z + 2 * q[8] * z + q[9];
  }
};

// The two versions are those of the ends when the cost was computed; a mismatch later means the
// cost is out of date.
struct Candidate {
  double cost;
  int32_t removed, kept;
  uint32_t removedVersion, keptVersion;
  // The cheapest first; ties by vertex numbers, so the order never depends on the heap.
  bool operator<(const Candidate& o) const {
    // std::priority_queue puts the largest element on top, so the comparisons are reversed.
    if (cost != o.cost) return cost > o.cost;
    if (removed != o.removed) return removed > o.removed;
    return kept > o.kept;
  }
};

// Between collapses, fans_[v] lists exactly the living faces that use v, and faces_ holds their
// current corners, rewritten in place. One object serves one Run, since Run moves the result out.
class Simplifier {
 public:
  Simplifier(const TriMesh& mesh) : mesh_(mesh) {
    const size_t nv = mesh.positions.size();
    for (const auto& p : mesh.positions) pos_.push_back({p[0], p[1], p[2]});
    faces_ = mesh.faces;
    fans_.assign(nv, {});
    quadrics_.assign(nv, Quadric());
    boundary_.assign(nv, false);
    version_.assign(nv, 0);
    rejected_.assign(nv, {});
    result_.faceAlive.assign(faces_.size(), true);
    result_.vertexAlive.assign(nv, true);
    result_.faceCount = int32_t(faces_.size());
    std::map<std::pair<int32_t, int32_t>, int32_t> directed;
    for (size_t f = 0; f < faces_.size(); ++f) {
      const auto& t = faces_[f];
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t a = t[size_t(k)], b = t[size_t((k + 1) % 3)];
        if (a < 0 || size_t(a) >= nv || a == b) throw std::invalid_argument("Simplify: bad face");
        if (!directed.emplace(std::make_pair(a, b), int32_t(f)).second) {
          throw std::invalid_argument("Simplify: directed edge used twice (non-manifold or flipped faces)");
        }
        fans_[size_t(a)].push_back(int32_t(f));
      }
      // The cross product is twice the triangle's area long, so len / 2 below weights each plane
      // by area. A face of zero area has no normal and adds no plane.
      const Vec n = Cross(Sub(pos_[size_t(t[1])], pos_[size_t(t[0])]), Sub(pos_[size_t(t[2])], pos_[size_t(t[0])]));
      const double len = std::sqrt(Dot(n, n));
      if (len > 0) {
        const Vec u = {n[0] / len, n[1] / len, n[2] / len};
        for (int32_t k = 0; k < 3; ++k) quadrics_[size_t(t[size_t(k)])].AddPlane(u, -Dot(u, pos_[size_t(t[0])]), len / 2);
      }
    }
    // A directed edge without its opposite borders one face, so both its ends lie on the boundary.
    for (const auto& e : directed) {
      if (!directed.count({e.first.second, e.first.first})) {
        boundary_[size_t(e.first.first)] = true;
        boundary_[size_t(e.first.second)] = true;
      }
    }
  }

  Simplification Run(int32_t targetFaces) {
    for (int32_t v = 0; v < int32_t(pos_.size()); ++v) {
      for (int32_t x : Neighbours(v)) Push(v, x);
    }
    while (result_.faceCount > targetFaces && !heap_.empty()) {
      const Candidate c = heap_.top();
      heap_.pop();
      if (!result_.vertexAlive[size_t(c.removed)] || !result_.vertexAlive[size_t(c.kept)]) continue;
      // Each collapse raises the version of the vertex it kept, and fresh candidates were pushed
      // then, so the old entry can be dropped.
      if (version_[size_t(c.removed)] != c.removedVersion || version_[size_t(c.kept)] != c.keptVersion) continue;
      EdgeCollapse e;
      if (!Legal(c.removed, c.kept, e)) {
        // Kept at both ends: a collapse nearby may make it legal again.
        rejected_[size_t(c.removed)].push_back({c.removed, c.kept});
        rejected_[size_t(c.kept)].push_back({c.removed, c.kept});
        continue;
      }
      Collapse(e);
    }
    return std::move(result_);
  }

 private:
  // Sorted and free of duplicates, as the set_intersection in Legal requires.
  std::vector<int32_t> Neighbours(int32_t v) const {
    std::vector<int32_t> n;
    for (int32_t f : fans_[size_t(v)]) {
      for (int32_t w : faces_[size_t(f)]) {
        if (w != v) n.push_back(w);
      }
    }
    std::sort(n.begin(), n.end());
    n.erase(std::unique(n.begin(), n.end()), n.end());
    return n;
  }

  // Two for an interior edge, one for a border edge.
  int32_t FacesOnEdge(int32_t a, int32_t b) const {
    int32_t n = 0;
    for (int32_t f : fans_[size_t(a)]) {
      const auto& t = faces_[size_t(f)];
      if (t[0] == b || t[1] == b || t[2] == b) ++n;
    }
    return n;
  }

  void Push(int32_t removed, int32_t kept) {
    if (boundary_[size_t(removed)]) return;
    Quadric q = quadrics_[size_t(removed)];
    q.Add(quadrics_[size_t(kept)]);
    // Rounding can push a sum of squares slightly below zero; clamping keeps such flat spots tied
    // at cost 0, where the vertex numbers decide.
    heap_.push({std::max(0.0, q.Eval(pos_[size_t(kept)])), removed, kept, version_[size_t(removed)],
                version_[size_t(kept)]});
  }

  // Fills e as it goes, so e is meaningful only when the result is true.
  bool Legal(int32_t u, int32_t v, EdgeCollapse& e) const {
    if (boundary_[size_t(u)]) return false;
    e = {u, v, -1, -1};
    int32_t shared = 0;
    for (int32_t f : fans_[size_t(u)]) {
      const auto& t = faces_[size_t(f)];
      for (int32_t k = 0; k < 3; ++k) {
        if (t[size_t(k)] != u) continue;
        const int32_t next = t[size_t((k + 1) % 3)], prev = t[size_t((k + 2) % 3)];
        if (next == v) {
          // A face running u, v, prev holds the edge removed -> kept, so its third vertex is
          // right; the face with v before u gives left.
          e.right = prev, ++shared;
        } else if (prev == v) {
          e.left = next, ++shared;
        }
      }
    }
    if (shared != 2 || e.left < 0 || e.right < 0 || e.left == e.right) return false;
    const std::vector<int32_t> nu = Neighbours(u), nv = Neighbours(v);
    std::vector<int32_t> common;
    std::set_intersection(nu.begin(), nu.end(), nv.begin(), nv.end(), std::back_inserter(common));
    // A third common neighbour would leave the merged vertex joined to it by too many faces, and
    // the mesh would stop being a manifold.
    if (common.size() != 2) return false;
    if (boundary_[size_t(v)] && (FacesOnEdge(v, e.left) != 2 || FacesOnEdge(v, e.right) != 2)) return false;
    for (int32_t f : fans_[size_t(u)]) {
      const auto& t = faces_[size_t(f)];
      if (t[0] == v || t[1] == v || t[2] == v) continue;
      // An edge in both links: the moved face would duplicate one of v's (the
      // tetrahedron's collapse into a pillow).
      int32_t a = -1, b = -1;
      for (int32_t w : t) {
        // Vertex numbers are not negative, so a < 0 means a is still free: the first corner other
        // than u goes to a, the second to b.
        if (w != u) (a < 0 ? a : b) = w;
      }
      for (int32_t g : fans_[size_t(v)]) {
        const auto& h = faces_[size_t(g)];
        const bool hasA = h[0] == a || h[1] == a || h[2] == a, hasB = h[0] == b || h[1] == b || h[2] == b;
        if (hasA && hasB) return false;
      }
      Vec p[3], q[3];
      // p is the face as it is, q the same face with u moved to v's position.
      for (int32_t k = 0; k < 3; ++k) {
        p[k] = pos_[size_t(t[size_t(k)])];
        q[k] = t[size_t(k)] == u ? pos_[size_t(v)] : p[k];
      }
      const Vec n0 = Cross(Sub(p[1], p[0]), Sub(p[2], p[0]));
      const Vec n1 = Cross(Sub(q[1], q[0]), Sub(q[2], q[0]));
      const double l0 = std::sqrt(Dot(n0, n0)), l1 = std::sqrt(Dot(n1, n1));
      if (l1 <= 1e-12 * (l0 + 1e-30) || l1 == 0) return false;
      // A moved face may tilt until the cosine between its old and new normals falls to 0.05,
      // about 87 degrees.
      if (Dot(n0, n1) < 0.05 * l0 * l1) return false;
    }
    return true;
  }

  // f must be in v's fan: erasing at the end iterator is undefined.
  void RemoveFromFan(int32_t v, int32_t f) {
    auto& fan = fans_[size_t(v)];
    fan.erase(std::find(fan.begin(), fan.end(), f));
  }

  void Collapse(const EdgeCollapse& e) {
    const int32_t u = e.removed, v = e.kept;
    // A copy, because RemoveFromFan shortens fans_[u] while the loop runs.
    const std::vector<int32_t> fan = fans_[size_t(u)];
    result_.removedFans.emplace_back();
    // Recorded before the loop below rewrites corners, so the fan still names u.
    for (int32_t f : fan) result_.removedFans.back().push_back(faces_[size_t(f)]);
    for (int32_t f : fan) {
      auto& t = faces_[size_t(f)];
      if (t[0] == v || t[1] == v || t[2] == v) {
        for (int32_t w : t) RemoveFromFan(w, f);
        result_.faceAlive[size_t(f)] = false;
        --result_.faceCount;
      } else {
        for (auto& w : t) {
          if (w == u) w = v;
        }
        fans_[size_t(v)].push_back(f);
      }
    }
    fans_[size_t(u)].clear();
    result_.vertexAlive[size_t(u)] = false;
    // The kept vertex inherits the removed one's planes, so later costs still measure distance to
    // the surface that was given up.
    quadrics_[size_t(v)].Add(quadrics_[size_t(u)]);
    result_.collapses.push_back(e);
    // Only v's quadric changed, so only candidates at v get new costs; the others keep
    // theirs and are checked for legality when they come up. Candidates refused around
    // the changed fans get another chance.
    ++version_[size_t(v)];
    std::vector<int32_t> touched = Neighbours(v);
    for (int32_t x : touched) {
      Push(v, x);
      Push(x, v);
    }
    touched.push_back(v);
    // u is included to empty its list of refusals; its pairs fail the test for living vertices
    // below.
    touched.push_back(u);
    for (int32_t a : touched) {
      std::vector<std::pair<int32_t, int32_t>> again;
      again.swap(rejected_[size_t(a)]);
      for (const auto& r : again) {
        if (result_.vertexAlive[size_t(r.first)] && result_.vertexAlive[size_t(r.second)]) Push(r.first, r.second);
      }
    }
  }

  const TriMesh& mesh_;
  std::vector<Vec> pos_;
  std::vector<std::array<int32_t, 3>> faces_;
  std::vector<std::vector<int32_t>> fans_;
  std::vector<Quadric> quadrics_;
  std::vector<bool> boundary_;
  std::vector<uint32_t> version_;
  std::vector<std::vector<std::pair<int32_t, int32_t>>> rejected_;  // refused candidates by end
  std::priority_queue<Candidate> heap_;
  Simplification result_;
};

}  // namespace

Simplification Simplify(const TriMesh& mesh, int32_t targetFaces) { return Simplifier(mesh).Run(targetFaces); }

std::vector<std::array<int32_t, 3>> CoarseFaces(const TriMesh& mesh, const Simplification& s) {
  std::vector<int32_t> target(mesh.positions.size());
  for (size_t i = 0; i < target.size(); ++i) target[i] = int32_t(i);
  // Links form chains: after 5 -> 3 and then 3 -> 7, resolve(5) passes 3 and ends at 7. A removed
  // vertex is not kept by a later collapse, so a chain cannot loop.
  for (const EdgeCollapse& e : s.collapses) target[size_t(e.removed)] = e.kept;
  auto resolve = [&](int32_t v) {
    while (target[size_t(v)] != v) v = target[size_t(v)];
    return v;
  };
  std::vector<std::array<int32_t, 3>> out;
  for (size_t f = 0; f < mesh.faces.size(); ++f) {
    if (!s.faceAlive[f]) continue;
    const auto& t = mesh.faces[f];
    out.push_back({resolve(t[0]), resolve(t[1]), resolve(t[2])});
  }
  return out;
}

}  // namespace test
}  // namespace kor
