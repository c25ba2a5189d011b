// The Netscape host in npkor.dll, driven through the np_host test browser: entry points
// and their codes, the instance callbacks, stream kinds, windows, teardown in either
// order, the module's version record, and the test browser's own picture and input.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/plugin/netscape/win32/np_host_run.h"
#include "tests/support/png_writer.h"

namespace {

using kor::test::DataFile;
using kor::test::DecodeStoredPng;
using kor::test::ExpectClean;
using kor::test::Has;
using kor::test::HostRun;
using kor::test::OutputPath;
using kor::test::ReadStoredPng;
using kor::test::RunHost;

TEST(NetscapeEntryPoints, RefuseNullTablesAndANewerMajorVersion) {
  HostRun run = RunHost({"load", "entry null expect=3", "init null expect=3", "entry expect=0",
                         "init version=0x0109 expect=8", "init version=0x0009 expect=0", "shutdown expect=0"});
  ExpectClean(run);
  EXPECT_TRUE(Has(run, "plug-in table version=0x0009")) << run.output;
}

TEST(NetscapeEntryPoints, NotificationEntryOnlyFromMinorVersionNine) {
  HostRun older = RunHost({"load", "entry", "init version=0x0008 expect=0"});
  ExpectClean(older);
  EXPECT_TRUE(Has(older, "urlnotify=null")) << older.output;
  HostRun newer = RunHost({"load", "entry", "init version=0x0011 expect=0"});
  ExpectClean(newer);
  EXPECT_TRUE(Has(newer, "urlnotify=set javaClass=null")) << newer.output;
}

TEST(NetscapeEntryPoints, InitializeBeforeGetEntryPointsIsRefused) {
  HostRun run = RunHost({"load", "init expect=3", "entry expect=0", "init expect=0"});
  ExpectClean(run);
}

TEST(NetscapeInstance, NullInstanceHandlesAreRefusedWithTwo) {
  HostRun run = RunHost({"start", "new null expect=2"});
  ExpectClean(run);
}

// A record the host never made (or already freed): destroy answers 0, the others refuse
// and report "No Instance Data" without an instance.
TEST(NetscapeInstance, CallsWithoutInstanceDataAreAnsweredWithoutTouchingIt) {
  HostRun run = RunHost({"start", "new null expect=2", "stream text=abc url=a.tlm expect=5", "destroy expect=0"});
  ExpectClean(run);
  EXPECT_TRUE(Has(run, "report: Unknown Error: No Instance Data")) << run.output;
}

// Every stream is judged by its MIME type, then by its URL's extension, both without
// regard to case; the extension runs from the URL's last dot.
TEST(NetscapeStreams, ConsumerIsChosenByTypeOrExtension) {
  struct Case {
    const char* type;
    const char* url;
    int expected;
  };
  const Case cases[] = {
      {"application/trellum", "http://example.org/scene", 0},
      {"APPLICATION/KOR-FILE", "http://example.org/scene", 0},
      {"application/x-unknown", "http://example.org/scene.TLM", 0},
      {"application/octet-stream", "scene.Kor", 0},
      {"image/jpeg", "http://example.org/picture", 0},
      {"application/octet-stream", "picture.JPEG", 0},
      {"application/octet-stream", "picture.jpg", 0},
      {"text/plain", "http://example.org/hook.JS", 0},
      {"text/plain", "http://example.org/notes.txt", 5},
      {"text/plain", "http://example.com/scene", 5},
      {"application/korfile", "http://example.org/scene", 5},
      {"application/trellum-x", "scene.tlm.txt", 5},
  };
  std::vector<std::string> commands = {"start", "new", "window 64 64"};
  int index = 0;
  for (const Case& c : cases) {
    commands.push_back("stream text=0123456789 name=s" + std::to_string(index++) + " type=" + c.type +
                       " url=" + c.url + " expect=" + std::to_string(c.expected));
  }
  commands.push_back("wait 10000");
  HostRun run = RunHost(commands);
  ExpectClean(run);
  EXPECT_TRUE(Has(run, "report (instance): Unknown Error: Unknown stream type")) << run.output;
  // The accepted streams were written out and ended normally.
  EXPECT_TRUE(Has(run, "call NPP_DestroyStream(s7, reason=done) = 0")) << run.output;
}

// The browser offers 1000 bytes at a time and fails the run when the module claims to
// have taken more than it was offered.
TEST(NetscapeStreams, EveryWriteTakesExactlyWhatItIsOffered) {
  HostRun run = RunHost({"start", "new", "stream " + DataFile("npkor_20000.bin", 20000) + " url=a.tlm chunk=1000",
                         "wait 10000"});
  ExpectClean(run);
  EXPECT_TRUE(Has(run, "stream s: wrote 20000 bytes in 20 writes")) << run.output;
}

TEST(NetscapeStreams, BrokenAndCancelledStreamsEndLikeCompleteOnes) {
  HostRun run = RunHost({"start", "new", "stream " + DataFile("npkor_5000.bin", 5000) + " url=a.tlm cut=1200 name=cut",
                         "stream text=abc url=b.tlm hold name=held", "wait 10000",
                         "end-stream held reason=user expect=0"});
  ExpectClean(run);
  EXPECT_TRUE(Has(run, "call NPP_DestroyStream(cut, reason=network) = 0")) << run.output;
}

TEST(NetscapeStreams, AsFileIsReportedAsNotSupported) {
  HostRun run = RunHost({"start", "new", "asfile"});
  ExpectClean(run);
  EXPECT_TRUE(Has(run, "report (instance): NPP_StreamAsFile Error: Not supported")) << run.output;
}

// A browser that destroys the instance while a stream is still open, and only then ends
// the stream (or writes into it): no fault, the record's memory comes back, and the late
// calls are refused as calls without instance data.
TEST(NetscapeTeardown, DestroyDuringAStreamAndBeforeItsEndIsClean) {
  HostRun run = RunHost({"start", "new", "window 200 150",
                         "stream " + DataFile("npkor_teardown_a.bin", 50000) + " url=a.tlm rate=20000 chunk=500",
                         "pump 300", "destroy abrupt expect=0", "check memory", "write s 100 expect=0",
                         "end-stream s expect=5", "check faults", "shutdown expect=0"});
  ExpectClean(run);
  // The record gave the stream's reference back before it went.
  EXPECT_TRUE(Has(run, "stream s: private data cleared")) << run.output;
  EXPECT_TRUE(Has(run, "call NPP_WriteReady(s) = 0")) << run.output;
  EXPECT_TRUE(Has(run, "report: Unknown Error: No Instance Data")) << run.output;
}

TEST(NetscapeTeardown, ClosingPageEndsStreamsBeforeDestroy) {
  HostRun run = RunHost({"start", "new", "window",
                         "stream " + DataFile("npkor_teardown_b.bin", 50000) + " url=a.tlm rate=1000",
                         "pump 200", "destroy expect=0", "check memory"});
  ExpectClean(run);
  EXPECT_TRUE(Has(run, "call NPP_DestroyStream(s, reason=user) = 0")) << run.output;
}

// The browser's teardown at the end of the script (no destroy given) and a second engine
// start after an unload in the same process.
TEST(NetscapeTeardown, ModuleUnloadsAndLoadsAgain) {
  HostRun run = RunHost({"start", "new", "window", "destroy", "shutdown", "unload", "start", "new", "window",
                         "stream text=abc url=a.tlm hold"});
  ExpectClean(run);
  EXPECT_TRUE(Has(run, "call NP_Shutdown = 0")) << run.output;
}

TEST(NetscapeWindow, SameWindowResizesNewWindowReplacesNullWindowDrops) {
  std::string shot = OutputPath("npkor_window_replaced.png");
  // Logo=0: a chrome without pieces, so the 3D window alone covers the plug-in window.
  HostRun run = RunHost({"start", "new Renderer=lttr Logo=0", "window 100 80 expect=0", "window 120 90 expect=0",
                         "window new 160 120 expect=0", "pump 100", "screenshot " + shot, "window none expect=0",
                         "window null expect=0", "window 100 80 expect=0", "destroy expect=0", "check faults"});
  ExpectClean(run);
  // The replacement window is the instance's: its 3D window covers it corner to corner,
  // cleared to the black background.
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb = ReadStoredPng(shot, width, height);
  ASSERT_EQ(width, 160);
  ASSERT_EQ(height, 120);
  const size_t last = (size_t(width) * size_t(height) - 1) * 3;
  EXPECT_EQ(std::vector<uint8_t>(rgb.begin(), rgb.begin() + 3), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(rgb.begin() + long(last), rgb.begin() + long(last) + 3),
            (std::vector<uint8_t>{0, 0, 0}));
}

TEST(NetscapeWindow, MicrosoftBrowserGetsItsParentRepainted) {
  HostRun run = RunHost({"agent \"Mozilla/4.0 (compatible; Microsoft Internet Explorer)\"", "start", "new",
                         "window 100 80 expect=0", "window new 100 80 expect=0", "destroy", "check faults"});
  ExpectClean(run);
}

TEST(NetscapeWindow, SetWindowWithoutRecordIsRefused) {
  HostRun run = RunHost({"start", "new null expect=2", "window expect=5"});
  ExpectClean(run);
  EXPECT_TRUE(Has(run, "report: Unknown Error: No Instance Data")) << run.output;
}

TEST(NetscapePrint, FullPagePrintIsLeftToTheBrowser) {
  HostRun run = RunHost({"start", "new", "window", "print full", "print embed"});
  ExpectClean(run);
  EXPECT_TRUE(Has(run, "call NPP_Print(full) pluginPrinted=false")) << run.output;
}

std::string VersionValue(const std::vector<char>& info, const char* name) {
  char* value = nullptr;
  UINT length = 0;
  std::string key = std::string("\\StringFileInfo\\040904E4\\") + name;
  if (!VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) || !value) return "";
  return value;
}

