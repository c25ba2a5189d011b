// The texture and image tags read from a stream: records by id with their settings, the
// image loaded step by step, errors that cost only their tag, and a scene whose texture
// arrives after its mesh.
#include "reader/texture/kfi_txt_plug.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/stream/bit_stream.h"
#include "core/object/du_trans.h"
#include "core/texture/txt_cache.h"
#include "reader/texture/kf_txt_load_manager.h"
#include "reader/container/kfi_bbox_plug.h"
#include "reader/container/kfi_du_trans_plug.h"
#include "reader/container/kfi_file.h"
#include "reader/scene/kfi_hist_file.h"
#include "reader/texture/kfi_jpeg_plug.h"
#include "reader/container/kfi_plug_factory.h"
#include "reader/container/kfi_tag_registry.h"
#include "reader/texture/kfi_txm_plug.h"
#include "tests/support/chunked_producer.h"
#include "tests/support/fake_mesh_plug.h"
#include "tests/support/group_test_plugs.h"
#include "tests/support/progressive_encoder.h"
#include "tests/support/scene_read.h"
#include "tests/support/scene_writer.h"
#include "tests/support/test_group_plug.h"
#include "tests/support/texture_writer.h"
#include "tests/support/tri_mesh.h"
#include "tests/support/watchdog.h"

namespace kor {
namespace {

using test::BitWriter;
using test::JpegKind;
using test::Tag;
using test::TagSpec;
using test::TestPicture;
using test::TxtSettings;

TestPicture Reference(const std::vector<uint8_t>& jpeg) {
  TestPicture p;
  EXPECT_TRUE(test::DecodeJpegReference(jpeg, &p));
  return p;
}

// A cache that counts the image changes reported to it.
class CountingCache : public TxtCache {
 public:
  void OnTextureChanged(TxtInfo*) override { ++changes; }
  std::atomic<int> changes{0};
};

// The texture tags registered over one cache view, reading single tags in place.
struct Tags {
  CountingCache cache;
  TxtCacheAccess access{&cache};
  KFITagRegistry registry;
  KFIFile file;
  std::vector<std::vector<uint8_t>> keep;  // streams stay alive with their plugs

