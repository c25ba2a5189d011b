// The four-wide vertex transform of the geometry stage and the processor probe that
// decides whether it may run.
#pragma once

#include <cstdint>

// The parameter block: six vectors of four equal floats (scale x, y, z, offset x, y, z).
// The matrix block: sixteen such vectors, rows X, Y, Z and W of four elements each (the
// last one of each row multiplies 1). Both 16-byte aligned for the four-wide path.
using CLT_SSEParams = float[6][4];
using CLT_SSEMatrix = float[16][4];

// Per vertex (x, y, z) -> (X r sx + ox, Y r sy + oy, Z r sz + oz) with X = m0 x + m1 y +
// m2 z + m3 (and so on, summed in that order), r the hardware's reciprocal estimate of W
// refined by one Newton step, r = (r0 + r0) - W r0 r0. Every path below computes exactly
// this, in the same order, so their results are bitwise equal. Each returns true when
// every vertex has W >= 1/64 (the near limit; NaN fails). in and out hold count tightly
// packed (x, y, z) triples and may not overlap unless equal.
//
// The four-wide transform: aligned blocks and arrays go four vertices per step; unaligned
// arrays go through a 16-byte aligned scratch area (the chunked path), unaligned blocks
// through the one-vertex path, and a count that is not a multiple of 4 ends there too.
// Only where CLT_FourWideAvailable() is true. Any thread.
bool CLT_TransformSSE(const CLT_SSEParams params, const CLT_SSEMatrix matrix, float* out, const float* in,
                      uint32_t count) noexcept;
// The same through scratch (4096 bytes, 16-byte aligned, the caller's): up to 168
// vertices at a time regrouped into the first half, results into the second. A misaligned
// scratch area or block falls back to the one-vertex path.
bool CLT_TransformSSEChunked(const CLT_SSEParams params, const CLT_SSEMatrix matrix, float* out, const float* in,
                             uint32_t count, float* scratch) noexcept;
// One vertex at a time with the same single-lane arithmetic; reads the blocks at any
// alignment.
bool CLT_TransformSSEOneByOne(const CLT_SSEParams params, const CLT_SSEMatrix matrix, float* out, const float* in,
                              uint32_t count) noexcept;

// The bytes of the scratch area of the chunked path and the vertices per chunk.
constexpr uint32_t kCLT_SSEScratchBytes = 4096;
constexpr uint32_t kCLT_SSEChunkVertices = 168;

// Whether the processor has the four-wide instructions (CPUID function 1, EDX bit 25;
// always on x86-64), probed once at start-up.
bool CLT_FourWideAvailable() noexcept;
// Whether the geometry stage uses the four-wide path: the probe's answer unless turned off.
bool CLT_FourWideEnabled() noexcept;
// Turns the four-wide path off or back on (on only where the probe found it), for tests
// and benchmarks that compare the two paths. Process-wide.
void CLT_SetFourWideEnabled(bool enabled) noexcept;
// The probe's decision from CPUID function 1's EDX.
constexpr bool CLT_FourWideFromCpuid(uint32_t edx) noexcept { return (edx >> 25) & 1; }
