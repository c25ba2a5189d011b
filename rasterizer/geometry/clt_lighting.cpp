/*
 * Computes a colour or an intensity per vertex and remembers in a key which vertices are done, so
 * shared vertices need not be lit repeatedly. The colour entry points run LightLoop under
 * different key rules, while the intensity ones run IntensityLoop, which keeps its result in the
 * key itself. Both loops find the normal and call a light function that brings it into lighting
 * space, sums the directional lights and clamps the result. The vertex transforms mark the keys
 * unlit, and a light transform must have run before lighting so that light directions and axis
 * scales are current.
 */
#include "rasterizer/geometry/clt_lighting.h"

#include <cstring>

#include "rasterizer/base/clt_fixed.h"
#include "rasterizer/context/clt_context3d.h"
#include "rasterizer/geometry/clt_fast_sqrt.h"

namespace {

// NaN becomes the lower bound too: a lit value indexes tables further down the road.
float ClampLit(float value) {
  if (!(value >= kCLT_LitMin)) return kCLT_LitMin;
  return value > kCLT_LitMax ? kCLT_LitMax : value;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

float UnlitMark() {
  float mark;
  std::memcpy(&mark, &CLT_Context3d::kUnlitBits, sizeof mark);
  return mark;
}

const float kUpNormal[3] = {0.0f, 0.0f, 1.0f};

// kColorKey skips a vertex whose key matches the current colour, kOnce skips one that no longer
// carries the unlit mark, and kAlways neither reads nor writes the key.
enum class KeyRule { kColorKey, kOnce, kAlways };

// The normal of the call's entry i for vertex v.
const float* NormalOf(const CLT_Context3d* context, uint32_t i, uint32_t vertex) {
  if (!context->normal_data) return kUpNormal;
  // The index list is read by position in the call: with vertices 7, 9 and normal indices 2, 5,
  // the second entry lights vertex 9 with normal 5.
  const uint32_t n = context->normal_index_list ? context->normal_index_list[i] : vertex;
  return context->normal_data + size_t(n) * context->normal_stride;
}

// The vertex's bound texture coordinates times the texture-coordinate scale.
void ScaledTexCoords(const CLT_Context3d* context, uint32_t vertex, float* u, float* v) {
  if (!context->tex_data) {
    *u = *v = 0.0f;
    return;
  }
  // The scale includes the factor of 16 from SetTexCoordScale, so with a caller scale of 1 a
  // coordinate of 0.5 becomes 8.
  const float* uv = context->tex_data + size_t(vertex) * context->tex_stride;
  *u = uv[0] * context->tex_coord_scale[0];
  *v = uv[1] * context->tex_coord_scale[1];
}

// Null indices mean vertices 0 to count - 1. The return value is the number of entries given,
// including those skipped.
uint32_t LightLoop(CLT_Context3d* context, const uint32_t* indices, uint32_t count, const float* colour,
                   KeyRule rule, bool copy_colors) {
  const float unlit = UnlitMark();
  const bool textured_gouraud = context->render_mode == CLT_Context3d::kTexturedGouraud;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t v = indices ? indices[i] : i;
    const float* vertex_colour = context->color_data ? context->color_data + 3 * size_t(v) : nullptr;
    // A vertex colour wins over the call's colour, and the default colour is the last resort.
    const float* chosen = vertex_colour ? vertex_colour : (colour ? colour : context->default_color);
    float& key = context->keys[v];
    switch (rule) {
      case KeyRule::kColorKey: {
        // Colour keys start at 1, so they differ from the 0 that the once rule leaves; a vertex
        // lit under that rule is lit again here.
        const float colour_key = CLT_ColorKey(chosen);
        if (SameBits(key, colour_key)) continue;
        key = colour_key;
        break;
      }
      case KeyRule::kOnce:
        if (!SameBits(key, unlit)) continue;
        // Clearing the mark also covers repeats within one call: for indices 4, 5, 4 vertex 4 is
        // computed once.
        key = 0.0f;
        break;
      case KeyRule::kAlways:
        break;
    }
    float* out = context->lit + 3 * size_t(v);
    // In this mode the three slots hold u, v and an intensity instead of red, green and blue.
    if (textured_gouraud) {
      float u, tv;
      ScaledTexCoords(context, v, &u, &tv);
      if (copy_colors) {
        // The order differs from the one above: here the call's colour comes before the vertex
        // colour. Only the third channel is used, as the intensity.
        const float* source = colour ? colour : (vertex_colour ? vertex_colour : context->default_color);
        out[2] = ClampLit(source[2]);
      } else {
        out[2] = CLT_LightIntensity(context, v, NormalOf(context, i, v));
      }
      out[0] = u;
      out[1] = tv;
    } else if (copy_colors) {
      // Unclamped, a channel of 1.0 would carry into the next one in the scanners.
      for (int c = 0; c < 3; ++c) out[c] = ClampLit(chosen[c]);
    } else {
      CLT_LightVertex(context, out, v, NormalOf(context, i, v), chosen);
    }
  }
  return count;
}

// Storing the intensity over the key replaces the unlit mark, so one slot serves as both result
// and done flag. The lit array is not touched.
uint32_t IntensityLoop(CLT_Context3d* context, const uint32_t* indices, uint32_t count, bool always) {
  const float unlit = UnlitMark();
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t v = indices ? indices[i] : i;
    float& key = context->keys[v];
    if (!always && !SameBits(key, unlit)) continue;
    key = CLT_LightIntensity(context, v, NormalOf(context, i, v));
  }
  return count;
}

