// The per-object plug-ins of history blocks: transform, display settings, properties,
// material and quality curve.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/stream/bit_stream.h"
#include "core/mesh/du_history.h"
#include "core/object/du_trans.h"
#include "core/mesh/du_triang.h"
#include "reader/hist/c_transform_plug_in.h"
#include "reader/hist/disp_settings_plug_in.h"
#include "reader/hist/overall_mat_i_plug_in.h"
#include "reader/hist/qual_curve_i_plug_in.h"
#include "reader/hist/var_prop_i_plug_in.h"
#include "tests/support/scene_writer.h"

namespace kor {
namespace {

using test::BitWriter;

// A read stream over a writer's bits with one spare byte after them: a length-prefixed
// block must be shorter than what is left.
class Input {
 public:
  // The spare byte goes in before the attach, because AttachMemory is handed the buffer's address
  // and bit length as they are then. A later push_back could move the buffer, and the length would
  // miss the extra 8 bits.
  explicit Input(const BitWriter& w) : bytes_(w.Data()) {
    bytes_.push_back(0);
    stream_.AttachMemory(bytes_.data(), 0, int64_t(bytes_.size()) * 8);
  }
  MemBitStream& Stream() { return stream_; }

 private:
  // Declared before stream_, so the bytes are destroyed after the stream that was attached to
  // them.
  std::vector<uint8_t> bytes_;
  MemBitStream stream_;
};

// The prefix counts bits, not bytes: the diffuse and shininess body below is 7 + 24 + 7 = 38 bits,
// so its prefix is 38.
BitWriter Block(const BitWriter& body) {
  BitWriter w;
  w.UInt(uint32_t(body.BitCount()));
  w.Append(body);
  return w;
}

// Turns the outcome of a call into a string to compare. A call that does not throw gives "no
// error", so a missing exception fails the comparison, and a null message becomes "". Exceptions
// other than ErrorX pass through.
template <typename F>
std::string ErrorText(F&& f) {
  try {
    f();
  } catch (const ErrorX& e) {
    return e.What() ? e.What() : "";
  }
  return "no error";
}

TEST(HistObjectPlugIns, TransformGoldenGivesIdentityRotationTranslationAndScale) {
  // 0, 0, 0, 1, 5, 0, 0, 2 as 32-bit fields: 1.0f = 0x3F800000, 5.0f = 0x40A00000, 2.0f = 0x40000000.
  const uint32_t words[8] = {0, 0, 0, 0x3F800000u, 0x40A00000u, 0, 0, 0x40000000u};
  uint8_t bytes[32];
  for (int i = 0; i < 8; ++i) {
    // Low byte first: 0x3F800000 is stored as 00 00 80 3F.
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = uint8_t(words[i] >> (8 * b));
  }
  MemBitStream s;
  // Exactly 8 * 32 = 256 bits with no spare byte, since this header has no length prefix. Fields 0
  // to 3 are the rotation with w last, 4 to 6 the translation and 7 the scale; the position check
  // shows that the whole header is consumed.
  s.AttachMemory(bytes, 0, 256);
  DuTrans object;
  CTransformPlugIn xform(&object);
  xform.ReadHeader(s, 0, 0, 0);
  EXPECT_EQ(s.Position(), 256);
  EXPECT_TRUE(object.Transform().rotation.IsIdentity());
  EXPECT_EQ(object.Transform().translation, FVector(5, 0, 0));
  EXPECT_EQ(object.Transform().scale, 2.0f);
}

TEST(HistObjectPlugIns, DisplayFlagsSetOnlyWhatTheyName) {
  struct Case {
    uint32_t flags;
    // 6 is 2 (wire) plus 4 (two-sided), 1 drops the normals, and 8 must change none of the three.
    // 0xFFFF shows that extra bits do not disturb the known ones.
    bool noNormals, wire, twoSided;
  } cases[] = {{6, false, true, true}, {8, false, false, false}, {1, true, false, false}, {0xFFFF, true, true, true}};
  for (const Case& c : cases) {
    DuTrans object;
    // One normal is stored first, so that the test can see bit 1 empty the array as well as set
    // the flag.
    object.Normals().PushBack(FVector(0, 0, 1));
    BitWriter w;
    w.UInt(c.flags);
    Input in(w);
    DispSettingsPlugIn disp(&object);
    disp.ReadHeader(in.Stream(), 0, 0, 0);
    EXPECT_EQ(object.HasFlags(DuTrans::NoNormals), c.noNormals) << c.flags;
    EXPECT_EQ(object.Normals().Empty(), c.noNormals) << c.flags;
    EXPECT_EQ(object.HasFlags(DuTrans::DrawAsWire), c.wire) << c.flags;
    EXPECT_EQ(object.HasFlags(DuTrans::TwoSided), c.twoSided) << c.flags;
  }
}

TEST(HistObjectPlugIns, PropertiesKeepTheLaterValueAndNoneMakeNoTable) {
  {
    BitWriter body;
    body.UInt(3);
    for (const char* t : {"name", "first", "kind", "mesh", "name", "second"}) {
      // Strings are a length and then the characters, with no terminator. The six strings make
      // three pairs, but "name" occurs twice, so two entries remain.
      body.UInt(uint32_t(std::strlen(t)));
      body.Text(t);
    }
    Input in(Block(body));
    DuTrans object;
    VarPropIPlugIn props(&object);
    props.ReadHeader(in.Stream(), 0, 0, 0);
    ASSERT_NE(object.Properties(), nullptr);
    EXPECT_EQ(object.Properties()->Count(), 2);
    EXPECT_STREQ(object.Properties()->Get("name"), "second");
    EXPECT_STREQ(object.Properties()->Get("kind"), "mesh");
  }
  {
    BitWriter body;
    body.UInt(0);
    Input in(Block(body));
    DuTrans object;
    VarPropIPlugIn props(&object);
    props.ReadHeader(in.Stream(), 0, 0, 0);
    EXPECT_EQ(object.Properties(), nullptr);
  }
  {
    BitWriter body;
    // No pairs follow this count, so the read has to end with the error.
    body.UInt(0x7FFFFFFFu);
    Input in(Block(body));
    DuTrans object;
    VarPropIPlugIn props(&object);
    EXPECT_EQ(ErrorText([&] { props.ReadHeader(in.Stream(), 0, 0, 0); }), std::string("bad property count"));
  }
}

TEST(HistObjectPlugIns, MaterialGoldenAndTheNoMaterialMask) {
  // Mask 2 | 16 (diffuse, shininess), 24-bit diffuse 0x336699, shininess 100.
  BitWriter body;
  body.Bits(18, 7);
  body.Bits(0x336699u, 24);
  body.Bits(100, 7);
  Input in(Block(body));
  DuTrans object;
  OverallMatIPlugIn mat(&object);
  mat.ReadHeader(in.Stream(), 0, 0, 0);
  ASSERT_NE(object.Material(), nullptr);
  EXPECT_EQ(object.Material()->mask, MaterialRecord::kDiffuse | MaterialRecord::kShininess);
  EXPECT_EQ(object.Material()->diffuse, 0x336699u);
  EXPECT_EQ(object.Material()->shininess, 100);
  EXPECT_FALSE(mat.HasFooter());
  EXPECT_EQ(mat.FooterCode(), -2);

  BitWriter none;
  // The same plug-in and object are used again, so the record left by the first header must be
  // gone after mask 64.
  none.Bits(64, 7);
  Input in2(Block(none));
  mat.ReadHeader(in2.Stream(), 0, 0, 0);
  EXPECT_EQ(object.Material(), nullptr);
}

TEST(HistObjectPlugIns, QualityCurvePointsAndItsErrors) {
  DuTriang mesh(-1, -1, 16);
  DuHistory history(&mesh, false, false);
  // Builds a curve body: the point count, the bit widths p and q, the maximum quality, then the
  // points. A point stores its quality in q bits before its record in p bits, the reverse of the
  // order in which the widths are written.
  auto body = [](uint32_t n, uint32_t p, uint32_t q, float max, const std::vector<std::pair<uint32_t, uint32_t>>& pts) {
    BitWriter b;
    b.UInt(n);
    b.Bits(p, 5);
    b.Bits(q, 5);
    b.Float(max);
    for (auto& pt : pts) {
      b.Bits(pt.first, int(q));
      b.Bits(pt.second, int(p));
    }
    return Block(b);
  };
  {
    Input in(body(3, 4, 8, 255.0f, {{255, 9}, {1, 3}, {0, 15}}));
    QualCurveIPlugIn qc;
    qc.SetHistory(&history);
    qc.ReadHeader(in.Stream(), 0, 0, 0);
    const HistQualCurve* c = history.QualCurve();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->quality.Count(), 3);
    // A quality is raw * max / (2^q - 1). With q = 8 and max = 255 the factor is 1, so the raw
    // values come back unchanged.
    EXPECT_EQ(c->quality[0], 255.0f);
    EXPECT_EQ(c->quality[1], 1.0f);
    EXPECT_EQ(c->quality[2], 0.0f);
    EXPECT_EQ(c->records[0], 9);
    EXPECT_EQ(c->records[1], 3);
    EXPECT_EQ(c->records[2], 15);
  }
  struct Bad {
    uint32_t n, p, q;
    float max;
  } bad[] = {{1, 4, 8, -1.0f, }, {1, 0, 8, 1.0f}, {1, 4, 0, 1.0f}, {0x7FFFFFFFu, 4, 8, 1.0f}};
  for (const Bad& b : bad) {
    Input in(body(b.n, b.p, b.q, b.max, {{1, 1}}));
    QualCurveIPlugIn qc;
    qc.SetHistory(&history);
    EXPECT_EQ(ErrorText([&] { qc.ReadHeader(in.Stream(), 0, 0, 0); }), std::string("bad qcurve")) << b.n << " " << b.p;
  }
}

}  // namespace
}  // namespace kor
