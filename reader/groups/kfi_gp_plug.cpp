/*
 * Reads a child count and a 2-bit mode, then takes one of two paths. The serial path reads every
 * header before the first body and keeps the plugs in children_, where finished_count_ marks how
 * many bodies are done. The other path builds a multiplexer and one context per child, then leaves
 * the feeding to ReadSubStreams of the base class. The reports branch on the same mode and take
 * the same lock as the reader, so they can run during a read.
 */
#include "reader/groups/kfi_gp_plug.h"

#include <memory>
#include <new>

#include "core/stream/bit_stream.h"
#include "reader/container/kfi_file.h"

namespace kor {

KFIGpPlug::~KFIGpPlug() {
  for (KFIPlug* child : children_) {
    if (child) static_cast<refobj*>(child)->Release();
  }
}

void KFIGpPlug::Read(BitStream& stream, KFIFile& file) {
  const uint32_t n = ReadBoundedUInt(stream);
  RequireBits(stream, 2);
  const int32_t mode = int32_t(stream.ReadBits(2));
  {
    // The reports choose between children_ and the base's contexts by this field, so it changes
    // only under their lock.
    std::lock_guard<std::recursive_mutex> hold(lock_);
    mode_ = mode;
  }
  piece_size_ = 0;
  child_count_ = int32_t(n);
  // Each child needs at least one body byte: a body of 80 bits allows 10 children, and a count of
  // 11 is refused before any header is read.
  if (int64_t(n) > int64_t(BodyBits()) / 8) throw ErrorX("gp", "Bad plug count", false);
  if (mode == kSerial) ReadSerial(stream, file);
  else ReadMultiplexed(stream, file);
}

void KFIGpPlug::ReadSerial(BitStream& stream, KFIFile& file) {
  for (int32_t i = 0; i < child_count_; ++i) {
    KFIPlugRef plug = ReadTag(stream, file.Registry());
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // Room is made before the reference is taken, so the append cannot fail and leak it.
    children_.ReserveMore(1);
    plug.AddRef();
    children_.PushBack(plug.Get());
  }
  for (int32_t i = 0; i < child_count_; ++i) {
    KFIPlugRef child;
    {
      std::lock_guard<std::recursive_mutex> hold(lock_);
      child = children_[i];  // not finished yet, so never taken
    }
    // Read without the lock, so reports need not wait for a whole body. If this throws, the count
    // stays put and the child remains in progress.
    ReadBody(stream, child.Get(), file, nullptr);
    std::lock_guard<std::recursive_mutex> hold(lock_);
    ++finished_count_;
  }
}

void KFIGpPlug::ReadMultiplexed(BitStream& stream, KFIFile& file) {
  std::unique_ptr<KFMplex> mplex;
  try {
    if (mode_ == kRoundRobin) mplex.reset(new (std::nothrow) KFMplexNonStretch());
    else if (mode_ == kWhole) mplex.reset(new (std::nothrow) KFMplexStretch2());
    else throw ErrorX("gp", "Bad Multplex Mode", false);
    if (!mplex) throw MemErrorX("malloc failed", sizeof(KFMplexStretch2));

    // One context per header as the headers arrive: memory follows the bytes sent, not
    // the count.
    bool bytes_due = false;
    for (int32_t i = 0; i < child_count_; ++i) {
      KFIParContext* context;
      {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        contexts_.ReserveMore(1);
        // Size 0, because the piece size follows the last header.
        context = new (std::nothrow) KFIParContext(file, 0);
        if (!context) throw MemErrorX("malloc failed", sizeof(KFIParContext));
        contexts_.PushBack(context);
      }
      context->ReadHeader(stream);
      bytes_due = bytes_due || context->Total() > 0;
    }
    const uint32_t piece = ReadBoundedUInt(stream);
    piece_size_ = int32_t(piece);
    // Refused before any thread starts: pieces of 0 bytes would never end. Lengths are not
    // compared with the body: the interleaving stops at the body's end, so a sub-stream
    // that claims more costs only itself and those cut with it.
    if (piece == 0 && bytes_due) throw ErrorX("gp", "Bad piece size", false);
  } catch (...) {
    mplex.reset();
    Finish(false);
    throw;
  }
  ReadSubStreams(stream, file, std::move(mplex), piece_size_, &file, InMemoryWhen::kNoThread);
}

void KFIGpPlug::GetChildren(Array<KFIPlug*>& finished, Array<KFIPlug*>* in_progress) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  finished.Clear();
  if (in_progress) in_progress->Clear();
  if (mode_ == kSerial) {
    for (int32_t i = 0; i < children_.Count(); ++i) {
      KFIPlug* child = children_[i];
      if (!child) continue;
      // Bodies are read in header order, so the index alone decides: with three children and a
      // count of 1, child 0 is finished and children 1 and 2 are in progress.
      if (i < finished_count_) finished.PushBack(child);
      else if (in_progress) in_progress->PushBack(child);
    }
    return;
  }
  KFISubStreamGroup::GetChildren(finished, in_progress);
}

void KFIGpPlug::TakeChildren(Array<KFIPlug*>& finished, Array<KFIPlug*>* in_progress) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (in_progress) in_progress->Clear();
  if (mode_ == kSerial) {
    finished.ReserveMore(finished_count_);  // all or nothing: no reference is lost
    for (int32_t i = 0; i < children_.Count(); ++i) {
      if (i < finished_count_) {
        finished.PushBack(children_[i]);  // the group's reference goes with it
        // The place stays as a null, since removing it would shift later children against
        // finished_count_.
        children_[i] = nullptr;
      } else if (in_progress) {
        in_progress->PushBack(children_[i]);
      }
    }
    return;
  }
  KFISubStreamGroup::TakeChildren(finished, in_progress);
}

void KFIGpPlug::GetAllChildren(Array<KFIPlug*>& all) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  Array<KFIPlug*> finished;
  // The lock is recursive, so this call may take it again. It fills all with the children in
  // progress; the finished ones are appended after them.
  GetChildren(finished, &all);
  all.ReserveMore(finished.Count());
  for (KFIPlug* child : finished) all.PushBack(child);
}

}  // namespace kor
