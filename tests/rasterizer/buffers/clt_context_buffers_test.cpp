// The context's frame buffers: colour buffer and z-buffer allocation, colour clears in
// every pixel layout, the depth epoch, the viewport and releases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rasterizer/buffers/clt_offscreen.h"
#include "rasterizer/buffers/clt_pixel_format.h"
#include "rasterizer/context/clt_context3d.h"
#include "tests/support/png_writer.h"
#include "tests/support/rasterizer_thread.h"

namespace {

class CLTContextBuffersTest : public ::testing::Test {
 protected:
  // The 16-bit pixel format is held outside the context, so a test that pretends a 16-bit display
  // would leave its layout to the next test.
  ~CLTContextBuffersTest() override { CLT_SetPixelFormat16(CLT_Surface::kFormat555); }

  uint16_t Pixel16(int x, int y) {
    uint16_t value;
    // Row takes a screen row, counted from the top, whatever the order in memory. Copying the
    // bytes avoids reading them through a pointer of another type.
    std::memcpy(&value, context_->color_surface.Row(y) + 2 * x, sizeof value);
    return value;
  }
  uint32_t Pixel32(int x, int y) {
    uint32_t value;
    std::memcpy(&value, context_->color_surface.Row(y) + 4 * x, sizeof value);
    return value;
  }

