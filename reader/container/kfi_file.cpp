#include "reader/container/kfi_file.h"

#include <cstring>
#include <exception>
#include <new>

#include "core/stream/bit_stream.h"
#include "reader/container/kfi_tag_registry.h"

namespace kor {

namespace {

// Turns what a plug may throw besides ErrorX into an ErrorX, so that nothing else ever
// reaches a thread top or a host frame.
struct ForeignError {
  static ErrorX From(const std::exception& e) { return ErrorX("KFIFile", e.what(), true); }
};

// Counts the tag bodies being read on this thread.
thread_local int tag_depth = 0;

struct DepthScope {
  DepthScope() {
    if (tag_depth >= kMaxTagDepth) throw ErrorX("ReadBody", "Tags nested too deeply", false);
    ++tag_depth;
  }
  ~DepthScope() { --tag_depth; }
  DepthScope(const DepthScope&) = delete;
  DepthScope& operator=(const DepthScope&) = delete;
};

// Sets the stream's limit to a body's end for as long as the body is read.
class LimitScope {
 public:
  LimitScope(BitStream& stream, int64_t limit) : stream_(stream), old_(stream.Limit()) { stream.SetLimit(limit); }
  ~LimitScope() { stream_.SetLimit(old_); }
  LimitScope(const LimitScope&) = delete;
  LimitScope& operator=(const LimitScope&) = delete;

 private:
  BitStream& stream_;
  int64_t old_;
};

}  // namespace

int64_t StreamBitPos(const BitStream& stream) { return stream.Position(); }

int64_t BitsBeforeLimit(const BitStream& stream) { return stream.Limit() - stream.Position(); }

void RequireBits(const BitStream& stream, int64_t n) {
  if (n > BitsBeforeLimit(stream)) throw ErrorX("ReadBody", "Unexpected end of file", false);
}

uint32_t ReadBoundedUInt(BitStream& stream) {
  RequireBits(stream, 5);
  int w = int(stream.ReadBits(5));
  if (w == 0) return 0;
  if (w > 1) RequireBits(stream, w - 1);
  return (uint32_t(1) << (w - 1)) | (w > 1 ? stream.ReadBits(w - 1) : 0u);
}

// ---------------------------------------------------------------------------------------
// Tag header and body

KFIPlugRef ReadTag(BitStream& stream, KFITagRegistry* registry) {
  // The name is the stream's length-prefixed string with byte alignment, read here
  // by hand so that the length can be capped before anything is read.
  uint32_t n = ReadBoundedUInt(stream);
  if (n == 0) throw ErrorX("ReadTag", "Empty tag name", false);
  if (n > kMaxTagNameLength || int64_t(n) > BitsBeforeLimit(stream) / 8) {
    throw ErrorX("ReadString", "invalid string length", false);
  }
  stream.AlignToByte();
  char name[kMaxTagNameLength + 1];
  for (uint32_t i = 0; i < n; ++i) name[i] = char(stream.ReadBits(8));
  name[n] = 0;
  if (std::memchr(name, 0, n)) throw ErrorX("ReadString", "NULL in the middle of string", false);
  for (uint32_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c > 0x7E) throw ErrorX("ReadTag", "Non-printable character in string", false);
  }

  KFIPlugRef plug;
  if (registry) plug = registry->CreatePlug(name);
  RequireBits(stream, 32);
  int32_t bits = int32_t(stream.ReadBits(32));
  if (bits < 0) throw ErrorX("ReadTag", "Bad length", false);
  if (!plug && registry && registry->DefaultFactory()) plug = registry->DefaultFactory()->Create();
  if (!plug) throw ErrorX("ReadTag", "Unknown tag", false);
  plug->SetTagInfo(name, bits);
  return plug;
}

