/*
 * Makes each DuTrans on the heap for the caller and turns a failed allocation into MemErrorX,
 * never null.
 */
#include "reader/du_trans_factory.h"

#include <new>

#include "core/du_trans.h"
#include "core/error.h"

namespace kor {

DuTransFactory::~DuTransFactory() = default;

DuTrans* DuTransFactory::Create() {
  DuTrans* object = new (std::nothrow) DuTrans();
  if (!object) throw MemErrorX("malloc failed", sizeof(DuTrans));
  return object;
}

}  // namespace kor
