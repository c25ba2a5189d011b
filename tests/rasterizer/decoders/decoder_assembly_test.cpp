// Primitive assembly of the decoders: the primitives of lists, strips, fans and quad
// strips in every family and in both forms, the back-face test, the normal-index cursor
// of the list operations, and the bound on a polygon's vertices.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/rasterizer_recording.h"

namespace {

using kor::test::DecoderBench;
using kor::test::DrawCall;

using Primitives = std::vector<std::vector<uint32_t>>;

// Vertex v sits at screen x = v (and y on a zigzag), so a recorded vertex names itself.
void PlaceZigzag(DecoderBench& bench, float depth) {
  // The zigzag keeps neighbouring vertices from being collinear: 0, 1 and 2 lie at (0, 0), (1, 10)
  // and (2, 0). Sixty-four of them cover the numbers 20 to 35 that the index list names.
  for (uint32_t v = 0; v < 64; ++v) bench.Place(v, float(v), v % 2 ? 10.0f : 0.0f, depth);
}

// The vertex numbers of each recorded primitive, fans kept whole.
Primitives Named(const std::vector<DrawCall>& calls) {
  Primitives out;
  for (const DrawCall& call : calls) {
    std::vector<uint32_t> primitive;
    // Adding a half rounds to the nearest number, because a projected x may come out slightly low:
    // 22.9999 would otherwise be cut to vertex 22.
    for (const auto& vertex : call.vertices) primitive.push_back(uint32_t(vertex[0] + 0.5f));
    out.push_back(primitive);
  }
  return out;
}

enum class Op { kTriangles, kQuads, kStrip, kFan, kQuadStrip };

// The count is in indices, not primitives: 7 with kTriangles gives two triangles and leaves the
// last index unused.
void Decode(Decoder_Base& decoder, Op op, const uint32_t* indices, uint32_t count) {
  switch (op) {
    case Op::kTriangles:
      decoder.DecodeTriangles(indices, count, nullptr);
      break;
    case Op::kQuads:
      decoder.DecodeQuads(indices, count, nullptr);
      break;
    case Op::kStrip:
      decoder.DecodeTriStrip(indices, count, nullptr);
      break;
    case Op::kFan:
      decoder.DecodeTriFan(indices, count, nullptr);
      break;
    case Op::kQuadStrip:
      decoder.DecodeQuadStrip(indices, count, nullptr);
      break;
  }
}

struct AssemblyCase {
  const char* name;
  Op op;
  uint32_t count;
  // Written as positions in the index list, which Shifted turns into vertex numbers before
  // comparing.
  Primitives expected;
};

// In a strip every second triangle has its first two corners swapped, 1, 2, 3 becoming 2, 1, 3, so
// that all wind the same way. A quad strip advances by two indices and swaps its last pair, 0, 1,
// 3, 2, so that the outline goes round the quad and does not cross itself.
const AssemblyCase kCases[] = {
    {"seven list indices: two triangles", Op::kTriangles, 7, {{0, 1, 2}, {3, 4, 5}}},
    {"nine quad indices: two quads", Op::kQuads, 9, {{0, 1, 2, 3}, {4, 5, 6, 7}}},
    {"strip of five", Op::kStrip, 5, {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}}},
    {"fan of five", Op::kFan, 5, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}},
    {"quad strip of six", Op::kQuadStrip, 6, {{0, 1, 3, 2}, {2, 3, 5, 4}}},
    {"quad strip of seven", Op::kQuadStrip, 7, {{0, 1, 3, 2}, {2, 3, 5, 4}}},
    {"strip of two", Op::kStrip, 2, {}},
    {"fan of none", Op::kFan, 0, {}},
    {"list of two", Op::kTriangles, 2, {}},
    {"quads of three", Op::kQuads, 3, {}},
    {"quad strip of three", Op::kQuadStrip, 3, {}},
};

// The list positions name vertices 20, 21, ...: the primitives are made of list entries.
std::vector<uint32_t> ListFrom20() {
  // Sixteen entries are enough for the longest case, which uses nine.
  std::vector<uint32_t> list(16);
  for (uint32_t i = 0; i < 16; ++i) list[i] = 20 + i;
  return list;
}

