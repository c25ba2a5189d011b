// The software rasterizer's state object: buffers, viewport, vertex arrays and work
// arrays, lights and material, colour ramps, and the scanners, line object and decoders
// it wires together.
#pragma once

#include <cstdint>

#include "rasterizer/base/clt_array.h"
#include "rasterizer/buffers/clt_surface.h"
#include "rasterizer/context/clt_state_block.h"
#include "rasterizer/decoders/decoder_families.h"
#include "rasterizer/geometry/clt_color_ramp.h"
#include "rasterizer/geometry/clt_light.h"
#include "rasterizer/lines/clt_line_rasterizer.h"
#include "rasterizer/scanners/clt_scanner.h"
#include "rasterizer/scanners/clt_scanner_gouraud.h"
#include "rasterizer/scanners/clt_scanner_intensity.h"
#include "rasterizer/scanners/clt_scanner_pick.h"
#include "rasterizer/scanners/clt_scanner_texture.h"

class CLT_Offscreen;

// One per software renderer. It owns the colour buffer (an offscreen bitmap), the 32-bit
// z-buffer, the work arrays, lights, ramps, the seven scanners, the line object and the
// sixteen decoders; it borrows the bound vertex arrays and the current texture. It never
// throws: what can fail answers false (or null) and leaves the context usable. Its memory
// is the calling thread's accounted memory, so construct, use and destroy it on one
// attached thread (CLT_Attach). Depth is the reciprocal of the eye depth as a signed
// 32-bit integer, larger is closer; screen y grows downwards. The state is public for
// the stages that read it (decoders, scanners, lighting); change it through the
// operations, which keep the copies in the decoders and scanners in step.
class CLT_Context3d {
 public:
  // Lights (or copies the colours of) the listed vertices into the lit array or, for the
  // intensity callbacks, the key array: entry i stands for vertex indices[i] (i when
  // indices is null); colour is the primitives' constant colour or null. Returns count.
  using LightCallback = uint32_t (*)(CLT_Context3d* context, const uint32_t* indices, uint32_t count,
                                     const float* colour);

  enum RenderMode : int32_t {
    kGouraud = 0,
    kIntensity = 1,
    kSketch = 2,
    kFlat = 3,
    kTexture = 4,
    kTexturedGouraud = 5,
    kLitTexture = 6,
    kWireFrame = 7,
    kPoints = 8,
    kPick = 9,
  };

  enum LightingModel : int32_t {
    kLightKeyed = 0,   // light a vertex again when its colour changes
    kLightOnce = 1,    // light a vertex once per batch
    kCopyColors = 2,   // lighting off: copy the colours
    kLightAlways = 3,  // light every listed vertex
  };

  // The near limit: vertices at a smaller eye depth need clipping.
  static constexpr float kNearLimit = 0.015625f;
  // The key of a vertex not lit in this batch: -88.0.
  static constexpr uint32_t kUnlitBits = 0xC2B00000u;
  // Each depth clear raises the bias by this much; every sixteenth really clears.
  static constexpr uint32_t kDepthEpoch = 0x08000000u;

  CLT_Context3d() noexcept;
  ~CLT_Context3d();
  CLT_Context3d(const CLT_Context3d&) = delete;
  CLT_Context3d& operator=(const CLT_Context3d&) = delete;

  // ---- Render lock, device context, fan-out, state block. ----

