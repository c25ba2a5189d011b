/*
 * Runs the sub-streams of one group body and reports their root plugs as children. ReadSubStreams
 * starts each context before the multiplexer gets it, and delivers pieces only once all are added.
 * Its normal and its failing path both end in Finish. The reports walk contexts_ under lock_,
 * which Finish takes too.
 */
#include "reader/groups/kfi_sub_stream_group.h"

namespace kor {

KFISubStreamGroup::~KFISubStreamGroup() {
  for (KFIParContext* context : contexts_) delete context;
}

void KFISubStreamGroup::ReadSubStreams(BitStream& stream, KFIFile& file, std::unique_ptr<KFMplex> mplex,
                                       int32_t piece_size, KFIFile* errors_to, InMemoryWhen in_memory_when) {
  try {
    for (KFIParContext* context : contexts_) {
      // Once every reader thread is taken, a sub-stream without a root yet (so no direct
      // reading either) goes to memory without a refused start each; a start that still
      // finds no thread is caught below.
      const bool no_thread_left = !context->RootPlug() && SubStreamThreadsInUse() >= kMaxSubStreamThreads;
      if (file.Threaded() && !no_thread_left) {
        try {
          context->Start(true);
        } catch (KFINoThreadX&) {
          // Running out of threads is tolerated in both modes; the next handler passes other
          // ErrorX on unless the mode is kAnyError.
          context->StartInMemory();
        } catch (ErrorX&) {
          if (in_memory_when != InMemoryWhen::kAnyError) throw;
          context->StartInMemory();
        }
      } else {
        context->StartInMemory();
      }
      mplex->Add(context);
    }
    stream.AlignToByte();
    InterleavePieces(stream, *mplex, piece_size, errors_to);
  } catch (...) {
    mplex.reset();
    // No rethrow here: an error kept by a context would otherwise replace the one being handled.
    Finish(false);
    throw;
  }
  mplex.reset();
  Finish(true);
}

void KFISubStreamGroup::Finish(bool rethrow) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  FinishContexts(contexts_, rethrow);
}

void KFISubStreamGroup::GetChildren(Array<KFIPlug*>& finished, Array<KFIPlug*>* in_progress) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  finished.Clear();
  if (in_progress) in_progress->Clear();
  for (KFIParContext* context : contexts_) {
    KFIPlug* root = context->RootPlug();
    if (!root) continue;  // its reader has not read the root header yet
    if (context->IsFinished()) finished.PushBack(root);
    else if (in_progress) in_progress->PushBack(root);
  }
}

// Unlike GetChildren, this appends to finished and keeps what the caller already has there.
void KFISubStreamGroup::TakeChildren(Array<KFIPlug*>& finished, Array<KFIPlug*>* in_progress) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (in_progress) in_progress->Clear();
  for (KFIParContext* context : contexts_) {
    KFIPlug* root = context->RootPlug();
    if (!root) continue;
    if (context->IsFinished()) {
      // Room is made first, so that no allocation is left to fail between taking the root and
      // listing it.
      finished.ReserveMore(1);
      KFIPlugRef taken;
      context->TakeRoot(taken);
      if (!taken) continue;
      // This extra reference goes to the caller with the raw pointer, as taken drops its own at
      // the end of the block.
      taken.AddRef();
      finished.PushBack(taken.Get());
    } else if (in_progress) {
      in_progress->PushBack(root);
    }
  }
}

void KFISubStreamGroup::GetAllChildren(Array<KFIPlug*>& all) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  all.Clear();
  for (KFIParContext* context : contexts_) {
    if (KFIPlug* root = context->RootPlug()) all.PushBack(root);
  }
}

}  // namespace kor
