/*
 * Builds the named starting inputs for the four fuzz entries, each in the layout its entry
 * expects: complete scene streams, bare umf tag bodies, coder streams behind a selector byte, and
 * JPEG files. Meshes, values and pictures come from generators with fixed parameters and pass
 * through the test writers or the coders' own encoders, so the decoders start from well-formed
 * data. FuzzInputs picks the set by entry name.
 */
#include "tests/support/fuzz_inputs.h"

#include "core/coders/arith_int_coder.h"
#include "core/stream/bit_stream.h"
#include "core/coders/value_coder.h"
#include "tests/support/compr_table_writer.h"
#include "tests/support/group_writer.h"
#include "tests/support/hist_writer.h"
#include "tests/support/huffman_writer.h"
#include "tests/support/progressive_encoder.h"
#include "tests/support/scene_writer.h"
#include "tests/support/test_meshes.h"
#include "tests/support/texture_writer.h"
#include "tests/support/tri_mesh.h"
#include "tests/support/umf_writer.h"

namespace kor::test {

namespace {

// Takes the stream's position as the end of the data and rounds it up to whole bytes: 13 bits
// written give (13 + 7) / 8 = 2 bytes. The stream must therefore still stand where writing
// stopped.
std::vector<uint8_t> Written(const BitStream& out) {
  const int64_t bytes = (out.Position() + 7) / 8;
  const uint8_t* data = out.Buffer().Bytes();
  return std::vector<uint8_t>(data, data + bytes);
}

// Puts in front the byte that FuzzCoders strips off again: its low three bits choose the coder,
// and for the arithmetic decoder the bits above them are options.
std::vector<uint8_t> Behind(uint8_t selector, const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> out{selector};
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

// A seeded walk of small values with an occasional jump, as mesh data looks to a coder.
std::vector<int32_t> SmallValues(int32_t n, uint32_t seed, int32_t spread) {
  std::vector<int32_t> values;
  uint32_t s = seed;
  for (int32_t i = 0; i < n; ++i) {
    s = s * 1664525u + 1013904223u;
    const int32_t v = int32_t((s >> 16) % uint32_t(spread));
    // With a spread of 6, plain values lie in 0..5 and a jump gives v * 7 - 6, so -6..29. Jumps
    // are the only source of negative values.
    values.push_back((s >> 8) % 11 == 0 ? v * 7 - spread : v);
  }
  return values;
}

BitWriter UMFBody(const IndexedMesh& mesh, int32_t records, int32_t batch, uint64_t seed) {
  UMFBodyOptions o;
  o.records = records;
  o.batchSize = batch;
  o.seed = seed;
  o.keepDumps = false;
  return GenerateUMFBody(mesh, o)->body.ToBitWriter();
}

struct ProgressiveInput {
  const char* name;
  TriMesh mesh;
  int32_t baseFaces;
  float creaseAngle;
};

std::vector<ProgressiveInput> ProgressiveMeshes() {
  return {{"progressive_sphere", IcoSphere(2, 1.0f, true), 20, -1.0f},
          {"progressive_torus", TorusMesh(12, 6, 1.0f, 0.35f, true), 30, -1.0f},
          {"progressive_sheet", WavySheet(8, 6), 12, 30.0f}};
}

// Used for both the scene and the umf body of a progressive mesh, so the two sets encode it with
// the same options.
SceneOptions SmallSceneOptions(float creaseAngle) {
  SceneOptions options;
  options.batchSize = 8;
  options.creaseAngle = creaseAngle;
  options.textureSize = 32;
  return options;
}

}  // namespace

std::vector<NamedInput> SceneInputs(bool large, const std::string& dataDir) {
  std::vector<NamedInput> out;
  // These three tags are reused below in different containers, so the group cases differ in how
  // the bodies are packed rather than in the meshes.
  const TagSpec ico = Tag("umf", UMFBody(Icosahedron(), 20, 4, 1));
  const TagSpec grid = Tag("umf", UMFBody(Grid(4, 3), 24, 5, 2));
  const TagSpec sphere = Tag("umf", UMFBody(SubdividedSphere(1), 60, 16, 3));
  const float box[6] = {-1, -1, -1, 1, 1, 1};
  out.push_back({"umf_icosahedron", KorScene({ico})});
  out.push_back({"bbox_and_umf", KorScene({Tag("bbox", BBoxBody(box)), grid})});
  out.push_back({"gp_serial", KorScene({Tag("gp", GpSerialBody({ico, grid}))})});
  out.push_back({"gp_round_robin", KorScene({Tag("gp", GpMuxBody({ico, sphere}, 1, 37))})});
  out.push_back({"gp_whole", KorScene({Tag("gp", GpMuxBody({grid, ico}, 2, 64))})});
  out.push_back({"pargrp", KorScene({Tag("pargrp", ParGroupBody({TagBytes(ico), TagBytes(grid)}, 1, 48))})});
  out.push_back({"pargrp_stretch", KorScene({Tag("pargrp", ParGroupBody({TagBytes(grid), TagBytes(sphere)}, 40))})});
  out.push_back({"nested_groups", KorScene({Tag("grp", GroupBody({Tag("grp", GroupBody({ico})), grid}))})});
  const std::vector<uint8_t> jpeg = MakeJpeg(JpegKind::kProgressive, 24, 16, 5);
  const std::vector<uint8_t> grey = MakeJpeg(JpegKind::kGrey, 16, 8, 6);
  TxtSettings settings;
  // The three texture tags carry their picture differently: jpeg and txt take the JPEG bytes
  // themselves, while txm takes a complete jpeg tag.
  out.push_back({"textures", KorScene({Tag("jpeg", JpegTagBody(grey)), Tag("txt", TxtTagBody(settings, 1, 85, "a", jpeg)),
                                       Tag("txm", TxmTagBody(settings, 2, 85, "b", Tag("jpeg", JpegTagBody(jpeg))))})});
  out.push_back({"xwrap", XWrap(KorScene({ico}))});
  for (int holes = 0; holes < 2; ++holes) {
    // The first pass uses a closed icosahedron, the second a grid with the hole option on. Both
    // put a umf tag after the hist tag, so the reader has to go on past the history block.
    const GeneratedHistory h = holes ? GenerateHistory(Grid(4, 3), 20, 2, true) : GenerateHistory(Icosahedron(), 24, 1);
    const std::vector<uint8_t> block = HistBlockBytes(h.block);
    BitWriter body;
    body.Bytes(block.data(), block.size());
    out.push_back({holes ? "hist_grid_with_hole" : "hist_icosahedron", KorScene({Tag("hist", body), ico})});
  }
  for (const ProgressiveInput& p : ProgressiveMeshes()) {
    out.push_back({p.name, EncodeProgressiveScene(p.mesh, p.baseFaces, SmallSceneOptions(p.creaseAngle))});
  }
  // Only this case uses dataDir; the rest of the set is generated in memory.
  if (large) {
    SceneOptions options;
    options.creaseAngle = 40.0f;
    out.push_back({"progressive_bunny", EncodeProgressiveScene(LoadBunny(dataDir), 300, options)});
  }
  return out;
}

// The bodies carry no tag header or scene around them, because FuzzUMFBody hands its bytes
// straight to the plug. The first three repeat the parameters used in SceneInputs.
std::vector<NamedInput> UMFBodyInputs() {
  std::vector<NamedInput> out;
  out.push_back({"icosahedron", UMFBody(Icosahedron(), 20, 4, 1).Data()});
  out.push_back({"grid", UMFBody(Grid(4, 3), 24, 5, 2).Data()});
  out.push_back({"sphere", UMFBody(SubdividedSphere(1), 60, 16, 3).Data()});
  for (const ProgressiveInput& p : ProgressiveMeshes()) {
    const ProgressiveMesh pm = BuildProgressiveMesh(p.mesh, p.baseFaces);
    out.push_back({p.name, WriteUMFTagBody(p.mesh, pm, SmallSceneOptions(p.creaseAngle))});
  }
  return out;
}

std::vector<NamedInput> CoderInputs() {
  std::vector<NamedInput> out;
  const std::vector<int32_t> values = SmallValues(300, 7, 6);
  {
    MemBitStream s;
    s.Reset(BitStream::kWrite);
    ArithIntEncoder encoder;
    // All values go in before Encode, since the model is built from them; EmitValue then writes
    // them one per call.
    for (int32_t v : values) encoder.AddValue(v);
    encoder.Encode(s);
    for (size_t i = 0; i < values.size(); ++i) encoder.EmitValue(s);
    // Selector 8 has low bits 0, which picks the arithmetic decoder, and 8 >> 3 = 1 sets just the
    // adaptive option, leaving the fixed minimum and maximum off.
    out.push_back({"arith_adaptive", Behind(8, Written(s))});
  }
  {
    MemBitStream s;
    s.Reset(BitStream::kWrite);
    ValueCoder coder;
    // The factor widens the range from -6..29 to -78..377. Encode must get the same products, as
    // the header is made from the values added here.
    for (int32_t v : values) coder.AddValue(v * 13);
    coder.WriteHeader(s, "seed");
    for (int32_t v : values) coder.Encode(s, v * 13);
    out.push_back({"value", Behind(2, Written(s))});
  }
  for (int sign = 0; sign < 2; ++sign) {
    MemBitStream s;
    s.Reset(BitStream::kWrite);
    HuffmanWriter writer(4, sign == 0);
    // The unsigned pass folds negatives, so -6 becomes 30, while the signed pass keeps -30. The
    // same expression is repeated for Encode so that each value written was also counted for the
    // table.
    for (int32_t v : values) writer.AddValue(sign == 0 ? (v < 0 ? -v : v) * 5 : v * 5);
    writer.WriteHeader(s);
    for (int32_t v : values) writer.Encode(s, sign == 0 ? (v < 0 ? -v : v) * 5 : v * 5);
    // Selector 3 is decoded as unsigned and 4 as signed, matching the sign of the pass.
    out.push_back({sign == 0 ? "huffman_unsigned" : "huffman_signed", Behind(uint8_t(3 + sign), Written(s))});
  }
  {
    MemBitStream s;
    s.Reset(BitStream::kWrite);
    ComprTableWriter writer;
    for (int32_t v : values) writer.AddValue(v * 3);
    writer.WriteHeader(s, 1.0e-3f, 12);
    for (int32_t v : values) writer.EncodeInt(s, v * 3);
    // The stream holds integers only, but DecodeClasses cycles through integer, predicted and
    // normal decodes, so two of three calls read these codes as another kind.
    out.push_back({"classes", Behind(5, Written(s))});
  }
  std::vector<uint8_t> raw;
  for (int32_t v : SmallValues(200, 11, 40)) {
    raw.push_back(uint8_t(v));
    // Low byte first, as RoundTrip joins them: -40 is stored as D8 FF and read back as -40, then
    // reduced to -40 % 9 = -4 because its low byte is even.
    raw.push_back(uint8_t(v >> 8));
  }
  // These two carry raw values instead of a coded stream; the entry encodes them itself, with the
  // arithmetic coder for 6 and the value coder for 7.
  out.push_back({"round_trip_arith", Behind(6, raw)});
  out.push_back({"round_trip_value", Behind(7, raw)});
  return out;
}

std::vector<NamedInput> JpegInputs() {
  return {{"baseline", MakeJpeg(JpegKind::kBaseline, 40, 24, 1)},
          {"progressive", MakeJpeg(JpegKind::kProgressive, 33, 17, 2)},
          {"grey", MakeJpeg(JpegKind::kGrey, 16, 16, 3)},
          {"cmyk", MakeJpeg(JpegKind::kCmyk, 8, 8, 4)},
          {"many_scans", EncodeJpegWithManyScans(RenderPicture(16, 16, 3, 5))},
          {"checker", CheckerJpeg(32)}};
}

// The names must match those in the FuzzEntries table. An unknown name gives an empty list, not an
// error, and the scene set is built with SceneInputs' default arguments.
std::vector<NamedInput> FuzzInputs(const std::string& entry) {
  if (entry == "scene") return SceneInputs();
  if (entry == "umf") return UMFBodyInputs();
  if (entry == "coders") return CoderInputs();
  if (entry == "jpeg") return JpegInputs();
  return {};
}

}  // namespace kor::test
