/*
 * Allocates plain DuTrans objects without letting std::bad_alloc out for the allocation itself: a
 * null result becomes a MemErrorX.
 */
#include "reader/container/du_trans_factory.h"

#include <new>

#include "core/object/du_trans.h"
#include "core/base/error.h"

namespace kor {

DuTransFactory::~DuTransFactory() = default;

DuTrans* DuTransFactory::Create() {
  DuTrans* object = new (std::nothrow) DuTrans();
  if (!object) throw MemErrorX("malloc failed", sizeof(DuTrans));
  return object;
}

}  // namespace kor