  Tags() {
    RegisterTextureTagFactories(registry, &access);
    registry.Register("bbox", new KFIPlugFactoryTmpl<KFIBBoxPlug>());
    file.SetRegistry(&registry);
  }
  // Reads one tag from its bytes; its errors go to the file's list.
  KFIPlugRef Read(const TagSpec& tag) {
    BitWriter w;
    test::WriteTag(w, tag);
    keep.push_back(w.Data());
    MemBitStream stream;
    stream.AttachMemory(keep.back().data(), 0, w.BitCount());
    KFIPlugRef plug = ReadTag(stream, &registry);
    ReadBody(stream, plug.Get(), file);
    return plug;
  }
  std::vector<std::string> Errors() { return test::ErrorTexts(file.Errors()); }
};

// Runs the scheduler as the window thread does, under the scene lock, until the texture
// needs no more steps. Returns the runs taken.
int LoadFully(KFIVtxtPlug* plug, TxtCacheAccess* access) {
  KFTxtLoadManager loads;
  int runs = 0;
  do {
    std::unique_lock<TxtCacheAccess> hold;
    if (access) hold = std::unique_lock<TxtCacheAccess>(*access);
    loads.Add(plug);
    loads.Run();
  } while (loads.HasPending() && ++runs < 10000);
  return runs;
}

TagSpec TxtTag(const TxtSettings& s, uint32_t id, uint32_t extra, const std::string& name,
               const std::vector<uint8_t>& jpeg) {
  return Tag("txt", test::TxtTagBody(s, id, extra, name, jpeg));
}

TagSpec TxmTag(const TxtSettings& s, uint32_t id, uint32_t extra, const std::string& name,
               const std::vector<uint8_t>& jpeg) {
  return Tag("txm", test::TxmTagBody(s, id, extra, name, Tag("jpeg", test::JpegTagBody(jpeg))));
}

// ---------------------------------------------------------------------------------------

TEST(TextureTags, HeaderFillsTheRecordOfItsIdAndLoadStepsDeliverThePicture) {
  std::vector<uint8_t> jpeg = test::MakeJpeg(JpegKind::kProgressive, 97, 71, 21);
  TestPicture reference = Reference(jpeg);
  struct Case {
    const char* tag;
    TxtSettings settings;
    uint32_t id;
    uint32_t extra;
    const char* name;
  } cases[] = {
      {"txt", {1, 1, 0, 1, 1, 0}, 3, 42, "wood"},
      {"txm", {0, 0, 1, 0, 0, 1}, 4, 7, "stone"},
      {"txt", {0, 1, 1, 0, 1, 1}, 0, 85, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + c.name);
    Tags tags;
    tags.cache.SetPowerOfTwo(true);
    bool txt = std::string(c.tag) == "txt";
    KFIPlugRef plug = tags.Read(txt ? TxtTag(c.settings, c.id, c.extra, c.name, jpeg)
                                    : TxmTag(c.settings, c.id, c.extra, c.name, jpeg));
    EXPECT_EQ(tags.Errors(), std::vector<std::string>{});
    RefPtr<TxtInfo> record = tags.cache.Find(int32_t(c.id));
    ASSERT_TRUE(record);
    auto* texture = dynamic_cast<KFIVtxtPlug*>(plug.Get());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetTexture(), record.Get());
    EXPECT_EQ(record->linear_min, int32_t(c.settings.linear_min));
    EXPECT_EQ(record->linear_mag, int32_t(c.settings.linear_mag));
    EXPECT_EQ(record->mipmaps, int32_t(c.settings.mipmaps));
    EXPECT_EQ(record->repeat_s, int32_t(c.settings.repeat_s));
    EXPECT_EQ(record->repeat_t, int32_t(c.settings.repeat_t));
    EXPECT_EQ(record->modulate, int32_t(c.settings.modulate));
    EXPECT_EQ(record->extra_setting, int32_t(c.extra));
    EXPECT_STREQ(record->Name(), c.name);
    EXPECT_TRUE(texture->IsLoaded());
    EXPECT_EQ(record->GetImage(), nullptr);  // images are made by load steps only

    LoadFully(texture, &tags.access);
    Image* image = record->GetImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width(), 128);
    EXPECT_EQ(image->Height(), 128);
    EXPECT_FLOAT_EQ(record->u_scale, 97.0f / 128.0f);
    EXPECT_FLOAT_EQ(record->v_scale, 71.0f / 128.0f);
    EXPECT_EQ(test::PictureDifference(*image, reference), "");
    // Every scan had arrived before the first step: one pass, one change told to the cache.
    EXPECT_EQ(tags.cache.changes.load(), 1);
    int32_t w, h, k;
    ASSERT_TRUE(texture->GetOutputInfo(&w, &h, &k));
    EXPECT_EQ(w, 97);
    EXPECT_EQ(h, 71);
    EXPECT_EQ(k, 3);
  }
}

