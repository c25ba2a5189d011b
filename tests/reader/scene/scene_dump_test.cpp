// The scene dump (the library side of tlmdump): its JSON texts, and dumps of generated
// scenes checked against what their writers say they wrote, at the base and at the top.
#include "tests/support/scene_dump.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "reader/umf/umf_o_plug.h"
#include "reader/umf/umf_o_plug_list.h"
#include "tests/support/progressive_encoder.h"
#include "tests/support/scene_dump_check.h"
#include "tests/support/scene_read.h"
#include "tests/support/scene_writer.h"
#include "tests/support/test_meshes.h"
#include "tests/support/tri_mesh.h"
#include "tests/support/umf_writer.h"

namespace kor {
namespace {

using test::DumpSceneWant;
using test::JsonValue;
using test::Tag;
using test::TagSpec;

TagSpec UMFTag(const test::UMFBodyWriter& body) { return Tag("umf", body.ToBitWriter()); }

TagSpec UnknownTag() {
  test::BitWriter body;
  body.Text("nobody reads this");
  return Tag("zzz", body);
}

TagSpec BoxTag(const std::array<float, 6>& box) { return Tag("bbox", test::BBoxBody(box.data())); }

// Error texts come from hostile files, so every byte must leave as valid JSON: valid UTF-8
// stays as it is, anything else becomes the code point of its byte value.
TEST(SceneDumpJson, StringsEscapeQuotesControlsAndBytesThatAreNotUtf8) {
  struct Case {
    std::string bytes, literal;
    bool utf8;  // the bytes are valid UTF-8, so parsing the literal gives them back
  };
  const Case cases[] = {
      {"plain text", "\"plain text\"", true},
      {"say \"hi\" \\ / ", "\"say \\\"hi\\\" \\\\ / \"", true},
      {std::string("\n\t\r\b\f\x01\x1f\x7f", 8), "\"\\n\\t\\r\\b\\f\\u0001\\u001f\\u007f\"", true},
      {std::string("a\0b", 3), "\"a\\u0000b\"", true},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"", true},
      {"\xff", "\"\\u00ff\"", false},
      {"\x80x", "\"\\u0080x\"", false},               // continuation byte without a lead
      {"x\xc3", "\"x\\u00c3\"", false},               // sequence cut by the end
      {"\xc3(", "\"\\u00c3(\"", false},               // lead without its continuation
      {"\xc0\xaf", "\"\\u00c0\\u00af\"", false},      // overlong '/'
      {"\xe0\x80\xaf", "\"\\u00e0\\u0080\\u00af\"", false},
      {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\"", false},                // a surrogate
      {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\"", false},  // above U+10FFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    const std::string literal = test::JsonString(c.bytes);
    EXPECT_EQ(literal, c.literal);
    const JsonValue back = test::ParseJson(literal);
    ASSERT_EQ(back.kind, JsonValue::Kind::String);
    if (c.utf8) {
      EXPECT_EQ(back.text, c.bytes);
    }
  }
  // A byte that is no UTF-8 comes back as the character of its value.
  EXPECT_EQ(test::ParseJson(test::JsonString("\xff")).text, "\xc3\xbf");
}

TEST(SceneDumpJson, NumbersGiveBackEveryFloatAndNullForWhatJsonCannotHold) {
  const float exact[] = {0.1f, -1.35000002f, 3.14159274f, FLT_MAX, FLT_MIN, std::numeric_limits<float>::denorm_min(),
                         -0.0f, 16777217.0f, 1e-7f};
  for (float f : exact) {
    const std::string text = test::JsonNumber(f);
    const JsonValue back = test::ParseJson(text);
    ASSERT_EQ(back.kind, JsonValue::Kind::Number) << text;
    EXPECT_EQ(float(back.number), f) << text;
    EXPECT_EQ(std::signbit(float(back.number)), std::signbit(f)) << text;
  }
  EXPECT_EQ(test::JsonNumber(std::nan("")), "null");
  EXPECT_EQ(test::JsonNumber(HUGE_VAL), "null");
  EXPECT_EQ(test::JsonNumber(-HUGE_VAL), "null");
}

// Scenes of the container alone: the box, tags nobody reads, and the refusals that end a
// read with a result code, each with the error list the reader keeps.
TEST(SceneDump, ContainerScenesGiveResultErrorsAndBox) {
  const std::array<float, 6> box = {-1.5f, 0.0f, 2.25f, 3.0f, 1e-3f, 1e7f};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    DumpSceneWant want;
  };
  DumpSceneWant box_only;
  box_only.hasBox = true;
  box_only.box = box;
  DumpSceneWant bad_root;
  bad_root.result = 1;
  bad_root.errors = {{"KFIFile", "Bad file signature"}};
  DumpSceneWant too_new;
  too_new.result = 2;
  too_new.errors = {{"KFIFile", "version too new"}};
  DumpSceneWant no_marker;
  no_marker.errors = {{"x-reader", "No Trellum Data"}};
  std::vector<uint8_t> wrapper_only = {'x', 'o', 'f', ' ', '0', '3', '0', '2'};
  wrapper_only.insert(wrapper_only.end(), 8, 'T');
  const Case cases[] = {
      {"box and an unknown tag", test::KorScene({UnknownTag(), BoxTag(box), UnknownTag()}), box_only},
      {"only the first box counts", test::KorScene({BoxTag(box), BoxTag({0, 0, 0, 1, 1, 1})}), box_only},
      {"box in a .x wrapper", test::XWrap(test::KorScene({BoxTag(box)})), box_only},
      {"empty scene", test::KorScene({}), DumpSceneWant()},
      {"root is a group", test::Container(Tag("grp", test::GroupBody({BoxTag(box)}))), bad_root},
      {"version too new", test::Container(Tag("kor", test::RootBody(1000, 0, Tag("grp", test::GroupBody({}))))),
       too_new},
      {"wrapper without marker", wrapper_only, no_marker},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::CheckSceneDump(c.bytes, c.want), "");
  }
}

