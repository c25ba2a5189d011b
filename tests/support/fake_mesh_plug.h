// Test-only stand-in for a mesh plug in scene tests: the "mesh" tag's body carries the
// object's id in its first byte, then any number of bytes a real mesh would apply to its
// mesh. The scene walk only moves object pointers around, so the objects are addresses.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/base/array.h"
#include "reader/container/kfi_du_trans_plug.h"

namespace kor {
class KFITagRegistry;
}  // namespace kor

namespace kor::test {

// Object id (0..255) as a pointer that keeps its identity after its plug has gone; the
// pointer is never dereferenced.
DuTrans* FakeMeshObject(int id);
// The id FakeMeshObject gave object.
int FakeMeshId(DuTrans* object);
// How many of the objects are the stand-in of id.
int FakeMeshCount(const Array<DuTrans*>& objects, int id);

// "mesh": the object exists once the id byte is read; each later byte is read under the
// mesh lock as a real mesh plug changes its mesh, so the walk's locking is exercised.
// Register with RegisterFakeMesh.
class FakeMeshPlug : public KFIDuTransPlug {
 public:
  void Read(BitStream& stream, KFIFile& file) override;
  DuTrans* TakeDuTrans(bool) override;
  DuTrans* LockDuTrans(bool) override;
  void UnlockDuTrans() override;

 private:
  std::recursive_mutex lock_;
  int id_ = -1;
  bool taken_ = false;
  uint32_t sum_ = 0;
};

// Registers FakeMeshPlug as the "mesh" tag.
void RegisterFakeMesh(KFITagRegistry& registry);

}  // namespace kor::test
