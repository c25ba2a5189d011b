// The scene object a history block is read into, as the block reader sees it.
#pragma once

#include <mutex>

namespace kor {

class DuTriang;
class VirtHistory;

// The receiver of one history block: it makes the empty mesh, takes the finished base mesh
// and then the history, and owns the object lock under which the reader thread changes
// the mesh and the window thread draws it. The base takes nothing (SetTriang answers false,
// so the reader keeps and deletes the mesh itself).
class HistObject {
 public:
  HistObject() = default;
  HistObject(const HistObject&) = delete;
  HistObject& operator=(const HistObject&) = delete;
  virtual ~HistObject();

  // Takes the finished base mesh; true when the object owns it from now on. Called under
  // the object lock.
  virtual bool SetTriang(DuTriang* mesh);
  // A new empty mesh (pools not yet made, so plug-ins can reserve data; size hint 1000),
  // owned by the caller. MemErrorX.
  virtual DuTriang* CreateMesh();
  // Takes the history, once every split has been read; under the object lock.
  virtual void SetHistory(VirtHistory* history);

  // The object lock; recursive, so a holder may call back into the object.
  std::recursive_mutex& Lock() noexcept { return lock_; }

 private:
  std::recursive_mutex lock_;
};

}  // namespace kor
