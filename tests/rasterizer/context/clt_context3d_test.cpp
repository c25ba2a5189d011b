// The rasterizer context: construction and wiring, render modes and their decoders,
// switches that reach the scanners at once, the render lock and the state block.
#include "rasterizer/context/clt_context3d.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "rasterizer/geometry/clt_lighting.h"
#include "tests/support/rasterizer_thread.h"

namespace {

// Checks CLT_Context3d through its public fields and getters, one freshly built context per test.
// The tests call a setter and then read what it left in the decoders, scanners, line drawer or
// callbacks, because the context wires these by pointers that must follow each change. The state
// block test follows ownership: saving moves the work arrays out of the context and restoring
// moves them back, while the caller's vertex arrays are held by address only. The last test
// watches the globals' byte count, which has to return to zero once no context is left.
class CLTContextTest : public ::testing::Test {
 protected:
  // Members are built in declaration order and destroyed in reverse, so the thread is attached
  // before the context exists and stays attached until the context is gone.
  kor::test::AttachedThread thread_;
  std::unique_ptr<CLT_Context3d> context_ = std::make_unique<CLT_Context3d>();
};

TEST_F(CLTContextTest, ConstructionWiresEveryDecoderToItsTarget) {
  CLT_Context3d& c = *context_;
  // The targets are addresses inside this same context, so a decoder whose pointers were copied
  // from another context would draw through that one's scanners.
  EXPECT_EQ(c.decoder_f.target, &c.scanner_flat);
  EXPECT_EQ(c.decoder_fc.target, &c.scanner_flat);
  EXPECT_EQ(c.decoder_g.target, &c.scanner_gouraud);
  EXPECT_EQ(c.decoder_gc.target, &c.scanner_gouraud);
  EXPECT_EQ(c.decoder_i.target, &c.scanner_intensity);
  EXPECT_EQ(c.decoder_sc.target, &c.scanner_sketch);
  EXPECT_EQ(c.decoder_w.target, &c.line);
  EXPECT_EQ(c.decoder_pc.target, &c.line);
  EXPECT_EQ(c.decoder_t.texture_target, &c.scanner_texture);
  EXPECT_EQ(c.decoder_tc.lit_target, &c.scanner_texture_rgb);
  EXPECT_EQ(c.decoder_pick.target, &c.scanner_pick);
  EXPECT_EQ(c.decoder_pick_c.target, &c.scanner_pick);
  for (int d = 0; d < CLT_Context3d::kDecoderCount; ++d) {
    const Decoder_Base* decoder = c.Decoders()[d];
    EXPECT_EQ(decoder->context, &c) << d;
    EXPECT_EQ(decoder->both_faces, 0u) << d;
    EXPECT_EQ(decoder->front, 1u) << d;
    EXPECT_EQ(decoder->default_flat_pixel, 0u) << d;
  }
  // Entry 63 is the last one needed to read 64 clip vertices by their own position.
  EXPECT_EQ(c.decoder_gc.identity[63], 63u);
}

TEST_F(CLTContextTest, ConstructionDefaults) {
  const CLT_Context3d& c = *context_;
  EXPECT_EQ(c.GetRenderMode(), CLT_Context3d::kGouraud);
  EXPECT_EQ(c.current_decoder, &context_->decoder_g);
  EXPECT_EQ(c.current_clipped_decoder, &context_->decoder_gc);
  EXPECT_EQ(c.lighting_model, CLT_Context3d::kLightKeyed);
  EXPECT_EQ(c.light_callback, &CLT_LightVerticesKeyed);
  EXPECT_EQ(c.intensity_callback, &CLT_IntensityVerticesOnce);
  EXPECT_TRUE(c.IsLineAntialiasing());
  EXPECT_TRUE(c.IsDepthTest());
  EXPECT_TRUE(c.IsPerspectiveCorrection());
  EXPECT_EQ(c.line.antialias, 1);
  EXPECT_EQ(c.line.blend_level, 256u);
  EXPECT_EQ(c.lights.Count(), 1u);
  EXPECT_EQ(c.material_specular[0], 0.8f);
  EXPECT_EQ(c.specular_exponent, 10.0f);
  EXPECT_EQ(c.specular_scale, 2.0f);
  EXPECT_EQ(c.default_color[2], 0.5f);
  // The stored scale is 16 times the value given to SetTexCoordScale, so 16 stands for a scale of
  // 1.
  EXPECT_EQ(c.tex_coord_scale[0], 16.0f);
  EXPECT_EQ(c.scanner_depth, 0) << "the empty surface was handed to the scanners";
  EXPECT_EQ(c.scanner_pick.hits.GrowthStep(), 32u);
  EXPECT_TRUE(c.scanner_pick.hits.Flags() & CLT_Array<CLT_PickHit>::kZeroFill);
  int32_t viewport[4];
  c.GetViewport(viewport);
  EXPECT_EQ(viewport[2], 0);
}

TEST_F(CLTContextTest, RenderModesSelectTheirDecoderPairs) {
  CLT_Context3d& c = *context_;
  struct Case {
    int32_t mode;
    Decoder_Base* unclipped;
    Decoder_Base* clipped;
  };
  // Modes need not have a pair of their own: 6 shares that of 4, while 5 and the values 12 and 255
  // get the Gouraud pair.
  const Case cases[] = {
      {0, &c.decoder_g, &c.decoder_gc},   {1, &c.decoder_i, &c.decoder_ic},
      {2, &c.decoder_s, &c.decoder_sc},   {3, &c.decoder_f, &c.decoder_fc},
      {4, &c.decoder_t, &c.decoder_tc},   {5, &c.decoder_g, &c.decoder_gc},
      {6, &c.decoder_t, &c.decoder_tc},   {7, &c.decoder_w, &c.decoder_wc},
      {8, &c.decoder_p, &c.decoder_pc},   {9, &c.decoder_pick, &c.decoder_pick_c},
      {12, &c.decoder_g, &c.decoder_gc},  {255, &c.decoder_g, &c.decoder_gc},
  };
  for (const Case& k : cases) {
    // Asked before SetRenderMode, so a lookup by number must not depend on the current mode: mode
    // 1 is looked up while mode 0 is still set.
    EXPECT_EQ(c.GetDecoder(k.mode), k.unclipped) << k.mode;
    EXPECT_EQ(c.GetClippedDecoder(k.mode), k.clipped) << k.mode;
    c.SetRenderMode(k.mode);
    EXPECT_EQ(c.current_decoder, k.unclipped) << k.mode;
    EXPECT_EQ(c.current_clipped_decoder, k.clipped) << k.mode;
    EXPECT_EQ(c.GetDecoder(-1), k.unclipped) << "-1 answers for the current mode " << k.mode;
    // The clipping flag alone picks between the two decoders of the pair, with no new
    // SetRenderMode call in between.
    c.SetClippingNeeded(false);
    EXPECT_EQ(c.GetActiveDecoder(-1), k.unclipped);
    c.SetClippingNeeded(true);
    EXPECT_EQ(c.GetActiveDecoder(-1), k.clipped);
  }
}

TEST_F(CLTContextTest, SwitchesReachTheScannersAndTheLineAtOnce) {
  CLT_Context3d& c = *context_;
  ASSERT_TRUE(c.AllocInternalOffscreen(8, 8, 32, nullptr, false));
  // The depth buffer has to exist so that the pointer compared after switching the test back on is
  // a real one.
  ASSERT_TRUE(c.AllocInternalZBuffer());
  c.SetLineAntialiasing(false);
  EXPECT_EQ(c.line.antialias, 0);
  // Turning the depth test off is passed on as a null pointer, while the buffer itself stays with
  // the context and is handed out again below without a new allocation.
  c.SetDepthTest(false);
  EXPECT_EQ(c.scanner_sketch.depth_buffer, nullptr);
  EXPECT_EQ(c.line.depth_buffer, nullptr);
  c.SetDepthTest(true);
  EXPECT_EQ(c.scanner_sketch.depth_buffer, c.GetZBufferMemory());
  c.SetPerspectiveCorrection(false);
  EXPECT_FALSE(c.IsPerspectiveCorrection());
  EXPECT_EQ(c.scanner_texture_rgb.perspective, 0);
}

TEST_F(CLTContextTest, RenderLocksAreCounted) {
  EXPECT_TRUE(context_->BeginRender());
  EXPECT_TRUE(context_->BeginRender());
  EXPECT_EQ(context_->RenderLocks(), 2);
  context_->EndRender();
  context_->EndRender();
  // This third call has no matching BeginRender; the count must stop at 0 and not reach -1, or the
  // next BeginRender would seem to leave the context unlocked.
  context_->EndRender();
  EXPECT_EQ(context_->RenderLocks(), 0);
}

TEST_F(CLTContextTest, LightingModelsChooseTheirCallbacks) {
  struct Case {
    int32_t model;
    CLT_Context3d::LightCallback light, intensity;
  };
  // Models 0 to 2 differ only in the light callback, and a number above 3 is treated like 3.
  const Case cases[] = {
      {0, CLT_LightVerticesKeyed, CLT_IntensityVerticesOnce},
      {1, CLT_LightVerticesOnce, CLT_IntensityVerticesOnce},
      {2, CLT_CopyVertexColors, CLT_IntensityVerticesOnce},
      {3, CLT_LightVerticesAlways, CLT_IntensityVerticesAlways},
      {7, CLT_LightVerticesAlways, CLT_IntensityVerticesAlways},
  };
  for (const Case& k : cases) {
    context_->SetLightingModel(k.model);
    EXPECT_EQ(context_->light_callback, k.light) << k.model;
    EXPECT_EQ(context_->intensity_callback, k.intensity) << k.model;
  }
}

TEST_F(CLTContextTest, AmbientTermFollowsEveryColourSetter) {
  context_->SetLightAmbient(0.5f, 1.0f, 0.25f);
  context_->SetMaterialAmbient(0.5f, 0.5f, 1.0f);
  context_->SetMaterialEmission(0.1f, 0.0f, 0.0f);
  // Each channel is light times material plus emission: 0.5 x 0.5 + 0.1 = 0.35 in the first, 1.0 x
  // 0.5 + 0 = 0.5 in the second.
  EXPECT_FLOAT_EQ(context_->ambient_term[0], 0.35f);
  EXPECT_FLOAT_EQ(context_->ambient_term[1], 0.5f);
  EXPECT_FLOAT_EQ(context_->ambient_term[2], 0.25f);
}

TEST_F(CLTContextTest, StateBlockCarriesTheArraysAndTheWorkArraysThereAndBack) {
  CLT_Context3d& c = *context_;
  // The context and the block keep the addresses of these vectors, not copies, so they must
  // outlive both.
  const std::vector<float> positions(3 * 10, 0.5f), colours(3 * 10, 0.25f), normals(3 * 10, 0.0f);
  const std::vector<float> uv(2 * 10, 0.0f);
  c.SetPositionArray(positions.data(), 3, 10);
  c.SetNormalArray(normals.data(), 3, 10);
  c.SetColorArray(colours.data(), 3, 10);
  c.SetTexCoordArray(uv.data(), 2, 10);
  c.SetTexCoordScale(2.0f, 3.0f);
  c.SetViewDirection(0.0f, 0.0f, -1.0f);
  c.SetRenderMode(CLT_Context3d::kFlat);
  ASSERT_TRUE(c.PrepareVertexWork(10, 10, 10, 10));
  // The first of these values must turn up again as projection_offset[0] in each decoder after the
  // restore.
  c.UpdateDecoders(1.0f, 2.0f, 3.0f);
  c.SetClippingNeeded(true);
  // Both the array object and its memory are remembered, so the checks below can tell a moved
  // array from an equal copy.
  CLT_Float3Array* projected = c.projected_array;
  float* projected_data = c.projected;

  CLT_StateBlock block;
  c.SaveState(&block);
  EXPECT_EQ(block.counts[0], 10u);
  EXPECT_EQ(block.data[2], colours.data());
  EXPECT_EQ(block.render_mode, CLT_Context3d::kFlat);
  EXPECT_EQ(block.clipping_needed, 1);
  EXPECT_EQ(block.projected, projected);
  EXPECT_EQ(block.tex_coord_stride, 2u);
  EXPECT_EQ(block.tex_coord_scale[1], 48.0f);
  EXPECT_EQ(c.projected_array, nullptr) << "the work arrays moved into the block";
  EXPECT_EQ(c.projected, nullptr);

  // The context goes on with other state and fresh work arrays.
  c.SetRenderMode(CLT_Context3d::kWireFrame);
  c.SetClippingNeeded(false);
  // Clearing the colours means that the pointer found after the restore can only have come from
  // the block.
  c.SetColorArray(nullptr, 3, 0);
  c.SetTexCoordScale(1.0f, 1.0f);
  ASSERT_TRUE(c.PrepareVertexWork(4, 0, 0, 0));

  c.RestoreState(&block);
  // Ownership has gone back to the context; a pointer left here would let the block's destructor
  // free arrays that are in use again.
  EXPECT_EQ(block.projected, nullptr);
  EXPECT_EQ(c.projected_array, projected);
  EXPECT_EQ(c.projected, projected_data);
  EXPECT_EQ(c.GetRenderMode(), CLT_Context3d::kFlat);
  EXPECT_EQ(c.current_decoder, &c.decoder_f);
  EXPECT_TRUE(c.IsClippingNeeded());
  EXPECT_EQ(c.color_data, colours.data());
  EXPECT_EQ(c.color_stride, 3u);
  // Putting the saved value through SetTexCoordScale would multiply it by 16 once more and give
  // 768.
  EXPECT_EQ(c.tex_coord_scale[1], 48.0f) << "the scale comes back as it was saved";
  for (int d = 0; d < CLT_Context3d::kDecoderCount; ++d) {
    const Decoder_Base* decoder = c.Decoders()[d];
    EXPECT_EQ(decoder->colors, colours.data());
    EXPECT_EQ(decoder->positions, projected_data) << "no decoder points into the freed arrays";
    EXPECT_EQ(decoder->projection_offset[0], 1.0f);
    EXPECT_EQ(decoder->view_direction[2], -1.0f);
  }

  // Saving twice into one block frees what it held; the block's destructor frees the rest.
  CLT_StateBlock second;
  c.SaveState(&second);
  c.RestoreState(&second);
  // The restore emptied the block, so this save fills it again; the next one then finds a full
  // block and a context without work arrays.
  c.SaveState(&second);
  c.SaveState(&second);
}

TEST_F(CLTContextTest, DestructionGivesBackAllAccountedMemory) {
  CLT_GlobalsData* globals = CLT_GetGlobals();
  // The fixture's own context counts towards the same total, so it has to go before zero can be
  // expected.
  context_.reset();
  EXPECT_EQ(globals->current_bytes, 0u);
  {
    CLT_Context3d c;
    ASSERT_TRUE(c.AllocInternalOffscreen(40, 30, 32, nullptr, false));
    ASSERT_TRUE(c.AllocInternalZBuffer());
    ASSERT_TRUE(c.PrepareVertexWork(100, 100, 100, 100));
    const float white[3] = {1.0f, 1.0f, 1.0f};
    ASSERT_NE(c.ramps.Find(white), nullptr);
    // The picture has 40 x 30 = 1200 pixels, at four bytes of colour and four of depth 9600 bytes;
    // the vertex work arrays push the total above that.
    EXPECT_GT(globals->current_bytes, 40u * 30u * 8u);
  }
  EXPECT_EQ(globals->current_bytes, 0u);
}

}  // namespace
