#include "reader/groups/kfi_par_group_plug.h"

#include <memory>
#include <new>
#include <vector>

#include "core/stream/bit_stream.h"
#include "reader/container/kfi_file.h"

namespace kor {

namespace {

// The smallest stored size: a universal integer of 0.
constexpr int64_t kMinSizeBits = 5;

}  // namespace

void KFIParGroupPlug::Read(BitStream& stream, KFIFile& file) {
  const uint32_t n = ReadBoundedUInt(stream);
  const uint32_t flags = ReadBoundedUInt(stream);
  stretch_ = true;
  std::unique_ptr<KFMplex> mplex;
  if (flags >= 32) {
    piece_size_ = int32_t(flags);
    mplex.reset(new (std::nothrow) KFMplexStretch());
  } else {
    piece_size_ = int32_t(ReadBoundedUInt(stream));
    if (flags != 1) throw ErrorX("pargroup", "unknown flags: version too new", false);
    stretch_ = false;
    mplex.reset(new (std::nothrow) KFMplexNonStretch());
  }
  if (!mplex) throw MemErrorX("malloc failed", sizeof(KFMplexStretch));

  // The sizes must all be in the body; the list grows as they are read, not by the count.
  if (int64_t(n) * kMinSizeBits > BitsBeforeLimit(stream)) throw ErrorX("pargroup", "Bad plug count", false);
  std::vector<int32_t> sizes;
  bool bytes_due = false;
  for (uint32_t i = 0; i < n; ++i) {
    sizes.push_back(int32_t(ReadBoundedUInt(stream)));  // at most 2^31 - 1 in this form
    bytes_due = bytes_due || sizes.back() > 0;
  }
  // Pieces of 0 bytes would never end. The sizes are not compared with the body: the
  // interleaving stops at the body's end, and a sub-stream cut there ends as a cut stream.
  if (piece_size_ == 0 && bytes_due) throw ErrorX("pargroup", "Bad piece size", false);

  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    contexts_.ReserveMore(int64_t(sizes.size()));
    for (int32_t size : sizes) {
      // A sub-stream's buffers need not start larger than the sub-stream.
      KFIParContext* context = new (std::nothrow) KFIParContext(file, size < piece_size_ ? size : piece_size_);
      if (!context) throw MemErrorX("malloc failed", sizeof(KFIParContext));
      context->SetTotal(size);
      contexts_.PushBack(context);
    }
  }
  ReadSubStreams(stream, file, std::move(mplex), piece_size_, nullptr, InMemoryWhen::kAnyError);
}

}  // namespace kor
