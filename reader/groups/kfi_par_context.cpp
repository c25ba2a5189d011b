#include "reader/groups/kfi_par_context.h"

#include <cstring>
#include <new>
#include <typeinfo>

namespace kor {

namespace {

std::atomic<int32_t> live_threads{0};

bool AcquireThreadSlot() noexcept {
  int32_t n = live_threads.load(std::memory_order_relaxed);
  while (n < kMaxSubStreamThreads) {
    if (live_threads.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return true;
  }
  return false;
}

// The read buffer of a sub-stream's stream: as large as the sub-stream up to this.
constexpr int32_t kReadBufferBytes = 256;

int32_t InitialBytes(int32_t size, int32_t most) { return size < 0 ? 0 : (size < most ? size : most); }

}  // namespace

int32_t SubStreamThreadsInUse() noexcept { return live_threads.load(std::memory_order_acquire); }

KFIParContext::KFIParContext(KFIFile& parent, int32_t size)
    : size_(size < 0 ? 0 : size), stream_(nullptr, InitialBytes(size, kReadBufferBytes)) {
  file_.SetRegistry(parent.Registry());
  file_.SetBudget(parent.Budget());
  // A group may declare a sub-stream per few bits of its body: each is charged.
  charge_.Set(int64_t(sizeof(KFIParContext)) + InitialBytes(size, kReadBufferBytes));
}

KFIParContext::~KFIParContext() {
  // Whatever state the group left us in, the reader must see the end of its data at once
  // and be joined before the pipe and the stream go.
  if (pipe_) pipe_->CloseDiscard();
  file_.Wait(false);
  ReleaseThread();
}

void KFIParContext::ReleaseThread() noexcept {
  if (!thread_slot_) return;
  thread_slot_ = false;
  live_threads.fetch_sub(1, std::memory_order_acq_rel);
}

void KFIParContext::ReadHeader(BitStream& parent) {
  file_.ReadRoot(parent);
  if (KFIPlug* root = file_.RootPlug()) total_ = int32_t((int64_t(root->BodyBits()) + 7) / 8);
}

void KFIParContext::Start(bool threaded) {
  if (threaded) {
    KFIPlug* root = file_.RootPlug();
    if (root && root->BeginData(file_)) {
      direct_root_ = root;
      direct_ = true;
      pending_.store(false, std::memory_order_release);
      return;
    }
  }
  if (stream_.Mode() != BitStream::kRead) stream_.Reset(BitStream::kRead);
  // The sub-stream's end is known: a tag that claims more is refused at its header, in
  // every mode alike, instead of waiting for bytes that belong to nobody.
  stream_.SetLimit(int64_t(total_) * 8);
  if (!threaded) {
    file_.Start(stream_, false, false);
    return;
  }
  // A multiplexed group's contexts are made before their piece size is known, with the
  // smallest buffer; a reader refilling 8 bytes at a time would spend its time in the
  // pipe's lock.
  if (stream_.Capacity() < int64_t(kReadBufferBytes) * 8 && total_ > 8) {
    stream_.SetCapacity(total_ < kReadBufferBytes ? total_ : kReadBufferBytes);
  }
  if (!AcquireThreadSlot()) throw KFINoThreadX();
  thread_slot_ = true;
  try {
    if (!pipe_) {
      BytePipe* pipe = new (std::nothrow) BytePipe(InitialBytes(size_, kMaxInitialPipeBytes));
      if (!pipe) throw MemErrorX("malloc failed", sizeof(BytePipe));
      pipe_.reset(pipe);
      pipe_->SetWaitAll(false);
      stream_.SetPipe(pipe_.get());
    }
    file_.Start(stream_, true, false);
  } catch (...) {
    ReleaseThread();
    throw;
  }
  pending_.store(false, std::memory_order_release);
}

void KFIParContext::StartInMemory() {
  in_memory_ = true;
  // No capacity from the declared total: the buffer grows with the bytes that arrive.
  stream_.Reset(BitStream::kWrite);
}

void KFIParContext::PutData(const uint8_t* data, int32_t n) {
  if (n <= 0) return;
  if (direct_) {
    if (!direct_stopped_) {
      try {
        direct_root_->PutData(data, n);
      } catch (ErrorX&) {
        direct_stopped_ = true;  // the bytes still count, so the parent stays in step
      }
    }
  } else if (in_memory_) {
    uint8_t* at;
    int shift;
    stream_.ReserveBits(int64_t(n) * 8, &at, &shift);
    std::memcpy(at, data, size_t(n));  // whole bytes from a byte boundary: shift is 0
  } else if (pipe_) {
    pipe_->Write(data, n, true);
  }
  received_ += n;
}

void KFIParContext::CloseInput() {
  if (direct_) {
    direct_root_->EndData();
    file_.SignalDone();
    return;
  }
  if (pipe_) pipe_->Close();
}

void KFIParContext::Wait(bool rethrow) {
  if (direct_) {
    direct_root_->EndData();
    file_.SignalDone();
    return;
  }
  // Once the wait returns (or throws the thread's error) the reader has been joined, by
  // this wait or an earlier one: its slot and the pipe's memory are free again.
  struct Joined {
    KFIParContext* context;
    ~Joined() {
      context->ReleaseThread();
      context->stream_.SetPipe(nullptr);
      context->pipe_.reset();
    }
  } joined{this};
  file_.Wait(rethrow);
}

void FinishContexts(Array<KFIParContext*>& contexts, bool rethrow) {
  ErrorX kept(nullptr, nullptr, false);
  // A group may declare hundreds of thousands of empty sub-streams. Reading one fails at
  // its root header, the same way each time (same registry, no bytes, no room for any), so
  // the first such failure stands for the rest: an exception per sub-stream would cost
  // more than the bytes that declared it.
  ErrorX empty_error(nullptr, nullptr, false);
  bool have_empty_error = false;
  for (KFIParContext* context : contexts) {
    if (!context || context->finished_) continue;
    context->finished_ = true;
    const bool empty = context->in_memory_ && context->total_ == 0 && context->received_ == 0;
    try {
      context->CloseInput();
      if (empty && have_empty_error) {
        context->file_.EndUnread();
        kept = empty_error;
      } else if (context->in_memory_) {
        context->Start(false);
      } else {
        context->Wait(false);
      }
    } catch (ErrorX& e) {
      kept = e;
      // Only a plain reading error: one that leaves a result code or comes of memory
      // running out says something of its own sub-stream.
      if (empty && typeid(e) == typeid(ErrorX)) {
        empty_error = e;
        have_empty_error = true;
      }
    }
    context->pending_.store(false, std::memory_order_release);
  }
  if (rethrow && kept.What()) throw kept;
}

void InterleavePieces(BitStream& stream, KFMplex& mplex, int32_t piece_size, KFIFile* errors_to) {
  while (!mplex.IsEmpty()) {
    auto* context = static_cast<KFIParContext*>(mplex.Current());
    const int32_t want = context->Remaining();
    const int32_t n = want < piece_size ? want : piece_size;
    if (n <= 0 && want > 0) throw ErrorX("Interleave", "Bad piece size", false);  // would never end
    int32_t left = n;
    do {
      int32_t chunk = left < kFeedChunkBytes ? left : kFeedChunkBytes;
      // The body is the bound, not the lengths its sub-streams declare: the bytes of a
      // piece that runs past the body's end still go to their sub-stream, and the group's
      // reading ends there, as a stream that ends does. The bytes after the body belong to
      // the group's siblings and are never read.
      const int64_t in_body = BitsBeforeLimit(stream) / 8;
      const bool cut = chunk > in_body;
      if (cut) chunk = int32_t(in_body < 0 ? 0 : in_body);
      if (chunk > 0) {
        stream.Provide(int64_t(chunk) * 8);
        context->PutData(stream.CursorByte(), chunk);
        stream.Skip(int64_t(chunk) * 8);
      }
      if (cut) throw ErrorX("underflow", "end of file reached", false);
      left -= chunk;
    } while (left > 0);
    if (errors_to && want == n) context->File().MoveErrorsTo(*errors_to);
    mplex.Advance();
  }
}

}  // namespace kor