  // Declared before the context: the thread is attached before the context is built and detached
  // after it is destroyed. The other way round, the context would allocate and free without the
  // thread's globals.
  kor::test::AttachedThread thread_;
  std::unique_ptr<CLT_Context3d> context_ = std::make_unique<CLT_Context3d>();
};

TEST_F(CLTContextBuffersTest, TinyRequestGetsATwoByTwoBufferOfTheScreensDepth) {
  // A depth of 0 means the depth of the screen, and a side of 1 is raised to 2, hence the 2 x 2 =
  // 4 pixels below.
  ASSERT_TRUE(context_->AllocInternalOffscreen(1, 1, 0, nullptr, false));
  EXPECT_EQ(context_->color_surface.width, 2);
  EXPECT_EQ(context_->color_surface.height, 2);
  EXPECT_EQ(context_->color_surface.bits_per_pixel, 32);
  EXPECT_EQ(context_->color_surface.top_down, 0);
  int32_t viewport[4];
  context_->GetViewport(viewport);
  EXPECT_EQ(viewport[2], 2);
  EXPECT_EQ(viewport[3], 2);
  EXPECT_EQ(context_->color_pixels, 4u);
  // The scanners and the line object see the new surface at once.
  EXPECT_EQ(context_->scanner_gouraud.surface.bits, context_->color_surface.bits);
  EXPECT_EQ(context_->scanner_pick.viewport[2], 2);
  EXPECT_EQ(context_->line.surface, &context_->color_surface);
  EXPECT_EQ(context_->scanner_depth, 32);
}

TEST_F(CLTContextBuffersTest, TwentyFourBitScreenGetsAThirtyTwoBitBuffer) {
  // Replaces the reported display for the length of the scope. Depth 24 is then reached in two
  // ways, through the screen with depth 0 and by asking for 24, and both end at 32.
  kor::test::PretendedDisplay display(24);
  ASSERT_TRUE(context_->AllocInternalOffscreen(8, 4, 0, nullptr, false));
  EXPECT_EQ(context_->color_surface.bits_per_pixel, 32);
  ASSERT_TRUE(context_->AllocInternalOffscreen(8, 4, 24, nullptr, true)) << "no DirectDraw: the bitmap buffer";
  EXPECT_EQ(context_->color_surface.bits_per_pixel, 32);
}

TEST_F(CLTContextBuffersTest, SameRequestKeepsTheBuffer) {
  kor::test::PretendedDisplay display(16, 5, 6, 5);
  ASSERT_TRUE(context_->AllocInternalOffscreen(20, 10, 0, nullptr, false));
  // Object and pixel address are both remembered: if either changed after the second request, the
  // buffer would have been made again.
  CLT_Offscreen* first = context_->GetOffscreen();
  uint8_t* bits = context_->color_surface.bits;
  EXPECT_EQ(context_->color_surface.format16, CLT_Surface::kFormat565);
  EXPECT_EQ(CLT_GetPixelFormat16().code, CLT_Surface::kFormat565);
  // Green is six bits wide in 5-6-5, starting at bit 5, but its shift is 6 because a channel is
  // written with five bits, placed in the upper part of the field.
  EXPECT_EQ(CLT_GetPixelFormat16().green_shift, 6);
  ASSERT_TRUE(context_->AllocInternalOffscreen(20, 10, 0, nullptr, false));
  EXPECT_EQ(context_->GetOffscreen(), first);
  EXPECT_EQ(context_->color_surface.bits, bits);
  // One more column is enough to make the buffer unsuitable.
  ASSERT_TRUE(context_->AllocInternalOffscreen(21, 10, 0, nullptr, false));
  EXPECT_EQ(context_->color_surface.width, 21);
}

TEST_F(CLTContextBuffersTest, WhiteAndColourClearsInEveryLayout) {
  struct Case {
    int red_bits, green_bits, blue_bits;
    // All five-bit channels at 31. For 5-6-5 that is (31 << 11) | (31 << 6) | 31 = 0xFFDF, which
    // leaves bit 5, the lowest green bit, at 0.
    uint16_t white;
    // Each byte drops its low three bits: 128, 64 and 192 become 16, 8 and 24. In 5-5-5 they pack
    // to 0x4118.
    uint16_t colour;  // of (0.5, 0.25, 0.75): bytes 128, 64, 192
  };
  // Five significant bits per channel at each layout's shifts; 5-5-6 keeps blue in bits 1-5.
  const Case cases[] = {
      {5, 5, 5, 0x7FFF, (16 << 10) | (8 << 5) | 24},
      {6, 5, 5, 0xFBFF, (16 << 11) | (8 << 5) | 24},
      {5, 5, 6, 0xFFFE, (16 << 11) | (8 << 6) | (24 << 1)},
      {5, 6, 5, 0xFFDF, (16 << 11) | (8 << 6) | 24},
  };
  for (const Case& c : cases) {
    kor::test::PretendedDisplay display(16, c.red_bits, c.green_bits, c.blue_bits);
    // Local to the pass and declared after the display, so its buffer takes the layout of this
    // case and it is destroyed before the display is put back.
    CLT_Context3d context;
    ASSERT_TRUE(context.AllocInternalOffscreen(7, 3, 0, nullptr, false));
    ASSERT_EQ(context.color_surface.bits_per_pixel, 16);
    context.SetClearColor(1.0f, 1.0f, 1.0f);
    context.ClearColor(nullptr);
    // The width of 7 is odd, so a clear that writes pixels in pairs has a single column left over
    // in each row; checking all columns covers it.
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 7; ++x) {
        uint16_t value;
        std::memcpy(&value, context.color_surface.Row(y) + 2 * x, 2);
        ASSERT_EQ(value, c.white) << c.red_bits << c.green_bits << c.blue_bits << " at " << x << "," << y;
      }
    }
    context.SetClearColor(0.5f, 0.25f, 0.75f);
    context.ClearColor(nullptr);
    uint16_t value;
    // Column 6 of row 2 is the last pixel of the surface.
    std::memcpy(&value, context.color_surface.Row(2) + 2 * 6, 2);
    EXPECT_EQ(value, c.colour) << c.red_bits << c.green_bits << c.blue_bits;
  }

  ASSERT_TRUE(context_->AllocInternalOffscreen(3, 3, 32, nullptr, false));
  context_->SetClearColor(0.5f, 0.25f, 0.75f);
  context_->ClearColor(nullptr);
  // The top byte is always 0xFF, followed by 128 = 0x80, 64 = 0x40 and 192 = 0xC0.
  EXPECT_EQ(Pixel32(2, 2), 0xFF8040C0u);
}

TEST_F(CLTContextBuffersTest, ClearColourIsClampedAndPacked) {
  ASSERT_TRUE(context_->AllocInternalOffscreen(2, 2, 32, nullptr, false));
  context_->SetClearColor(1.2f, -0.5f, 0.3f);
  // Values above the range are stored as 255/256, which the conversion to floor(c x 256) turns
  // into 255.
  EXPECT_EQ(context_->clear_color[0], 0.99609375f);
  // A negative value is stored as it is and becomes 0 when it is turned into a byte.
  EXPECT_EQ(context_->clear_color[1], -0.5f);
  context_->ClearColor(nullptr);
  // 0.3 x 256 = 76.8, rounded down to 76 = 0x4C; the green of -0.5 gives 00.
  EXPECT_EQ(Pixel32(0, 0), 0xFFFF004Cu);
  // The default after construction is 0.3 grey.
  CLT_Context3d fresh;
  EXPECT_EQ(fresh.clear_color[0], 0.3f);
}