// The progressive scene encoder's scenes: the input mesh at the top, the simplified base
// at level 0, positions within the coordinate grid's step, the texture by its file id.
TEST(SceneDump, ProgressiveScenesAgreeWithTheEncoderAtBaseAndTop) {
  struct Input {
    const char* name;
    test::TriMesh mesh;
    int32_t baseFaces;
    float creaseAngle;
  };
  const Input inputs[] = {{"textured sphere", test::IcoSphere(2, 1.0f, true), 20, -1.0f},
                          {"coloured torus with creases", test::TorusMesh(12, 6, 1.0f, 0.35f, true), 24, 40.0f},
                          {"open sheet", test::WavySheet(8, 5), 20, -1.0f}};
  for (const Input& in : inputs) {
    SCOPED_TRACE(in.name);
    test::SceneOptions options;
    options.batchSize = 5;
    options.creaseAngle = in.creaseAngle;
    options.textureId = 3;
    options.textureSize = 32;
    test::ProgressiveMesh pm;
    const std::vector<uint8_t> bytes = test::EncodeProgressiveScene(in.mesh, in.baseFaces, options, &pm);
    ASSERT_GT(pm.scenario.records.size(), 0u);
    EXPECT_EQ(test::CheckSceneDump(bytes, test::DescribeProgressiveScene(in.mesh, pm, options)), "");
  }
}