  // Counts a render lock; true.
  bool BeginRender() noexcept;
  // Drops one (none below 0).
  void EndRender() noexcept;
  // The colour buffer's memory device context, counted: the first call takes the
  // offscreen buffer's, later calls count it. Null without a colour buffer or when none
  // can be made.
  void* GetDC() noexcept;
  // Drops one reference; the last gives the device context back. Nothing when none is held.
  void ReleaseDC() noexcept;
  // Hands the viewport (within the colour surface), the colour descriptor, the depth
  // buffer (when the depth test is on) and the antialias flag to the scanners and the line
  // object and lets every scanner select its span loop.
  void UpdateScanners() noexcept;
  // Hands the work arrays and the projection offset to the sixteen decoders.
  void UpdateDecoders(float offset_x, float offset_y, float offset_z) noexcept;
  // Sizes the work arrays for the counts (+12 each; the colour count is not used) and takes
  // their data pointers. False when an array cannot grow; the pointers are refreshed
  // either way.
  bool PrepareVertexWork(uint32_t position_count, uint32_t normal_count, uint32_t color_count,
                         uint32_t tex_coord_count) noexcept;
  // Moves the bound-array, texture and view state and the work arrays into block (whose
  // arrays from an earlier save are freed); the context is then without work arrays.
  void SaveState(CLT_StateBlock* block) noexcept;
  // Takes that state back (freeing the context's own work arrays first) and re-arms the
  // scanners, decoders and render mode; the block is left without arrays.
  void RestoreState(CLT_StateBlock* block) noexcept;
  // Marks every vertex of the key array up to the bound position count unlit.
  void MarkUnlit() noexcept;

  // ---- Geometry stage. ----

  // Sizes the work arrays: projected and lit to position_count, texture coordinates to
  // tex_coord_count, keys to the larger of position_count and normal_count. Arrays are
  // made on first use (growth step 32). False at the first array that cannot grow (or is
  // fixed); the data pointers and the decoders' copies are refreshed either way.
  bool ReserveVertexWork(uint32_t position_count, uint32_t normal_count, uint32_t tex_coord_count) noexcept;
  // Projects the bound positions through a column-major 4x4 matrix (its third row is not
  // read) with scale and offset (times and plus the viewport's) into the projected array:
  // screen x, screen y and 1/w, or, when some vertex has w below the near limit, the eye
  // form (x_c, y_c, w) of every vertex with the clipping flag set. Uses the four-wide path
  // where the processor has it. Marks every vertex unlit, then re-arms scanners and
  // decoders. False (nothing changed) when the work arrays cannot grow.
  bool TransformVertices4x4(const float matrix[16], const float scale[3], const float offset[3]) noexcept;
  // The same through a 3x4 matrix (axis columns, then the translation), testing eye z;
  // with the orthographic flag nothing is divided and the depth is 1/z.
  bool TransformVertices3x4(const float matrix[12], const float scale[3], const float offset[3]) noexcept;
  bool IsOrthographic() const noexcept { return orthographic != 0; }
  void SetOrthographic(bool on) noexcept { orthographic = on ? 1 : 0; }
  // Carries the lights into lighting space through the inverse model-view: directions
  // normalised, positions of point and spot lights moved. Also keeps the object's
  // per-axis scale for the lighting.
  void TransformLights4x4(const float matrix[16]) noexcept;
  void TransformLights3x4(const float matrix[12]) noexcept;
  // The view direction from the inverse model-view's third axis, normalised, negated when
  // asked, into the context and the decoders.
  void SetViewDirection4x4(const float matrix[16], bool negate) noexcept;
  void SetViewDirection3x4(const float matrix[12], bool negate) noexcept;
  // The per-axis lengths of the axes (stored with their reciprocals and the non-uniform
  // flag), and the matrix with every axis divided by its length.
  void DecomposeScale3x4(const float matrix[12], float out[12]) noexcept;
  void DecomposeScale4x4(const float matrix[16], float out[15]) noexcept;
  void SetViewportScale(float x, float y, float z) noexcept;
  void SetViewportOffset(float x, float y, float z) noexcept;
  void GetViewportScale(float out[3]) const noexcept;
  void GetViewportOffset(float out[3]) const noexcept;

  // ---- Vertex arrays and decoder state. ----

