/*
 * Carries packed vertex triples through a 4 x 4 matrix, the perspective division and a scale and
 * offset, and reports whether every vertex passed the near test. The entry points copy the
 * parameter and matrix blocks into vectors, choose a path by alignment and send each vertex
 * through one shared arithmetic routine, four lanes or one lane at a time. Whole groups of four go
 * first, the zero to three left over follow singly, and the near results are combined by AND. A
 * start-up probe caps a separate on/off switch; the transforms consult neither, so that check
 * belongs to the caller.
 */
#include "rasterizer/geometry/clt_transform_sse.h"

#include <atomic>
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#define CLT_HAVE_SSE_INTRINSICS 1
#include <xmmintrin.h>
#if defined(__i386__)
#include <cpuid.h>
#endif
#else
#define CLT_HAVE_SSE_INTRINSICS 0
#endif

// On i686 a caller (a window procedure, a thread the system started) may enter with a
// stack aligned to 4 bytes only; the vector spills of these functions need 16.
#if defined(__i386__) && defined(__GNUC__)
#define CLT_REALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define CLT_REALIGN_STACK
#endif

namespace {

// 1/64 is exact in binary floating point.
constexpr float kNearLimit = 0.015625f;

bool Aligned16(const void* pointer) { return (reinterpret_cast<uintptr_t>(pointer) & 15) == 0; }

#if CLT_HAVE_SSE_INTRINSICS

// The shared arithmetic on four lanes (or on the lowest lane alone, the others unused).
struct Lanes {
  __m128 x, y, z;
};

// The caller's blocks, copied once per call, so their alignment matters while loading and not in
// the loops.
struct Blocks {
  __m128 param[6];
  __m128 m[16];
};

// The additions run strictly left to right. Floating-point addition is not associative, so another
// grouping could change the last bits and break the equality between paths.
inline __m128 Row(const Blocks& b, int first, __m128 x, __m128 y, __m128 z) {
  return _mm_add_ps(
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(b.m[first], x), _mm_mul_ps(b.m[first + 1], y)), _mm_mul_ps(b.m[first + 2], z)),
      b.m[first + 3]);
}

// Transforms the lanes in place and returns the near test per lane (all bits set: in front).
inline __m128 Transform(const Blocks& b, Lanes& v) {
  const __m128 big_x = Row(b, 0, v.x, v.y, v.z);
  const __m128 big_y = Row(b, 4, v.x, v.y, v.z);
  const __m128 big_z = Row(b, 8, v.x, v.y, v.z);
  const __m128 big_w = Row(b, 12, v.x, v.y, v.z);
  // The hardware estimate has about 12 good bits and the Newton step roughly doubles them: with W
  // = 2 and r0 = 0.4998, r = 0.9996 - 2 x 0.24980004 = 0.49999992.
  const __m128 r0 = _mm_rcp_ps(big_w);
  const __m128 r = _mm_sub_ps(_mm_add_ps(r0, r0), _mm_mul_ps(_mm_mul_ps(big_w, r0), r0));
  v.x = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(big_x, r), b.param[0]), b.param[3]);
  v.y = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(big_y, r), b.param[1]), b.param[4]);
  v.z = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(big_z, r), b.param[2]), b.param[5]);
  // A failing lane still has its coordinates computed and stored; W = 0 gives NaN there, because
  // the Newton step multiplies zero by infinity. The returned mask is the one sign of it.
  return _mm_cmpge_ps(big_w, _mm_set1_ps(kNearLimit));
}

// Unaligned loads: the one-vertex path takes blocks at any address.
inline void LoadBlocks(Blocks& b, const CLT_SSEParams params, const CLT_SSEMatrix matrix, bool aligned) {
  // An aligned load faults on an address that is not a multiple of 16, so aligned may be true only
  // after both blocks have been checked.
  for (int i = 0; i < 6; ++i) b.param[i] = aligned ? _mm_load_ps(params[i]) : _mm_loadu_ps(params[i]);
  for (int i = 0; i < 16; ++i) b.m[i] = aligned ? _mm_load_ps(matrix[i]) : _mm_loadu_ps(matrix[i]);
}

// (x0 y0 z0 x1) (y1 z1 x2 y2) (z2 x3 y3 z3) -> x0..x3, y0..y3, z0..z3.
inline Lanes Regroup(__m128 a, __m128 b, __m128 c) {
  Lanes v;
  // A shuffle takes its two low lanes from the first operand and its two high lanes from the
  // second. x2 and x3 lie in different inputs, so they are first gathered as x2 x2 x3 x3, then
  // joined with x0 and x1 from a.
  const __m128 b2c1 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2));
  v.x = _mm_shuffle_ps(a, b2c1, _MM_SHUFFLE(2, 0, 3, 0));
  const __m128 a1b0 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1));
  const __m128 b3c2 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3));
  v.y = _mm_shuffle_ps(a1b0, b3c2, _MM_SHUFFLE(2, 0, 2, 0));
  const __m128 a2b1 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2));
  v.z = _mm_shuffle_ps(a2b1, c, _MM_SHUFFLE(3, 0, 2, 0));
  return v;
}