// The shift exposes a decoder that takes list positions for vertex numbers: it would record 0, 1,
// 2 where 20, 21, 22 is expected.
Primitives Shifted(const Primitives& primitives) {
  Primitives out = primitives;
  for (auto& p : out) {
    for (auto& v : p) v += 20;
  }
  return out;
}

// Which recording scanner a decoder draws into, and its calls (fans recorded whole).
struct Family {
  const char* name;
  // A function and not a pointer, since each case builds a new bench and the decoder has to be
  // found in that bench's context.
  Decoder_Base* (*decoder)(CLT_Context3d&);
  std::vector<DrawCall>* (*calls)(DecoderBench&);
  bool clipped;
};

// Both forms of a family record into the same place, and the sketch decoders are read from the
// intensity recorder.
const Family kFamilies[] = {
    {"flat", [](CLT_Context3d& c) -> Decoder_Base* { return &c.decoder_f; },
     [](DecoderBench& b) { return &b.flat.calls; }, false},
    {"flat clipped", [](CLT_Context3d& c) -> Decoder_Base* { return &c.decoder_fc; },
     [](DecoderBench& b) { return &b.flat.calls; }, true},
    {"gouraud", [](CLT_Context3d& c) -> Decoder_Base* { return &c.decoder_g; },
     [](DecoderBench& b) { return &b.gouraud.calls; }, false},
    {"gouraud clipped", [](CLT_Context3d& c) -> Decoder_Base* { return &c.decoder_gc; },
     [](DecoderBench& b) { return &b.gouraud.calls; }, true},
    {"intensity", [](CLT_Context3d& c) -> Decoder_Base* { return &c.decoder_i; },
     [](DecoderBench& b) { return &b.intensity.calls; }, false},
    {"intensity clipped", [](CLT_Context3d& c) -> Decoder_Base* { return &c.decoder_ic; },
     [](DecoderBench& b) { return &b.intensity.calls; }, true},
    {"sketch", [](CLT_Context3d& c) -> Decoder_Base* { return &c.decoder_s; },
     [](DecoderBench& b) { return &b.intensity.calls; }, false},
    {"sketch clipped", [](CLT_Context3d& c) -> Decoder_Base* { return &c.decoder_sc; },
     [](DecoderBench& b) { return &b.intensity.calls; }, true},
    {"texture", [](CLT_Context3d& c) -> Decoder_Base* { return &c.decoder_t; },
     [](DecoderBench& b) { return &b.texture.calls; }, false},
    {"texture clipped", [](CLT_Context3d& c) -> Decoder_Base* { return &c.decoder_tc; },
     [](DecoderBench& b) { return &b.texture.calls; }, true},
};

TEST(DecoderAssembly, EveryFamilyInBothFormsAssemblesTheSamePrimitives) {
  const std::vector<uint32_t> list = ListFrom20();
  for (const Family& family : kFamilies) {
    for (const AssemblyCase& c : kCases) {
      DecoderBench bench;
      // Clipped decoders read eye form: depth 1 with no offset projects to the same place.
      PlaceZigzag(bench, 1.0f);
      bench.context->SetRenderMode(CLT_Context3d::kTexture);  // the unlit texture scanner
      // Culling has to be off because the zigzag's triangles wind both ways: 0, 1, 2 and 3, 4, 5
      // have opposite orientations, and one of them would go missing.
      bench.context->SetBackFaceCulling(false);
      Decode(*family.decoder(*bench.context), c.op, list.data(), c.count);
      EXPECT_EQ(Named(*family.calls(bench)), Shifted(c.expected)) << family.name << ": " << c.name;
    }
  }
}

// A strip wound consistently over a row of quads: every triangle has the first one's
// orientation, so culling keeps all of them or none.
TEST(DecoderAssembly, AConsistentlyWoundStripKeepsOneOrientation) {
  for (const uint32_t front : {1u, 0u}) {
    DecoderBench bench;
    // Ten columns, with vertex 2i at the top and 2i + 1 below it, make 20 indices and 18
    // triangles. Without the swap in every second triangle, nine would be drawn for either front
    // value.
    for (uint32_t i = 0; i < 10; ++i) {
      bench.Place(2 * i, float(4 * i), 0.0f, 1.0f);
      bench.Place(2 * i + 1, float(4 * i), 8.0f, 1.0f);
    }
    bench.context->SetFrontFace(int32_t(front));
    std::vector<uint32_t> strip(20);
    for (uint32_t i = 0; i < 20; ++i) strip[i] = i;
    bench.context->decoder_f.DecodeTriStrip(strip.data(), 20, nullptr);
    // (0, 0), (0, 8), (4, 0) runs anticlockwise on a y-down screen.
    EXPECT_EQ(bench.flat.calls.size(), front == 0 ? 18u : 0u) << front;
  }
}