TEST_F(CLTContextBuffersTest, SixteenBitClearWritesOnlyTheRectangleColumns) {
  kor::test::PretendedDisplay display(16, 5, 6, 5);
  ASSERT_TRUE(context_->AllocInternalOffscreen(12, 2, 0, nullptr, false));
  struct Case {
    // Columns from left up to but not including right, so {5, 6} is column 5 alone.
    int32_t left, right;
  };
  // 3..8: column 3 alone, 4-7 as pairs, 8 alone; 4..7 as pairs only; single columns.
  const Case cases[] = {{3, 9}, {4, 8}, {5, 6}, {0, 12}, {11, 12}, {0, 1}};
  for (const Case& c : cases) {
    // Blackens the whole surface first, so white left by the case before cannot pass for a pixel
    // of this one.
    context_->SetClearColor(0.0f, 0.0f, 0.0f);
    context_->ClearColor(nullptr);
    context_->SetClearColor(1.0f, 1.0f, 1.0f);
    // Order is left, top, right, bottom, with the last two exclusive: a bottom of 1 clears row 0
    // only.
    const int32_t rect[4] = {c.left, 0, c.right, 1};
    context_->ClearColor(rect);
    for (int x = 0; x < 12; ++x) {
      // With {0, 1} a write of a full pair would spill into column 1, and with {3, 9} one that
      // starts at column 3 would reach the wrong neighbours; both would show up here as a wrong
      // column.
      const bool inside = x >= c.left && x < c.right;
      EXPECT_EQ(Pixel16(x, 0), inside ? 0xFFDF : 0x0000) << c.left << ".." << c.right << " column " << x;
      EXPECT_EQ(Pixel16(x, 1), 0x0000) << "row 1 is outside";
    }
  }
}

TEST_F(CLTContextBuffersTest, ClearStaysInsideViewportAndSurface) {
  ASSERT_TRUE(context_->AllocInternalOffscreen(10, 10, 32, nullptr, false));
  context_->SetClearColor(0.0f, 0.0f, 0.0f);
  context_->ClearColor(nullptr);
  // The arguments are edges and not sizes: columns 2 to 5 and rows 3 to 7.
  context_->SetViewport(2, 3, 6, 8);
  context_->SetClearColor(0.99609375f, 0.0f, 0.0f);
  // The clipped area runs from max(-5, 2) = 2 to min(4, 6) = 4 across and from max(5, 3) = 5 to
  // min(40, 8) = 8 down, six pixels in all.
  const int32_t rect[4] = {-5, 5, 4, 40};  // partly outside the viewport and the surface
  context_->ClearColor(rect);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      const bool inside = x >= 2 && x < 4 && y >= 5 && y < 8;
      ASSERT_EQ(Pixel32(x, y), inside ? 0xFFFF0000u : 0xFF000000u) << x << "," << y;
    }
  }
  // Row 0 of the screen is the last row in memory.
  const int32_t top_row[4] = {0, 0, 10, 1};
  // Null sets the viewport back to the whole surface. With the old one, which starts at row 3, the
  // clear of row 0 would be clipped away.
  context_->SetViewportRect(nullptr);
  context_->ClearColor(top_row);
  const CLT_Offscreen* offscreen = context_->GetOffscreen();
  uint32_t last_memory_row;
  // The bitmap is stored bottom-up, so screen row y of 10 lies at memory row 9 - y.
  std::memcpy(&last_memory_row, offscreen->Pixels() + 9 * offscreen->Stride(), 4);
  EXPECT_EQ(last_memory_row, 0xFFFF0000u);
}

TEST_F(CLTContextBuffersTest, ViewportIsClampedToTheSurface) {
  ASSERT_TRUE(context_->AllocInternalOffscreen(10, 8, 32, nullptr, false));
  // The left edge is raised to 0, and the right and bottom edges are cut to the 10 x 8 surface.
  context_->SetViewport(-3, 0, 50, 60);
  int32_t viewport[4];
  context_->GetViewport(viewport);
  EXPECT_EQ(viewport[0], 0);
  EXPECT_EQ(viewport[2], 10);
  EXPECT_EQ(viewport[3], 8);
  context_->SetViewport(1, 2, 3, 4);
  EXPECT_EQ(context_->scanner_texture_rgb.viewport[1], 2);
  EXPECT_EQ(context_->line.viewport[3], 4);
}