  // Borrowed arrays with their strides in floats and counts. Colours always step three
  // floats; their pointer goes to every decoder too.
  void SetPositionArray(const float* data, uint32_t stride, uint32_t count) noexcept;
  void SetNormalArray(const float* data, uint32_t stride, uint32_t count) noexcept;
  void SetColorArray(const float* data, uint32_t stride, uint32_t count) noexcept;
  void SetTexCoordArray(const float* data, uint32_t stride, uint32_t count) noexcept;
  // The texture-coordinate scale becomes 16 su, 16 sv.
  void SetTexCoordScale(float su, float sv) noexcept;
  // Per-corner index lists (borrowed; null for none): texture coordinates (also to both
  // texture scanners) and normals (read by the lighting).
  void SetTexCoordIndexList(const uint32_t* list) noexcept;
  void SetNormalIndexList(const uint32_t* list) noexcept;
  // The current texture (borrowed, null for none) into the texture scanners, and, as the
  // render mode asks, the Gouraud scanner and the line object.
  void SetTexture(const CLT_Surface* texture) noexcept;
  // The winding that counts as front (low byte of winding) in every decoder.
  void SetFrontFace(int32_t winding) noexcept;
  void SetViewDirection(float x, float y, float z) noexcept;
  void SetBackFaceCulling(bool on) noexcept;
  // Lines drawn 2048 depth units nearer; reaches the line object at the next depth clear.
  void SetLineDepthOffset(bool on) noexcept;
  // Texture coordinates from the bound normals as a sphere map, into the generated array,
  // which becomes the bound texture-coordinate array (scale reset to 16, 16). False when
  // the work arrays cannot grow.
  bool GenerateSphereMap3x4(const float matrix[12]) noexcept;
  bool GenerateSphereMap4x4(const float matrix[16]) noexcept;
  // The bound texture coordinates times 0.25 x scale / 16 into the generated array. False
  // when the work arrays cannot grow.
  bool ApplyTexCoordScale() noexcept;

  // ---- Frame buffers. ----

  // Stores each channel at most 1 - 1/256.
  void SetClearColor(float r, float g, float b) noexcept;
  // Fills rect (left, top, right, bottom; null: the whole surface) within the viewport and
  // the surface with the clear colour.
  void ClearColor(const int32_t rect[4]) noexcept;
  // Starts a new depth epoch (the whole buffer; rect is not used): the bias rises by 2^27
  // and the buffer is really zeroed on every sixteenth call. Nothing without a depth buffer.
  void ClearDepth(const int32_t rect[4] = nullptr) noexcept;
  void ClearBoth(const int32_t rect[4]) noexcept;
  // Takes a colour surface (borrowed descriptor copied), sets the viewport to all of it
  // and, for 16 bpp, the process's 16-bit layout; grows an owned z-buffer that is too
  // small. True.
  bool SetColorSurface(const CLT_Surface* surface) noexcept;
  // Takes a depth surface (pitch 4 x width); its bits become the depth buffer in use. True.
  bool SetDepthSurface(const CLT_Surface* surface) noexcept;
  // A bottom-up colour buffer of at least 2 x 2 pixels: 16 bpp in the screen's layout when
  // depth (0: the screen's) is 16, else 32 bpp. Keeps the buffer it has when nothing
  // changed. window is not used by the bitmap buffer; there is no DirectDraw back end, so
  // use_direct_draw falls back to it. False when the buffer cannot be made (the context is
  // then without a usable colour buffer).
  bool AllocInternalOffscreen(int32_t width, int32_t height, int32_t depth, void* window,
                              bool use_direct_draw) noexcept;
  // A zeroed z-buffer of the colour surface's size (re-attached when the size is the same).
  // False when the memory cannot be had; the old one is released by then.
  bool AllocInternalZBuffer() noexcept;
  // Drops the colour buffer (the viewport keeps its values but nothing is drawn).
  void ReleaseColorBuffer() noexcept;
  // Drops the owned z-buffer; the scanners draw without a depth test.
  void ReleaseZBuffer() noexcept;
  CLT_Surface* GetColorSurface() noexcept { return &color_surface; }
  CLT_Surface* GetDepthSurface() noexcept { return &depth_surface; }
  CLT_Offscreen* GetOffscreen() noexcept { return offscreen_; }
  int32_t* GetZBufferMemory() noexcept { return zbuffer_; }
  bool HasDirectDraw() const noexcept { return false; }
  // Limits drawing to columns x0 <= x < x1 and rows y0 <= y < y1, clamped to the surface.
  void SetViewport(int32_t x0, int32_t y0, int32_t x1, int32_t y1) noexcept;
  // SetViewport with rect, or the whole surface for null.
  void SetViewportRect(const int32_t rect[4]) noexcept;
  void GetViewport(int32_t out[4]) const noexcept;

