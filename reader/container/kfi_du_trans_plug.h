// The interface of the plugs that build one displayable mesh object.
#pragma once

#include "reader/container/kfi_plug.h"

namespace kor {

class DuTrans;

// A tag plug that builds one DuTrans while its tag streams in. The reader thread changes
// the object only under the plug's mesh lock; the window thread borrows it locked for a
// frame (LockDuTrans ... UnlockDuTrans) while it streams and takes it over once the tag
// is finished (TakeDuTrans). After TakeDuTrans the plug no longer has the object.
class KFIDuTransPlug : public KFIPlug {
 public:
  // Hands the object over: null when there is none (or, with only_with_mesh, while it has
  // no mesh yet); otherwise the caller owns it from now on. Takes no lock: call it once
  // the tag has been read completely.
  virtual DuTrans* TakeDuTrans(bool only_with_mesh) = 0;
  // Enters the mesh lock and returns the object with the lock held; returns null (with the
  // lock left again) when there is no object or, with only_with_mesh, no mesh yet.
  virtual DuTrans* LockDuTrans(bool only_with_mesh) = 0;
  // Leaves the mesh lock after a LockDuTrans that returned an object.
  virtual void UnlockDuTrans() = 0;
};

}  // namespace kor
