// Test-only writer of the group bodies "gp" and "pargrp": their headers and their
// interleaved pieces, laid out in the order the reader's own multiplexers give.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/scene_writer.h"

namespace kor::test {

// The three interleavings of the group formats.
enum class MplexKind {
  kRoundRobin,  // "gp" mode 1, "pargrp" flags 1
  kWhole,       // "gp" mode 2
  kStretch,     // "pargrp" flags of 32 or more
};

// One piece of an interleaved body: the sub-stream it belongs to and its length in bytes.
struct Piece {
  int stream;
  int32_t bytes;
  bool operator==(const Piece& other) const { return stream == other.stream && bytes == other.bytes; }
};

// The pieces that sub-streams of these lengths are cut into, in delivery order, as the
// reader's multiplexer of that kind computes them.
std::vector<Piece> PieceOrder(MplexKind kind, const std::vector<int32_t>& sizes, int32_t piece_size);

// The sub-streams' bytes cut and laid out in PieceOrder.
std::vector<uint8_t> Interleave(MplexKind kind, const std::vector<std::vector<uint8_t>>& streams, int32_t piece_size);

// A tag's body as the bytes of a multiplexed sub-stream: ceil(declared bits / 8) bytes,
// the body padded with zeros (or cut, for a header that claims less).
std::vector<uint8_t> SubStreamBytes(const TagSpec& tag);
// A complete tag as bytes: the sub-stream of a parallel group holding that one tag.
std::vector<uint8_t> TagBytes(const TagSpec& tag);

// "gp" serial: count, mode 0, every child's header, then every child's body.
BitWriter GpSerialBody(const std::vector<TagSpec>& children);
// "gp" multiplexed (mode 1 or 2): count, mode, the children's headers, the piece size,
// padding, then the children's bodies interleaved.
BitWriter GpMuxBody(const std::vector<TagSpec>& children, int mode, int32_t piece_size);
// "pargrp": count, flags, the piece size (only when flags are below 32), the sizes,
// padding, then the sub-streams interleaved: stretched for flags of 32 or more (the piece
// size is the flags then), round robin for flags 1. Other flags are written as given with
// round-robin pieces, for tests of refused bodies.
BitWriter ParGroupBody(const std::vector<std::vector<uint8_t>>& streams, uint32_t flags, int32_t piece_size = 0);

}  // namespace kor::test
