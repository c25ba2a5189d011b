/*
 * Folds raw bytes into a running 64-bit hash; the mesh digests start from kDigestStart and chain
 * each value through it, so order counts.
 */
#include "tests/support/digest.h"

#include "core/shading/crease_norm_set.h"

namespace kor {
namespace test {

uint64_t Digest(uint64_t h, const void* data, size_t n) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) {
    h ^= bytes[i];
    h *= 1099511628211ull;
  }
  return h;
}

uint64_t PositionDigest(const Surface& surface) {
  uint64_t h = kDigestStart;
  // Hashes the stored bytes, not the numeric values: 0.0f and -0.0f compare equal but give
  // different digests.
  for (const FVector& p : surface.positions) h = Digest(h, &p, sizeof p);
  return h;
}

uint64_t CornerNormalDigest(const CreaseNormSet& set, const std::vector<DuTriang::Face*>& faces) {
  uint64_t h = kDigestStart;
  for (const DuTriang::Face* f : faces) {
    for (int32_t k = 0; k < 3; ++k) {
      const FVector n = set.CornerNormal(f, k);
      const uint32_t i = set.CornerIndex(f, k);
      h = Digest(Digest(h, &n, sizeof n), &i, sizeof i);
    }
  }
  return h;
}

}  // namespace test
}  // namespace kor