void ReadBody(BitStream& stream, KFIPlug* plug, KFIFile& file, ErrorX* error) {
  int64_t start = StreamBitPos(stream);
  int64_t end = start + plug->BodyBits();
  // A body that claims more than its parent holds is corrupt; reading it would eat the
  // parent's siblings (or wait for bytes that never come) before anybody noticed.
  if (end - start > BitsBeforeLimit(stream)) throw ErrorX("ReadBody", "Unexpected end of file", false);
  {
    DepthScope depth;
    LimitScope scope(stream, end);
    try {
      try {
        plug->Read(stream, file);
      } catch (const std::bad_alloc&) {
        throw MemErrorX("malloc failed", 0);
      } catch (const std::exception& e) {
        throw ForeignError::From(e);
      }
    } catch (KFIFileX&) {
      throw;
    } catch (ErrorX& e) {
      if (error) *error = e;
      else file.AddError(e);
    }
  }
  int64_t rest = end - StreamBitPos(stream);
  if (rest < 0) throw ErrorX("ReadBody", "Unexpected end of file", false);
  if (rest > 0) stream.Skip(rest);
  // Skip writes zeros on a writing stream, which is what a tag's padding must be.
  stream.AlignToByte();
}

// ---------------------------------------------------------------------------------------
// KFIFile

struct KFIFile::ThreadRecord {
  KFIFile* file;
  BitStream* stream;
  Thread thread;
  std::exception_ptr error;  // what ended the thread, handed to a rethrowing Wait
};

KFIFile::KFIFile() = default;

MemoryBudget* KFIFile::Budget() {
  if (!budget_) budget_ = new MemoryBudget(kDefaultReadBudget);
  return budget_.Get();
}

KFIFile::~KFIFile() { Wait(false); }

void KFIFile::Begin() {
  if (started_.load(std::memory_order_acquire)) return;
  done_.store(false, std::memory_order_release);
  event_.Reset();
  reader_id_.store(std::this_thread::get_id(), std::memory_order_release);
  started_.store(true, std::memory_order_release);
}

