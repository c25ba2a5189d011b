// The sub-stream context of the interleaved groups: one sub-stream's pipe, stream and reader,
// and the routines that feed and finish the contexts of a group.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/base/array.h"
#include "core/stream/bit_stream.h"
#include "core/stream/byte_pipe.h"
#include "reader/groups/kf_mplex.h"
#include "reader/container/kfi_file.h"

namespace kor {

// Most sub-stream reader threads alive at once in the process. A group's sub-streams each
// get a thread, and a hostile stream could declare millions of them (or nest groups inside
// sub-streams); past this many, a sub-stream falls back to being collected in memory and
// read when its group ends, which gives the same tree, only later.
constexpr int32_t kMaxSubStreamThreads = 64;

// Largest block fed from the parent stream to a context at once. A piece may be as large
// as the stream claims (up to 2 GB); fetching it whole would buffer it whole.
constexpr int32_t kFeedChunkBytes = 64 * 1024;

// Largest initial capacity of a sub-stream's pipe; it grows with the bytes really sent.
constexpr int32_t kMaxInitialPipeBytes = 4096;

// Sub-stream reader threads alive now (started and not yet joined).
int32_t SubStreamThreadsInUse() noexcept;

// One sub-stream of a "gp" or "pargrp" body and its reader, in one of three modes:
// threaded (a pipe read by a reader thread of its own), direct (the root plug takes the
// bytes as they come) or in memory (collected, then read in place when the group ends).
// Made, fed and finished by the group's reader thread; the window thread only looks at it
// through the group's reports, under the group's lock. The context owns its stream, pipe
// and file; its destructor ends the pipe with discard and joins a reader thread still
// running, so it never hangs and never leaves a thread behind.
class KFIParContext : public KFParContext {
 public:
  // size: the piece size of a parallel group, or the sub-stream's own size where that is
  // smaller (the buffers start no larger than it, and no larger than kMaxInitialPipeBytes),
  // or 0. The file takes the parent's registry and memory budget; the context is charged
  // to that budget (MemoryBudgetX past it).
  KFIParContext(KFIFile& parent, int32_t size);
  ~KFIParContext() override;
  KFIParContext(const KFIParContext&) = delete;
  KFIParContext& operator=(const KFIParContext&) = delete;

  double Progress() const override { return double(received_) / double(total_); }
  int32_t Remaining() const override { return total_ - received_; }

  // The sub-stream's length in bytes, as a parallel group declares it.
  void SetTotal(int32_t bytes) noexcept { total_ = bytes < 0 ? 0 : bytes; }
  int32_t Total() const noexcept { return total_; }
  int32_t Received() const noexcept { return received_; }

  // Reads the sub-stream's root tag header from the parent stream (multiplexed groups,
  // whose sub-streams are root bodies); the total becomes the body's length in bytes.
  // Header errors are those of KFIFile::ReadRoot.
  void ReadHeader(BitStream& parent);

  // Starts reading. threaded: a root plug that takes pushed bytes makes the context direct;
  // otherwise a reader thread reads the pipe. Throws KFINoThreadX when no thread may or can
  // start (the caller then collects the sub-stream in memory). Not threaded: the collected
  // bytes are read now, in place, and reading errors pass on.
  void Start(bool threaded);
  // Collects the bytes to come in the stream's own buffer, which grows as they arrive.
  void StartInMemory();

  // Delivers the next n bytes (n <= Remaining()). A direct root plug that throws is not
  // given more bytes; they still count as delivered. MemErrorX when memory runs out.
  void PutData(const uint8_t* data, int32_t n);
  // No more bytes will come: the reader sees the end of its stream (direct: EndData and
  // completion).
  void CloseInput();
  // Waits for the reader thread (with rethrow, the error that ended it is thrown, once);
  // direct: EndData again and completion.
  void Wait(bool rethrow);

  // The sub-stream's root plug once its header is read, else null; not referenced.
  KFIPlug* RootPlug() const noexcept { return file_.RootPlug(); }
  // Moves the root plug out (with its reference); the context has none afterwards.
  void TakeRoot(KFIPlugRef& out) { file_.TakeRoot(out, false); }
  // The sub-stream's tree is complete: its file has begun and signalled completion, and
  // no read is still due (an in-memory sub-stream is complete only once it has been read).
  bool IsFinished() const noexcept { return file_.IsDone() && !pending_.load(std::memory_order_acquire); }

  KFIFile& File() noexcept { return file_; }
  bool InMemory() const noexcept { return in_memory_; }
  bool IsDirect() const noexcept { return direct_; }
  bool HasThread() const noexcept { return thread_slot_; }

 private:
  friend void FinishContexts(Array<KFIParContext*>& contexts, bool rethrow);
  void ReleaseThread() noexcept;

  int32_t received_ = 0;
  int32_t total_ = 0;
  int32_t size_;
  PipeBitStream stream_;
  std::unique_ptr<BytePipe> pipe_;  // made when a reader thread starts; freed once it is joined
  KFIFile file_;                    // declared after the pipe: it joins its thread first
  KFIPlugRef direct_root_;          // the plug that takes the bytes in direct mode
  bool in_memory_ = false;
  bool direct_ = false;
  bool direct_stopped_ = false;
  bool thread_slot_ = false;  // holds one of kMaxSubStreamThreads
  bool finished_ = false;     // FinishContexts is done with it
  // A read is still due (not started, or collected in memory and not read yet); set from
  // construction until a reader takes over, so a failed thread start that signalled
  // completion never passes for a finished sub-stream.
  std::atomic<bool> pending_{true};
  MemoryCharge charge_;  // the context itself and its first buffer, on the read's budget
};

// Ends every context of a group, in group order: closes its input (a reader thread still
// reads what it was given, so what arrived is in the tree whichever way it was read; the
// pipe is finite, so this cannot hang), then reads it now (in memory) or waits for it. Each context's error is caught and the loop goes on; the last
// one is kept and, with rethrow, thrown at the end when it has a what-text. Contexts it
// has finished once are passed over later. Run by the group's reader thread under the
// group's lock.
void FinishContexts(Array<KFIParContext*>& contexts, bool rethrow);

// Feeds the parent stream's bytes, piece by piece of at most piece_size, to the contexts in
// the multiplexer's order (which must hold only KFIParContexts). The stream must stand on
// a byte boundary; pieces are fetched in blocks of at most kFeedChunkBytes. With errors_to,
// each context's errors so far are moved there after its last piece. A piece that runs
// past the stream's limit (the group's body) is delivered up to the limit, and then
// ("underflow", "end of file reached") ends the interleaving: the sub-streams cut there end
// as a cut stream ends, those whose pieces came before are whole. A piece size of 0 with
// bytes due throws ("Interleave", "Bad piece size").
void InterleavePieces(BitStream& stream, KFMplex& mplex, int32_t piece_size, KFIFile* errors_to);

}  // namespace kor