// Between base and top: a level in range is reached exactly, one beyond the records
// stops at the top.
TEST(SceneDump, LevelOptionSetsEveryObjectsRecord) {
  const test::TriMesh mesh = test::IcoSphere(2);
  test::ProgressiveMesh pm;
  const std::vector<uint8_t> bytes = test::EncodeProgressiveScene(mesh, 20, test::SceneOptions(), &pm);
  const int32_t records = int32_t(pm.scenario.records.size());
  ASSERT_GT(records, 10);
  for (int32_t level : {1, records / 2, records - 1, records + 7}) {
    SCOPED_TRACE(level);
    test::SceneDumpOptions options;
    options.level = level;
    options.faces = true;
    const JsonValue doc = test::ParseJson(test::DumpScene(bytes, options));
    const JsonValue& object = doc.Find("objects")->items.at(0);
    const int32_t reached = std::min(level, records);
    EXPECT_EQ(object.Find("level")->number, reached);
    EXPECT_EQ(object.Find("faces")->number, pm.facesAfter[size_t(reached)]);
    EXPECT_EQ(object.Find("faces_list")->items.size(), size_t(pm.facesAfter[size_t(reached)]));
    EXPECT_EQ(object.Find("vertices")->number, pm.scenario.base.vertexCount + reached);
    // Without the options the lists stay out of the document.
    EXPECT_EQ(object.Find("positions"), nullptr);
  }
}

class UnknownWriter : public UMFOCommonPlug {};

// Bodies of the UMF test writer (records with flips and fan cuts, no coordinates) next to
// tags nobody reads; a body whose plug table the reader refuses costs its object only,
// and its error (which has no where-text) is listed.
TEST(SceneDump, GeneratedUMFObjectsAgreeWithTheWriterAndRefusedOnesOnlyCostAnError) {
  test::UMFBodyOptions o;
  o.records = 60;
  o.batchSize = 7;
  o.seed = 11;
  const test::IndexedMesh sphere = test::SubdividedSphere(1);
  auto a = test::GenerateUMFBody(sphere, o);
  o.records = 40;
  o.seed = 12;
  const test::IndexedMesh grid = test::Grid(5, 4);
  auto b = test::GenerateUMFBody(grid, o);
  UMFOPlugList unknown;
  unknown.Add(new UnknownWriter(), "secret", true);
  o.plugs = &unknown;
  auto refused = test::GenerateUMFBody(test::Icosahedron(), o);

  DumpSceneWant want;
  want.objects = {test::DescribeGeneratedUMF(sphere, *a), test::DescribeGeneratedUMF(grid, *b)};
  want.errors = {{"", "Plugin doesn't exist and cannot be skipped"}};
  const std::vector<uint8_t> bytes =
      test::KorScene({UMFTag(a->body), UnknownTag(), UMFTag(refused->body), UMFTag(b->body)});
  EXPECT_EQ(test::CheckSceneDump(bytes, want), "");
}

// The scenes that tlmencode writes at build time (native builds), against the encoder's
// own description of them. Builds without them skip.
TEST(SceneDump, BuildTimeSceneFixturesAgreeWithTheEncoder) {
  struct Fixture {
    const char* file;
    test::TriMesh (*mesh)();
    float creaseAngle;
  };
  const Fixture fixtures[] = {
      {"/textured_sphere.tlm", [] { return test::IcoSphere(4, 1.0f, true); }, -1.0f},
      {"/bunny.tlm", [] { return test::LoadBunny(KOR_TEST_DATA_DIR); }, 40.0f},
  };
  int32_t found = 0;
  for (const Fixture& fx : fixtures) {
    SCOPED_TRACE(fx.file);
    const std::vector<uint8_t> bytes = test::ReadBuildTimeScene(fx.file, &found);
    if (bytes.empty()) continue;
    const test::TriMesh mesh = fx.mesh();
    test::SceneOptions options;
    options.creaseAngle = fx.creaseAngle;
    // tlmencode's default base: a fiftieth of the faces.
    test::ProgressiveMesh pm = test::BuildProgressiveMesh(mesh, std::max(20, mesh.FaceCount() / 50));
    EXPECT_EQ(test::CheckSceneDump(bytes, test::DescribeProgressiveScene(mesh, pm, options)), "");
  }
  if (found == 0) GTEST_SKIP() << "no scene fixtures in this build";
}

}  // namespace
}  // namespace kor
