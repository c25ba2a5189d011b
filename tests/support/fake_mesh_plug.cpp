/*
 * Imitates a mesh reader: Read takes the first byte as the object's id and sums the whole bytes
 * that follow. One recursive mutex guards the id, the sum and the taken flag, and also serves as
 * the object's lock.
 */
#include "tests/support/fake_mesh_plug.h"

#include "core/stream/bit_stream.h"
#include "reader/container/kfi_file.h"
#include "reader/container/kfi_plug_factory.h"
#include "reader/container/kfi_tag_registry.h"

namespace kor::test {
namespace {
int object_slots[256];
}  // namespace

// The result is only an address and must not be dereferenced. Ids 0 to 255, the range of the byte
// read, each have a slot.
DuTrans* FakeMeshObject(int id) { return reinterpret_cast<DuTrans*>(&object_slots[id]); }

int FakeMeshId(DuTrans* object) { return int(reinterpret_cast<int*>(object) - object_slots); }

int FakeMeshCount(const Array<DuTrans*>& objects, int id) {
  int n = 0;
  for (DuTrans* object : objects) n += FakeMeshId(object) == id;
  return n;
}

void FakeMeshPlug::Read(BitStream& stream, KFIFile&) {
  RequireBits(stream, 8);
  int id = int(stream.ReadBits(8));
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    id_ = id;
  }
  while (BitsBeforeLimit(stream) >= 8) {
    uint32_t byte = stream.ReadBits(8);
    std::lock_guard<std::recursive_mutex> hold(lock_);
    sum_ += byte;
  }
}

DuTrans* FakeMeshPlug::TakeDuTrans(bool) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (id_ < 0 || taken_) return nullptr;
  taken_ = true;
  return FakeMeshObject(id_);
}

// A non-null result leaves lock_ held until UnlockDuTrans; after null it is already released, so
// the caller must not unlock.
DuTrans* FakeMeshPlug::LockDuTrans(bool) {
  lock_.lock();
  if (id_ < 0 || taken_) {
    lock_.unlock();
    return nullptr;
  }
  return FakeMeshObject(id_);
}

void FakeMeshPlug::UnlockDuTrans() { lock_.unlock(); }

void RegisterFakeMesh(KFITagRegistry& registry) { registry.Register("mesh", new KFIPlugFactoryTmpl<FakeMeshPlug>()); }

}  // namespace kor::test