TEST(TextureTags, TagsOfOneIdShareTheRecordAndNeverWriteIntoAReplacedImage) {
  std::vector<uint8_t> first_jpeg = test::MakeJpeg(JpegKind::kBaseline, 40, 30, 1);
  std::vector<uint8_t> second_jpeg = test::MakeJpeg(JpegKind::kGrey, 50, 20, 2);
  Tags tags;
  KFIPlugRef first = tags.Read(TxtTag({1, 1, 1, 1, 1, 1}, 5, 1, "first", first_jpeg));
  KFIPlugRef second = tags.Read(TxmTag({0, 0, 0, 0, 0, 0}, 5, 2, "second", second_jpeg));
  EXPECT_EQ(tags.Errors(), std::vector<std::string>{});
  auto* a = dynamic_cast<KFIVtxtPlug*>(first.Get());
  auto* b = dynamic_cast<KFIVtxtPlug*>(second.Get());
  ASSERT_EQ(a->GetTexture(), b->GetTexture());
  TxtInfo* record = a->GetTexture();
  EXPECT_STREQ(record->Name(), "second");
  EXPECT_EQ(record->linear_min, 0);
  EXPECT_EQ(record->extra_setting, 2);

  // A step makes the record's image the stepping tag's own: the other tag's image is
  // gone then, and that tag must not write into it. A tag whose picture is complete has
  // let go of its coefficients once shown, so it leaves the record to the tag that
  // replaced its image (the later tag, whose name and settings the record has).
  std::lock_guard<TxtCacheAccess> hold(tags.access);
  a->LoadStep();
  EXPECT_EQ(test::PictureDifference(*record->GetImage(), Reference(first_jpeg)), "");
  b->LoadStep();
  EXPECT_EQ(test::PictureDifference(*record->GetImage(), Reference(second_jpeg)), "");
  a->LoadStep();
  EXPECT_EQ(test::PictureDifference(*record->GetImage(), Reference(second_jpeg)), "");
}

TEST(TextureTags, ErrorsCostTheirTagAndLandInTheErrorList) {
  std::vector<uint8_t> good = test::MakeJpeg(JpegKind::kBaseline, 24, 24, 3);
  std::vector<uint8_t> cut(good.begin(), good.begin() + good.size() / 2);
  std::vector<uint8_t> cmyk = test::MakeJpeg(JpegKind::kCmyk, 24, 24, 3);
  const std::string not_jpeg = "plain text, no JPEG";
  float box[6] = {0, 0, 0, 1, 1, 1};
  struct Case {
    const char* name;
    TagSpec tag;
    const char* error;  // prefix; "" = none
  } cases[] = {
      {"txt with CMYK", TxtTag({}, 1, 0, "c", cmyk), "Unknown: JPEG: can read only images with 1 or 3 components"},
      {"txt that is no JPEG", TxtTag({}, 1, 0, "n", std::vector<uint8_t>(not_jpeg.begin(), not_jpeg.end())),
       "JPEG lib: Not a JPEG file"},
      {"txt cut short", TxtTag({}, 1, 0, "s", cut), "Unknown: Tried to read from broken pipe ZILLION times"},
      {"txm cut short", TxmTag({}, 1, 0, "s", cut), "Unknown: Tried to read from broken pipe ZILLION times"},
      {"txt id beyond the cache", TxtTag({}, uint32_t(kTxtIdLimit), 0, "far", good),
       "TxtCache: texture id out of range"},
      {"txm id beyond the cache", TxmTag({}, 1u << 30, 0, "far", good), "TxtCache: texture id out of range"},
      {"txm holding a box", Tag("txm", test::TxmTagBody({}, 2, 0, "b", Tag("bbox", test::BBoxBody(box)))),
       "kftxm: bad image type"},
      {"txt name past the body", Tag("txt", test::TxtTagHeader({}, 1, 0, "long name"), 80),
       "ReadBody: Unexpected end of file"},
      {"empty jpeg", Tag("jpeg", BitWriter()), ""},
      {"good jpeg", Tag("jpeg", test::JpegTagBody(good)), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tags tags;
    KFIPlugRef plug = tags.Read(c.tag);
    std::vector<std::string> errors = tags.Errors();
    if (*c.error) {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << errors[0];
    } else {
      EXPECT_EQ(errors, std::vector<std::string>{});
    }
    // Whatever happened, nothing is left waiting for bytes.
    if (auto* texture = dynamic_cast<KFIVtxtPlug*>(plug.Get())) {
      EXPECT_TRUE(texture->IsLoaded());
      LoadFully(texture, &tags.access);
    }
    if (auto* jpeg = dynamic_cast<KFIJpegPlug*>(plug.Get())) {
      EXPECT_TRUE(jpeg->Decoder().IsInputClosed());
      jpeg->Update();
    }
  }
}

TEST(TextureTags, HeaderLongerThanTheDeclaredBodyFeedsNothing) {
  // A stream whose limit lies beyond the declared body: the JPEG's length, declared bits
  // minus header bits, would be negative.
  BitWriter header = test::TxtTagHeader({}, 1, 0, "name");
  Tags tags;
  RefPtr<KFITxtPlug> plug(new KFITxtPlug());
  plug->SetTextureAccess(&tags.access);
  plug->SetTagInfo("txt", int32_t(header.BitCount() - 16));
  MemBitStream stream;
  stream.AttachMemory(header.Data().data(), 0, header.BitCount());
  try {
    plug->Read(stream, tags.file);
    ADD_FAILURE() << "no error";
  } catch (ErrorX& e) {
    EXPECT_EQ(test::ErrorText(e), "ReadBody: Unexpected end of file");
  }
  EXPECT_FALSE(plug->Jpeg().Decoder().IsStarted());
  EXPECT_TRUE(plug->IsLoaded());
}

TEST(TextureTags, NameIsNeverReadPastTheBody) {
  // The name's length field, its padding and its bytes each end exactly at or just past
  // the body's end; nothing may be read beyond it, or the enclosing body would lose its
  // place.
  BitWriter header = test::TxtTagHeader({}, 1, 0, "abc");
  const int64_t name_bytes_end = header.BitCount();
  struct Case {
    int64_t declared;
    const char* error;
  } cases[] = {
      {name_bytes_end - 1, "ReadString: invalid string length"},
      {name_bytes_end - 24 - 1, "ReadString: invalid string length"},  // inside the padding
      {name_bytes_end - 24 - 8, "ReadBody: Unexpected end of file"},   // inside the length field
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declared);
    Tags tags;
    KFIPlugRef plug = tags.Read(Tag("txt", header, c.declared));
    EXPECT_EQ(tags.Errors(), std::vector<std::string>{c.error});
  }
}