// The inverse of Regroup.
inline void Ungroup(const Lanes& v, __m128* a, __m128* b, __m128* c) {
  // Each output vector is built from two pairs with every value doubled, here x0 x0 y0 y0 and z0
  // z0 x1 x1; taking lanes 0 and 2 of both gives x0 y0 z0 x1.
  const __m128 x0y0 = _mm_shuffle_ps(v.x, v.y, _MM_SHUFFLE(0, 0, 0, 0));
  const __m128 z0x1 = _mm_shuffle_ps(v.z, v.x, _MM_SHUFFLE(1, 1, 0, 0));
  *a = _mm_shuffle_ps(x0y0, z0x1, _MM_SHUFFLE(2, 0, 2, 0));
  const __m128 y1z1 = _mm_shuffle_ps(v.y, v.z, _MM_SHUFFLE(1, 1, 1, 1));
  const __m128 x2y2 = _mm_shuffle_ps(v.x, v.y, _MM_SHUFFLE(2, 2, 2, 2));
  *b = _mm_shuffle_ps(y1z1, x2y2, _MM_SHUFFLE(2, 0, 2, 0));
  const __m128 z2x3 = _mm_shuffle_ps(v.z, v.x, _MM_SHUFFLE(3, 3, 2, 2));
  const __m128 y3z3 = _mm_shuffle_ps(v.y, v.z, _MM_SHUFFLE(3, 3, 3, 3));
  *c = _mm_shuffle_ps(z2x3, y3z3, _MM_SHUFFLE(2, 0, 2, 0));
}

inline __m128 AllLanes() {
  // Zero compared with itself sets every bit. An arbitrary register would not do, since a NaN lane
  // compares unequal to itself.
  const __m128 zero = _mm_setzero_ps();
  return _mm_cmpeq_ps(zero, zero);
}

// One vertex in the lowest lane; the same instructions as the four-wide step, so the same bits.
CLT_REALIGN_STACK bool OneByOne(const Blocks& b, float* out, const float* in, uint32_t count) {
  bool in_front = true;
  for (uint32_t i = 0; i < count; ++i) {
    // The local copy lets in and out have any alignment and lets them be the same array.
    float vertex[3];
    std::memcpy(vertex, in + 3 * size_t(i), sizeof vertex);
    Lanes v{_mm_set_ss(vertex[0]), _mm_set_ss(vertex[1]), _mm_set_ss(vertex[2])};
    const __m128 front = Transform(b, v);
    // The upper lanes were filled with zeros and carry no vertex, so bit 0 alone decides. The loop
    // goes on after a failure, so every vertex is written.
    if (!(_mm_movemask_ps(front) & 1)) in_front = false;
    _mm_store_ss(&vertex[0], v.x);
    _mm_store_ss(&vertex[1], v.y);
    _mm_store_ss(&vertex[2], v.z);
    std::memcpy(out + 3 * size_t(i), vertex, sizeof vertex);
  }
  return in_front;
}

#endif  // CLT_HAVE_SSE_INTRINSICS

// The probe, once at start-up.
bool ProbeFourWide() {
#if defined(__x86_64__) || defined(_M_X64)
  // SSE belongs to the x86-64 baseline, so there is nothing to ask the processor.
  return true;
#elif defined(__i386__) && CLT_HAVE_SSE_INTRINSICS
  // __get_cpuid fails where CPUID itself is missing (EFLAGS bit 21 cannot be toggled).
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return CLT_FourWideFromCpuid(edx);
#else
  return false;
#endif
}

const bool g_four_wide_available = ProbeFourWide();
// Must stay below the probe's result: variables in one source file are initialised in order, and
// this one reads the other.
std::atomic<bool> g_four_wide_enabled{g_four_wide_available};

}  // namespace

bool CLT_FourWideAvailable() noexcept { return g_four_wide_available; }
bool CLT_FourWideEnabled() noexcept { return g_four_wide_enabled.load(std::memory_order_relaxed); }
void CLT_SetFourWideEnabled(bool enabled) noexcept {
  // Asking for the path on a processor without it leaves it off. Relaxed order is enough because
  // the flag guards no other data.
  g_four_wide_enabled.store(enabled && g_four_wide_available, std::memory_order_relaxed);
}

#if CLT_HAVE_SSE_INTRINSICS

CLT_REALIGN_STACK bool CLT_TransformSSEOneByOne(const CLT_SSEParams params, const CLT_SSEMatrix matrix, float* out,
                                                const float* in, uint32_t count) noexcept {
  Blocks b;
  LoadBlocks(b, params, matrix, false);
  return OneByOne(b, out, in, count);
}

