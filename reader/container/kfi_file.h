// The scene container reader: tag headers, tag bodies and the reader of one tag sequence.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/base/error.h"
#include "core/base/memory_budget.h"
#include "core/threads/callback_list.h"
#include "core/threads/event.h"
#include "core/base/ref_obj.h"
#include "core/threads/thread.h"
#include "reader/container/kfi_plug.h"

namespace kor {

class BitStream;
class KFITagRegistry;

// A refusal that ends a whole read: code 1 = the root tag has no accepted name ("Bad file
// signature"), code 2 = a version block is newer than the reader ("version too new").
// Where-text "KFIFile". The body reader lets it through instead of storing it.
class KFIFileX : public ErrorX {
 public:
  KFIFileX(const char* what, int32_t code) noexcept : ErrorX("KFIFile", what, false), code_(code) {}
  int32_t Code() const noexcept { return code_; }

 private:
  int32_t code_;
};

// No reader thread could be started and the caller did not allow reading in place.
// Carries neither where- nor what-text.
class KFINoThreadX : public ErrorX {
 public:
  KFINoThreadX() noexcept : ErrorX(nullptr, nullptr, false) {}
};

// Longest tag name accepted. Names are short identifiers; a longer one means the stream
// is corrupt, and refusing it bounds what a single header may make us read.
constexpr uint32_t kMaxTagNameLength = 255;

// Deepest nesting of tag bodies on one thread. Every level recurses on the reader
// thread's stack (and the scene walk's), so a hostile stream of nested groups must be
// refused long before the stack ends: ("ReadBody", "Tags nested too deeply").
constexpr int kMaxTagDepth = 100;

// Reads a tag header (name length, padding, name, body length in bits) and returns the
// holder of a new plug made for the name (by its factory, else the registry's default
// factory) carrying a copy of the name and the declared body length in bits. Runs on the
// reader thread. Bad input throws ErrorX: ("ReadTag", "Empty tag name"), ("ReadTag",
// "Non-printable character in string"), ("ReadString", "NULL in the middle of string"),
// ("ReadString", "invalid string length") for a name beyond the limit or longer than
// kMaxTagNameLength, ("ReadTag", "Bad length"), ("ReadTag", "Unknown tag").
KFIPlugRef ReadTag(BitStream& stream, KFITagRegistry* registry);

// Reads the body and closing padding of a tag whose header ReadTag read: the plug reads
// its body with the stream's limit set to the body's end, the rest of the body is
// skipped, then the stream is aligned to a byte. Every ErrorX of the plug except KFIFileX
// is stored (in *error when given, else in the file's error list), so an error costs
// only this tag. A body reaching past the enclosing limit, or a plug that read past its
// body, throws ("ReadBody", "Unexpected end of file"), which the enclosing body stores.
void ReadBody(BitStream& stream, KFIPlug* plug, KFIFile& file, ErrorX* error = nullptr);

// Absolute bit position of the stream's cursor.
int64_t StreamBitPos(const BitStream& stream);
// Bits between the cursor and the stream's limit (the end of the body being read).
int64_t BitsBeforeLimit(const BitStream& stream);
// Throws ("ReadBody", "Unexpected end of file") unless n more bits lie before the limit:
// plugs call it before fixed-size reads so that an over-read is refused before it
// consumes a sibling's bytes or waits for data that belongs to nobody.
void RequireBits(const BitStream& stream, int64_t n);
// The stream's universal integer, refused with RequireBits's error when it would reach
// past the limit. Plugs read counts and sizes of their bodies with it.
uint32_t ReadBoundedUInt(BitStream& stream);

// The reader of one tag sequence: a root tag and its body, read either on a reader
// thread of its own or in place on the caller's thread. Errors that reading survives are
// kept in a locked list; a KFIFileX that ends the read sets the result code; a manual
// event (and the end-of-read callbacks) signal the end. Construction, Start and
// destruction belong to the owner's thread; Wait, Errors, ResultCode and the state
// queries may be called from any thread. The file does not own the registry, the stream
// or the accepted names. The destructor waits for a reader thread: the owner must make
// the stream end first (close its pipe), or it waits until the data ends by itself.
class KFIFile {
 public:
  KFIFile();
  KFIFile(const KFIFile&) = delete;
  KFIFile& operator=(const KFIFile&) = delete;
  virtual ~KFIFile();

  // Reads the root tag (unless read already) and its body, then signals completion. A
  // KFIFileX stores its code in the result code; every error signals completion before
  // it passes on. Subclasses override it and call this one.
  virtual void Read(BitStream& stream);

  // Begins reading: with threaded on a new reader thread (returning at once), else in
  // place before returning. When no thread can start, reads in place if allowed, else
  // signals completion and throws KFINoThreadX. Call once per file.
  void Start(BitStream& stream, bool threaded, bool allow_in_place);

