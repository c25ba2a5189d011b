// The interface of the group plugs, through which the scene walk takes a group's children.
#pragma once

#include "core/base/array.h"
#include "reader/container/kfi_plug.h"

namespace kor {

// A plug whose body holds child tags ("grp", "gp", "pargrp"). Each report is answered
// under the group's own lock, so the window thread may call them while the reader thread
// is still reading the group. The lists are emptied first unless said otherwise.
class KFIGroupBase : public KFIPlug {
 public:
  // Copies the children whose tags have been read completely into finished and, when
  // given, those still being read into in_progress. No references are taken: the
  // pointers are valid while the group holds them.
  virtual void GetChildren(Array<KFIPlug*>& finished, Array<KFIPlug*>* in_progress) = 0;
  // As GetChildren, but every finished child is appended to finished with a reference
  // that the caller must drop, and the group forgets it: each finished child is handed
  // out once. In-progress children come without references. finished may hold nulls
  // (places of children taken earlier), which callers pass over.
  virtual void TakeChildren(Array<KFIPlug*>& finished, Array<KFIPlug*>* in_progress) = 0;
  // Every child the group still holds, in progress ones included; no references.
  virtual void GetAllChildren(Array<KFIPlug*>& all) = 0;
};

}  // namespace kor
