/*
 * Decodes vertex positions, colours and normal indices from one Huffman-coded stream, predicting
 * the positions and colours of split vertices from their neighbours. ReadHeader sets the widths
 * and the coder, and must succeed before ReadVertex or ReadRecord can decode. ReadRecord leaves
 * its results in members and ApplyRecord copies them to the target, so the two must alternate.
 * Positions are predicted from grid_, which ReadRecord updates itself, but colours from the
 * target's array, which ApplyRecord fills.
 */
#include "reader/hist/compr2_i_plug_in.h"

#include <cmath>
#include <new>

#include "core/stream/bit_stream.h"
#include "core/coders/compr_coder.h"
#include "core/mesh/du_history.h"
#include "core/object/du_trans.h"
#include "reader/hist/hist_plug_in_fields.h"

namespace kor {

// ---- The grid and colour forms ----------------------------------------------------------

uint32_t Compr2Common::PackColour(int32_t a, int32_t b, int32_t c) const noexcept {
  // Unsigned arithmetic: a - b may be negative, and the shifts must wrap as two's
  // complement words do rather than be undefined.
  const int s = 8 - colour_bits;
  const uint32_t ua = uint32_t(a), ub = uint32_t(a) - uint32_t(b), uc = uint32_t(a) - uint32_t(c);
  // Each channel moves to the top of its byte, red lowest. With colour_bits 5, a = 20, b = 2 and c
  // = -4 give channels 20, 18 and 24, shifted by 3 to 160, 144 and 192: 0xC090A0.
  return (ua << s) | ((ub << s) << 8) | ((uc << s) << 16);
}

int32_t Compr2Common::QuantizeChannel(uint32_t colour, int channel) const noexcept {
  const int32_t v = int32_t((colour >> (8 * channel)) & 0xFFu);
  // Adding half a grid step rounds to the nearest grid value: with colour_bits 5, 160 becomes (160
  // + 4) >> 3 = 20. The header stores the width in three bits, so it is at most 7 and neither
  // shift count goes negative.
  return (v + (1 << (7 - colour_bits))) >> (8 - colour_bits);
}

int32_t Compr2Common::ClampColour(int64_t v) const noexcept {
  const int64_t top = (int64_t(1) << colour_bits) - 1;
  return int32_t(v < 0 ? 0 : (v > top ? top : v));
}

// ---- Reading ------------------------------------------------------------------------------

Compr2IPlugIn::Compr2IPlugIn() = default;
Compr2IPlugIn::~Compr2IPlugIn() = default;

void Compr2IPlugIn::SetHistory(DuHistory* history) {
  history_ = history && history->TypeTag() == VirtHistory::kDuTag ? history : nullptr;
}

HuffmanCoder& Compr2IPlugIn::Coder(const BitStream& stream) const {
  // The coder reads the stream its header came from; data without a header has none.
  if (!coder_ || &stream != stream_) throw Compr2X("data before its header");
  return *coder_;
}

void Compr2IPlugIn::ReadHeader(BitStream& stream, int32_t vertices, int32_t records, int32_t) {
  // Both are set again only at the very end, so a header that throws halfway leaves Coder refusing
  // data instead of decoding with a mixed state.
  stream_ = nullptr;
  coder_.reset();
  const uint32_t method = stream.ReadBits(4);
  if (method & 8u) throw Compr2X("Unknown compression method");
  has_positions = (method & 1u) != 0;
  has_normals = (method & 2u) != 0;
  has_colours = (method & 4u) != 0;
  base_vertices_ = vertices;
  const int64_t wanted = int64_t(vertices) + records;
  // The arrays are sized as the vertices arrive (each at its id), so the header's
  // counts reserve a bounded hint only.
  grid_.Clear();
  if (has_positions) {
    coord_bits = int32_t(stream.ReadBits(5));
    if (coord_bits < 2) throw Compr2X("Bad coord bits");
    float box[4];
    for (float& f : box) f = ReadFloat32(stream);
    // NaN needs its own tests, because comparing it with 0 is false and would let it pass.
    if (std::isnan(box[0]) || std::isnan(box[1]) || std::isnan(box[2]) || std::isnan(box[3]) || box[3] < 0.0f) {
      throw Compr2X("bad bounding box");
    }
    for (int k = 0; k < 3; ++k) box_min[k] = box[k];
    // The cube's edge is split into 2^coord_bits - 1 steps, and offset centres the stored integers
    // on zero. With 10 bits and an edge of 1023, step is 1 and offset 512, so g = -512 lands on
    // box_min and g = 511 on the far side.
    step = box[3] / float((uint32_t(1) << coord_bits) - 1);
    offset = int32_t(uint32_t(1) << (coord_bits - 1));
    ReserveEntries(grid_, 3 * wanted);
    if (target_) {
      target_->Positions().Clear();
      ReserveEntries(target_->Positions(), wanted);
    }
  }
  if (has_colours) {
    colour_bits = int32_t(stream.ReadBits(3));
    if (target_) {
      // Emptied so that the count covers only colours of this block; ReadRecord checks its
      // neighbours' ids against it.
      target_->Colors().Clear();
      ReserveEntries(target_->Colors(), wanted);
    }
  }
  if (has_normals) {
    normal_bits = int32_t(stream.ReadBits(5));
    if (target_) {
      target_->Normals().Clear();
      ReserveEntries(target_->Normals(), wanted);
    }
  }
  std::unique_ptr<HuffmanCoder> coder(new (std::nothrow) HuffmanCoder(false));
  if (!coder) throw MemErrorX("malloc failed", sizeof(HuffmanCoder));
  coder->ReadHeader(stream);
  coder_ = std::move(coder);
  stream_ = &stream;
}

template <typename T>
void Compr2IPlugIn::StoreAt(Array<T>& array, int32_t id, const T& value) {
  // An id past the end grows the array, and ids skipped on the way hold zeros until their own
  // values come. Callers must pass an id that is not negative.
  if (id >= array.Count()) ResizeZeroed(array, id + 1);
  array[id] = value;
}

void Compr2IPlugIn::StoreGrid(int32_t id, const int32_t g[3]) {
  const int64_t end = 3 * (int64_t(id) + 1);
  // Three entries per id must stay within a 32-bit count, so the last id that fits is 715827881.
  if (end > INT32_MAX) ThrowHistIndexRange();
  if (end > grid_.Count()) ResizeZeroed(grid_, int32_t(end));
  for (int k = 0; k < 3; ++k) grid_[3 * id + k] = g[k];
}

int32_t Compr2IPlugIn::GridSlot(const DuTriang::Vertex* v) const { return HistVertexSlot(v, grid_.Count() / 3); }

void Compr2IPlugIn::ReadVertex(BitStream& stream, DuTriang::Vertex* vertex) {
  HuffmanCoder& coder = Coder(stream);
  const int32_t id = HistVertexSlot(vertex, base_vertices_);
  if (has_positions) {
    int32_t g[3];
    for (int32_t& x : g) x = coder.Decode();
    // Kept even without a target, since later records predict from the grid and not from the float
    // positions.
    StoreGrid(id, g);
    if (target_) StoreAt(target_->Positions(), id, FVector(GridToPosition(g[0], 0), GridToPosition(g[1], 1), GridToPosition(g[2], 2)));
  }
  if (has_colours) {
    int32_t c[3];
    for (int32_t& x : c) x = ClampColour(coder.Decode());
    if (target_) StoreAt(target_->Colors(), id, PackColour(c[0], c[1], c[2]));
  }
  if (has_normals) {
    const int32_t index = coder.Decode();
    if (target_) StoreAt(target_->Normals(), id, NormalFromIndex(index, normal_bits));
  }
}

void Compr2IPlugIn::ReadRecord(BitStream& stream, const HistSplit& split) {
  HuffmanCoder& coder = Coder(stream);
  DuTriang::Face* fc = CornerFace(split.C);
  if (!fc) ThrowHistIndexRange();
  const int32_t c = CornerIndex(split.C);
  const DuTriang::Vertex* v = fc->vtx[c];
  const DuTriang::CornerRef n = fc->nbr[PrevCorner(c)];
  if (!v || v->id < 0 || !CornerFace(n)) ThrowHistIndexRange();
  const DuTriang::Vertex* around[3] = {fc->vtx[NextCorner(c)], fc->vtx[PrevCorner(c)], CornerVertex(n)};
  if (has_positions) {
    int32_t slot[3];
    for (int k = 0; k < 3; ++k) slot[k] = GridSlot(around[k]);
    int32_t g[3];
    for (int axis = 0; axis < 3; ++axis) {
      // The prediction is the integer mean of the three grid points, summed in 64 bits so that it
      // cannot overflow. For 10, 11 and 13 the sum 34 gives 11, and a decoded -2 makes 9. The
      // division truncates toward zero; other rounding would shift this vertex and those predicted
      // from it.
      const int64_t sum = int64_t(grid_[3 * slot[0] + axis]) + grid_[3 * slot[1] + axis] + grid_[3 * slot[2] + axis];
      const int64_t value = sum / 3 + coder.Decode();
      if (value < INT32_MIN || value > INT32_MAX) throw Compr2X("bad coordinate");
      g[axis] = int32_t(value);
      point_[axis] = GridToPosition(g[axis], axis);
    }
    StoreGrid(v->id, g);
  }
  if (has_colours) {
    const int32_t count = target_ ? target_->Colors().Count() : 0;
    int64_t sums[3] = {0, 0, 0};
    for (const DuTriang::Vertex* p : around) {
      const uint32_t colour = target_->Colors()[HistVertexSlot(p, count)];
      const int32_t r = QuantizeChannel(colour, 0), g = QuantizeChannel(colour, 1), b = QuantizeChannel(colour, 2);
      sums[0] += r;
      // Summed as differences from red, the form in which the correction is coded and PackColour
      // takes its input.
      sums[1] += r - g;
      sums[2] += r - b;
    }
    int32_t forms[3];
    for (int k = 0; k < 3; ++k) forms[k] = ClampColour(int64_t(coder.Decode()) + sums[k] / 3);
    colour_ = PackColour(forms[0], forms[1], forms[2]);
  }
  if (has_normals) normal_index_ = coder.Decode();
}

void Compr2IPlugIn::ApplyRecord(const HistSplit& split) {
  // A split without a usable vertex id leaves the target as it is.
  if (!target_ || !split.vertex || split.vertex->id < 0) return;
  const int32_t id = split.vertex->id;
  if (has_positions) StoreAt(target_->Positions(), id, FVector(point_[0], point_[1], point_[2]));
  if (has_colours) StoreAt(target_->Colors(), id, colour_);
  if (has_normals) StoreAt(target_->Normals(), id, NormalFromIndex(normal_index_, normal_bits));
}

void Compr2IPlugIn::End(HistIO&, int32_t vertices) {
  if (!target_) return;
  // Cuts off surplus entries, or fills up with zeros for vertices that never got a value.
  if (has_positions) ResizeZeroed(target_->Positions(), vertices);
  if (has_colours) ResizeZeroed(target_->Colors(), vertices);
  if (has_normals) ResizeZeroed(target_->Normals(), vertices);
}

}  // namespace kor
