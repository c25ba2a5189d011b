// The stream sinks of the instance: the scene pipe and its reader, the throttled feed
// driven tick by tick, the announced length as a bit limit, the background JPEG and the
// script sink.
#include "plugin/plug_pipe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/object/du_trans.h"
#include "core/texture/image.h"
#include "tests/support/progressive_encoder.h"
#include "tests/support/scene_read.h"
#include "tests/support/tri_mesh.h"

namespace {

using kor::PlugPipe;
using kor::PlugPipeTlm;
using kor::PlugPipeTlmDelayedImpl;
using kor::RefPtr;

std::vector<uint8_t> SphereScene() {
  return kor::test::EncodeProgressiveScene(kor::test::IcoSphere(2), 20);
}

// Every frame walk of the scene file until the object has all its faces.
int32_t WalkToFullMesh(kor::KFIHistFile& file, kor::Array<kor::DuTrans*>& finished) {
  kor::Array<kor::DuTrans*> loading;
  int32_t faces = 0;
  kor::test::WalkUntil(file, finished, loading, [&] {
    faces = 0;
    for (kor::DuTrans* mesh : finished) faces += mesh->CurFaces();
    for (kor::DuTrans* mesh : loading) faces += mesh->CurFaces();
    return !finished.Empty();
  });
  return faces;
}

TEST(PlugPipe, WritesTakeAllWhileOpenAndGiveTheStreamUpOnceClosed) {
  RefPtr<PlugPipe> pipe(new PlugPipe);
  std::vector<uint8_t> data(20000, 7);
  // Far beyond the initial capacity: the pipe grows, the host never waits.
  EXPECT_EQ(pipe->Write(data.data(), 20000), 20000);
  EXPECT_EQ(pipe->Write(data.data(), 0), 0);
  EXPECT_EQ(pipe->ByteCount(), 20000u);
  pipe->EndOfData();
  EXPECT_EQ(pipe->Write(data.data(), 10), PlugPipe::kGivenUp);
  EXPECT_EQ(pipe->ByteCount(), 20000u);
  // What was written before the end can still be read.
  EXPECT_EQ(pipe->Pipe().Available(), 20000);
}

TEST(PlugPipeTlm, AnnouncedLengthLimitsTheBitStreamInSixtyFourBits) {
  struct Case {
    uint64_t bytes;
    int64_t bits;
  };
  const Case cases[] = {
      {1, 8},
      {10386, 83088},
      {uint64_t(1) << 28, int64_t(1) << 31},  // 256 MiB: past the 32-bit bit count
      {uint64_t(5) << 30, int64_t(5) << 33},  // 5 GiB
      {UINT64_MAX, (INT64_MAX / 8) * 8},      // held inside the range
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlugPipeTlm::BitLimitFor(c.bytes), c.bits) << c.bytes;
  }
  RefPtr<PlugPipeTlm> pipe(new PlugPipeTlm);
  pipe->SetSize(uint64_t(1) << 28);
  EXPECT_EQ(pipe->Stream().Limit(), int64_t(1) << 31);
}

// The reader thread parses what the host writes; the mesh arrives whole.
TEST(PlugPipeTlm, SceneWrittenInBlocksReachesTheReader) {
  std::vector<uint8_t> scene = SphereScene();
  RefPtr<PlugPipeTlm> pipe(new PlugPipeTlm);
  kor::TxtCache cache;
  pipe->File().SetTextureCache(&cache);
  pipe->File().StartRead(true, false);
  for (size_t at = 0; at < scene.size(); at += 700) {
    int32_t n = int32_t(std::min<size_t>(700, scene.size() - at));
    ASSERT_EQ(pipe->Write(scene.data() + at, n), n);
  }
  pipe->EndOfData();
  kor::Array<kor::DuTrans*> finished;
  EXPECT_EQ(WalkToFullMesh(pipe->File(), finished), 320);
  pipe->File().WaitRead(false);
  EXPECT_EQ(pipe->File().GetResultCode(), 0);
  for (kor::DuTrans* mesh : finished) delete mesh;
}

