/*
 * Builds group bodies byte by byte for the reader tests. Multiplexed bodies take their piece order
 * from the reader's own KFMplex classes, run here over WriterContext objects that only count
 * bytes. PieceOrder yields the schedule, Interleave copies the streams along it, and the Gp and
 * ParGroup builders put the counts, headers or sizes in front. A tag's declared size can differ
 * from its real body, which lets tests write mismatched containers.
 */
#include "tests/support/group_writer.h"

#include <cstddef>
#include <memory>

#include "reader/groups/kf_mplex.h"

namespace kor::test {

namespace {

// The writer's side of a sub-stream: only what a multiplexer asks.
class WriterContext : public KFParContext {
 public:
  WriterContext(int index, int32_t total) : index_(index), total_(total) {}
  double Progress() const override { return double(received_) / double(total_); }
  int32_t Remaining() const override { return total_ - received_; }
  void Take(int32_t n) { received_ += n; }
  int Index() const { return index_; }

 private:
  int index_;
  int32_t total_;
  int32_t received_ = 0;
};

// kStretch leaves the switch for the final return, so a value outside the enumerators also gets a
// KFMplexStretch.
std::unique_ptr<KFMplex> MakeMplex(MplexKind kind) {
  switch (kind) {
    case MplexKind::kRoundRobin: return std::make_unique<KFMplexNonStretch>();
    case MplexKind::kWhole: return std::make_unique<KFMplexStretch2>();
    case MplexKind::kStretch: break;
  }
  return std::make_unique<KFMplexStretch>();
}

// A negative declared_bits means the body's real bit count; any other value, 0 included, is
// written as given.
int64_t DeclaredBits(const TagSpec& tag) { return tag.declared_bits < 0 ? tag.body.BitCount() : tag.declared_bits; }

}  // namespace

std::vector<Piece> PieceOrder(MplexKind kind, const std::vector<int32_t>& sizes, int32_t piece_size) {
  std::vector<std::unique_ptr<WriterContext>> contexts;
  std::unique_ptr<KFMplex> mplex = MakeMplex(kind);
  for (size_t i = 0; i < sizes.size(); ++i) {
    contexts.push_back(std::make_unique<WriterContext>(int(i), sizes[i]));
    mplex->Add(contexts.back().get());
  }
  std::vector<Piece> pieces;
  while (!mplex->IsEmpty()) {
    auto* context = static_cast<WriterContext*>(mplex->Current());
    int32_t want = context->Remaining();
    // The last piece of a stream is cut to what remains: 5 bytes at a piece size of 2 go out as 2,
    // 2 and 1.
    int32_t n = want < piece_size ? want : piece_size;
    if (n == 0 && want > 0) break;  // a piece size of 0: the reader refuses such a body
    // Counted before Advance, so the multiplexer chooses the next stream from up-to-date Progress
    // and Remaining values.
    context->Take(n);
    pieces.push_back({context->Index(), n});
    mplex->Advance();
  }
  return pieces;
}

std::vector<uint8_t> Interleave(MplexKind kind, const std::vector<std::vector<uint8_t>>& streams, int32_t piece_size) {
  std::vector<int32_t> sizes;
  for (const auto& s : streams) sizes.push_back(int32_t(s.size()));
  // The next unread offset in each stream; pieces of one stream stay in order however they are
  // mixed with others.
  std::vector<size_t> at(streams.size(), 0);
  std::vector<uint8_t> out;
  for (const Piece& p : PieceOrder(kind, sizes, piece_size)) {
    const auto& s = streams[size_t(p.stream)];
    out.insert(out.end(), s.begin() + std::ptrdiff_t(at[size_t(p.stream)]), s.begin() + std::ptrdiff_t(at[size_t(p.stream)] + size_t(p.bytes)));
    at[size_t(p.stream)] += size_t(p.bytes);
  }
  return out;
}

std::vector<uint8_t> SubStreamBytes(const TagSpec& tag) {
  std::vector<uint8_t> bytes = tag.body.Data();
  // Fits the data to the declared size rounded up to whole bytes, padding with zeros or cutting:
  // 12 declared bits give 2 bytes.
  bytes.resize(size_t((DeclaredBits(tag) + 7) / 8), 0);
  return bytes;
}

std::vector<uint8_t> TagBytes(const TagSpec& tag) {
  BitWriter w;
  WriteTag(w, tag);
  return w.Data();
}

BitWriter GpSerialBody(const std::vector<TagSpec>& children) {
  BitWriter w;
  w.UInt(uint32_t(children.size()));
  w.Bits(0, 2);
  // All headers come before the first body. They carry the declared sizes, while the bodies are
  // written from their real bits, so the two may disagree.
  for (const TagSpec& c : children) WriteTagHeader(w, c.name, DeclaredBits(c));
  for (const TagSpec& c : children) WriteTagBody(w, c.body);
  return w;
}

BitWriter GpMuxBody(const std::vector<TagSpec>& children, int mode, int32_t piece_size) {
  BitWriter w;
  w.UInt(uint32_t(children.size()));
  w.Bits(uint32_t(mode), 2);
  std::vector<std::vector<uint8_t>> streams;
  for (const TagSpec& c : children) {
    WriteTagHeader(w, c.name, DeclaredBits(c));
    streams.push_back(SubStreamBytes(c));
  }
  w.UInt(uint32_t(piece_size));
  // The pieces are whole bytes and must start on a byte boundary after the bit-packed headers.
  w.Align();
  // Mode 2 sends the streams through kWhole; other modes use round robin.
  std::vector<uint8_t> pieces = Interleave(mode == 2 ? MplexKind::kWhole : MplexKind::kRoundRobin, streams, piece_size);
  w.Bytes(pieces.data(), pieces.size());
  return w;
}

BitWriter ParGroupBody(const std::vector<std::vector<uint8_t>>& streams, uint32_t flags, int32_t piece_size) {
  BitWriter w;
  w.UInt(uint32_t(streams.size()));
  w.UInt(flags);
  // Below 32, flags is followed by an explicit piece size. From 32 up, flags is itself the piece
  // size and the argument is ignored: flags 64 means pieces of up to 64 bytes in kStretch order.
  if (flags < 32) w.UInt(uint32_t(piece_size));
  else piece_size = int32_t(flags);
  for (const auto& s : streams) w.UInt(uint32_t(s.size()));
  w.Align();
  std::vector<uint8_t> pieces = Interleave(flags >= 32 ? MplexKind::kStretch : MplexKind::kRoundRobin, streams, piece_size);
  w.Bytes(pieces.data(), pieces.size());
  return w;
}

}  // namespace kor::test