bool KFIFile::OnReaderThread() const noexcept {
  return reader_id_.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void KFIFile::SignalDone() {
  done_.store(true, std::memory_order_release);
  event_.Set();
  callbacks_.Notify(this);
}

void KFIFile::ReadRoot(BitStream& stream) {
  Begin();
  try {
    KFIPlugRef plug = ReadTag(stream, registry_);
    const char* name = plug->Name();
    bool any = accepted1_ || accepted2_;
    bool match = (accepted1_ && std::strcmp(name, accepted1_) == 0) || (accepted2_ && std::strcmp(name, accepted2_) == 0);
    if (any && !match) throw KFIFileX("Bad file signature", 1);
    root_ = plug;
    root_seen_.store(root_.Get(), std::memory_order_release);
  } catch (ErrorX&) {
    SignalDone();
    throw;
  }
}

void KFIFile::Read(BitStream& stream) {
  Begin();
  MemoryBudgetScope budget(Budget());
  try {
    if (!root_) ReadRoot(stream);
    ReadBody(stream, root_.Get(), *this, nullptr);
  } catch (KFIFileX& e) {
    // The code goes in before the event, so a waiter woken by it sees the code.
    result_code_.store(e.Code(), std::memory_order_release);
    SignalDone();
    throw;
  } catch (ErrorX&) {
    SignalDone();
    throw;
  }
  SignalDone();
}

void KFIFile::Start(BitStream& stream, bool threaded, bool allow_in_place) {
  try {
    Begin();
    threaded_ = false;
    if (threaded) {
      threaded_ = true;
      std::unique_ptr<ThreadRecord> old;
      {
        std::lock_guard<std::mutex> hold(record_lock_);
        old = std::move(record_);
      }
      if (old) old->thread.Join();  // a file is read once; never leave a thread unjoined
      ThreadRecord* record = new (std::nothrow) ThreadRecord{this, &stream, Thread(), nullptr};
      if (!record) throw MemErrorX("malloc failed", sizeof(ThreadRecord));
      // Until the thread records itself nobody is the reader, so a wait from this thread
      // joins instead of mistaking itself for the reader.
      reader_id_.store(std::thread::id(), std::memory_order_release);
      {
        std::lock_guard<std::mutex> hold(record_lock_);
        record_.reset(record);
        if (record->thread.Start(&KFIFile::ThreadMain, record)) return;
        record_.reset();
      }
      threaded_ = false;
      reader_id_.store(std::this_thread::get_id(), std::memory_order_release);
      if (!allow_in_place) {
        SignalDone();
        throw KFINoThreadX();
      }
    }
  } catch (KFINoThreadX&) {
    throw;
  } catch (ErrorX&) {
    SignalDone();
    throw;
  }
  Read(stream);
}

void KFIFile::ThreadMain(void* arg) {
  ThreadRecord* record = static_cast<ThreadRecord*>(arg);
  KFIFile* file = record->file;
  file->reader_id_.store(std::this_thread::get_id(), std::memory_order_release);
  try {
    try {
      file->Read(*record->stream);
    } catch (const std::bad_alloc&) {
      throw MemErrorX("malloc failed", 0);
    } catch (const std::exception& e) {
      throw ForeignError::From(e);
    }
  } catch (ErrorX&) {
    if (!file->IsDone()) file->SignalDone();
    record->error = std::current_exception();
  } catch (...) {
    // Nothing may unwind out of a thread top; keep a plain error in its place.
    if (!file->IsDone()) file->SignalDone();
    record->error = std::make_exception_ptr(ErrorX("KFIFile", "unknown exception", false));
  }
  // Thread ids are reused once a thread has ended; a later thread must not pass for this one.
  file->reader_id_.store(std::thread::id(), std::memory_order_release);
}

void KFIFile::Wait(bool rethrow) {
  if (!started_.load(std::memory_order_acquire)) return;
  std::unique_ptr<ThreadRecord> record;
  bool inside = false;
  {
    std::lock_guard<std::mutex> hold(record_lock_);
    if (record_ && record_->thread.IsCurrentThread()) inside = true;
    else record = std::move(record_);
  }
  if (inside || (!record && OnReaderThread())) {
    // A wait from inside reading (a callback of a plug) would wait for itself.
    done_.store(true, std::memory_order_release);
    event_.Set();
    return;
  }
  if (record) {
    record->thread.Join();
    std::exception_ptr error = record->error;
    record.reset();
    if (rethrow && error) std::rethrow_exception(error);
    return;
  }
  event_.Wait();
}

bool KFIFile::WaitDone(int32_t ms) {
  if (!started_.load(std::memory_order_acquire)) return true;
  return event_.WaitTimeout(ms);
}

void KFIFile::ReadNested(BitStream& stream, KFIFile& parent) {
  Begin();
  threaded_ = parent.threaded_;
  registry_ = parent.registry_;
  budget_ = parent.Budget();
  try {
    Read(stream);
  } catch (ErrorX&) {
    MoveErrorsTo(parent);
    throw;
  }
  MoveErrorsTo(parent);
}

void KFIFile::TakeRoot(KFIPlugRef& out, bool rethrow) {
  Wait(rethrow);
  root_seen_.store(nullptr, std::memory_order_release);
  out = std::move(root_);
}

std::vector<ErrorX> KFIFile::Errors() const {
  std::lock_guard<std::recursive_mutex> hold(error_lock_);
  return errors_;
}

size_t KFIFile::ErrorCount() const {
  std::lock_guard<std::recursive_mutex> hold(error_lock_);
  return errors_.size();
}

void KFIFile::AddError(const ErrorX& error) {
  std::lock_guard<std::recursive_mutex> hold(error_lock_);
  errors_.push_back(error);
}

void KFIFile::MoveErrorsTo(KFIFile& target) {
  if (&target == this) return;
  std::vector<ErrorX> moved;
  {
    std::lock_guard<std::recursive_mutex> hold(error_lock_);
    moved.swap(errors_);
  }
  if (moved.empty()) return;
  std::lock_guard<std::recursive_mutex> hold(target.error_lock_);
  target.errors_.insert(target.errors_.end(), moved.begin(), moved.end());
}

}  // namespace kor
