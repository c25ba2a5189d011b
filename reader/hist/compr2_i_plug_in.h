// The history-block plug-in of positions on a grid, colours and normals coded with a
// transmitted Huffman code ("compr2.0").
#pragma once

#include <cstdint>
#include <memory>

#include "core/base/array.h"
#include "core/base/error.h"
#include "core/coders/huffman_coder.h"
#include "reader/hist/hist_io_plug_in.h"

namespace kor {

// Errors of the compressed-history formats: where-text "Compr2", a literal what-text.
class Compr2X : public ErrorX {
 public:
  explicit Compr2X(const char* what) noexcept : ErrorX("Compr2", what, false) {}
};

// The grid shared by the reading and writing sides: positions are (g + offset) x step +
// minimum per axis, computed in double precision.
struct Compr2Common {
  float box_min[3] = {0, 0, 0};
  float step = 0;
  int32_t coord_bits = 0;
  int32_t offset = 0;
  int32_t normal_bits = 0;
  int32_t colour_bits = 0;
  bool has_normals = false;
  bool has_colours = false;
  bool has_positions = false;

  float GridToPosition(int32_t g, int axis) const noexcept {
    return float((double(g) + double(offset)) * double(step) + double(box_min[axis]));
  }
  // A packed colour from the stored forms a = r, b = r - g, c = r - b of colour_bits each.
  uint32_t PackColour(int32_t a, int32_t b, int32_t c) const noexcept;
  // A channel of a packed colour on the colour_bits grid.
  int32_t QuantizeChannel(uint32_t colour, int channel) const noexcept;
  int32_t ClampColour(int64_t v) const noexcept;
};

// Header: has positions, normals, colours (one bit each, a fourth bit that must be 0),
// the grid width and cube, the colour and normal widths, then the coder's tree. Base
// vertices store their grid point, colour and normal index at their id; a split's vertex
// is predicted from the three vertices around its new face FC. Arrays are the object's
// positions, colors and normals, indexed by vertex id; every id taken from the mesh is
// checked against what has been read (ErrorX("BoundsCheck", "index range error")), and a
// grid point outside 32 bits throws Compr2X("bad coordinate"). Memory follows the
// vertices that arrive, never the counts of the header. Reader thread; ApplyRecord and
// End under the object lock. Header errors: Compr2X "Unknown compression method", "Bad
// coord bits", "bad bounding box"; coder errors (BitStreamX) and MemErrorX pass through.
class Compr2IPlugIn : public HistIOPlugIn, public Compr2Common {
 public:
  Compr2IPlugIn();
  ~Compr2IPlugIn() override;
  void SetTarget(DuTrans* object) noexcept { target_ = object; }

  int32_t VertexCode() override { return kHistCodeOpaque; }
  int32_t RecordCode() override { return kHistCodeOpaque; }
  int32_t FaceCode() override { return kHistCodeOpaque; }
  int32_t HeaderCode() override { return kHistCodeOpaque; }
  int32_t FooterCode() override { return 0; }

  void SetHistory(DuHistory* history) override;
  void ReadHeader(BitStream& stream, int32_t vertices, int32_t records, int32_t faces) override;
  void ReadVertex(BitStream& stream, DuTriang::Vertex* vertex) override;
  void ReadRecord(BitStream& stream, const HistSplit& split) override;
  void ApplyRecord(const HistSplit& split) override;
  void End(HistIO& reader, int32_t vertices) override;
  const char* Name() override { return "compr2.0"; }

  const Array<int32_t>& Grid() const noexcept { return grid_; }  // three entries per vertex id
  DuHistory* History() const noexcept { return history_; }

 private:
  HuffmanCoder& Coder(const BitStream& stream) const;
  int32_t GridSlot(const DuTriang::Vertex* v) const;
  void StoreGrid(int32_t id, const int32_t g[3]);
  template <typename T>
  void StoreAt(Array<T>& array, int32_t id, const T& value);

  Array<int32_t> grid_;
  std::unique_ptr<HuffmanCoder> coder_;
  const BitStream* stream_ = nullptr;
  DuTrans* target_ = nullptr;
  DuHistory* history_ = nullptr;
  int32_t base_vertices_ = 0;
  float point_[3] = {0, 0, 0};
  int32_t normal_index_ = 0;
  uint32_t colour_ = 0;
};

}  // namespace kor
