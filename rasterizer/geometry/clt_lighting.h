// Vertex lighting: the callbacks the decoders run over each primitive's vertices (with a
// per-vertex cache in the key array), the RGB and intensity equations, and the
// interpolation the clipped decoders use at a crossing point.
#pragma once

#include <cstdint>

class CLT_Context3d;

// The lighting callbacks of the four lighting models (CLT_Context3d::LightCallback). For
// entry i, vertex v = indices[i] (i for null indices); its normal is entry i of the
// context's normal-index list when one is bound, else normal v; its colour is colour v of
// the bound colour array, else the colour argument, else the context's default colour.
// The results go to lit[v] (r, g, b in [2/256, 1 - 1/256 - 1/32]; in textured Gouraud
// mode u and v times the texture-coordinate scale and an intensity). Vertices must lie
// within the work arrays and the bound arrays (the decoders' guarantee). Return count.
//
// Lights a vertex whose key is not its colour's key, and stores that key.
uint32_t CLT_LightVerticesKeyed(CLT_Context3d* context, const uint32_t* indices, uint32_t count,
                                const float* colour);
// Lights a vertex still marked unlit; its key becomes 0.
uint32_t CLT_LightVerticesOnce(CLT_Context3d* context, const uint32_t* indices, uint32_t count,
                               const float* colour);
// Lighting off: copies the colour of a vertex still marked unlit, clamped to the lit
// range; its key becomes 0.
uint32_t CLT_CopyVertexColors(CLT_Context3d* context, const uint32_t* indices, uint32_t count,
                              const float* colour);
// Lights every listed vertex; keys stay.
uint32_t CLT_LightVerticesAlways(CLT_Context3d* context, const uint32_t* indices, uint32_t count,
                                 const float* colour);
// The intensity callbacks: the vertex's intensity into its key entry, when it is marked
// unlit (Once) or always.
uint32_t CLT_IntensityVerticesOnce(CLT_Context3d* context, const uint32_t* indices, uint32_t count,
                                   const float* colour);
uint32_t CLT_IntensityVerticesAlways(CLT_Context3d* context, const uint32_t* indices, uint32_t count,
                                     const float* colour);

// The RGB equation: ambient term plus, per directional light that is on, diffuse x colour
// x (L.N) (|L.N| with two-sided lighting), plus a rational specular term; in lit texture
// mode min(diffuse, 1) / 2 + specular. Clamped to the lit range. normal is unit length.
void CLT_LightVertex(const CLT_Context3d* context, float out[3], uint32_t vertex, const float* normal,
                     const float* colour);
// The same on the red components alone, without a colour, at half scale: min(I, 1) / 2 +
// specular, clamped to the lit range.
float CLT_LightIntensity(const CLT_Context3d* context, uint32_t vertex, const float* normal);

// (a - b) t + b per component.
void CLT_LerpVec3(float out[3], const float a[3], const float b[3], float t);

// The key that marks a vertex lit for a colour: the colour quantised to bytes as the ramps
// quantise it, packed, plus 1, as a float (exact: below 2^24 + 1). Distinct byte colours
// get distinct keys, and no key is 0 or the unlit mark.
float CLT_ColorKey(const float colour[3]);

// The lit range of colour channels.
constexpr float kCLT_LitMin = 0.0078125f;
constexpr float kCLT_LitMax = 0.96484375f;