// The unit normal the lights see: with a non-uniform object scale, N x s renormalised.
void LightingNormal(const CLT_Context3d* context, const float* normal, float n[3]) {
  // With a uniform scale the normal is used as given and has to be of unit length already.
  if (!context->non_uniform) {
    n[0] = normal[0];
    n[1] = normal[1];
    n[2] = normal[2];
    return;
  }
  // For axis scales 1, 1, 2 the normal (0.6, 0, 0.8) becomes (0.6, 0, 1.6) and, after
  // renormalising, about (0.35, 0, 0.94).
  for (int c = 0; c < 3; ++c) n[c] = normal[c] * context->axis_scale[c];
  const double r = CLT_RSqrtSteps(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2], 1);
  for (int c = 0; c < 3; ++c) n[c] = float(n[c] * r);
}

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The specular factor of a light for the signed L.N: specular scale x s / (k - k s + s),
// s = (L - 2 (L.N) N).V, a rational stand-in for s^k; 0 where s <= 0 or the divisor is 0.
float SpecularFactor(const CLT_Context3d* context, const float light[3], const float n[3], float d) {
  float reflected[3];
  for (int c = 0; c < 3; ++c) reflected[c] = light[c] - 2.0f * d * n[c];
  const float s = Dot(reflected, context->view_direction);
  const float k = context->specular_exponent;
  const float q = k - k * s + s;
  if (!(s > 0.0f) || q == 0.0f) return 0.0f;
  return context->specular_scale * s / q;
}

// Calls add(light, facing, d) for every directional light that is on and reaches the
// normal: d = L.N, facing = d, or |d| with two-sided lighting, and above 0.
template <typename Add>
void ForEachLight(const CLT_Context3d* context, const float n[3], Add&& add) {
  for (uint32_t i = 0; i < context->lights.Count(); ++i) {
    const CLT_Light& light = context->lights[i];
    if (light.off || !light.IsDirectional()) continue;
    const float d = Dot(light.lighting_direction, n);
    // For d = -0.3, two-sided lighting adds the light with 0.3. One-sided lighting drops it
    // altogether, highlight included, because add is not called.
    const float facing = (context->two_sided && d < 0.0f) ? -d : d;
    if (facing > 0.0f) add(light, facing, d);
  }
}

// Lets the light functions skip the reflection when the scale or all three material channels would
// make the highlight zero.
bool SpecularActive(const CLT_Context3d* context) {
  return context->specular_scale != 0.0f &&
         (context->material_specular[0] != 0.0f || context->material_specular[1] != 0.0f ||
          context->material_specular[2] != 0.0f);
}

}  // namespace

uint32_t CLT_LightVerticesKeyed(CLT_Context3d* context, const uint32_t* indices, uint32_t count,
                                const float* colour) {
  return LightLoop(context, indices, count, colour, KeyRule::kColorKey, false);
}

// A new colour, light or material alone does not cause relighting here; the keys must first be
// marked unlit again.
uint32_t CLT_LightVerticesOnce(CLT_Context3d* context, const uint32_t* indices, uint32_t count,
                               const float* colour) {
  return LightLoop(context, indices, count, colour, KeyRule::kOnce, false);
}

