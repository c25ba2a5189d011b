// The finished mesh objects of one viewer instance, driven as one level of detail.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/mesh/virt_dyna_res.h"

namespace kor {

class DuTrans;

// Sums its members' counts and shares one level-of-detail target among them in
// proportion to how far each can move. Owns its members: Clear(true) and the destructor
// destroy them. Window thread only; the members have finished loading.
class DuTransColl : public VirtDynaRes {
 public:
  DuTransColl() = default;
  DuTransColl(const DuTransColl&) = delete;
  DuTransColl& operator=(const DuTransColl&) = delete;

  // Ranges: sums over the members whose mesh has a history. Min/Cur/Max: sums of the
  // members' own operations (a member without a history adds its mesh's counts). Set:
  // shares the target (members served in array order, what one does not take is
  // offered to the next) and returns the sum reached. Sums that pass the 32-bit range
  // are held at its limit. An empty collection answers 0 everywhere.
  void GetFaceRange(int32_t& min, int32_t& cur, int32_t& max) override;
  int32_t SetFaceCount(int32_t target) override;
  int32_t MinFaces() override;
  int32_t CurFaces() override;
  int32_t MaxFaces() override;
  void GetVertexRange(int32_t& min, int32_t& cur, int32_t& max) override;
  int32_t SetVertexCount(int32_t target) override;
  int32_t MinVertices() override;
  int32_t CurVertices() override;
  int32_t MaxVertices() override;
  void GetRecordRange(int32_t& min, int32_t& cur, int32_t& max) override;
  int32_t SetRecord(int32_t target) override;
  int32_t MinRecord() override;
  int32_t CurRecord() override;
  int32_t MaxRecord() override;

  // Clear(true), then frees the member array.
  virtual ~DuTransColl();
  // With delete_members, destroys every member; the count becomes 0 either way
  // (the storage stays). Null entries are skipped.
  virtual void Clear(bool delete_members);

  // The members in the order they were appended; the owner hands this array to the
  // scene walk, which appends finished objects. Entries become owned by the collection.
  Array<DuTrans*>& Members() noexcept { return members_; }
  const Array<DuTrans*>& Members() const noexcept { return members_; }

  // Feature bits for CountFeatures.
  enum : uint32_t {
    kPositions = 0x1,
    kTxtCoords = 0x2,
    kColors = 0x4,
    kVertexColorOffset = 0x8,
    kFaceColorOffset = 0x10,
    kMaterial = 0x20,
    kCreaseTxtSet = 0x40,
    kCreaseNormSet = 0x80,
    kNormals = 0x100,
    kMultiTxtSet = 0x200,
    kTransform = 0x400,
    kProperties = 0x800,
    kName = 0x1000,
    kTexture = 0x4000,
    kSmoothGroups = 0x40000,
    kHistory = 0x80000,
    kTexturedMaterials = 0x100000,
    kMaterialRecords = 0x200000,
  };

  // The sum over members of the features that mask selects: one per test that holds,
  // and for the last two bits the number of crease-texture materials with a texture or
  // a material record. Other bits add nothing; null members count nothing. Any thread
  // that may read the members.
  static int32_t CountFeatures(const Array<DuTrans*>& members, uint32_t mask);

 private:
  Array<DuTrans*> members_;
};

}  // namespace kor
