// The UMF plug factories that every UMF object of a scene registers its plugs with.
#pragma once

#include <cstdint>

#include "core/base/array.h"

namespace kor {

class DuTrans;
class KFIUMFPlug;
class UMFPlugFactory;

// An ordered list of UMF plug factories, owning them. Filled before reading starts and
// only read afterwards, so reader threads share it without a lock.
class UMFPlugFactoryList {
 public:
  UMFPlugFactoryList() = default;
  UMFPlugFactoryList(const UMFPlugFactoryList&) = delete;
  UMFPlugFactoryList& operator=(const UMFPlugFactoryList&) = delete;
  ~UMFPlugFactoryList();

  // Appends factory (owned; deleted when the append fails, MemErrorX). Null is ignored.
  void Add(UMFPlugFactory* factory);
  int32_t Count() const noexcept { return factories_.Count(); }
  UMFPlugFactory* At(int32_t i) const noexcept { return factories_[i]; }

  // Lets every factory, in list order, register its reading plugs for object with plug.
  // Factory errors pass on.
  void RegisterReaders(KFIUMFPlug& plug, DuTrans* object) const;

 private:
  Array<UMFPlugFactory*> factories_;
};

// Appends the system's UMF plug factories in registration order: coordinates, quality
// curves, face colours, texture coordinates, crease textures, crease normals, per-object
// settings (AddUMFAttributeFactories).
void RegisterUMFPlugFactories(UMFPlugFactoryList& list);

// The process-wide list filled once by RegisterUMFPlugFactories (thread-safe on first
// use); lives until the process ends.
const UMFPlugFactoryList& DefaultUMFPlugFactories();

}  // namespace kor