TEST(TextureTags, TextureImagesAreCappedAfterRoundingToTheRecordsShape) {
  TxtCache cache;
  cache.SetPowerOfTwo(true);
  cache.SetSquare(true);
  RefPtr<TxtInfo> record = cache.GetOrCreate(0);
  KFIJpegPlug jpeg;
  // Within the decoder's pixel cap, but square it would be 16384 x 16384.
  try {
    CreateTxtImage(record.Get(), &jpeg, 16384, 1024, 3);
    ADD_FAILURE() << "no error";
  } catch (ErrorX& e) {
    EXPECT_EQ(test::ErrorText(e), "Unknown: JPEG: image is too large");
  }
  EXPECT_EQ(record->GetImage(), nullptr);
  EXPECT_FALSE(jpeg.Decoder().HasImage());
  CreateTxtImage(record.Get(), &jpeg, 100, 60, 1);
  ASSERT_NE(record->GetImage(), nullptr);
  EXPECT_EQ(record->GetImage()->Width(), 128);
  EXPECT_EQ(record->GetImage()->Height(), 128);
  EXPECT_EQ(jpeg.Decoder().GetImage(), record->GetImage());  // the record owns it
  EXPECT_TRUE(record->OwnsImage());
}

TEST(TextureTags, WithoutACacheViewTheRecordBelongsToNoCache) {
  std::vector<uint8_t> jpeg = test::MakeJpeg(JpegKind::kGrey, 33, 17, 4);
  BitWriter body = test::TxtTagBody({}, 9, 0, "alone", jpeg);
  KFIFile file;
  RefPtr<KFITxtPlug> plug(new KFITxtPlug());
  plug->SetTagInfo("txt", int32_t(body.BitCount()));
  MemBitStream stream;
  stream.AttachMemory(body.Data().data(), 0, body.BitCount());
  plug->Read(stream, file);
  TxtInfo* record = plug->GetTexture();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Cache(), nullptr);
  EXPECT_EQ(record->Id(), -1);
  EXPECT_STREQ(record->Name(), "alone");
  // The scheduler knows textures by cache id, so it passes this one over...
  KFTxtLoadManager loads;
  loads.Add(plug.Get());
  EXPECT_FALSE(loads.HasPending());
  // ...but its own steps decode into the record.
  plug->LoadStep();
  ASSERT_NE(record->GetImage(), nullptr);
  EXPECT_EQ(record->GetImage()->BytesPerPixel(), 1);
  EXPECT_EQ(test::PictureDifference(*record->GetImage(), Reference(jpeg)), "");
}

