// Round trips of the per-vertex and per-face attribute plugs over generated records: the
// writers (made by the factories) write what a mirror mesh holds, the readers decode it on
// a second mesh, and after every record the two objects must agree.
#include "reader/umf/umf_attribute_factories.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "core/object/du_trans.h"
#include "core/texture/txt_cache.h"
#include "reader/umf/umf_coord_plug.h"
#include "reader/umf/umf_face_color_plug.h"
#include "reader/umf/umf_i_plug.h"
#include "reader/umf/umf_i_plugs.h"
#include "reader/umf/umf_i_vert_color_plug.h"
#include "reader/umf/kfi_umf_plug.h"
#include "reader/umf/umf_o_plug_list.h"
#include "reader/umf/umf_plug_factory_list.h"
#include "reader/umf/umf_per_object_factory.h"
#include "reader/umf/umf_qual_curve_plug.h"
#include "reader/umf/umf_txt_plug.h"
#include "reader/umf/umf_compr_reader_impl.h"
#include "tests/support/umf_o_vert_color_plug.h"
#include "tests/support/umf_plug_harness.h"
#include "tests/support/umf_writer.h"

namespace kor {
namespace {

// Derives attribute values from vertex and face numbers alone, so a writer's input and a later
// check can be computed apart and still agree. The factory tests look only at what the list
// registers. The round trip then drives the plugs directly: source feeds the writers over a mirror
// mesh, the readers fill object over a second mesh, and the two are compared after each record.
// The last test sends a complete body through the body reader, with the plugs registered before
// Read and the history inspected once they are cleared.
uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}
// Keeps 24 bits and divides by 2^24. A float holds both exactly, so the result lies in [0, 1) and
// cannot round up to 1.
float Unit(uint32_t x) { return float(Mix(x) & 0xFFFFFF) / float(0x1000000); }
// Adding 1 keeps face 0 off input 0, which Mix maps to 0. The multiplication is unsigned, so large
// ids wrap without undefined behaviour, and the mask leaves the top byte clear.
uint32_t FaceColor(int32_t id) { return Mix(uint32_t(id) * 7919u + 1u) & 0xFFFFFFu; }

TEST(UMFAttributeFactories, ListsTheFamiliesInRegistrationOrder) {
  UMFPlugFactoryList list;
  AddUMFAttributeFactories(list);
  ASSERT_EQ(list.Count(), 7);
  EXPECT_NE(dynamic_cast<UMFCoordFactory*>(list.At(0)), nullptr);
  EXPECT_NE(dynamic_cast<UMFFaceColorFactory*>(list.At(2)), nullptr);
  EXPECT_NE(dynamic_cast<UMFTxtFactory*>(list.At(3)), nullptr);
}

TEST(UMFAttributeFactories, EveryObjectGetsTheNamedReadingPlugs) {
  UMFPlugFactoryList list;
  AddUMFAttributeFactories(list);
  KFIUMFPlugImpl plug;
  DuTrans object;
  list.RegisterReaders(plug, &object);
  struct Expected {
    const char* name;
    const char* description;
  };
  const Expected expected[] = {
      {"c", "Coordinate Plugin"},          {"qc", "Old Quality Curve Plugin"}, {"qc2", "Quality Curve Plugin"},
      {"fc", "Face Color Plugin"},         {"t", "Texture Coordinate Plugin"}, {"T", "Multiple Material Plugin"},
      {"aN", "Crease Normals Plugin"},     {"ds", "Display Settings Plugin"},  {"m", "Overall Material Plugin"},
      {"xf", "Transform Plugin"},          {"vp", "Property String Plugin"},
  };
  UMFIPlugs* table = plug.GetPlugTable();
  ASSERT_NE(table, nullptr);
  for (const Expected& e : expected) {
    // The table is searched by the short name, while Name returns the description, so a plug
    // registered under the wrong key fails here even though it exists.
    UMFIPlug* registered = table->Registered(e.name);
    ASSERT_NE(registered, nullptr) << e.name;
    EXPECT_STREQ(registered->Name(), e.description) << e.name;
  }
  UMFIVertColorPlug vc;
  EXPECT_STREQ(vc.Name(), "Vertex Color Plugin");
}

class AttributeRoundTrip : public ::testing::TestWithParam<uint64_t> {};

TEST_P(AttributeRoundTrip, EveryRecordDecodesTheWritersValues) {
  const uint64_t seed = GetParam();
  const test::UMFPlugScenario scenario = test::GenerateUMFScenario(test::SubdividedSphere(1), 300, seed);
  ASSERT_GT(scenario.records.size(), 100u);
  const int32_t nv = scenario.header.fullVertices;

  TxtCache cache;
  TxtCacheAccess access(&cache);
  UMFMeshBuilder mirror;
  DuTrans source;
  // Writing the coordinates snaps source's own positions to the grid, so the unrounded values are
  // kept here to measure the rounding error later.
  std::vector<FVector> exact(static_cast<size_t>(nv));
  for (int32_t i = 0; i < nv; ++i) {
    // x falls in [-5, 5), y in [0, 2) and z from 100 to 100.5: unequal extents, one of them far
    // from the origin.
    exact[size_t(i)] = FVector(Unit(3 * i) * 10 - 5, Unit(3 * i + 1) * 2, Unit(3 * i + 2) * 0.5f + 100);
    source.Positions().PushBack(exact[size_t(i)]);
    source.Colors().PushBack(Mix(uint32_t(i) + 99u) & 0xFFFFFFu);
    source.TxtCoords().PushBack(FPoint(Unit(5 * i), Unit(5 * i + 1) * 0.5f + 0.25f));
  }
  // Source and the reading texture plug go through this same cache access, which is what lets the
  // test end by comparing texture pointers.
  RefPtr<TxtInfo> texture = access.Get(5);
  texture->requested_width = 256;
  texture->requested_height = 128;
  source.SetTexture(texture.Get());
  source.SetFaceColorOffset(1);  // the real offset is reserved with the mirror's records

  UMFOPlugList writers;
  UMFWriterOptions options;
  writers.Add(new test::UMFOVertColorPlug(), "vc", true);
  static_cast<test::UMFOVertColorPlug*>(writers.At(0).plug)->SetObject(&source);
  UMFCoordFactory().CreateWriters(options, &source, writers);
  UMFFaceColorFactory().CreateWriters(options, &source, writers);
  UMFTxtFactory().CreateWriters(options, &source, writers);
  ASSERT_EQ(writers.Count(), 4);
  // The vertex colour plug sits at 0 and the coordinate factory ran next, so index 1 is the
  // coordinate writer. Another order of those calls would make this cast wrong.
  static_cast<UMFOCoordPlug*>(writers.At(1).plug)->SetGridPower(14);

  MemBitStream data;
  test::WriteUMFPlugData(scenario, mirror, writers, data, [&](test::UMFPlugSide& side) {
    // Copied before side.header is replaced. The lambda captures the copy by value, since calling
    // side.header from inside it would recurse without end.
    auto header = side.header;
    side.header = [&, header](BitStream& s, UMFMeshBuilder& b, const UMFBaseHeader& h) {
      // Four bytes hold one uint32_t colour. The reservation comes before the wrapped header step,
      // because the base faces are painted at this offset afterwards.
      source.SetFaceColorOffset(b.Mesh()->ReserveFaceData(4));
      header(s, b, h);
    };
    auto face = side.face;
    auto paint = [&](DuTriang::Face* f) {
      *static_cast<uint32_t*>(DuTriang::FaceData(f, source.FaceColorOffset())) = FaceColor(f->id);
    };
    side.face = [&, face, paint](BitStream& s, UMFMeshBuilder& b, DuTriang::Face* f) {
      paint(f);
      face(s, b, f);
    };
    auto record = side.record;
    side.record = [&, record, paint](BitStream& s, UMFMeshBuilder& b, UMFRecordWork& w, int32_t r) {
      // The new faces need their colours before record runs, since the face colour writer takes
      // them from the mirror's face data.
      for (DuTriang::Face* f : w.newFaces) paint(f);
      record(s, b, w, r);
    };
  });

  UMFMeshBuilder builder;
  DuTrans object;
  UMFIVertColorPlug vc;
  vc.SetObject(&object);
  UMFICoordPlug coords(&object);
  UMFIFaceColorPlug faceColors;
  faceColors.SetObject(&object);
  UMFITxtPlug txt(&object, &access);
  // The order must be that of the writers (vertex colours, coordinates, face colours, texture),
  // because the plugs' bits share one stream.
  test::UMFPlugSide side = test::ReaderSide({&vc, &coords, &faceColors, &txt});
  int32_t checked = 0;
  // A failed ASSERT leaves only this lambda, so checked then falls behind the record count and the
  // comparison after the run fails too.
  side.afterRecord = [&](UMFMeshBuilder& b, int32_t) {
    const int32_t n = b.Mesh()->VertexCount();
    ASSERT_EQ(object.Positions().Count(), n);
    ASSERT_EQ(object.Colors().Count(), n);
    ASSERT_EQ(object.TxtCoords().Count(), n);
    ASSERT_EQ(object.Normals().Count(), n);
    const CoordQuantizer& q = coords.Quantizer();
    // Going over all vertices again, not just the new ones, catches a record that disturbs values
    // decoded earlier.
    for (int32_t i = 0; i < n; ++i) {
      ASSERT_EQ(object.Positions()[i], source.Positions()[i]) << i;
      ASSERT_LE(std::fabs(object.Positions()[i].x - exact[size_t(i)].x), q.step[0] * 0.5f + 1e-5f);
      ASSERT_LE(std::fabs(object.Positions()[i].y - exact[size_t(i)].y), q.step[1] * 0.5f + 1e-5f);
      // Near 100 neighbouring floats lie about 7.6e-6 apart, so z gets a wider allowance on top of
      // the half step than x and y.
      ASSERT_LE(std::fabs(object.Positions()[i].z - exact[size_t(i)].z), q.step[2] * 0.5f + 1e-4f);
      ASSERT_EQ(object.Colors()[i], source.Colors()[i]) << i;
      ASSERT_EQ(object.TxtCoords()[i], source.TxtCoords()[i]) << i;
    }
    for (DuTriang::Face* f = b.Mesh()->FirstFace(); f; f = f->next) {
      // The offset was reserved on this mesh for object; source's offset belongs to the mirror and
      // need not be the same.
      ASSERT_EQ(*static_cast<uint32_t*>(DuTriang::FaceData(f, object.FaceColorOffset())), FaceColor(f->id));
    }
    ++checked;
  };
  test::RunUMFPlugSide(scenario, builder, data, side);
  EXPECT_EQ(checked, int32_t(scenario.records.size()));
  EXPECT_EQ(data.Position(), data.Fill()) << "the readers took exactly the writers' bits";
  EXPECT_EQ(object.Texture(), texture.Get());
  EXPECT_FALSE(object.HasFlags(DuTrans::NormalsValid));
  EXPECT_FALSE(object.HasFlags(DuTrans::BoundsValid));
}

// Through the UMF body reader: plugs whose writers need no per-face data on the mirror.
TEST(UMFAttributeFactories, WholeBodyCarriesPositionsColoursAndObjectData) {
  const test::IndexedMesh base = test::SubdividedSphere(1);
  const int32_t records = 150;
  DuTrans source;
  // The generator decides how many vertices the body ends with, so the arrays get room to spare: 2
  // * 150 + 8 = 308 entries beyond the base mesh.
  const int32_t n = base.vertexCount + 2 * records + 8;
  for (int32_t i = 0; i < n; ++i) {
    source.Positions().PushBack(FVector(Unit(3 * i), Unit(3 * i + 1), Unit(3 * i + 2) * 4 - 2));
    source.Colors().PushBack(Mix(uint32_t(i) + 5u) & 0xFFFFFFu);
  }
  source.SetFlags(DuTrans::TwoSided);
  MaterialRecord* m = new MaterialRecord();
  m->mask = MaterialRecord::kAmbient | MaterialRecord::kWideColors;
  m->ambient = 0x80FF0000u;
  source.SetMaterial(m, true);
  XForm x;
  x.scale = 3.0f;
  source.SetXForm(x);
  source.SetProperty("author", "nobody");
  QualCurve curve;
  curve.first = 5;
  curve.points.PushBack({1.0f, 2.0f});

  UMFOPlugList writers;
  UMFWriterOptions options;
  writers.Add(new test::UMFOVertColorPlug(), "vc", true);
  static_cast<test::UMFOVertColorPlug*>(writers.At(0).plug)->SetObject(&source);
  UMFCoordFactory().CreateWriters(options, &source, writers);
  UMFPerObjectFactory().CreateWriters(options, &source, writers);
  auto* qc = new UMFOQualCurvePlug();
  // The plug is given a pointer to the local curve, which therefore has to stay alive until the
  // bodies are generated.
  qc->SetCurve(&curve);
  writers.Add(qc, "qc2", true);
  ASSERT_EQ(writers.Count(), 7);  // vc, c, ds, m, xf, vp, qc2

  test::UMFBodyOptions body;
  body.records = records;
  body.seed = 9;
  body.plugs = &writers;
  body.keepDumps = false;
  // The generator runs the two-pass writers' collecting pass itself. A second body from
  // the same writers starts with fresh coders.
  test::GenerateUMFBody(base, body);
  std::unique_ptr<test::UMFGeneratedBody> generated = test::GenerateUMFBody(base, body);
  const std::vector<uint8_t> bytes = generated->body.Bytes();

  UMFComprReaderImpl reader;
  KFIUMFPlugImpl tag(&reader, false);
  DuTrans object;
  UMFIVertColorPlug vc;  // the tag plug's own, not owned by the table
  vc.SetObject(&object);
  reader.RegisterPlug(&vc, "vc", false);
  UMFPlugFactoryList factories;
  AddUMFAttributeFactories(factories);
  // Registration has to come before Read, which looks up the body's plug names in the table.
  factories.RegisterReaders(tag, &object);
  // As the container hands a tag body over: read mode, limited to the body's bits.
  MemBitStream in;
  in.Reset(BitStream::kWrite);
  in.Put(bytes.data(), 0, generated->body.BitCount());
  in.Reset(BitStream::kRead);
  std::recursive_mutex lock;
  try {
    reader.Read(in, &object, &lock);
  } catch (const ErrorX& e) {
    FAIL() << (e.Where() ? e.Where() : "") << ": " << e.What();
  }
  ASSERT_TRUE(reader.Finished());
  ASSERT_NE(object.Triang(), nullptr);
  const int32_t nv = object.Triang()->VertexCount();
  EXPECT_EQ(nv, generated->header.fullVertices);
  ASSERT_EQ(object.Positions().Count(), nv);
  ASSERT_EQ(object.Colors().Count(), nv);
  for (int32_t i = 0; i < nv; ++i) {
    ASSERT_EQ(object.Positions()[i], source.Positions()[i]) << i;
    ASSERT_EQ(object.Colors()[i], source.Colors()[i]) << i;
  }
  EXPECT_TRUE(object.HasFlags(DuTrans::TwoSided));
  ASSERT_NE(object.Material(), nullptr);
  EXPECT_EQ(object.Material()->ambient, 0x80FF0000u);
  EXPECT_EQ(object.Transform().scale, 3.0f);
  ASSERT_NE(object.Properties(), nullptr);
  EXPECT_STREQ(object.Properties()->Get("author"), "nobody");
  // The curve is the history's: it outlives the plugs that read it.
  reader.ClearPlugs();
  // The tag is checked first because the static_cast below does no check of its own.
  ASSERT_EQ(object.Triang()->History()->TypeTag(), VirtHistory::kUMFTag);
  const QualCurve* got = static_cast<UMFHistory*>(object.Triang()->History())->GetQualCurve();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->first, 5);
  ASSERT_EQ(got->points.Count(), 1);
  EXPECT_EQ(got->points[0].second, 2.0f);
}

// The seeds vary the records only. Attribute values depend on vertex and face numbers, so a given
// vertex has the same input in each run.
INSTANTIATE_TEST_SUITE_P(Seeds, AttributeRoundTrip, ::testing::Values(1u, 2u, 3u));

}  // namespace
}  // namespace kor