  // ---- Switches and modes. ----

  void SetLineAntialiasing(bool on) noexcept;
  void SetDepthTest(bool on) noexcept;
  void SetPerspectiveCorrection(bool on) noexcept;
  bool IsLineAntialiasing() const noexcept { return line_antialiasing != 0; }
  bool IsDepthTest() const noexcept { return depth_test != 0; }
  bool IsPerspectiveCorrection() const noexcept { return scanner_texture.perspective != 0; }
  bool IsClippingNeeded() const noexcept { return clipping_needed != 0; }
  void SetClippingNeeded(bool on) noexcept { clipping_needed = on ? 1 : 0; }
  bool AlwaysTrue() const noexcept { return true; }
  int32_t GetRenderMode() const noexcept { return render_mode; }
  // Makes the mode's decoder pair current (any mode without its own pair draws Gouraud)
  // and re-applies the texture.
  void SetRenderMode(int32_t mode) noexcept;
  // The unclipped or clipped decoder of a mode (-1: the current mode), and the one of the
  // two that the clipping flag selects.
  Decoder_Base* GetDecoder(int32_t mode) noexcept;
  Decoder_Base* GetClippedDecoder(int32_t mode) noexcept;
  Decoder_Base* GetActiveDecoder(int32_t mode) noexcept;

  // ---- Lighting and material. ----

  // Chooses the lighting and intensity callbacks (LightingModel; 3 and above light always).
  void SetLightingModel(int32_t model) noexcept;
  void SetLightAmbient(float r, float g, float b) noexcept;
  void SetMaterialAmbient(float r, float g, float b) noexcept;
  void SetMaterialEmission(float r, float g, float b) noexcept;
  void SetMaterialSpecular(float r, float g, float b) noexcept;
  // Ambient term = light ambient x material ambient + material emission, per channel.
  void UpdateAmbientTerm() noexcept;
  void SetTwoSided(bool on) noexcept { two_sided = on ? 1 : 0; }

  // ---- State, in declaration order of the context's data. ----

  float view_direction[3] = {0.0f, 0.0f, 0.0f};
  float projection_offset[3] = {0.0f, 0.0f, 0.0f};
  uint8_t clipping_needed = 0;
  uint8_t render_mode = kGouraud;
  int32_t blit_offset[2] = {0, 0};
  CLT_Surface color_surface;
  CLT_Surface depth_surface;
  int32_t* depth_buffer = nullptr;  // the depth surface's bits, null without one
  uint32_t depth_bias = 0;
  uint32_t line_depth_offset = 0;
  int32_t viewport[4] = {0, 0, 0, 0};
  float clear_color[3] = {0.0f, 0.0f, 0.0f};
  float viewport_scale[3] = {1.0f, 1.0f, 1.0f};
  float viewport_offset[3] = {0.0f, 0.0f, 0.0f};
  uint32_t color_pixels = 0;
  uint32_t zbuffer_pixels = 0;
  uint8_t line_antialiasing = 1;
  uint8_t depth_test = 1;

  int32_t lighting_model = kLightKeyed;
  float ambient_term[3] = {0.0f, 0.0f, 0.0f};
  float light_ambient[3] = {0.0f, 0.0f, 0.0f};
  float material_specular[3] = {0.8f, 0.8f, 0.8f};
  float material_emission[3] = {0.0f, 0.0f, 0.0f};
  float material_ambient[3] = {1.0f, 1.0f, 1.0f};
  float specular_exponent = 10.0f;
  float specular_scale = 2.0f;
  LightCallback light_callback = nullptr;
  LightCallback intensity_callback = nullptr;
  uint8_t two_sided = 0;
  float default_color[3] = {0.5f, 0.5f, 0.5f};

  float axis_scale[3] = {1.0f, 1.0f, 1.0f};
  float inverse_axis_scale[3] = {1.0f, 1.0f, 1.0f};
  uint8_t non_uniform = 0;
  uint8_t orthographic = 0;

  // The work arrays, made on first use; null after SaveState.
  CLT_Float3Array* projected_array = nullptr;
  CLT_Float3Array* lit_array = nullptr;
  CLT_Float2Array* tex_array = nullptr;
  CLT_FloatArray* key_array = nullptr;