// Shares the keys with the lit variants, so a vertex already lit since the last marking keeps its
// lit value instead of the copy.
uint32_t CLT_CopyVertexColors(CLT_Context3d* context, const uint32_t* indices, uint32_t count, const float* colour) {
  return LightLoop(context, indices, count, colour, KeyRule::kOnce, true);
}

// Leaves the keys untouched, so a vertex still marked unlit is computed again by a later once
// call.
uint32_t CLT_LightVerticesAlways(CLT_Context3d* context, const uint32_t* indices, uint32_t count,
                                 const float* colour) {
  return LightLoop(context, indices, count, colour, KeyRule::kAlways, false);
}

uint32_t CLT_IntensityVerticesOnce(CLT_Context3d* context, const uint32_t* indices, uint32_t count, const float*) {
  return IntensityLoop(context, indices, count, false);
}

uint32_t CLT_IntensityVerticesAlways(CLT_Context3d* context, const uint32_t* indices, uint32_t count,
                                     const float*) {
  return IntensityLoop(context, indices, count, true);
}

// The ambient term is added as it stands, without the vertex colour. With ambient 0.1, light 0.9,
// colour 0.5 and facing 1, a channel gets 0.1 + 0.45 = 0.55 before any highlight.
void CLT_LightVertex(const CLT_Context3d* context, float out[3], uint32_t /*vertex*/, const float* normal,
                     const float* colour) {
  float n[3];
  LightingNormal(context, normal, n);
  float diffuse[3] = {context->ambient_term[0], context->ambient_term[1], context->ambient_term[2]};
  float specular[3] = {0.0f, 0.0f, 0.0f};
  const bool specular_active = SpecularActive(context);
  ForEachLight(context, n, [&](const CLT_Light& light, float facing, float d) {
    for (int c = 0; c < 3; ++c) diffuse[c] += light.diffuse[c] * colour[c] * facing;
    if (specular_active) {
      const float factor = SpecularFactor(context, light.lighting_direction, n, d);
      for (int c = 0; c < 3; ++c) specular[c] += light.specular[c] * context->material_specular[c] * factor;
    }
  });
  const bool lit_texture = context->render_mode == CLT_Context3d::kLitTexture;
  for (int c = 0; c < 3; ++c) {
    // For lit textures the diffuse part is capped at 1 and halved, leaving room above 0.5 for the
    // highlight: diffuse 1.4 with specular 0.3 gives 0.5 + 0.3 = 0.8.
    const float value = lit_texture ? (diffuse[c] < 1.0f ? diffuse[c] : 1.0f) * 0.5f + specular[c]
                                    : diffuse[c] + specular[c];
    out[c] = ClampLit(value);
  }
}

// Reads only the first channel of the ambient, light and material values and takes no vertex
// colour. A sum of 0.6 with specular 0.2 gives 0.3 + 0.2 = 0.5.
float CLT_LightIntensity(const CLT_Context3d* context, uint32_t /*vertex*/, const float* normal) {
  float n[3];
  LightingNormal(context, normal, n);
  float intensity = context->ambient_term[0];
  float specular = 0.0f;
  const bool specular_active = SpecularActive(context);
  ForEachLight(context, n, [&](const CLT_Light& light, float facing, float d) {
    intensity += facing * light.diffuse[0];
    if (specular_active) {
      specular += SpecularFactor(context, light.lighting_direction, n, d) * light.specular[0] *
                  context->material_specular[0];
    }
  });
  return ClampLit((intensity < 1.0f ? intensity : 1.0f) * 0.5f + specular);
}

// The weight belongs to a: t = 1 gives a and t = 0 gives b. For a = 10, b = 20 and t = 0.25 the
// result is 17.5.
void CLT_LerpVec3(float out[3], const float a[3], const float b[3], float t) {
  for (int c = 0; c < 3; ++c) out[c] = (a[c] - b[c]) * t + b[c];
}

float CLT_ColorKey(const float colour[3]) {
  const uint32_t packed =
      CLT_QuantiseChannel(colour[0]) << 16 | CLT_QuantiseChannel(colour[1]) << 8 | CLT_QuantiseChannel(colour[2]);
  // With 8-bit channels the sum is at most 16777216, or 2^24, which a float still holds exactly,
  // so different quantised colours keep different keys.
  return float(packed + 1);
}
