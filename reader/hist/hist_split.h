// The vertex split as the history-block reader hands it to its handler and plug-ins.
#pragma once

#include "core/mesh/du_triang.h"

namespace kor {

// One vertex split of a history block while it is being read: the new vertex and three
// corners. A = (FA, a) is the existing face the split is addressed by; B = (FB, b) and
// C = (FC, c) are the two new faces (FB made first). C is the split's record word in the
// DuHistory (FC = f1, FB = f2, FA = h); the new vertex sits at C's corner. The reader owns
// the record; plug-ins may keep nothing of it beyond the call.
struct HistSplit {
  DuTriang::Vertex* vertex = nullptr;
  DuTriang::CornerRef A = 0;
  DuTriang::CornerRef B = 0;
  DuTriang::CornerRef C = 0;
};

}  // namespace kor
