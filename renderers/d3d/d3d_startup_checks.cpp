/*
 * Tests colour depth, then whether the version is known, then the version itself, and throws for
 * the first test that fails.
 */
#include "renderers/d3d/d3d_startup_checks.h"

#include "renderers/d3d/d3d_err_x.h"

namespace kor {

namespace {

constexpr int32_t kMinScreenBits = 15;
constexpr uint32_t kPlatformNT = 2;
constexpr uint32_t kLastNTWithoutDirectX5 = 4;

}  // namespace

void CheckD3dStartup(int32_t screen_bits, bool version_known, uint32_t platform_id, uint32_t major_version) {
  if (screen_bits < kMinScreenBits) throw D3dErrX("#W1002 Screen must have at least 32768 colors to use Direct3D");
  if (!version_known) throw D3dErrX("#E1003 Cannot obtain version");
  // On platform 2, major version 4 is refused and 5 passes; other platforms skip the version
  // limit.
  if (platform_id == kPlatformNT && major_version <= kLastNTWithoutDirectX5) {
    throw D3dErrX("#W1004 DirectX v5.00 or later required");
  }
}

}  // namespace kor