  int32_t scanner_depth = -1;  // bits per pixel of the colour surface last handed to the scanners
  float tex_coord_scale[2] = {16.0f, 16.0f};

  // Bound arrays: positions, normals, colours (stride 3), texture coordinates.
  const float* position_data = nullptr;
  uint32_t position_stride = 3;
  uint32_t position_count = 0;
  const float* normal_data = nullptr;
  uint32_t normal_stride = 3;
  uint32_t normal_count = 0;
  const float* color_data = nullptr;
  uint32_t color_stride = 3;
  uint32_t color_count = 0;
  const float* tex_data = nullptr;
  uint32_t tex_stride = 3;
  uint32_t tex_count = 0;

  // Data pointers of the work arrays (null while an array does not exist).
  float* projected = nullptr;
  float* lit = nullptr;
  float* gen_tex = nullptr;
  float* keys = nullptr;
  const CLT_Surface* texture = nullptr;
  float texture_extent[2] = {0.0f, 0.0f};  // width - 1, height - 1
  const uint32_t* tex_index_list = nullptr;
  const uint32_t* normal_index_list = nullptr;  // the decoders advance it per primitive

  CLT_Scanner scanner_flat;
  CLT_ScannerGouraud scanner_gouraud;
  CLT_ScannerIntensity scanner_intensity;
  CLT_ScannerSketch scanner_sketch;
  CLT_ScannerTextureRGB scanner_texture_rgb;
  CLT_ScannerTexture scanner_texture;
  CLT_ScannerPick scanner_pick;
  CLT_LineRasterizer line{256};

  DecoderF decoder_f;
  DecoderFC decoder_fc;
  DecoderG decoder_g;
  DecoderGC decoder_gc;
  DecoderI decoder_i;
  DecoderIC decoder_ic;
  DecoderS decoder_s;
  DecoderSC decoder_sc;
  DecoderW decoder_w;
  DecoderWC decoder_wc;
  DecoderP decoder_p;
  DecoderPC decoder_pc;
  DecoderT decoder_t;
  DecoderTC decoder_tc;
  DecoderF decoder_pick;
  DecoderFC decoder_pick_c;
  Decoder_Base* current_decoder = nullptr;
  Decoder_Base* current_clipped_decoder = nullptr;

  CLT_Array<CLT_Light> lights;
  CLT_RampTable ramps;

  // The sixteen decoders in declaration order.
  Decoder_Base* const* Decoders() const noexcept { return decoders_; }
  static constexpr int kDecoderCount = 16;
  int32_t RenderLocks() const noexcept { return render_locks_; }
  int32_t DCReferences() const noexcept { return dc_count_; }

 private:
  int PairOf(int32_t mode) const noexcept;
  // What both vertex transforms do first (size the work arrays; s and o: the scale and
  // offset with the viewport's) and last (the clipping flag, unlit keys, re-arming).
  bool BeginTransform(const float scale[3], const float offset[3], float s[3], float o[3]) noexcept;
  void EndTransform(bool clipping, const float o[3]) noexcept;
  void TakeWorkPointers() noexcept;
  void FreeWorkArrays() noexcept;
  void HandDepthBias() noexcept;
  // Every vertex key in [from, to) of the key array becomes the unlit mark.
  void MarkKeysUnlit(uint32_t from, uint32_t to) noexcept;
  // The lights through a decomposed matrix whose axis columns lie stride floats apart,
  // the translation after the third.
  void CarryLights(const float* decomposed, int stride) noexcept;
  // The eye form of every bound vertex through the scaled 4x4 rows.
  void StoreEyeForm4x4(const float x_row[4], const float y_row[4], const float w_row[4]) noexcept;

  CLT_Offscreen* offscreen_ = nullptr;
  int32_t* zbuffer_ = nullptr;  // accounted
  int32_t render_locks_ = 0;
  void* dc_ = nullptr;
  int32_t dc_count_ = 0;
  Decoder_Base* decoders_[kDecoderCount];
  // The seven scanners in the order they select their span loops.
  CLT_Scanner* scanners_[7];
};
