// The offscreen bitmap: header and masks, the probed 16-bit layouts, strides, the counted
// device context, the blit method and the thread's byte count.
#include "rasterizer/buffers/clt_offscreen.h"

#include <gtest/gtest.h>

#include "tests/support/rasterizer_thread.h"

namespace {

class CLTOffscreenTest : public ::testing::Test {
 protected:
  // Declared first because globals_ below is fetched from the thread that this member attaches.
  kor::test::AttachedThread thread_;
  CLT_GlobalsData* globals_ = CLT_GetGlobals();
  CLT_MemoryBackend& backend_ = CLT_DefaultMemoryBackend();
};

TEST_F(CLTOffscreenTest, SixteenBitScreenGivesMasksAndFormatOfItsLayout) {
  struct Case {
    int red, green, blue;
    int32_t format;
    uint32_t masks[3];
  };
  const Case cases[] = {
      {5, 6, 5, CLT_Surface::kFormat565, {0xF800, 0x07E0, 0x001F}},
      {5, 5, 5, CLT_Surface::kFormat555, {0x7C00, 0x03E0, 0x001F}},
      {5, 5, 6, CLT_Surface::kFormat556, {0xF800, 0x07C0, 0x003F}},
      {6, 5, 5, CLT_Surface::kFormat655, {0xFC00, 0x03E0, 0x001F}},
      {4, 4, 4, CLT_Surface::kFormat555, {0x7C00, 0x03E0, 0x001F}},  // unknown: 5-5-5
  };
  for (const Case& c : cases) {
    // Has to be in place before the bitmap is built, because the 16-bit layout is probed during
    // construction.
    kor::test::PretendedDisplay display(16, c.red, c.green, c.blue);
    CLT_Offscreen offscreen(7, 3, 0, false, true);
    ASSERT_TRUE(offscreen.IsValid());
    const CLT_BitmapInfoHeader* header = offscreen.Header();
    EXPECT_EQ(header->size, 40u);
    EXPECT_EQ(header->bit_count, 16);
    EXPECT_EQ(header->compression, CLT_BitmapInfoHeader::kBitFields);
    // With bit fields, the three entries behind the header hold the red, green and blue masks in
    // place of palette colours.
    EXPECT_EQ(offscreen.ColorTable()[0], c.masks[0]) << c.red << c.green << c.blue;
    EXPECT_EQ(offscreen.ColorTable()[1], c.masks[1]);
    EXPECT_EQ(offscreen.ColorTable()[2], c.masks[2]);
    EXPECT_EQ(offscreen.Format16(), c.format);
    EXPECT_EQ(offscreen.Surface().format16, c.format);
    EXPECT_EQ(offscreen.Stride(), 16);  // 7 x 2 bytes rounded up to 4
  }
  // The display reports 5-6-5, so the 5-5-5 result below can only come from the fallback for a
  // failed probe.
  kor::test::PretendedDisplay display(16, 5, 6, 5);
  backend_.SetProbeFails(true);
  CLT_Offscreen unprobed(4, 4, 0, false, true);
  // Switched back at once, since the backend is shared and later bitmaps need a working probe.
  backend_.SetProbeFails(false);
  EXPECT_EQ(unprobed.Format16(), CLT_Surface::kFormat555);
  EXPECT_EQ(unprobed.ColorTable()[0], 0x7C00u);
}

TEST_F(CLTOffscreenTest, TwentyFourBitBottomUpRowsAreDwordAligned) {
  CLT_Offscreen offscreen(5, 3, 24, false, true);
  ASSERT_TRUE(offscreen.IsValid());
  // 5 pixels x 3 bytes = 15, rounded up to 16, which leaves one byte of padding. Three rows make
  // the 48 bytes of the image.
  EXPECT_EQ(offscreen.Stride(), 16);
  EXPECT_EQ(offscreen.RowPadding(), 1);
  EXPECT_EQ(offscreen.BytesPerPixel(), 3);
  EXPECT_FALSE(offscreen.IsTopDown());
  EXPECT_EQ(offscreen.Header()->height, 3);
  EXPECT_EQ(offscreen.Header()->compression, 0u);
  EXPECT_EQ(offscreen.Header()->size_image, 48u);
  const CLT_Surface& surface = offscreen.Surface();
  EXPECT_EQ(surface.pitch, 16);
  EXPECT_EQ(surface.row_bytes, 15);
  EXPECT_EQ(surface.row_padding, 1);
  // Negative because the next row down the screen lies one row earlier in memory.
  EXPECT_EQ(surface.signed_pitch, -16);
  // Added to a pointer that stands behind the 15 bytes of a row: 15 + 1 - 32 = -16, the start of
  // the next screen row.
  EXPECT_EQ(surface.next_row_skip, 1 - 32);
  EXPECT_EQ(surface.Row(0), offscreen.Pixels() + 32) << "screen row 0 is the last memory row";
  for (int i = 0; i < 48; ++i) ASSERT_EQ(offscreen.Pixels()[i], 0) << "pixels start zeroed";

  CLT_Offscreen top_down(5, 3, 32, true, false);
  ASSERT_TRUE(top_down.IsValid());
  // A negative height in the header marks a bitmap whose first memory row is the top one.
  EXPECT_EQ(top_down.Header()->height, -3);
  EXPECT_TRUE(top_down.IsTopDown());
  EXPECT_EQ(top_down.Surface().signed_pitch, 20);
  EXPECT_EQ(top_down.Surface().Row(1), top_down.Pixels() + 20);
}

TEST_F(CLTOffscreenTest, PaletteDepthsKeepTheirPixelsInsideThePackedBlock) {
  struct Case {
    int32_t bits;
    uint32_t colours;
    int32_t stride;
  };
  // Nine pixels need 2, 3, 5 and 9 bytes at these depths, and rounding up to 4 gives the strides.
  const Case cases[] = {{1, 2, 4}, {2, 4, 4}, {4, 16, 8}, {8, 256, 12}};
  for (const Case& c : cases) {
    CLT_Offscreen offscreen(9, 2, c.bits, false, false);
    ASSERT_TRUE(offscreen.IsValid()) << c.bits;
    EXPECT_EQ(offscreen.Header()->clr_used, c.colours);
    EXPECT_EQ(offscreen.Stride(), c.stride) << c.bits;
    const uint8_t* block = static_cast<const uint8_t*>(offscreen.BitmapInfo());
    // Header, palette and pixels form one block. At 8 bits the pixels start at 40 + 4 x 256 =
    // 1064, and two rows of 12 bytes end the block at 1088.
    EXPECT_EQ(offscreen.Pixels(), block + 40 + 4 * c.colours) << c.bits;
    EXPECT_EQ(CLT_BlockSize(block), 40 + 4 * c.colours + uint32_t(c.stride) * 2) << c.bits;
    EXPECT_EQ(offscreen.Section(), nullptr);
  }
  CLT_Offscreen mono(8, 8, 1, false, true);
  EXPECT_EQ(mono.ColorTable()[0], 0x000000u);
  EXPECT_EQ(mono.ColorTable()[1], 0xFFFFFFu);
}

TEST_F(CLTOffscreenTest, BadSizesAndDepthsFailWithoutKeepingAnything) {
  const struct {
    // The last case asks for 65536 x 65536 x 4 = 2^34 bytes, which a 32-bit size would wrap to 0;
    // it has to be refused rather than come out as a tiny buffer. The others are an empty or
    // negative side and depths that are not supported.
    int32_t width, height, bits;
  } cases[] = {{0, 4, 32}, {4, 0, 32}, {-4, 4, 32}, {4, 4, 12}, {4, 4, 64}, {65536, 65536, 32}};
  for (const auto& c : cases) {
    CLT_Offscreen offscreen(c.width, c.height, c.bits, false, true);
    EXPECT_FALSE(offscreen.IsValid()) << c.width << "x" << c.height << "x" << c.bits;
    EXPECT_EQ(offscreen.Pixels(), nullptr);
  }
  EXPECT_EQ(globals_->current_bytes, 0u);
  EXPECT_EQ(backend_.OpenSections(), 0);
}

TEST_F(CLTOffscreenTest, SectionBytesAreCountedAndAFailedCreationTakesThemBack) {
  {
    CLT_Offscreen offscreen(10, 10, 32, false, true);
    ASSERT_TRUE(offscreen.IsValid());
    EXPECT_EQ(backend_.OpenSections(), 1);
    // 10 x 10 x 4 = 400 bytes of pixels in the section and 40 for the header.
    EXPECT_EQ(globals_->current_bytes, 400u + 40u);
  }
  EXPECT_EQ(globals_->current_bytes, 0u);
  EXPECT_EQ(backend_.OpenSections(), 0);

  // Fails one creation; the heap bitmap further down is made without disarming anything.
  backend_.FailNextSection();
  CLT_Offscreen failed(10, 10, 32, false, true);
  EXPECT_FALSE(failed.IsValid());
  EXPECT_EQ(globals_->current_bytes, 0u);
  // The peak keeps the 440 bytes reached above, while the current count is back at 0.
  EXPECT_EQ(globals_->peak_bytes, 440u);

  // Heap objects come from the same count.
  CLT_Offscreen* on_heap = new CLT_Offscreen(2, 2, 32, false, true);
  ASSERT_NE(on_heap, nullptr);
  // 2 x 2 x 4 = 16 bytes of pixels and 40 of header. The count is higher still because the object
  // itself is charged to the thread too.
  EXPECT_GT(globals_->current_bytes, 16u + 40u);
  delete on_heap;
  EXPECT_EQ(globals_->current_bytes, 0u);
}

TEST_F(CLTOffscreenTest, OneDeviceContextIsLentOutAndCounted) {
  CLT_Offscreen offscreen(4, 4, 32, false, true);
  void* dc = offscreen.GetDC();
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(offscreen.GetDC(), dc);
  EXPECT_EQ(backend_.OpenDCs(), 1);
  // Two references are held, so this release keeps the device context open and the next one closes
  // it; a third finds none and returns false.
  EXPECT_TRUE(offscreen.ReleaseDC());
  EXPECT_EQ(backend_.OpenDCs(), 1);
  EXPECT_TRUE(offscreen.ReleaseDC());
  EXPECT_EQ(backend_.OpenDCs(), 0);
  EXPECT_FALSE(offscreen.ReleaseDC());

  CLT_Offscreen packed(4, 4, 32, false, false);
  EXPECT_EQ(packed.GetDC(), nullptr) << "a packed bitmap has no section to select";

  {
    // Never released by hand, so that leaving the scope tests the destructor.
    CLT_Offscreen outstanding(4, 4, 32, false, true);
    EXPECT_NE(outstanding.GetDC(), nullptr);
  }
  EXPECT_EQ(backend_.OpenDCs(), 0) << "destruction gives back a device context still lent out";
}

TEST_F(CLTOffscreenTest, DrawDibBlitNeedsTheThreadsHandleAndABottomUpBitmap) {
  CLT_Offscreen bottom_up(4, 4, 32, false, true);
  CLT_Offscreen top_down(4, 4, 32, true, true);
  EXPECT_EQ(bottom_up.GetBlitMethod(), CLT_Offscreen::kBlitGDI);
  // A refused change must leave the method as it was.
  EXPECT_FALSE(top_down.SetBlitMethod(CLT_Offscreen::kBlitDrawDib));
  EXPECT_EQ(top_down.GetBlitMethod(), CLT_Offscreen::kBlitGDI);
  EXPECT_TRUE(bottom_up.SetBlitMethod(CLT_Offscreen::kBlitDrawDib));
  EXPECT_EQ(bottom_up.GetBlitMethod(), CLT_Offscreen::kBlitDrawDib);
  // A method other than DrawDib is stored as given, without the two conditions checked above.
  EXPECT_TRUE(bottom_up.SetBlitMethod(7));
  EXPECT_EQ(bottom_up.GetBlitMethod(), 7);
}

TEST(CLTOffscreen, DrawDibBlitIsRefusedOnAThreadWithoutAHandle) {
  // Attached without a DrawDib handle. The bitmap below is bottom-up, so the missing handle is the
  // one reason left for the refusal.
  kor::test::AttachedThread thread(0);
  CLT_Offscreen offscreen(4, 4, 32, false, true);
  EXPECT_FALSE(offscreen.SetBlitMethod(CLT_Offscreen::kBlitDrawDib));
  EXPECT_EQ(offscreen.GetBlitMethod(), CLT_Offscreen::kBlitGDI);
}

}  // namespace
