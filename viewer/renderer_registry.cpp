#include "viewer/renderer_registry.h"

#include <exception>

namespace kor {

namespace {

// Runs one factory. Factories are the one place where code of another subsystem (and
// of the platform's driver libraries) runs under this lock; anything it throws that is
// not the system's own error is a failure to allocate or start, and reaches the caller
// as MemErrorX so that every caller needs to catch only ErrorX.
VirtRenderer* RunFactory(RendererFactory factory, const RendererContext* context) {
  try {
    return factory(context);
  } catch (const ErrorX&) {
    throw;
  } catch (...) {
    throw MemErrorX("malloc failed", 0);
  }
}

}  // namespace

RendererRegistry& RendererRegistry::Global() {
  static RendererRegistry registry;
  return registry;
}

int32_t RendererRegistry::FindLocked(uint32_t kind) const noexcept {
  for (int32_t i = 0; i < entries_.Count(); ++i) {
    if (entries_[i].kind == kind) return i;
  }
  return -1;
}

void RendererRegistry::Register(uint32_t kind, RendererFactory factory) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  int32_t index = FindLocked(kind);
  if (factory) entries_.Reserve(int64_t(entries_.Count()) + 1);
  if (index >= 0) entries_.RemoveAt(index);
  if (factory) entries_.PushBack(Entry{kind, factory});
}

bool RendererRegistry::Unregister(uint32_t kind) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  int32_t index = FindLocked(kind);
  if (index < 0) return false;
  entries_.RemoveAt(index);
  return true;
}

VirtRenderer* RendererRegistry::Create(uint32_t kind, const RendererContext* context) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (kind != kAnyRendererKind) {
    int32_t index = FindLocked(kind);
    if (index < 0) return nullptr;
    return RunFactory(entries_[index].factory, context);
  }
  // The walk goes over the entries as they were when it began: a factory that registers
  // (against the rule, but the lock is recursive) changes the table, not this walk.
  Array<Entry> entries(entries_);
  for (const Entry& entry : entries) {
    try {
      VirtRenderer* renderer = RunFactory(entry.factory, context);
      if (renderer) return renderer;
    } catch (const ErrorX&) {
      // This kind cannot start here; the next one may.
    }
  }
  return nullptr;
}

bool RendererRegistry::Contains(uint32_t kind) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return FindLocked(kind) >= 0;
}

Array<uint32_t> RendererRegistry::Kinds() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Array<uint32_t> kinds(entries_.Count(), false);
  for (const Entry& entry : entries_) kinds.PushBack(entry.kind);
  return kinds;
}

int32_t RendererRegistry::Count() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return entries_.Count();
}

void RendererRegistry::Clear() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  entries_.Free();
}

}  // namespace kor