// A pipe dropped while its reader waits for more data ends the reader instead of hanging.
TEST(PlugPipeTlm, DestructionEndsAReaderThatWaitsForData) {
  std::vector<uint8_t> scene = SphereScene();
  RefPtr<PlugPipeTlm> pipe(new PlugPipeTlm);
  pipe->File().StartRead(true, false);
  pipe->Write(scene.data(), int32_t(scene.size() / 2));
  pipe = nullptr;  // joins the reader
  SUCCEED();
}

class Host final : public kor::PlugPipeTlmHost {
 public:
  void SetURL(const char* name) override { url = name; }
  void OnProgress() override { ++progress; }
  std::string url;
  int progress = 0;
};

TEST(PlugPipeTlm, NameAndProgressGoToTheHost) {
  Host host;
  RefPtr<PlugPipeTlm> pipe(new PlugPipeTlm);
  pipe->SetHost(&host);
  pipe->SetName("http://example.org/a.tlm");
  const char data[3] = {1, 2, 3};
  pipe->Write(data, 3);
  pipe->Write(data, 0);
  EXPECT_EQ(host.url, "http://example.org/a.tlm");
  EXPECT_EQ(host.progress, 1);
}

// The throttle driven by hand: the first tick only stamps the time, later ticks move
// (elapsed x rate) bytes, never more than a second's worth, and the scene pipe closes
// only once the delay pipe has ended and drained.
TEST(PlugPipeTlmDelayed, FeedMovesElapsedTimesRateAndClosesAfterDraining) {
  RefPtr<PlugPipeTlmDelayedImpl> pipe(new PlugPipeTlmDelayedImpl);
  pipe->SetRate(nullptr, 3600);
  std::vector<uint8_t> data(10000, 1);
  EXPECT_EQ(pipe->Write(data.data(), 10000), 10000);
  EXPECT_EQ(pipe->ByteCount(), 10000u);
  EXPECT_EQ(pipe->Feed(100.0), 0);
  EXPECT_EQ(pipe->Feed(100.5), 1800);
  EXPECT_EQ(pipe->Pipe().Available(), 1800);
  // A stalled worker catches up by one second's worth only.
  EXPECT_EQ(pipe->Feed(110.5), 3600);
  pipe->EndOfData();
  EXPECT_FALSE(pipe->Pipe().IsClosed());
  EXPECT_EQ(pipe->Write(data.data(), 10), PlugPipe::kGivenUp);
  EXPECT_EQ(pipe->Feed(111.5), 3600);
  EXPECT_FALSE(pipe->FeedFinished());
  EXPECT_EQ(pipe->Feed(112.5), 1000);
  EXPECT_TRUE(pipe->FeedFinished());
  EXPECT_TRUE(pipe->Pipe().IsClosed());
  EXPECT_EQ(pipe->Pipe().Available(), 10000);
}

// The instance closes the scene pipe when it ends or replaces the scene: the host's
// later bytes are refused instead of piling up in the delay pipe.
TEST(PlugPipeTlmDelayed, ClosedScenePipeGivesTheStreamUp) {
  RefPtr<PlugPipeTlmDelayedImpl> pipe(new PlugPipeTlmDelayedImpl);
  pipe->SetRate(nullptr, 3600);
  const char data[10] = {};
  EXPECT_EQ(pipe->Write(data, 10), 10);
  pipe->Pipe().CloseDiscard();
  EXPECT_EQ(pipe->Write(data, 10), PlugPipe::kGivenUp);
  EXPECT_TRUE(pipe->DelayPipe().IsClosed());
  EXPECT_EQ(pipe->ByteCount(), 10u);
}

TEST(PlugPipeTlmDelayed, StreamWithoutBytesEndsTheScenePipeAtOnce) {
  RefPtr<PlugPipeTlmDelayedImpl> pipe(new PlugPipeTlmDelayedImpl);
  pipe->SetRate(nullptr, 37);
  EXPECT_EQ(pipe->Rate(), 37);
  pipe->EndOfData();
  EXPECT_TRUE(pipe->FeedFinished());
  EXPECT_TRUE(pipe->Pipe().IsClosed());
}