TEST_F(CLTContextBuffersTest, SixteenDepthClearsRaiseTheBiasAndTheLastOneClears) {
  ASSERT_TRUE(context_->AllocInternalOffscreen(4, 4, 32, nullptr, false));
  ASSERT_TRUE(context_->AllocInternalZBuffer());
  int32_t* depth = context_->GetZBufferMemory();
  ASSERT_NE(depth, nullptr);
  // A marker in the depth memory: it has to survive as long as a clear is done by moving the bias
  // alone.
  depth[5] = 12345;
  // Gives the line object an extra 2048 on top of the shared bias, so its copy has to be computed
  // apart from those of the scanners.
  context_->SetLineDepthOffset(true);
  // Each of these clears adds one epoch to the bias and leaves the memory untouched, which saves
  // filling the buffer each time.
  for (uint32_t call = 1; call <= 15; ++call) {
    context_->ClearDepth();
    EXPECT_EQ(context_->depth_bias, call * CLT_Context3d::kDepthEpoch) << call;
    // The cast compares the scanner's copy as an unsigned value, like depth_bias itself.
    EXPECT_EQ(uint32_t(context_->scanner_intensity.depth_bias), call * CLT_Context3d::kDepthEpoch);
    EXPECT_EQ(uint32_t(context_->line.depth_bias), call * CLT_Context3d::kDepthEpoch + 2048);
    EXPECT_EQ(depth[5], 12345) << "only the bias moves";
  }
  // The sixteenth clear starts the series again at bias 0. Depths stored under the earlier biases
  // are still in memory, so this is the one that has to zero it.
  context_->ClearDepth();
  EXPECT_EQ(context_->depth_bias, 0u);
  EXPECT_EQ(context_->scanner_flat.depth_bias, 0);
  EXPECT_EQ(context_->line.depth_bias, 2048);
  for (int i = 0; i < 16; ++i) ASSERT_EQ(depth[i], 0) << i;
}

TEST_F(CLTContextBuffersTest, DepthClearWithoutADepthBufferChangesNothing) {
  ASSERT_TRUE(context_->AllocInternalOffscreen(4, 4, 32, nullptr, false));
  // Without a buffer the call must not use up an epoch; the check after ClearBoth finds exactly
  // one.
  context_->ClearDepth();
  EXPECT_EQ(context_->depth_bias, 0u);
  ASSERT_TRUE(context_->AllocInternalZBuffer());
  context_->ClearBoth(nullptr);
  EXPECT_EQ(context_->depth_bias, CLT_Context3d::kDepthEpoch);
}

TEST_F(CLTContextBuffersTest, ZBufferFollowsTheColourSurfaceAndTheDepthTest) {
  ASSERT_TRUE(context_->AllocInternalOffscreen(6, 5, 32, nullptr, false));
  ASSERT_TRUE(context_->AllocInternalZBuffer());
  int32_t* depth = context_->GetZBufferMemory();
  // 6 x 5 = 30 entries of four bytes each, which makes the pitch 6 x 4 = 24.
  EXPECT_EQ(context_->zbuffer_pixels, 30u);
  EXPECT_EQ(context_->depth_surface.pitch, 24);
  EXPECT_EQ(context_->scanner_gouraud.depth_buffer, depth);
  EXPECT_EQ(context_->line.depth_buffer, depth);
  ASSERT_TRUE(context_->AllocInternalZBuffer());
  EXPECT_EQ(context_->GetZBufferMemory(), depth) << "the same size re-attaches it";

  // Switching the test off takes the pointer away from the scanners and the line but keeps the
  // memory, so switching it on again hands back the same buffer.
  context_->SetDepthTest(false);
  EXPECT_EQ(context_->scanner_flat.depth_buffer, nullptr);
  EXPECT_EQ(context_->line.depth_buffer, nullptr);
  context_->SetDepthTest(true);
  EXPECT_EQ(context_->scanner_flat.depth_buffer, depth);

  // A larger colour surface grows the owned z-buffer.
  ASSERT_TRUE(context_->AllocInternalOffscreen(12, 10, 32, nullptr, false));
  // 12 x 10 = 120. The address is asked for again below, because growing may have moved the buffer
  // and the old pointer must not be used.
  EXPECT_EQ(context_->zbuffer_pixels, 120u);
  EXPECT_EQ(context_->scanner_texture.depth_buffer, context_->GetZBufferMemory());
  EXPECT_EQ(context_->depth_surface.width, 12);

  // The scanners and the line hold raw copies of the address, so releasing the buffer has to null
  // each of them along with the context's own.
  context_->ReleaseZBuffer();
  EXPECT_EQ(context_->GetZBufferMemory(), nullptr);
  EXPECT_EQ(context_->depth_buffer, nullptr);
  EXPECT_EQ(context_->scanner_gouraud.depth_buffer, nullptr) << "no scanner keeps the freed buffer";
  EXPECT_EQ(context_->line.depth_buffer, nullptr);
  // The flag stays 1 after the release, so it does not tell whether z-buffer memory exists.
  EXPECT_EQ(context_->depth_surface.valid, 1);
  ASSERT_TRUE(context_->AllocInternalZBuffer());
  EXPECT_EQ(context_->zbuffer_pixels, 120u);
}