// A browser finds the plug-in by these texts of the module's version record.
TEST(NetscapeModule, VersionRecordNamesTypesAndExtensions) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(KOR_NPKOR_MODULE, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(KOR_NPKOR_MODULE, 0, size, info.data()));
  EXPECT_EQ(VersionValue(info, "MIMEType"), "application/trellum|application/kor-file");
  EXPECT_EQ(VersionValue(info, "FileExtents"), "tlm|kor");
  EXPECT_EQ(VersionValue(info, "FileOpenName"), "Trellum scene (*.tlm)|Trellum scene (*.kor)");
  EXPECT_EQ(VersionValue(info, "ProductName"), "Trellum");
  EXPECT_FALSE(VersionValue(info, "FileDescription").empty());
}

// The test browser itself: the picture of the plug-in window and the input it sends.

TEST(NpHostPicture, PngOfOnePixelHasTheHandComputedBytes) {
  const uint8_t pixel[3] = {0x12, 0x34, 0x56};
  // Signature; IHDR 1x1, 8-bit RGB; IDAT: zlib header 78 01, one final stored block of
  // 4 bytes (filter 0 and the pixel), Adler-32 0x00F8009D (low 1+0x12+0x34+0x56 = 0x9D,
  // high 1+0x13+0x47+0x9D = 0xF8); IEND. The CRCs are the chunks' own.
  const std::vector<uint8_t> expected = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00,
      0x0F, 0x49, 0x44, 0x41, 0x54, 0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0x00, 0x12, 0x34, 0x56, 0x00, 0xF8,
      0x00, 0x9D, 0xF8, 0xD7, 0x64, 0x8C, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  EXPECT_EQ(kor::test::EncodePng(1, 1, pixel, 3), expected);
}