TEST(DecoderAssembly, BackFacesByTheFrontValueAndDegenerateTrianglesOnlyAsBackFaces) {
  struct Case {
    const char* name;
    float corners[3][2];
    uint32_t front;
    uint32_t both_faces;
    bool drawn;
  };
  // The sign of the doubled area decides. The clockwise corners give 10 x 10 - 0 x 0 = 100 and the
  // anticlockwise ones -100. A collinear triangle gives 0 and goes with the anticlockwise side:
  // dropped with front 1, kept with front 0.
  const Case cases[] = {
      {"clockwise, front 1", {{0, 0}, {10, 0}, {0, 10}}, 1, 0, true},
      {"anticlockwise, front 1", {{0, 0}, {0, 10}, {10, 0}}, 1, 0, false},
      {"anticlockwise, front 0", {{0, 0}, {0, 10}, {10, 0}}, 0, 0, true},
      {"anticlockwise, both faces", {{0, 0}, {0, 10}, {10, 0}}, 1, 1, true},
      {"collinear, front 1", {{0, 0}, {5, 5}, {10, 10}}, 1, 0, false},
      {"collinear, front 0", {{0, 0}, {5, 5}, {10, 10}}, 0, 0, true},
      {"collinear, both faces", {{0, 0}, {5, 5}, {10, 10}}, 1, 1, true},
  };
  for (const Case& c : cases) {
    for (const bool clipped : {false, true}) {
      // light_calls is static and shared by all benches, so expecting exactly one call per pass
      // relies on the list starting empty with each new bench.
      DecoderBench bench;
      for (uint32_t v = 0; v < 3; ++v) bench.Place(v, c.corners[v][0], c.corners[v][1], 1.0f);
      bench.context->SetFrontFace(int32_t(c.front));
      // The switch is the opposite of the decoder's field: culling on means both_faces is 0.
      bench.context->SetBackFaceCulling(c.both_faces == 0);
      const uint32_t indices[3] = {0, 1, 2};
      // The casts give both branches of the conditional one type; the two decoders are of
      // different classes.
      Decoder_Base& decoder = clipped ? static_cast<Decoder_Base&>(bench.context->decoder_gc)
                                      : static_cast<Decoder_Base&>(bench.context->decoder_g);
      EXPECT_EQ(decoder.DecodePolygon(indices, 3, nullptr), c.drawn) << c.name << (clipped ? " clipped" : "");
      EXPECT_EQ(bench.gouraud.calls.size(), c.drawn ? 1u : 0u) << c.name;
      // A rejected polygon is never lit.
      EXPECT_EQ(DecoderBench::light_calls.size(), c.drawn ? 1u : 0u) << c.name;
    }
  }
}

