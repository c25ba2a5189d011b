// The factories through which the tag registry makes a plug for a tag name.
#pragma once

#include <new>

#include "core/base/error.h"
#include "core/base/ref_obj.h"
#include "reader/container/kfi_plug.h"

namespace kor {

// Makes the plug of one tag name. Shared by reference: the registry holds one reference
// per name it is registered under. Create runs on reader threads (several at once under
// parallel groups), so a factory holds only state fixed before reading starts.
class KFIPlugFactory : public refobj {
 public:
  ~KFIPlugFactory() override = default;
  // A new plug with reference count 0 (the caller keeps or deletes it), or null when the
  // factory has none for this tag. A failed allocation throws MemErrorX.
  virtual KFIPlug* Create() = 0;
};

// The stateless factory of a plug class T with a default constructor.
template <typename T>
class KFIPlugFactoryTmpl : public KFIPlugFactory {
 public:
  KFIPlug* Create() override {
    T* plug = new (std::nothrow) T();
    if (!plug) throw MemErrorX("malloc failed", sizeof(T));
    return plug;
  }
};

}  // namespace kor
