// The renderer-aware texture cache: attachment records, releases and changes forwarded
// to every attached renderer, lazy uploads, clearing and destruction.
#include "viewer/virt_txt_cache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/texture/txt_info.h"
#include "tests/support/recording_renderer.h"

// Lets a test make the next nothrow allocation fail; every other allocation goes to the
// usual operator new, so the matching delete stays the usual one.
static bool g_fail_nothrow_new = false;
// This replaces the global nothrow form for the whole program, so an armed flag hits whichever
// nothrow allocation comes next, whoever makes it.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (g_fail_nothrow_new) {
    // The flag is cleared before returning, so one arming fails a single allocation.
    g_fail_nothrow_new = false;
    return nullptr;
  }
  // The function is noexcept, so an exception escaping from the usual operator new would end the
  // program; it is turned into the null that nothrow callers expect.
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

namespace kor {
namespace {

using test::RecordingRenderer;

// Keeps the release and load calls in the order they were made and drops the rest, so expectations
// do not depend on other renderer calls.
std::vector<std::string> TextureCalls(const RecordingRenderer& r) {
  std::vector<std::string> calls;
  for (const std::string& call : r.CallsWith()) {
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    if (call.rfind("ReleaseTexture", 0) == 0 || call.rfind("LoadTexture", 0) == 0) calls.push_back(call);
  }
  return calls;
}

// The counts come in record order, which the tests below expect to be the order of attachment.
std::vector<int32_t> Counts(const VirtTxtCache& cache) {
  std::vector<int32_t> counts;
  for (int32_t i = 0; i < cache.RecordCount(); ++i) counts.push_back(cache.RecordAt(i)->RefCount());
  return counts;
}

TEST(VirtTxtCacheTest, WithoutRenderersNothingIsForwarded) {
  RecordingRenderer bystander;
  // The cache is declared after the renderer and so is destroyed before it; the other tests keep
  // this order too, so that an attached renderer outlives the cache.
  VirtTxtCache cache;
  {
    RefPtr<TxtInfo> record = cache.GetOrCreate(2);
    record->CreateImage(4, 4, 3);
    record->NotifyChanged();
  }
  cache.Clear();
  EXPECT_TRUE(bystander.Log().empty());
}

TEST(VirtTxtCacheTest, EachAttachmentIsOneRecordAndGetsEveryRelease) {
  RecordingRenderer r;
  VirtTxtCache cache;
  cache.AttachRenderer(&r);
  cache.AttachRenderer(&r);
  EXPECT_EQ(cache.RecordCount(), 2);
  EXPECT_TRUE(r.CallsNamed("LoadTexture").empty());  // attaching uploads nothing
  // The returned reference is a temporary that dies at the end of the statement. Its release goes
  // out once per record, so a renderer attached twice hears it twice.
  cache.GetOrCreate(5);  // made and dropped at once
  EXPECT_EQ(TextureCalls(r), (std::vector<std::string>{"ReleaseTexture(5)", "ReleaseTexture(5)"}));
  cache.DetachRenderer(&r);
  EXPECT_EQ(cache.RecordCount(), 1);
  cache.DetachRenderer(&r);
  EXPECT_EQ(cache.RecordCount(), 0);
  cache.DetachRenderer(&r);  // not attached: nothing
  EXPECT_EQ(cache.RecordCount(), 0);
}

TEST(VirtTxtCacheTest, RenderersThatShareNothingGetOneReferenceEach) {
  RecordingRenderer a, b;
  VirtTxtCache cache;
  cache.AttachRenderer(&a);
  cache.AttachRenderer(&b);
  EXPECT_EQ(Counts(cache), (std::vector<int32_t>{1, 1}));
  cache.DetachRenderer(&a);
  ASSERT_EQ(cache.RecordCount(), 1);
  EXPECT_EQ(cache.RecordAt(0)->renderer, &b);
}

TEST(VirtTxtCacheTest, SharingRenderersCountEachOthersAttachments) {
  RecordingRenderer a, b, c;
  // Sharing is declared in both directions, as each renderer keeps its own list of peers.
  a.AddTextureSharingPeer(&b);
  b.AddTextureSharingPeer(&a);
  VirtTxtCache cache;
  cache.AttachRenderer(&a);
  cache.AttachRenderer(&c);
  cache.AttachRenderer(&b);
  // Records stand in the order a, c, b. Attaching b raises a's count from 1 to 2 and b's own
  // record starts at 1, while c shares with neither and stays at 1.
  EXPECT_EQ(Counts(cache), (std::vector<int32_t>{2, 1, 1}));
  cache.DetachRenderer(&b);
  // b's own record is gone; a's keeps the shared store known.
  EXPECT_EQ(Counts(cache), (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(cache.RecordAt(0)->renderer, &a);
  EXPECT_EQ(cache.RecordAt(1)->renderer, &c);
  cache.DetachRenderer(&a);
  ASSERT_EQ(cache.RecordCount(), 1);
  EXPECT_EQ(cache.RecordAt(0)->renderer, &c);
}

TEST(VirtTxtCacheTest, ChangedImageIsReleasedAtOnceAndUploadedAtItsNextDraw) {
  RecordingRenderer a, b;
  VirtTxtCache cache;
  cache.AttachRenderer(&a);
  cache.AttachRenderer(&b);
  RefPtr<TxtInfo> record = cache.GetOrCreate(3);
  EXPECT_TRUE(record->power_of_two);
  EXPECT_FALSE(UploadTexture(&a, record.Get()));  // no image yet
  record->mipmaps = 1;
  Image* image = record->CreateImage(5, 3, 3);
  EXPECT_EQ(image->Width(), 8);  // the cache makes power-of-two images
  EXPECT_TRUE(UploadTexture(&a, record.Get()));
  EXPECT_EQ(a.selected_texture(), 3);
  EXPECT_TRUE(a.loaded_textures().at(3).mipmaps);

  a.ClearLog();
  record->NotifyChanged();
  EXPECT_EQ(TextureCalls(a), std::vector<std::string>{"ReleaseTexture(3)"});
  // b never loaded texture 3 and is still told to release it: releases go to attached renderers
  // whether or not they hold the texture.
  EXPECT_EQ(TextureCalls(b), std::vector<std::string>{"ReleaseTexture(3)"});
  EXPECT_FALSE(a.IsTextureLoaded(3));

  a.SetLoadTextureResult(false);
  // The image is still there, so false here comes from the renderer's refused load, unlike the
  // earlier false for a record without an image.
  EXPECT_FALSE(UploadTexture(&a, record.Get()));
  cache.DetachRenderer(&a);
  cache.DetachRenderer(&b);
}

TEST(VirtTxtCacheTest, UploadOnChangeSwitchReloadsAfterTheRelease) {
  RecordingRenderer r;
  VirtTxtCache cache;
  EXPECT_FALSE(cache.UploadChanged());
  cache.SetUploadChanged(true);
  cache.AttachRenderer(&r);
  RefPtr<TxtInfo> record = cache.GetOrCreate(1);
  record->NotifyChanged();  // no image: released, nothing to upload
  record->CreateImage(2, 2, 3);
  record->NotifyChanged();
  // The first release belongs to the change without an image. The second change gives the other
  // release and then the load, in that order, so the new upload is not thrown away.
  EXPECT_EQ(TextureCalls(r), (std::vector<std::string>{"ReleaseTexture(1)", "ReleaseTexture(1)",
                                                       "LoadTexture(image, 1, false)"}));
  EXPECT_TRUE(r.IsTextureLoaded(1));
  cache.DetachRenderer(&r);
}

TEST(VirtTxtCacheTest, ReleaseKeepsTheBaseBookkeeping) {
  RecordingRenderer r;
  VirtTxtCache cache;
  cache.AttachRenderer(&r);
  // Holding this reference keeps id 0 in use, so only id 1 turns up among the free ids.
  RefPtr<TxtInfo> keep = cache.GetOrCreate(0);
  cache.GetOrCreate(1);
  EXPECT_FALSE(cache.Find(1));
  Array<int32_t> free_ids = cache.FreeIds();
  ASSERT_EQ(free_ids.Count(), 1);
  EXPECT_EQ(free_ids[0], 1);
  EXPECT_EQ(TextureCalls(r), std::vector<std::string>{"ReleaseTexture(1)"});
  cache.DetachRenderer(&r);
}

TEST(VirtTxtCacheTest, ClearReleasesEveryTextureOnEveryRenderer) {
  RecordingRenderer a, b;
  VirtTxtCache cache;
  // Both records are made before any renderer is attached, and ids 1 to 3 are never made. Clear
  // must still release 0 and 4 on each renderer, and send nothing for the gap.
  RefPtr<TxtInfo> t0 = cache.GetOrCreate(0);
  RefPtr<TxtInfo> t4 = cache.GetOrCreate(4);
  cache.AttachRenderer(&a);
  cache.AttachRenderer(&b);
  cache.Clear();
  EXPECT_EQ(TextureCalls(a), (std::vector<std::string>{"ReleaseTexture(0)", "ReleaseTexture(4)"}));
  EXPECT_EQ(TextureCalls(b), (std::vector<std::string>{"ReleaseTexture(0)", "ReleaseTexture(4)"}));
  EXPECT_EQ(cache.TableSize(), 0);
  // Cut loose: their end reaches nobody.
  a.ClearLog();
  t0.Release();
  t4.Release();
  EXPECT_TRUE(a.Log().empty());
  cache.DetachRenderer(&a);
  cache.DetachRenderer(&b);
}

TEST(VirtTxtCacheTest, DestroyingTheCacheTellsNoRenderer) {
  RecordingRenderer r;
  // Declared outside the block so that it outlives the cache.
  RefPtr<TxtInfo> survivor;
  {
    VirtTxtCache cache;
    cache.AttachRenderer(&r);
    cache.AttachRenderer(&r);
    survivor = cache.GetOrCreate(7);
    // Empties the log last, so whatever is found in it after the block comes from the cache's
    // destructor.
    r.ClearLog();
  }
  EXPECT_TRUE(r.Log().empty());
  // The destructor has to reset this back pointer, or the release below would reach into a
  // destroyed cache.
  EXPECT_EQ(survivor->Cache(), nullptr);
  survivor.Release();
  EXPECT_TRUE(r.Log().empty());
}

TEST(VirtTxtCacheTest, FailedAttachLeavesRecordsAndCountsAsTheyWere) {
  RecordingRenderer a, b;
  // With b as a's peer, a successful attach of b would raise a's count to 2. The expected single
  // count of 1 therefore shows both that no record was added and that a's count was not left
  // raised.
  a.AddTextureSharingPeer(&b);
  VirtTxtCache cache;
  cache.AttachRenderer(&a);
  g_fail_nothrow_new = true;
  EXPECT_THROW(cache.AttachRenderer(&b), MemErrorX);
  // Disarms the flag in case the attach made no nothrow allocation, so the failure cannot spill
  // into later code.
  g_fail_nothrow_new = false;
  EXPECT_EQ(Counts(cache), std::vector<int32_t>{1});
  cache.DetachRenderer(&a);
  EXPECT_EQ(cache.RecordCount(), 0);
}

}  // namespace
}  // namespace kor