// The second triangle's corners find their normals at cursor entries 3, 4, 5 whether or
// not the first was drawn; the cursor is back at entry 0 afterwards. Quads step by 4.
TEST(DecoderAssembly, ListOperationsStepTheNormalCursorPerPrimitiveAndRestoreIt) {
  // Only the cursor's address is compared below, so the entries themselves do not matter.
  const uint32_t normals[12] = {};
  struct Target {
    const char* name;
    Decoder_Base* (*decoder)(CLT_Context3d&);
  };
  // A family's own list loop and the shared one must step the cursor alike, so both kinds are
  // here, along with clipped forms.
  const Target targets[] = {
      {"gouraud (own list)", [](CLT_Context3d& c) -> Decoder_Base* { return &c.decoder_g; }},
      {"wire frame (shared list)", [](CLT_Context3d& c) -> Decoder_Base* { return &c.decoder_w; }},
      {"gouraud clipped", [](CLT_Context3d& c) -> Decoder_Base* { return &c.decoder_gc; }},
      {"texture clipped (own list)", [](CLT_Context3d& c) -> Decoder_Base* { return &c.decoder_tc; }},
      {"intensity (own list)", [](CLT_Context3d& c) -> Decoder_Base* { return &c.decoder_i; }},
  };
  for (const Target& target : targets) {
    for (const bool quads : {false, true}) {
      DecoderBench bench;
      // The texture decoder lights its vertices only in a lit mode; in kTexture it would make no
      // light call and leave nothing to check.
      bench.context->SetRenderMode(CLT_Context3d::kLitTexture);
      // The first primitive runs anticlockwise (a back face), the second clockwise.
      bench.Place(0, 0, 0, 1);
      bench.Place(1, 0, 10, 1);
      bench.Place(2, 10, 10, 1);
      bench.Place(3, 10, 0, 1);
      bench.Place(4, 0, 0, 1);
      bench.Place(5, 10, 0, 1);
      bench.Place(6, 10, 10, 1);
      bench.Place(7, 0, 10, 1);
      // Vertex 3 is skipped so that the second triangle takes its corners from the clockwise
      // square. 0, 1, 2 has a doubled area of -100 and is culled, while 4, 5, 6 has 100 and is
      // drawn.
      const uint32_t triangles[6] = {0, 1, 2, 4, 5, 6};
      const uint32_t four[8] = {0, 1, 2, 3, 4, 5, 6, 7};
      bench.context->SetNormalIndexList(normals);
      Decoder_Base* decoder = target.decoder(*bench.context);
      if (quads) {
        decoder->DecodeQuads(four, 8, nullptr);
      } else {
        decoder->DecodeTriangles(triangles, 6, nullptr);
      }
      // One call and not two, because the culled primitive is never lit; the assertion also guards
      // the access to the first entry below.
      ASSERT_EQ(DecoderBench::light_calls.size(), 1u) << target.name;
      // A cursor that moved only for drawn primitives would still be at entry 0 here, and the
      // second primitive would be lit with the first one's normals.
      EXPECT_EQ(DecoderBench::light_calls[0].normal_cursor, normals + (quads ? 4 : 3)) << target.name;
      // The list operation must leave the start in place, or a second call with the same list
      // would begin in its middle.
      EXPECT_EQ(bench.context->normal_index_list, normals) << target.name;
    }
  }
}

TEST(DecoderAssembly, PolygonsOfMoreThanSixtyThreeVerticesAreRejected) {
  // Room for 80 vertices, so that 64 is refused for the polygon's length and not for want of
  // vertices.
  DecoderBench bench(80);
  std::vector<uint32_t> indices(64);
  for (uint32_t i = 0; i < 64; ++i) {
    indices[i] = i;
    const double angle = -6.283185307179586 * i / 64.0;
    bench.Place(i, float(32 + 20 * std::cos(angle)), float(32 + 20 * std::sin(angle)), 1.0f);
  }
  // The outline runs anticlockwise, a back face by default. With culling on, the rejection of 64
  // vertices could not be told from a back-face rejection, and 63 would fail too.
  bench.context->SetBackFaceCulling(false);
  for (Decoder_Base* decoder : {static_cast<Decoder_Base*>(&bench.context->decoder_f),
                                static_cast<Decoder_Base*>(&bench.context->decoder_fc)}) {
    // Both decoders record into the same list, so the first one's polygon has to be cleared away.
    bench.flat.calls.clear();
    EXPECT_FALSE(decoder->DecodePolygon(indices.data(), 64, nullptr));
    EXPECT_TRUE(bench.flat.calls.empty());
    EXPECT_TRUE(decoder->DecodePolygon(indices.data(), 63, nullptr));
    ASSERT_EQ(bench.flat.calls.size(), 1u);
    // All vertices have depth 1, well in front of the near plane, so the clipped decoder also
    // keeps exactly the 63 it was given.
    EXPECT_EQ(bench.flat.calls[0].count, 63u);
    EXPECT_TRUE(decoder->DecodePolygon(indices.data(), 2, nullptr)) << "too few: nothing, not a rejection";
    EXPECT_EQ(bench.flat.calls.size(), 1u);
  }
}

}  // namespace
