// FNV-1a digests: golden values of results that must agree bit for bit between the native
// and the Windows builds, so that a test can pin a whole array of floats in one number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/mesh/du_triang.h"
#include "tests/support/surface_meshes.h"

namespace kor {

class CreaseNormSet;

namespace test {

// The digest of no bytes; every digest starts here.
constexpr uint64_t kDigestStart = 1469598103934665603ull;

// h advanced over the n bytes at data.
uint64_t Digest(uint64_t h, const void* data, size_t n);

// The digest of a surface's positions, in order.
uint64_t PositionDigest(const Surface& surface);

// The digest of a crease-normal set's corners, face by face in the order given and corner
// by corner: each corner's normal, then its index in the set's table.
uint64_t CornerNormalDigest(const CreaseNormSet& set, const std::vector<DuTriang::Face*>& faces);

// The digest of the positions of Torus(24, 16, 3.0f, 1.0f, 0.1f, 7), the surface of the
// shading tests' golden digests: when it changes, the fixture changed, not the computation.
constexpr uint64_t kTorusPositions = 0x43d1cfd1cc2afe3eull;

}  // namespace test
}  // namespace kor
