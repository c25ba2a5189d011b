// The process-wide table of renderer factories by four-character kind.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/base/array.h"
#include "viewer/virt_renderer.h"

namespace kor {

// Makes a new renderer on the context's window and runs its Init, or throws ErrorX (or
// a subclass) when the device cannot start. The caller owns the renderer it returns.
using RendererFactory = VirtRenderer* (*)(const RendererContext* context);

// Factories in registration order; that order is the fallback order of Create with any
// kind. The plug-in fills the process-wide registry (Global) at engine start with 'lttr',
// 'd3d ' and 'opgl'. Every operation takes the registry's lock, and Create holds it while
// a factory runs, so registration and creation are safe from any thread and factories
// never run at the same time. A factory must not call back into the registry; if one
// does, the recursive lock keeps it from deadlocking, and a walk over any kind goes on
// over the entries as they were when it began.
class RendererRegistry {
 public:
  struct Entry {
    uint32_t kind;
    RendererFactory factory;
  };

  RendererRegistry() noexcept = default;
  RendererRegistry(const RendererRegistry&) = delete;
  RendererRegistry& operator=(const RendererRegistry&) = delete;

  // The registry of the process, made on first use and freed at exit.
  static RendererRegistry& Global();

  // Removes the entry of kind when there is one (the later entries move up) and appends
  // {kind, factory}: re-registering moves a kind to the end. The room is reserved before
  // anything is removed, so an exhausted heap throws MemErrorX ("realloc failed") with
  // the table unchanged. A null factory removes the kind and appends nothing.
  void Register(uint32_t kind, RendererFactory factory);

  // Removes the entry of kind; false when there was none.
  bool Unregister(uint32_t kind);

  // A new renderer, owned by the caller. For a named kind: the result of that kind's
  // factory; whatever it throws reaches the caller (exceptions that are not ErrorX arrive
  // as MemErrorX). For kAnyRendererKind: the factories in registration order, skipping
  // any that throws or returns null; the first renderer made is returned (copying the
  // table for the walk may throw MemErrorX, before any factory runs). Null when no
  // entry matches, the registry is empty, or (any kind) every factory failed. A kind of
  // 0 (a text that was not four characters long) matches nothing.
  VirtRenderer* Create(uint32_t kind, const RendererContext* context);

  bool Contains(uint32_t kind) const;
  // A copy of the registered kinds in registration order; for fallback walks that call
  // Create kind by kind (the window's renderer switch) and for diagnostics.
  Array<uint32_t> Kinds() const;
  int32_t Count() const;
  // Removes every entry (engine stop, tests).
  void Clear();

 private:
  // The index of kind's entry, or -1; under lock_.
  int32_t FindLocked(uint32_t kind) const noexcept;

  mutable std::recursive_mutex lock_;
  Array<Entry> entries_;
};

}  // namespace kor