CLT_REALIGN_STACK bool CLT_TransformSSEChunked(const CLT_SSEParams params, const CLT_SSEMatrix matrix, float* out,
                                               const float* in, uint32_t count, float* scratch) noexcept {
  if (!Aligned16(params) || !Aligned16(matrix) || !Aligned16(scratch)) {
    return CLT_TransformSSEOneByOne(params, matrix, out, in, count);
  }
  Blocks b;
  LoadBlocks(b, params, matrix, true);
  const uint32_t groups_total = count / 4;
  float* regrouped = scratch;
  // The second half starts 512 floats in. A full chunk is 42 groups of 48 bytes, 2016 in all, so
  // it fits the 2048 bytes of a half; a larger chunk size would overrun it.
  float* results = scratch + kCLT_SSEScratchBytes / 2 / sizeof(float);
  __m128 front = AllLanes();
  for (uint32_t first_group = 0; first_group < groups_total; first_group += kCLT_SSEChunkVertices / 4) {
    uint32_t groups = groups_total - first_group;
    if (groups > kCLT_SSEChunkVertices / 4) groups = kCLT_SSEChunkVertices / 4;
    const float* source = in + 12 * size_t(first_group);
    for (uint32_t g = 0; g < groups; ++g) {
      float* soa = regrouped + 12 * g;
      for (int k = 0; k < 4; ++k) {
        // For g = 0 and k = 1, source floats 3, 4 and 5 go to soa 1, 5 and 9. The whole chunk is
        // read before any of it is written back, which keeps in == out working.
        soa[k] = source[12 * g + 3 * k];
        soa[4 + k] = source[12 * g + 3 * k + 1];
        soa[8 + k] = source[12 * g + 3 * k + 2];
      }
    }
    for (uint32_t g = 0; g < groups; ++g) {
      Lanes v{_mm_load_ps(regrouped + 12 * g), _mm_load_ps(regrouped + 12 * g + 4), _mm_load_ps(regrouped + 12 * g + 8)};
      // A lane that fails once stays zero for the rest of the call, so one test after the loop
      // covers all groups.
      front = _mm_and_ps(front, Transform(b, v));
      _mm_store_ps(results + 12 * g, v.x);
      _mm_store_ps(results + 12 * g + 4, v.y);
      _mm_store_ps(results + 12 * g + 8, v.z);
    }
    float* target = out + 12 * size_t(first_group);
    for (uint32_t g = 0; g < groups; ++g) {
      const float* soa = results + 12 * g;
      for (int k = 0; k < 4; ++k) {
        target[12 * g + 3 * k] = soa[k];
        target[12 * g + 3 * k + 1] = soa[4 + k];
        target[12 * g + 3 * k + 2] = soa[8 + k];
      }
    }
  }
  bool in_front = _mm_movemask_ps(front) == 0xF;
  const uint32_t done = groups_total * 4;
  // With count = 10, two groups cover vertices 0 to 7 and the last two go singly. With count = 0
  // nothing runs and the result is true.
  if (done < count && !OneByOne(b, out + 3 * size_t(done), in + 3 * size_t(done), count - done)) in_front = false;
  return in_front;
}

CLT_REALIGN_STACK bool CLT_TransformSSE(const CLT_SSEParams params, const CLT_SSEMatrix matrix, float* out,
                                        const float* in, uint32_t count) noexcept {
  if (!Aligned16(params) || !Aligned16(matrix)) return CLT_TransformSSEOneByOne(params, matrix, out, in, count);
  if (!Aligned16(in) || !Aligned16(out)) {
    // Alignment is needed here because the chunked path would otherwise drop to one vertex at a
    // time.
    alignas(16) float scratch[kCLT_SSEScratchBytes / sizeof(float)];
    return CLT_TransformSSEChunked(params, matrix, out, in, count, scratch);
  }
  Blocks b;
  LoadBlocks(b, params, matrix, true);
  __m128 front = AllLanes();
  const uint32_t groups = count / 4;
  for (uint32_t g = 0; g < groups; ++g) {
    // A group is 12 floats, or 48 bytes, so each group of an aligned array starts aligned too.
    const float* source = in + 12 * size_t(g);
    Lanes v = Regroup(_mm_load_ps(source), _mm_load_ps(source + 4), _mm_load_ps(source + 8));
    front = _mm_and_ps(front, Transform(b, v));
    __m128 a, c, d;
    Ungroup(v, &a, &c, &d);
    float* target = out + 12 * size_t(g);
    _mm_store_ps(target, a);
    _mm_store_ps(target + 4, c);
    _mm_store_ps(target + 8, d);
  }
  bool in_front = _mm_movemask_ps(front) == 0xF;
  const uint32_t done = groups * 4;
  if (done < count && !OneByOne(b, out + 3 * size_t(done), in + 3 * size_t(done), count - done)) in_front = false;
  return in_front;
}

#else  // no four-wide instructions: the probe says so and nothing calls these

// These stand-alone bodies keep the symbols defined for linking; they write nothing to out.
bool CLT_TransformSSEOneByOne(const CLT_SSEParams, const CLT_SSEMatrix, float*, const float*, uint32_t) noexcept {
  return false;
}
bool CLT_TransformSSEChunked(const CLT_SSEParams, const CLT_SSEMatrix, float*, const float*, uint32_t,
                             float*) noexcept {
  return false;
}
bool CLT_TransformSSE(const CLT_SSEParams, const CLT_SSEMatrix, float*, const float*, uint32_t) noexcept {
  return false;
}

#endif
