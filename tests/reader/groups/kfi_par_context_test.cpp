// Sub-stream contexts: the three delivery modes, finishing a group's contexts, the thread
// cap, failed thread starts and feeding huge pieces.
#include "reader/groups/kfi_par_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/stream/bit_stream.h"
#include "core/stream/byte_pipe.h"
#include "core/threads/thread.h"
#include "reader/container/kfi_tag_registry.h"
#include "tests/support/group_test_plugs.h"
#include "tests/support/group_writer.h"
#include "tests/support/watchdog.h"

namespace kor {
namespace {

using test::BitWriter;
using test::Tag;
using test::TagSpec;

BitWriter BytesBody(int n, int seed = 0) {
  BitWriter w;
  for (int i = 0; i < n; ++i) w.Byte(uint8_t(i * 7 + seed));
  return w;
}

std::vector<uint8_t> BytesOf(int n, int seed = 0) { return BytesBody(n, seed).Data(); }

// A parent file and its registry, as a group's reading file would have them.
struct Parent {
  KFITagRegistry registry;
  KFIFile file;
  Parent() {
    test::RegisterGroupTestPlugs(registry);
    file.SetRegistry(&registry);
  }
};

// A read-mode stream over a closed pipe that holds bytes.
struct PipeStream {
  BytePipe pipe{256};
  PipeBitStream stream{&pipe, 256};
  explicit PipeStream(const std::vector<uint8_t>& bytes) {
    pipe.SetWaitAll(false);
    if (!bytes.empty()) pipe.Write(bytes.data(), int32_t(bytes.size()));
    pipe.Close();
    stream.Reset(BitStream::kRead);
  }
};

// The header of a tag (fields 1 to 4) as bytes.
std::vector<uint8_t> HeaderBytes(const std::string& name, int64_t bits) {
  BitWriter w;
  test::WriteTagHeader(w, name, bits);
  return w.Data();
}

void Feed(KFIParContext& c, const std::vector<uint8_t>& bytes, int32_t piece) {
  for (size_t at = 0; at < bytes.size(); at += size_t(piece)) {
    int32_t n = int32_t(std::min(bytes.size() - at, size_t(piece)));
    c.PutData(bytes.data() + at, n);
  }
}

std::vector<uint8_t> RootBytes(KFIParContext& c) {
  auto* rec = dynamic_cast<test::RecordPlug*>(c.RootPlug());
  return rec ? rec->Bytes() : std::vector<uint8_t>{};
}

TEST(KFIParContext, InMemorySubStreamIsReadOnlyWhenItsGroupFinishes) {
  Parent p;
  std::vector<uint8_t> sub = test::TagBytes(Tag("rec", BytesBody(300)));
  KFIParContext c(p.file, 16);
  c.SetTotal(int32_t(sub.size()));
  c.StartInMemory();
  EXPECT_TRUE(c.InMemory());
  Feed(c, sub, 16);
  EXPECT_EQ(c.Remaining(), 0);
  EXPECT_EQ(c.Progress(), 1.0);
  EXPECT_EQ(c.RootPlug(), nullptr);  // nothing is read while the bytes collect
  EXPECT_FALSE(c.IsFinished());
  Array<KFIParContext*> group;
  group.PushBack(&c);
  FinishContexts(group, true);
  EXPECT_TRUE(c.IsFinished());
  EXPECT_EQ(RootBytes(c), BytesOf(300));
  EXPECT_EQ(c.File().ErrorCount(), 0u);
}

TEST(KFIParContext, ThreadedSubStreamIsReadFromItsPipeAndItsThreadJoined) {
  test::RunWithTimeout("threaded context", 30, [] {
    Parent p;
    p.file.SetThreaded(true);
    std::vector<uint8_t> sub = test::TagBytes(Tag("rec", BytesBody(5000)));
    KFIParContext c(p.file, 64);
    c.SetTotal(int32_t(sub.size()));
    c.Start(true);
    EXPECT_TRUE(c.HasThread());
    EXPECT_EQ(SubStreamThreadsInUse(), 1);
    Feed(c, sub, 64);
    c.CloseInput();
    c.Wait(true);
    EXPECT_TRUE(c.IsFinished());
    EXPECT_EQ(RootBytes(c), BytesOf(5000));
    EXPECT_EQ(SubStreamThreadsInUse(), 0);
  });
}

TEST(KFIParContext, DirectRootPlugThatThrowsOnTheSecondPieceHasTheRestCountedAndDropped) {
  Parent p;
  PipeStream header(HeaderBytes("push", 20 * 8 - 3));
  test::PushPlug::FailAt(2);
  KFIParContext c(p.file, 0);
  c.ReadHeader(header.stream);
  test::PushPlug::FailAt(0);
  EXPECT_EQ(c.Total(), 20);
  c.Start(true);
  ASSERT_TRUE(c.IsDirect());
  auto* push = dynamic_cast<test::PushPlug*>(c.RootPlug());
  ASSERT_NE(push, nullptr);
  EXPECT_TRUE(push->Began());
  std::vector<uint8_t> body = BytesOf(20);
  Feed(c, body, 8);
  EXPECT_EQ(c.Received(), 20);  // every byte counts, so the parent stays in step
  EXPECT_EQ(push->Calls(), (std::vector<int32_t>{8, 8}));
  EXPECT_EQ(push->Bytes(), std::vector<uint8_t>(body.begin(), body.begin() + 8));
  EXPECT_FALSE(c.IsFinished());
  EXPECT_EQ(SubStreamThreadsInUse(), 0);  // direct mode starts no thread
  Array<KFIParContext*> group;
  group.PushBack(&c);
  FinishContexts(group, true);
  EXPECT_TRUE(c.IsFinished());
  EXPECT_EQ(push->EndCount(), 2);  // closing and waiting both end the data
}

TEST(KFIParContext, ThreadsPastTheCapAreRefusedAndOpenContextsAreJoinedOnDestruction) {
  test::RunWithTimeout("thread cap", 60, [] {
    Parent p;
    std::vector<std::unique_ptr<KFIParContext>> contexts;
    for (int i = 0; i < kMaxSubStreamThreads; ++i) {
      contexts.push_back(std::make_unique<KFIParContext>(p.file, 1 << 30));
      contexts.back()->SetTotal(1000);
      contexts.back()->Start(true);  // each reader now waits on an empty pipe
      contexts.back()->PutData(BytesOf(3).data(), 3);
    }
    EXPECT_EQ(SubStreamThreadsInUse(), kMaxSubStreamThreads);
    KFIParContext extra(p.file, 8);
    extra.SetTotal(10);
    EXPECT_THROW(extra.Start(true), KFINoThreadX);
    EXPECT_FALSE(extra.HasThread());
    extra.StartInMemory();  // what a group then does
    EXPECT_EQ(SubStreamThreadsInUse(), kMaxSubStreamThreads);
    // Never fed to the end, never closed: destruction must still end and join them all.
    contexts.clear();
    EXPECT_EQ(SubStreamThreadsInUse(), 0);
  });
}

TEST(KFIParContext, FailedThreadStartIsNotTakenForAFinishedSubStream) {
  Parent p;
  p.file.SetThreaded(true);
  std::vector<uint8_t> body = BytesOf(12);
  PipeStream header(HeaderBytes("rec", 12 * 8));
  KFIParContext c(p.file, 0);
  c.ReadHeader(header.stream);
  Thread::FailNextStartForTesting();
  EXPECT_THROW(c.Start(true), KFINoThreadX);
  EXPECT_EQ(SubStreamThreadsInUse(), 0);
  EXPECT_TRUE(c.File().IsDone());  // the failed start signalled completion ...
  EXPECT_FALSE(c.IsFinished());    // ... but the sub-stream has not been read
  c.StartInMemory();
  Feed(c, body, 5);
  EXPECT_FALSE(c.IsFinished());
  Array<KFIParContext*> group;
  group.PushBack(&c);
  FinishContexts(group, true);
  EXPECT_TRUE(c.IsFinished());
  EXPECT_EQ(RootBytes(c), body);
}

TEST(KFIParContext, FinishingKeepsTheLastErrorRethrowsItOnceAndGoesOnWithTheOthers) {
  Parent p;
  std::vector<uint8_t> sub = test::TagBytes(Tag("rec", BytesBody(40)));
  KFIParContext cut(p.file, 8), empty(p.file, 8), whole(p.file, 8);
  cut.SetTotal(int32_t(sub.size()));
  empty.SetTotal(0);
  whole.SetTotal(int32_t(sub.size()));
  for (KFIParContext* c : {&cut, &empty, &whole}) c->StartInMemory();
  cut.PutData(sub.data(), 20);  // the group broke off here
  Feed(whole, sub, 8);
  Array<KFIParContext*> group;
  group.PushBack(&cut);
  group.PushBack(&empty);
  group.PushBack(&whole);
  try {
    FinishContexts(group, true);
    ADD_FAILURE() << "no error kept";
  } catch (ErrorX& e) {
    EXPECT_EQ(test::ErrorText(e), "ReadBody: Unexpected end of file");  // the empty one's, the last
  }
  // The cut sub-stream's plug lost its body to the end of the data; what it read stays.
  EXPECT_EQ(test::ErrorTexts(cut.File().Errors()), std::vector<std::string>{"underflow: end of file reached"});
  EXPECT_EQ(RootBytes(cut).size(), 20u - (sub.size() - 40));
  EXPECT_EQ(RootBytes(whole), BytesOf(40));  // read although an earlier one failed
  for (KFIParContext* c : {&cut, &empty, &whole}) EXPECT_TRUE(c->IsFinished());
  EXPECT_NO_THROW(FinishContexts(group, true));  // finished once, passed over now
}

TEST(KFIParContext, HugePieceIsFedInBoundedBlocks) {
  test::RunWithTimeout("huge piece", 60, [] {
    Parent p;
    const int32_t memory_bytes = 3 << 20;
    const int32_t direct_bytes = 1 << 20;
    std::vector<uint8_t> data = BytesOf(memory_bytes + direct_bytes, 3);
    PipeStream parent(data);
    KFIParContext in_memory(p.file, 0);
    in_memory.SetTotal(memory_bytes);
    in_memory.StartInMemory();
    PipeStream header(HeaderBytes("push", int64_t(direct_bytes) * 8));
    KFIParContext direct(p.file, 0);
    direct.ReadHeader(header.stream);
    direct.Start(true);
    ASSERT_TRUE(direct.IsDirect());
    KFMplexNonStretch mplex;
    mplex.Add(&in_memory);
    mplex.Add(&direct);
    InterleavePieces(parent.stream, mplex, 0x7fffffff, nullptr);
    EXPECT_EQ(parent.stream.Position(), int64_t(data.size()) * 8);
    // The parent never held more than a few blocks, whatever the piece size said.
    EXPECT_LE(parent.stream.Capacity(), int64_t(4 * kFeedChunkBytes) * 8);
    auto* push = dynamic_cast<test::PushPlug*>(direct.RootPlug());
    ASSERT_NE(push, nullptr);
    for (int32_t n : push->Calls()) EXPECT_LE(n, kFeedChunkBytes);
    EXPECT_EQ(push->Bytes(), std::vector<uint8_t>(data.begin() + memory_bytes, data.end()));
    Array<KFIParContext*> group;
    group.PushBack(&in_memory);
    group.PushBack(&direct);
    FinishContexts(group, false);
  });
}

TEST(KFIParContext, PieceSizeOfZeroWithBytesDueIsRefusedInsteadOfLoopingForever) {
  Parent p;
  PipeStream parent(BytesOf(10));
  KFIParContext c(p.file, 0);
  c.SetTotal(10);
  c.StartInMemory();
  KFMplexNonStretch mplex;
  mplex.Add(&c);
  EXPECT_THROW(InterleavePieces(parent.stream, mplex, 0, nullptr), ErrorX);
}

}  // namespace
}  // namespace kor