  // Waits until reading has ended (joining the reader thread). With rethrow, the error
  // that ended a reader thread is thrown (with its own type), once; later waits return
  // quietly. A wait from the reading thread itself (a callback inside reading) returns
  // at once.
  void Wait(bool rethrow);

  // Reads the root tag's header only and checks its name against the accepted names
  // (KFIFileX code 1 when neither matches; a file without accepted names takes any).
  void ReadRoot(BitStream& stream);

  // Reads a tag sequence nested in a body of the parent's tree, with the parent's
  // registry and threaded flag; afterwards (also when reading throws) this file's errors
  // are moved into the parent's list.
  void ReadNested(BitStream& stream, KFIFile& parent);

  // Waits as Wait does, then hands over the root plug; the file has no root afterwards.
  void TakeRoot(KFIPlugRef& out, bool rethrow);

  // Sets the completion event and notifies the end-of-read callbacks.
  void SignalDone();
  // Ends a file that is known to have nothing to read, on the calling thread, as a read
  // that failed at its root header ends: begun, no root, completion signalled.
  void EndUnread() {
    Begin();
    SignalDone();
  }

  // The root plug once its header has been read, else null; safe from any thread (the
  // reader publishes it atomically). Not referenced for the caller: it lives while the
  // file holds it.
  KFIPlug* RootPlug() const noexcept { return root_seen_.load(std::memory_order_acquire); }

  // Copy of the error list, taken under the error lock.
  std::vector<ErrorX> Errors() const;
  size_t ErrorCount() const;
  // Appends a copy of error under the error lock (any thread).
  void AddError(const ErrorX& error);
  // Moves this file's errors to the end of target's list: taken out under this file's
  // lock, appended under the target's (never both locks at once).
  void MoveErrorsTo(KFIFile& target);

  // 0, or the code of the last KFIFileX that ended Read.
  int32_t ResultCode() const noexcept { return result_code_.load(std::memory_order_acquire); }

  // Reading has begun at least once.
  bool IsStarted() const noexcept { return started_.load(std::memory_order_acquire); }
  // Reading has begun and the completion event is set: the file's tree is complete.
  bool IsDone() const noexcept { return IsStarted() && done_.load(std::memory_order_acquire); }
  // Waits at most ms milliseconds for completion; true when it came (or never began).
  bool WaitDone(int32_t ms);

  KFITagRegistry* Registry() const noexcept { return registry_; }
  // The memory budget this file's read charges: its own, of kDefaultReadBudget bytes
  // (made when first asked for or when reading begins), until the host or a parent gives
  // another (nested files and the sub-streams of groups share their parent's, so the
  // whole scene read has one). Reading makes it the reader thread's current budget. Ask
  // and set it on the owner's thread before reading starts, or on the reader thread;
  // never null.
  MemoryBudget* Budget();
  void SetBudget(MemoryBudget* budget) noexcept {
    if (budget) budget_ = budget;
  }
  void SetRegistry(KFITagRegistry* registry) noexcept { registry_ = registry; }
  bool Threaded() const noexcept { return threaded_; }
  void SetThreaded(bool threaded) noexcept { threaded_ = threaded; }
  // The names a root tag may have (either may be null; both null = any name). Not owned.
  void SetAcceptedNames(const char* name1, const char* name2) noexcept {
    accepted1_ = name1;
    accepted2_ = name2;
  }

  // Listeners called with this file as sender each time completion is signalled, on the
  // signalling thread. Add them before reading starts.
  CallbackList& EndOfReadCallbacks() noexcept { return callbacks_; }

 protected:
  // The first step of every entry point: marks reading as begun, resets the event and
  // records the calling thread as the reader (later calls do nothing).
  void Begin();

 private:
  struct ThreadRecord;
  static void ThreadMain(void* arg);
  bool OnReaderThread() const noexcept;

  std::atomic<int32_t> result_code_{0};
  std::mutex record_lock_;  // guards record_ against concurrent waiters
  std::unique_ptr<ThreadRecord> record_;
  KFITagRegistry* registry_ = nullptr;
  bool threaded_ = false;
  const char* accepted1_ = nullptr;
  const char* accepted2_ = nullptr;
  MemoryBudgetRef budget_;
  KFIPlugRef root_;
  std::atomic<KFIPlug*> root_seen_{nullptr};
  ManualEvent event_;
  std::atomic<bool> done_{true};
  std::atomic<bool> started_{false};
  // std::vector, not Array: ErrorX owns heap texts and must be copied by its constructor.
  std::vector<ErrorX> errors_;
  mutable std::recursive_mutex error_lock_;
  std::atomic<std::thread::id> reader_id_{};
  CallbackList callbacks_;
};

}  // namespace kor