TEST_F(CLTContextBuffersTest, FailedAllocationsLeaveTheContextUsable) {
  CLT_GlobalsData* globals = CLT_GetGlobals();
  const uint32_t before = globals->current_bytes;  // the fixture's own context
  kor::test::TestHeap::Install(globals, true);
  {
    // The inner scope destroys this context while the test heap is still installed, so its blocks
    // go back to the heap they came from before the count is compared.
    CLT_Context3d context;
    ASSERT_TRUE(context.AllocInternalOffscreen(6, 5, 32, nullptr, false));
    ASSERT_TRUE(context.AllocInternalZBuffer());
    // Refusal goes by exact size, 256 bytes here, so the allocation of the depth memory can fail
    // while the colour buffer gets through.
    kor::test::TestHeap::refused_size = 8 * 8 * 4;  // the z-buffer of an 8 x 8 surface
    ASSERT_TRUE(context.AllocInternalOffscreen(8, 8, 32, nullptr, false)) << "the colour buffer is made";
    EXPECT_EQ(context.GetZBufferMemory(), nullptr) << "the z-buffer it needs is not";
    EXPECT_EQ(context.scanner_gouraud.depth_buffer, nullptr);
    // Asked for directly, the missing z-buffer is reported as a failure, whereas the colour
    // allocation above still returned true.
    EXPECT_FALSE(context.AllocInternalZBuffer());
    kor::test::TestHeap::refuse_all = true;
    EXPECT_FALSE(context.AllocInternalOffscreen(9, 9, 32, nullptr, false));
    kor::test::TestHeap::refuse_all = false;
    kor::test::TestHeap::refused_size = 0;
    // The former 8 x 8 buffer is not kept when its replacement fails: the surface is empty, and
    // the scanners must not point at the old pixels.
    EXPECT_EQ(context.color_surface.width, 0);
    EXPECT_EQ(context.scanner_flat.surface.bits, nullptr);
    // With neither colour nor depth memory, both clears have to return without writing.
    context.ClearColor(nullptr);
    context.ClearDepth();
    ASSERT_TRUE(context.AllocInternalOffscreen(9, 9, 32, nullptr, false));
    ASSERT_TRUE(context.AllocInternalZBuffer());
  }
  EXPECT_EQ(globals->current_bytes, before);
  kor::test::TestHeap::Install(globals, false);
}

TEST_F(CLTContextBuffersTest, ReleasedColourBufferDrawsNothingAnywhere) {
  ASSERT_TRUE(context_->AllocInternalOffscreen(6, 5, 32, nullptr, false));
  // A device context is lent out on purpose, so that the release has to give it back together with
  // the buffer.
  ASSERT_NE(context_->GetDC(), nullptr);
  context_->ReleaseColorBuffer();
  EXPECT_EQ(context_->GetOffscreen(), nullptr);
  EXPECT_EQ(context_->DCReferences(), 0);
  EXPECT_EQ(CLT_DefaultMemoryBackend().OpenDCs(), 0);
  int32_t viewport[4];
  context_->GetViewport(viewport);
  EXPECT_EQ(viewport[2], 6) << "the viewport keeps its values";
  EXPECT_EQ(context_->scanner_flat.viewport[2], 0) << "but the scanners see the empty surface";
  EXPECT_EQ(context_->scanner_flat.surface.bits, nullptr);
  // The rectangle lies inside the viewport values that were kept, so it is the empty surface that
  // has to stop the write.
  const int32_t rect[4] = {0, 0, 6, 5};
  context_->ClearColor(rect);  // nothing to write into
  EXPECT_EQ(context_->GetDC(), nullptr);
}

