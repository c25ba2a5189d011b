/*
 * Calls that would draw are turned into DrawCall records, and a context is wired so that its
 * decoders work on arrays a test controls. The bench installs two lighting callbacks that write
 * shades or intensities into those same arrays, and the scanner overrides copy what the indices
 * select. The callbacks find the bench through one file-wide pointer, so a single bench can be in
 * use at a time.
 */
#include "tests/support/rasterizer_recording.h"

namespace kor::test {

namespace {

// Copies the values through the indices, so the record stays right when the source arrays change
// later. width is the number of floats per vertex in attributes, at most 3 because a slot holds
// three: with width 1, index 7 reads attributes[7] and gives {value, 0, 0}; with width 3 it reads
// entries 21 to 23. Null attributes leave zeros.
DrawCall Record(const char* op, const float* vertices, const float* attributes, int width, const uint32_t* indices,
                uint32_t count) {
  DrawCall call;
  call.op = op;
  call.count = count;
  for (uint32_t k = 0; k < count; ++k) {
    const float* v = vertices + 3 * size_t(indices[k]);
    call.vertices.push_back({v[0], v[1], v[2]});
    std::array<float, 3> a = {0.0f, 0.0f, 0.0f};
    if (attributes) {
      for (int c = 0; c < width; ++c) a[size_t(c)] = attributes[size_t(width) * indices[k] + size_t(c)];
    }
    call.attributes.push_back(a);
  }
  return call;
}

void AddTex(DrawCall& call, const float* tex, const uint32_t* cursor, const uint32_t* indices, uint32_t count) {
  call.cursor = cursor;
  // The coordinates as the scanner reads them: triangle corners 0, 1, 2 of the list or
  // the indices (a fan's later corners through its own three-entry lists).
  for (uint32_t k = 0; k < count && k < 3; ++k) {
    // A cursor replaces the vertex indices for the texture lookup: with cursor {4, 9, 2}, corner 1
    // reads tex[18] and tex[19]. A five-corner fan gets three pairs here, though Record keeps all
    // five vertices.
    const uint32_t entry = cursor ? cursor[k] : indices[k];
    call.tex.push_back({tex[2 * size_t(entry)], tex[2 * size_t(entry) + 1]});
  }
}

}  // namespace

void RecordingFlat::DrawFlatPolygon(const float* vertices, const uint32_t* indices, uint32_t count, uint32_t colour) {
  DrawCall call = Record("flat", vertices, nullptr, 0, indices, count);
  call.colour = colour;
  calls.push_back(call);
}

void RecordingGouraud::DrawTriangle(const float* vertices, const float* colours, const uint32_t* indices,
                                    uint32_t count) {
  calls.push_back(Record("triangle", vertices, colours, 3, indices, count));
}

void RecordingGouraud::DrawFan(const float* vertices, const float* colours, const uint32_t* indices, uint32_t count) {
  calls.push_back(Record("fan", vertices, colours, 3, indices, count));
}

void RecordingIntensity::DrawTriangle(const float* vertices, const float* intensities, const uint32_t* indices,
                                      uint32_t count) {
  calls.push_back(Record("triangle", vertices, intensities, 1, indices, count));
}

void RecordingIntensity::DrawFan(const float* vertices, const float* intensities, const uint32_t* indices,
                                 uint32_t count) {
  calls.push_back(Record("fan", vertices, intensities, 1, indices, count));
}

void RecordingTextureRGB::DrawTexturedPolygon(const float* vertices, const float* colours, const float* tex_coords,
                                              const uint32_t* indices, uint32_t count) {
  DrawCall call = Record("triangle", vertices, colours, 3, indices, count);
  // tex_index_list is read while the call runs, so the record holds the list in force at that
  // moment.
  AddTex(call, tex_coords, tex_index_list, indices, count);
  calls.push_back(call);
}

void RecordingTextureRGB::DrawTexturedFan(const float* vertices, const float* colours, const float* tex_coords,
                                          const uint32_t* indices, uint32_t count) {
  DrawCall call = Record("fan", vertices, colours, 3, indices, count);
  AddTex(call, tex_coords, tex_index_list, indices, count);
  calls.push_back(call);
}

void RecordingTexture::DrawTexturedPolygon(const float* vertices, const float* tex_coords, const uint32_t* indices,
                                           uint32_t count) {
  DrawCall call = Record("triangle", vertices, nullptr, 0, indices, count);
  AddTex(call, tex_coords, tex_index_list, indices, count);
  calls.push_back(call);
}

void RecordingTexture::DrawTexturedFan(const float* vertices, const float* tex_coords, const uint32_t* indices,
                                       uint32_t count) {
  DrawCall call = Record("fan", vertices, nullptr, 0, indices, count);
  AddTex(call, tex_coords, tex_index_list, indices, count);
  calls.push_back(call);
}

namespace {

// The callbacks are handed a context but no bench, so they reach the arrays through this pointer,
// which must not be null when lighting runs.
DecoderBench* g_bench = nullptr;

// Null indices mean vertices 0 to count - 1. The first component names the vertex, so a test can
// tell which one reached a scanner: vertex 25 gets (0.25, 0.5, 0.25). Each v must be below the
// vertex count the arrays were sized for.
uint32_t BenchLight(CLT_Context3d* context, const uint32_t* indices, uint32_t count, const float*) {
  DecoderBench::LightCall call{{}, context->normal_index_list, false};
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t v = indices ? indices[i] : i;
    call.indices.push_back(v);
    g_bench->shades[3 * v] = float(v) / 100.0f;
    g_bench->shades[3 * v + 1] = 0.5f;
    g_bench->shades[3 * v + 2] = 0.25f;
  }
  DecoderBench::light_calls.push_back(call);
  return count;
}

uint32_t BenchIntensity(CLT_Context3d* context, const uint32_t* indices, uint32_t count, const float*) {
  DecoderBench::LightCall call{{}, context->normal_index_list, true};
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t v = indices ? indices[i] : i;
    call.indices.push_back(v);
    g_bench->keys[v] = float(v) / 100.0f;
  }
  DecoderBench::light_calls.push_back(call);
  return count;
}

}  // namespace

