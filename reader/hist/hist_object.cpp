/*
 * Supplies the default receiver of a history block, which creates an empty mesh but takes over
 * neither the finished mesh nor its history.
 */
#include "reader/hist/hist_object.h"

#include <new>

#include "core/mesh/du_triang.h"
#include "core/base/error.h"

namespace kor {

HistObject::~HistObject() = default;

bool HistObject::SetTriang(DuTriang*) { return false; }

DuTriang* HistObject::CreateMesh() {
  DuTriang* mesh = new (std::nothrow) DuTriang(-1, -1, 1000);
  if (!mesh) throw MemErrorX("malloc failed", sizeof(DuTriang));
  return mesh;
}

void HistObject::SetHistory(VirtHistory*) {}

}  // namespace kor