// ---------------------------------------------------------------------------------------
// Scenes

using test::FakeMeshObject;

// The test's group and stand-in meshes, registered beside the scene file's own tags.
void RegisterTestTags(KFITagRegistry& registry) {
  test::RegisterTestGroup(registry);
  test::RegisterFakeMesh(registry);
}
using TextureHistFile = test::SceneFileWith<RegisterTestTags>;

TagSpec Mesh(int id) {
  BitWriter body;
  body.Byte(uint8_t(id));
  return Tag("mesh", body);
}

TEST(TextureTags, ErrorsInASceneCostOnlyTheirTag) {
  std::vector<uint8_t> cmyk = test::MakeJpeg(JpegKind::kCmyk, 24, 24, 3);
  std::vector<uint8_t> good = test::MakeJpeg(JpegKind::kBaseline, 24, 24, 3);
  float box[6] = {-1, -2, -3, 1, 2, 3};
  std::vector<uint8_t> scene = test::KorScene({
      TxtTag({}, 1, 0, "cmyk", cmyk),
      Tag("txm", test::TxmTagBody({}, 2, 0, "box", Tag("bbox", test::BBoxBody(box)))),
      TxtTag({}, uint32_t(kTxtIdLimit) + 5, 0, "far", good),
      TxtTag({}, 3, 0, "good", good),
      Tag("bbox", test::BBoxBody(box)),
  });
  test::SceneRead<TextureHistFile> s;
  s.Write(scene);
  s.pipe.Close();
  s.file.StartRead(false, true);
  s.file.WaitRead(false);
  EXPECT_EQ(test::ErrorTexts(s.file.Errors()), (std::vector<std::string>{
                                      "Unknown: JPEG: can read only images with 1 or 3 components",
                                      "kftxm: bad image type",
                                      "TxtCache: texture id out of range",
                                  }));
  EXPECT_EQ(s.file.GetResultCode(), 0);
  RefPtr<TxtInfo> record = s.cache.Find(3);
  ASSERT_TRUE(record);
  EXPECT_STREQ(record->Name(), "good");
  s.Walk();
  float read_box[6];
  ASSERT_TRUE(s.file.GetBoundingBox(read_box));
  EXPECT_EQ(read_box[5], 3.0f);
}

TEST(TextureTags, ObjectIsDrawableBeforeItsLaterTextureHasArrived) {
  std::vector<uint8_t> jpeg = test::MakeJpeg(JpegKind::kProgressive, 160, 120, 30);
  TestPicture reference = Reference(jpeg);
  std::vector<uint8_t> scene = test::KorScene({Mesh(7), TxtTag({}, 1, 0, "late", jpeg)});
  test::RunWithTimeout("texture after its mesh", 120, [&] {
    test::SceneRead<TextureHistFile> s;
    s.owns_objects = false;  // the mesh tag's objects are stand-ins
    // Everything up to the middle of the JPEG: the mesh tag is complete, the texture not.
    const size_t half = scene.size() - jpeg.size() / 2;
    RefPtr<KFIVtxtPlug> texture = test::StreamUntilDrawable(s, scene, half);
    ASSERT_TRUE(texture);
    ASSERT_EQ(s.finished.Count(), 1);
    EXPECT_EQ(s.finished[0], FakeMeshObject(7));
    EXPECT_FALSE(texture->IsLoaded());

    // The rest arrives in pieces while the window thread keeps drawing frames and taking
    // load steps; the picture sharpens as scans complete. The frames go on until one has
    // begun with the texture loaded: the rest may arrive before the first of them, and the
    // step of that frame is the one that shows the whole picture.
    KFTxtLoadManager loads;
    {
      test::ChunkedProducer producer(s.pipe, std::vector<uint8_t>(scene.begin() + long(half), scene.end()), 77, 1460);
      for (int frame = 0;; ++frame) {
        ASSERT_LT(frame, 200000) << "the texture never finished loading";
        const bool loaded = texture->IsLoaded();
        s.file.CollectScene(s.finished, s.loading);
        loads.Add(texture.Get());
        loads.Run();
        s.file.ReleaseScene();
        if (loaded && !loads.HasPending()) break;
        std::this_thread::yield();
      }
    }
    s.file.WaitRead(true);
    Image* image = texture->GetTexture()->GetImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(test::PictureDifference(*image, reference), "");
    EXPECT_EQ(test::ErrorTexts(s.file.Errors()), std::vector<std::string>{});
  });
}

