/*
 * Reads a count and then that many whole tags, header and body together, so at most one child is
 * in progress. That child sits in current_ and moves to children_ when its body ends, normally or
 * by an exception. Both fields change under the lock that the reports take.
 */
#include "reader/groups/kfi_group_plug.h"

#include "reader/container/kfi_file.h"

namespace kor {

KFIGroupPlug::~KFIGroupPlug() {
  for (KFIPlug* child : children_) {
    if (child) static_cast<refobj*>(child)->Release();
  }
  if (current_) static_cast<refobj*>(current_)->Release();
}

void KFIGroupPlug::Read(BitStream& stream, KFIFile& file) {
  const uint32_t n = ReadBoundedUInt(stream);
  for (uint32_t i = 0; i < n; ++i) {
    // A header that throws here leaves current_ null and the earlier children in place.
    KFIPlugRef plug = ReadTag(stream, file.Registry());
    {
      std::lock_guard<std::recursive_mutex> hold(lock_);
      children_.ReserveMore(1);  // so that finishing the child cannot fail
      plug.AddRef();
      current_ = plug.Get();
    }
    // The child is finished also when its body ends the group: what it read stays.
    struct Finish {
      KFIGroupPlug* group;
      ~Finish() {
        std::lock_guard<std::recursive_mutex> hold(group->lock_);
        // The reference moves along with the pointer, so no count changes.
        group->children_.PushBack(group->current_);
        group->current_ = nullptr;
      }
    } finish{this};
    // The lock is free during the body, so a report can see current_ meanwhile.
    ReadBody(stream, plug.Get(), file, nullptr);
  }
}

void KFIGroupPlug::GetChildren(Array<KFIPlug*>& finished, Array<KFIPlug*>* in_progress) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (in_progress) {
    in_progress->Clear();
    if (current_) in_progress->PushBack(current_);
  }
  finished = children_;
}

void KFIGroupPlug::TakeChildren(Array<KFIPlug*>& finished, Array<KFIPlug*>* in_progress) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (in_progress) {
    in_progress->Clear();
    if (current_) in_progress->PushBack(current_);
  }
  finished.ReserveMore(children_.Count());  // all or nothing: no reference is lost
  for (KFIPlug* child : children_) finished.PushBack(child);
  // The references now belong to the caller; a later call hands out only children finished since.
  children_.Clear();
}

void KFIGroupPlug::GetAllChildren(Array<KFIPlug*>& all) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  all.Clear();
  all.ReserveMore(children_.Count() + 1);
  for (KFIPlug* child : children_) all.PushBack(child);
  if (current_) all.PushBack(current_);
}

}  // namespace kor
