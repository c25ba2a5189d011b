// The checks that come before DirectDraw is loaded.
#pragma once

#include <cstdint>

namespace kor {

// Throws D3dErrX when Direct3D cannot run here: a screen of fewer than 15 bits per pixel
// ("#W1002 ..."), a system version that could not be read ("#E1003 ..."), or Windows
// NT 4.0 or older, which has no DirectX 5 ("#W1004 ..."). platform_id is the version
// record's platform (2 for the NT family).
void CheckD3dStartup(int32_t screen_bits, bool version_known, uint32_t platform_id, uint32_t major_version);

}  // namespace kor
