// The "txm" tag pushed in pieces by a multiplexed group: the header is buffered until it
// is complete however small the pieces, the image is the one a stream read gives, and a
// body that ends inside the header or nests another tag fails.
#include "reader/texture/kfi_txm_plug.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/stream/bit_stream.h"
#include "core/texture/txt_cache.h"
#include "reader/container/kfi_bbox_plug.h"
#include "reader/container/kfi_file.h"
#include "reader/container/kfi_plug_factory.h"
#include "reader/container/kfi_tag_registry.h"
#include "tests/support/scene_writer.h"
#include "tests/support/texture_writer.h"

namespace kor {
namespace {

using test::BitWriter;
using test::JpegKind;
using test::Tag;
using test::TestPicture;

std::string Text(const ErrorX& e) {
  return std::string(e.Where() ? e.Where() : "") + ": " + (e.What() ? e.What() : "");
}

struct Pushed {
  TxtCache cache;
  TxtCacheAccess access{&cache};
  KFITagRegistry registry;
  KFIFile file;
  KFIPlugRef plug;

  Pushed() {
    RegisterTextureTagFactories(registry, &access);
    registry.Register("bbox", new KFIPlugFactoryTmpl<KFIBBoxPlug>());
    file.SetRegistry(&registry);
    plug = registry.CreatePlug("txm");
  }
  KFITxmPlug* Txm() { return dynamic_cast<KFITxmPlug*>(plug.Get()); }
  // Pushes body in pieces as a multiplexed group does; the first error is returned.
  std::string Push(const BitWriter& body, size_t piece, size_t stop = SIZE_MAX) {
    plug->SetTagInfo("txm", int32_t(body.BitCount()));
    EXPECT_TRUE(plug->BeginData(file));
    const std::vector<uint8_t>& bytes = body.Data();
    size_t end = std::min(stop, bytes.size());
    try {
      for (size_t at = 0; at < end; at += piece) plug->PutData(bytes.data() + at, int32_t(std::min(piece, end - at)));
      plug->EndData();
    } catch (ErrorX& e) {
      return Text(e);
    }
    return "";
  }
  // Load steps as the window thread takes them.
  void Load() {
    std::lock_guard<TxtCacheAccess> hold(access);
    for (int i = 0; i < 4; ++i) Txm()->LoadStep();
  }
};

TEST(TxmPlug, PushedPiecesOfAnySizeGiveTheStreamReadsTexture) {
  std::vector<uint8_t> jpeg = test::MakeJpeg(JpegKind::kProgressive, 70, 50, 17);
  TestPicture reference;
  ASSERT_TRUE(test::DecodeJpegReference(jpeg, &reference));
  // A long name, so that the header alone spans many small pieces.
  const std::string name(300, 'n');
  BitWriter body = test::TxmTagBody({1, 0, 1, 0, 1, 0}, 6, 33, name, Tag("jpeg", test::JpegTagBody(jpeg)));
  for (size_t piece : {size_t(1), size_t(5), size_t(100), size_t(4096)}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    Pushed p;
    ASSERT_EQ(p.Push(body, piece), "");
    KFITxmPlug* txm = p.Txm();
    ASSERT_NE(txm->GetTexture(), nullptr);
    EXPECT_EQ(txm->GetTexture(), p.cache.Find(6).Get());
    EXPECT_EQ(txm->GetTexture()->Name(), name);
    EXPECT_EQ(txm->GetTexture()->linear_min, 1);
    EXPECT_EQ(txm->GetTexture()->linear_mag, 0);
    EXPECT_EQ(txm->GetTexture()->mipmaps, 1);
    EXPECT_EQ(txm->GetTexture()->extra_setting, 33);
    EXPECT_TRUE(txm->IsLoaded());
    p.Load();
    ASSERT_NE(txm->GetTexture()->GetImage(), nullptr);
    EXPECT_EQ(test::PictureDifference(*txm->GetTexture()->GetImage(), reference), "");
  }
}

TEST(TxmPlug, ImageShowsWhileTheRestIsStillBeingPushed) {
  std::vector<uint8_t> jpeg = test::MakeJpeg(JpegKind::kProgressive, 90, 90, 18);
  BitWriter body = test::TxmTagBody({}, 2, 0, "early", Tag("jpeg", test::JpegTagBody(jpeg)));
  Pushed p;
  p.plug->SetTagInfo("txm", int32_t(body.BitCount()));
  ASSERT_TRUE(p.plug->BeginData(p.file));
  const std::vector<uint8_t>& bytes = body.Data();
  size_t part = bytes.size() - jpeg.size() / 4;
  p.plug->PutData(bytes.data(), int32_t(part));
  EXPECT_FALSE(p.Txm()->IsLoaded());
  p.Load();
  EXPECT_NE(p.Txm()->GetTexture()->GetImage(), nullptr);
  p.plug->PutData(bytes.data() + part, int32_t(bytes.size() - part));
  p.plug->EndData();
  p.plug->EndData();  // a second end is harmless
  EXPECT_TRUE(p.Txm()->IsLoaded());
}

TEST(TxmPlug, BodyEndingInsideTheHeaderOrNestingAnotherTagFails) {
  std::vector<uint8_t> jpeg = test::MakeJpeg(JpegKind::kBaseline, 16, 16, 19);
  BitWriter good = test::TxmTagBody({}, 1, 0, "cut", Tag("jpeg", test::JpegTagBody(jpeg)));
  float box[6] = {0, 0, 0, 1, 1, 1};
  BitWriter boxed = test::TxmTagBody({}, 1, 0, "box", Tag("bbox", test::BBoxBody(box)));
  BitWriter liar = test::TxmTagBody({}, 1, 0, "liar", Tag("jpeg", test::JpegTagBody(jpeg), 1 << 20));
  struct Case {
    const char* name;
    const BitWriter* body;
    size_t piece;
    size_t stop;
    const char* error;
  } cases[] = {
      {"ends inside the name", &good, 1, 4, "BitStream: unexpected eof"},
      {"ends inside the nested header", &good, 3, 12, "BitStream: unexpected eof"},
      {"nests a box", &boxed, 2, SIZE_MAX, "kftxm: bad image type"},
      {"nested body larger than the rest", &liar, 4096, SIZE_MAX, "ReadBody: Unexpected end of file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pushed p;
    EXPECT_EQ(p.Push(*c.body, c.piece, c.stop), c.error);
    // Nothing more is awaited, and later pieces or ends change nothing.
    EXPECT_TRUE(p.Txm()->IsLoaded());
    EXPECT_NO_THROW(p.plug->PutData(c.body->Data().data(), 4));
    EXPECT_NO_THROW(p.plug->EndData());
    p.Load();
  }
  // Read from a stream, the nested box is refused the same way.
  Pushed p;
  BitWriter w;
  test::WriteTag(w, Tag("txm", boxed));
  MemBitStream stream;
  stream.AttachMemory(w.Data().data(), 0, w.BitCount());
  KFIPlugRef plug = ReadTag(stream, &p.registry);
  ReadBody(stream, plug.Get(), p.file);
  ASSERT_EQ(p.file.ErrorCount(), 1u);
  EXPECT_EQ(Text(p.file.Errors()[0]), "kftxm: bad image type");
}

}  // namespace
}  // namespace kor