DecoderBench::DecoderBench(uint32_t vertices)
    : context(std::make_unique<CLT_Context3d>()),
      positions(3 * size_t(vertices), 0.0f),
      shades(3 * size_t(vertices), 0.0f),
      keys(vertices, 0.0f),
      tex(2 * size_t(vertices), 0.0f) {
  g_bench = this;
  // The list is static and would otherwise still hold the calls of an earlier bench.
  light_calls.clear();
  context->light_callback = BenchLight;
  context->intensity_callback = BenchIntensity;
  CLT_Context3d& c = *context;
  c.decoder_f.target = &flat;
  c.decoder_fc.target = &flat;
  c.decoder_pick.target = &flat;
  c.decoder_pick_c.target = &flat;
  c.decoder_g.target = &gouraud;
  c.decoder_gc.target = &gouraud;
  c.decoder_i.target = &intensity;
  c.decoder_ic.target = &intensity;
  c.decoder_s.target = &intensity;
  c.decoder_sc.target = &intensity;
  c.decoder_t.texture_target = &texture;
  c.decoder_tc.texture_target = &texture;
  // The textured decoders get two targets, so the recorder that holds a call shows whether the lit
  // or the plain one was used.
  c.decoder_t.lit_target = &lit_texture;
  c.decoder_tc.lit_target = &lit_texture;
  Arm();
}

DecoderBench::~DecoderBench() {
  // The context must not keep pointers into the arrays that go first.
  context->keys = nullptr;
  g_bench = nullptr;
}

void DecoderBench::Place(uint32_t v, float x, float y, float z) {
  positions[3 * size_t(v)] = x;
  positions[3 * size_t(v) + 1] = y;
  positions[3 * size_t(v) + 2] = z;
}

// Must run again after a resize, since a vector that grows can move its data. context->lit and the
// decoders' shades share one array, the one BenchLight writes.
void DecoderBench::Arm() {
  context->keys = keys.data();
  context->lit = shades.data();
  for (int d = 0; d < CLT_Context3d::kDecoderCount; ++d) {
    Decoder_Base* decoder = context->Decoders()[d];
    decoder->positions = positions.data();
    decoder->shades = shades.data();
    decoder->tex_coords = tex.data();
  }
}

}  // namespace kor::test