// A picture larger than one stored block (65535 bytes) splits into several.
TEST(NpHostPicture, LargePicturesSplitIntoStoredBlocks) {
  const int32_t width = 200, height = 150;
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 31 + 7);
  int32_t decoded_width = 0, decoded_height = 0;
  EXPECT_EQ(DecodeStoredPng(kor::test::EncodePng(width, height, rgb.data(), width * 3), decoded_width, decoded_height),
            rgb);
  EXPECT_EQ(decoded_width, width);
  EXPECT_EQ(decoded_height, height);
  // The same picture stored bottom row first, passed with a negative stride.
  std::vector<uint8_t> flipped(rgb.size());
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(&flipped[size_t(height - 1 - y) * width * 3], &rgb[size_t(y) * width * 3], size_t(width) * 3);
  }
  EXPECT_EQ(kor::test::EncodePng(width, height, &flipped[size_t(height - 1) * width * 3], -width * 3),
            kor::test::EncodePng(width, height, rgb.data(), width * 3));
}

TEST(NpHostPicture, ScreenshotIsWhatThePluginPainted) {
  std::string shot = OutputPath("npkor_empty_view.png");
  std::remove(shot.c_str());
  HostRun run = RunHost({"start", "new Renderer=lttr Logo=0", "window 240 180", "pump 100", "screenshot " + shot});
  ExpectClean(run);
  EXPECT_TRUE(Has(run, "window: renderer 'lttr'")) << run.output;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb = ReadStoredPng(shot, width, height);
  EXPECT_EQ(width, 240);
  EXPECT_EQ(height, 180);
  // A view without a scene: the software renderer's black background everywhere.
  ASSERT_EQ(rgb.size(), size_t(240 * 180 * 3));
  EXPECT_EQ(std::count(rgb.begin(), rgb.end(), uint8_t(0)), long(rgb.size()));
}

TEST(NpHostInput, MouseAndKeysReachThePluginWindow) {
  // The short right click opens the context menu; Escape closes it again. Logo=0: no
  // chrome pieces, so the 3D window covers the plug-in window and its points are ours.
  HostRun run = RunHost({"start", "new Logo=0", "window 200 150", "click 20 30", "on-modal menu \"menu-key escape\"",
                         "click 50 60 button=right post",
                         "pump 400", "drag 100 100 150 120 steps=4", "key home"});
  ExpectClean(run);
  // The instance's 3D window covers the plug-in window and takes the input.
  EXPECT_TRUE(Has(run, "input WM_LBUTTONDOWN at 20,30 to the child of the plug-in window")) << run.output;
  EXPECT_TRUE(Has(run, "input WM_RBUTTONUP at 50,60 to the child of the plug-in window")) << run.output;
  EXPECT_TRUE(Has(run, "input WM_LBUTTONUP at 150,120 to the child of the plug-in window")) << run.output;
  EXPECT_TRUE(Has(run, "input WM_KEYDOWN key=0x24 to the child of the plug-in window")) << run.output;
}

}  // namespace
