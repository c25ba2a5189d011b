// What the multiplexed "gp" and the "pargrp" group share: a list of sub-stream contexts,
// read while the group's body is interleaved, and their roots reported as children.
#pragma once

#include <memory>
#include <mutex>

#include "core/base/array.h"
#include "core/stream/bit_stream.h"
#include "reader/groups/kf_mplex.h"
#include "reader/groups/kfi_group_base.h"
#include "reader/groups/kfi_par_context.h"

namespace kor {

// A group whose children are the root plugs of sub-stream contexts (KFIParContext), one
// per sub-stream, owned by the group. The reports walk the contexts in group order under
// the group lock: a sub-stream's root is finished once its context is, and is missing
// until the context has read the root header. The derived group reads its body on the
// file's reader thread and makes the contexts under the lock; the window thread calls
// the reports.
class KFISubStreamGroup : public KFIGroupBase {
 public:
  // Deletes the contexts; each joins its reader.
  ~KFISubStreamGroup() override;

  void GetChildren(Array<KFIPlug*>& finished, Array<KFIPlug*>* in_progress) override;
  void TakeChildren(Array<KFIPlug*>& finished, Array<KFIPlug*>* in_progress) override;
  void GetAllChildren(Array<KFIPlug*>& all) override;

 protected:
  // Which failure of a threaded start sends a sub-stream to be collected in memory
  // instead: for "gp" only the want of a thread (KFINoThreadX), for "pargrp" any ErrorX.
  enum class InMemoryWhen { kNoThread, kAnyError };

  // Starts every context (on a reader thread of its own when the file reads on one, else
  // collected in memory), adds it to mplex, feeds it the body's pieces from the next
  // byte boundary (InterleavePieces with errors_to) and then finishes the contexts,
  // passing on the error kept there. A failure on the way finishes the contexts without
  // rethrowing and passes on. The multiplexer is gone before the contexts finish.
  void ReadSubStreams(BitStream& stream, KFIFile& file, std::unique_ptr<KFMplex> mplex, int32_t piece_size,
                      KFIFile* errors_to, InMemoryWhen in_memory_when);
  // FinishContexts under the group lock.
  void Finish(bool rethrow);

  Array<KFIParContext*> contexts_;  // owned
  std::recursive_mutex lock_;
};

}  // namespace kor