TEST_F(CLTContextBuffersTest, DeviceContextIsCountedAndGivenBackByTheDestructor) {
  ASSERT_TRUE(context_->AllocInternalOffscreen(6, 5, 32, nullptr, false));
  void* dc = context_->GetDC();
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(context_->GetDC(), dc);
  context_->ReleaseDC();
  // Two GetDC calls returned one device context with two references, so the first release must not
  // close it.
  EXPECT_EQ(CLT_DefaultMemoryBackend().OpenDCs(), 1) << "still lent out once";
  context_->ReleaseDC();
  EXPECT_EQ(CLT_DefaultMemoryBackend().OpenDCs(), 0);
  context_->ReleaseDC();  // none held: nothing happens
  EXPECT_EQ(context_->DCReferences(), 0);
  // Lent out once more and not released, to leave the destructor something to give back.
  EXPECT_NE(context_->GetDC(), nullptr);
  context_.reset();
  EXPECT_EQ(CLT_DefaultMemoryBackend().OpenDCs(), 0);
  // The context object itself is charged to the thread, so 0 covers the object as well as its
  // buffers.
  EXPECT_EQ(CLT_GetGlobals()->current_bytes, 0u) << "everything the context had is given back";
}

TEST_F(CLTContextBuffersTest, ClearPicturesOfEveryLayout) {
  // Four bands of colour per layout, saved for a look: each band must show its colour
  // (red, green, blue, white) at full strength, in every layout alike.
  const int kWidth = 64, kHeight = 16;
  const float colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  const int layouts[5][4] = {{32, 8, 8, 8}, {16, 5, 5, 5}, {16, 6, 5, 5}, {16, 5, 5, 6}, {16, 5, 6, 5}};
  // One RGB picture with the five layouts stacked: 64 x 3 x 16 x 5 = 15,360 bytes.
  std::vector<uint8_t> rgb(size_t(kWidth) * 3 * kHeight * 5);
  for (int l = 0; l < 5; ++l) {
    kor::test::PretendedDisplay display(layouts[l][0], layouts[l][1], layouts[l][2], layouts[l][3]);
    CLT_Context3d context;
    ASSERT_TRUE(context.AllocInternalOffscreen(kWidth, kHeight, 0, nullptr, false));
    for (int band = 0; band < 4; ++band) {
      context.SetClearColor(colours[band][0], colours[band][1], colours[band][2]);
      // Band 2 covers columns 32 to 47; the four bands of 16 fill the width of 64.
      const int32_t rect[4] = {band * 16, 0, band * 16 + 16, kHeight};
      context.ClearColor(rect);
    }
    // Read after the allocation, which sets the format to the layout of the pretended display.
    const CLT_PixelFormat16& format = CLT_GetPixelFormat16();
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // For layout 1, row 2 and column 3 the offset is (16 + 2) x 192 + 9 = 3465.
        uint8_t* out = &rgb[(size_t(l) * kHeight + y) * kWidth * 3 + size_t(x) * 3];
        const uint8_t* at = context.color_surface.Row(y) + x * context.color_surface.bytes_per_pixel;
        if (layouts[l][0] == 32) {
          // A 32-bit pixel lies in memory as blue, green, red, so the order is turned round for
          // the picture.
          out[0] = at[2];
          out[1] = at[1];
          out[2] = at[0];
          continue;
        }
        uint16_t p;
        std::memcpy(&p, at, 2);
        // Moves the five bits to the top of a byte: a full channel is 31, and 31 << 3 = 248.
        out[0] = uint8_t(((p & format.red_mask) >> format.red_shift) << 3);
        out[1] = uint8_t(((p & format.green_mask) >> format.green_shift) << 3);
        out[2] = uint8_t(((p & format.blue_mask) >> format.blue_shift) << 3);
        // Every channel at full strength reads back as 248 in every layout.
        const int band = x / 16;
        for (int c = 0; c < 3; ++c) ASSERT_EQ(out[c], colours[band][c] > 0 ? 248 : 0) << l << " " << x << " " << c;
      }
    }
  }
  EXPECT_TRUE(kor::test::WritePng(KOR_TEST_OUTPUT_DIR "/rasterizer_clears.png", kWidth, kHeight * 5, rgb.data(),
                                  kWidth * 3));
}

}  // namespace