TEST(TextureTags, UMFObjectIsDrawableBeforeItsLaterTextureHasArrived) {
  // A textured progressive mesh whose texture tag follows it, as a stream that stops in
  // the middle of the JPEG.
  const test::TriMesh sphere = test::IcoSphere(3, 1.0f, true);
  const test::ProgressiveMesh pm = test::BuildProgressiveMesh(sphere, 40);
  test::SceneOptions options;
  options.textureId = 2;
  int64_t umf_bits = 0;
  const std::vector<uint8_t> umf = test::WriteUMFTagBody(sphere, pm, options, &umf_bits);
  BitWriter umf_body;
  umf_body.Bytes(umf.data(), size_t(umf_bits / 8));
  if (umf_bits % 8) umf_body.Bits(umf[size_t(umf_bits / 8)], int(umf_bits % 8));
  std::vector<uint8_t> jpeg = test::MakeJpeg(JpegKind::kProgressive, 128, 96, 40);
  TestPicture reference = Reference(jpeg);
  const std::vector<uint8_t> scene = test::Container(
      Tag("tlm", test::RootBody(0, 0, Tag("grp", test::GroupBody({Tag("umf", umf_body), TxtTag({}, 2, 0, "skin", jpeg)})))));
  test::RunWithTimeout("UMF object before its texture", 120, [&] {
    test::SceneRead<> s;
    const size_t half = scene.size() - jpeg.size() / 2;
    RefPtr<KFIVtxtPlug> texture = test::StreamUntilDrawable(s, scene, half);
    ASSERT_TRUE(texture);
    ASSERT_EQ(s.finished.Count(), 1);
    DuTrans* object = s.finished[0];
    ASSERT_NE(object->Triang(), nullptr);
    EXPECT_EQ(object->Triang()->FaceCount(), int32_t(sphere.faces.size()));
    // The object names the very record the late texture tag fills, which is not loaded
    // yet (the scene's own scheduler may already show a first pass of it).
    EXPECT_EQ(object->Texture(), texture->GetTexture());
    EXPECT_FALSE(texture->IsLoaded());

    // As above, the frames go on until one has begun with the texture loaded. Its walk
    // hands the scene's scheduler the finished tag (a walk before the header was read
    // passes it over) and takes the last step.
    {
      test::ChunkedProducer producer(s.pipe, std::vector<uint8_t>(scene.begin() + long(half), scene.end()), 78, 1460);
      for (int frame = 0;; ++frame) {
        ASSERT_LT(frame, 200000) << "the texture never finished loading";
        const bool loaded = texture->IsLoaded();
        s.Walk();
        if (loaded && !s.file.HasPendingTextures()) break;
        std::this_thread::yield();
      }
    }
    s.file.WaitRead(true);
    EXPECT_EQ(test::ErrorTexts(s.file.Errors()), std::vector<std::string>{});
    ASSERT_NE(object->Texture()->GetImage(), nullptr);
    EXPECT_EQ(test::PictureDifference(*object->Texture()->GetImage(), reference), "");
    texture.Release();
  });
}

}  // namespace
}  // namespace kor