// On a real server the worker feeds the reader until the mesh is complete.
TEST(PlugPipeTlmDelayed, WorkerFeedsTheReaderOnTheServer) {
  std::vector<uint8_t> scene = SphereScene();
  kor::PeriodicServer server;
  {
    RefPtr<PlugPipeTlmDelayedImpl> pipe(new PlugPipeTlmDelayedImpl);
    pipe->SetRate(&server, int32_t(scene.size()) * 4);
    pipe->File().StartRead(true, false);
    ASSERT_EQ(pipe->Write(scene.data(), int32_t(scene.size())), int32_t(scene.size()));
    pipe->EndOfData();
    kor::Array<kor::DuTrans*> finished;
    EXPECT_EQ(WalkToFullMesh(pipe->File(), finished), 320);
    EXPECT_TRUE(pipe->FeedFinished());
    for (kor::DuTrans* mesh : finished) delete mesh;
  }
  server.Shutdown();
}

// Dropping a throttled pipe while its feed is scheduled leaves nothing for the worker.
TEST(PlugPipeTlmDelayed, DestructionDuringTheFeedIsClean) {
  std::vector<uint8_t> scene = SphereScene();
  kor::PeriodicServer server;
  for (int round = 0; round < 3; ++round) {
    RefPtr<PlugPipeTlmDelayedImpl> pipe(new PlugPipeTlmDelayedImpl);
    pipe->SetRate(&server, 2000);
    pipe->File().StartRead(true, false);
    pipe->Write(scene.data(), int32_t(scene.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(400 + 100 * round));
  }
  server.Shutdown();
}

TEST(PlugPipeBgImg, JpegArrivingInPiecesBecomesThePicture) {
  std::vector<uint8_t> jpeg = kor::test::CheckerJpeg(64);
  RefPtr<kor::PlugPipeBgImg> pipe(new kor::PlugPipeBgImg);
  pipe->SetSize(jpeg.size());
  EXPECT_FALSE(pipe->NewPass());
  bool changed = false;
  for (size_t at = 0; at < jpeg.size(); at += 100) {
    int32_t n = int32_t(std::min<size_t>(100, jpeg.size() - at));
    EXPECT_EQ(pipe->Write(jpeg.data() + at, n), n);
    changed |= pipe->NewPass();
  }
  pipe->EndOfData();
  changed |= pipe->NewPass();
  EXPECT_TRUE(changed);
  EXPECT_TRUE(pipe->IsFinished());
  kor::Image* image = pipe->TakeImage();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Width(), 64);
  EXPECT_EQ(image->Height(), 64);
  pipe = nullptr;  // no longer the owner
  delete image;
}

TEST(PlugPipeBgImg, BadDataThrowsOnceAndFinishes) {
  RefPtr<kor::PlugPipeBgImg> pipe(new kor::PlugPipeBgImg);
  const char text[] = "0123456789";
  EXPECT_THROW(pipe->Write(text, 10), kor::ErrorX);
  EXPECT_EQ(pipe->Write(text, 10), 10);
  EXPECT_TRUE(pipe->IsFinished());
  EXPECT_FALSE(pipe->NewPass());
}

// A script is counted and dropped: a long one costs no memory.
TEST(PlugPipeScript, CountsWhatItIsGivenAndReturnsEachWritesLength) {
  RefPtr<kor::PlugPipeScript> pipe(new kor::PlugPipeScript);
  std::vector<char> chunk(1 << 20, 'x');
  for (int i = 0; i < 64; ++i) EXPECT_EQ(pipe->Write(chunk.data(), int32_t(chunk.size())), int32_t(chunk.size()));
  pipe->EndOfData();
  EXPECT_EQ(pipe->ByteCount(), uint64_t(64) << 20);
}

}  // namespace
