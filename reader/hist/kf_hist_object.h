// The scene object of one "hist" tag: a mesh object plus its object lock.
#pragma once

#include <cstdint>

#include "reader/hist/hist_object.h"

namespace kor {

class DuTrans;

// Holds the DuTrans a history block fills, owned until a caller takes it. Sync keeps the
// object's normals array as long as its positions after new vertices arrived (marking the
// normals stale), and can drop a history without records. Sync and every use of the object
// while the block streams run under Lock(); reader and window thread share it.
class KFHistObject : public HistObject {
 public:
  // Takes object (owned; may be null).
  explicit KFHistObject(DuTrans* object);
  // Deletes an owned object.
  ~KFHistObject() override;

  // SetTriang of the object; the vertices seen are forgotten. True: the object owns mesh.
  bool SetTriang(DuTriang* mesh) override;
  // SetHistory (owned) on the object's mesh; nothing without a mesh.
  void SetHistory(VirtHistory* history) override;

  // See the class comment; with drop_empty_history a history whose MaxRecord is 0 is
  // released from the mesh. MemErrorX when the normals cannot grow (they stay as they were).
  void Sync(bool drop_empty_history);

  DuTrans* Object() const noexcept { return object_; }
  bool ObjectOwned() const noexcept { return object_owned_; }
  // Forgets the object and returns it; the caller owns it when it was owned.
  DuTrans* Release() noexcept;
  int32_t SeenVertices() const noexcept { return seen_vertices_; }

 private:
  DuTrans* object_;
  bool object_owned_;
  int32_t seen_vertices_ = -1;
};

}  // namespace kor
