/*
 * Lets a group of mesh objects be queried and set as if it were one level-of-detail object.
 * Queries add up the members' values in 64 bits and saturate the result to 32. A Set splits the
 * target over the members in proportion to the width of their ranges, one after another, and
 * carries what a member did not take over to the next. The group also deletes its members when it
 * is destroyed, and it can count which features a list of objects uses.
 */
#include "core/object/du_trans_coll.h"

#include <cmath>
#include <limits>

#include "core/shading/crease_norm_set.h"
#include "core/shading/crease_txt_set.h"
#include "core/object/du_trans.h"

namespace kor {

namespace {

// One family of the level-of-detail operations (faces, vertices or records).
struct Family {
  // Pointers to members of the shared base still dispatch virtually, so one Family serves both a
  // history and a whole DuTrans.
  void (VirtDynaRes::*range)(int32_t&, int32_t&, int32_t&);
  int32_t (VirtDynaRes::*set)(int32_t);
};

constexpr Family kFaces{&VirtDynaRes::GetFaceRange, &VirtDynaRes::SetFaceCount};
constexpr Family kVertices{&VirtDynaRes::GetVertexRange, &VirtDynaRes::SetVertexCount};
constexpr Family kRecords{&VirtDynaRes::GetRecordRange, &VirtDynaRes::SetRecord};

// Saturates instead of wrapping, so a huge group reports the 32-bit limit and not a negative
// count.
int32_t Clamp32(int64_t v) noexcept {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

// The ranges of the histories only: a member without one has nothing to share.
void SumRanges64(const Array<DuTrans*>& members, const Family& family, int64_t& min, int64_t& cur,
                 int64_t& max) {
  min = cur = max = 0;
  for (DuTrans* m : members) {
    if (!m) continue;
    VirtHistory* h = m->History();
    if (!h) continue;
    int32_t a = 0, b = 0, c = 0;
    (h->*family.range)(a, b, c);
    min += a;
    cur += b;
    max += c;
  }
}

void SumRanges(const Array<DuTrans*>& members, const Family& family, int32_t& min, int32_t& cur,
               int32_t& max) {
  int64_t a, b, c;
  SumRanges64(members, family, a, b, c);
  min = Clamp32(a);
  cur = Clamp32(b);
  max = Clamp32(c);
}

// Unlike SumRanges, this also counts members whose mesh has no history. With one history now at
// 200 faces and one plain mesh of 50, CurFaces gives 250 while GetFaceRange reports 200 as
// current.
int32_t Sum(const Array<DuTrans*>& members, int32_t (VirtDynaRes::*op)()) {
  int64_t s = 0;
  for (DuTrans* m : members) {
    if (m) s += (m->*op)();
  }
  return Clamp32(s);
}

// Example: ranges 100..300 and 100..200 with target 350 give total 300 and budget 150. The first
// member gets 200 * 150 / 300 = 100 and goes to 200, leaving budget 50 and total 100; the second
// gets 50 and goes to 150. If the first had stopped at 198, the second would be asked for 152.
int32_t Share(const Array<DuTrans*>& members, const Family& family, int32_t target) {
  int64_t min, cur, max;
  SumRanges64(members, family, min, cur, max);
  int64_t total = max - min;
  int64_t budget = int64_t(target) - min;
  // A target above the summed maximum sends every member to its maximum, and one below the summed
  // minimum sends each to its minimum.
  if (budget > total) budget = total;
  if (budget < 0) budget = 0;
  int64_t result = 0;
  for (DuTrans* m : members) {
    if (!m) continue;
    int32_t lo = 0, now = 0, hi = 0;
    (m->*family.range)(lo, now, hi);
    // A member without a history has lo equal to hi, so its share is 0 and it leaves budget and
    // total unchanged, but its own count still enters the result.
    const int64_t range = int64_t(hi) - lo;
    int64_t share = 0;
    // The product is formed in double because two wide 64-bit factors could overflow. The test on
    // total avoids a division by zero once no range is left.
    if (total > 0) share = int64_t(std::trunc(double(range) * double(budget) / double(total)));
    const int32_t reached = (m->*family.set)(Clamp32(int64_t(lo) + share));
    result += reached;
    // The budget is charged with what the member reached, not with what it was asked for, so
    // rounding and coarse steps are made up by later members. The order of the members therefore
    // affects the split.
    budget -= int64_t(reached) - lo;
    total -= range;
  }
  return Clamp32(result);
}

}  // namespace

void DuTransColl::GetFaceRange(int32_t& min, int32_t& cur, int32_t& max) { SumRanges(members_, kFaces, min, cur, max); }
int32_t DuTransColl::SetFaceCount(int32_t target) { return Share(members_, kFaces, target); }
int32_t DuTransColl::MinFaces() { return Sum(members_, &VirtDynaRes::MinFaces); }
int32_t DuTransColl::CurFaces() { return Sum(members_, &VirtDynaRes::CurFaces); }
int32_t DuTransColl::MaxFaces() { return Sum(members_, &VirtDynaRes::MaxFaces); }

void DuTransColl::GetVertexRange(int32_t& min, int32_t& cur, int32_t& max) { SumRanges(members_, kVertices, min, cur, max); }
int32_t DuTransColl::SetVertexCount(int32_t target) { return Share(members_, kVertices, target); }
int32_t DuTransColl::MinVertices() { return Sum(members_, &VirtDynaRes::MinVertices); }
int32_t DuTransColl::CurVertices() { return Sum(members_, &VirtDynaRes::CurVertices); }
int32_t DuTransColl::MaxVertices() { return Sum(members_, &VirtDynaRes::MaxVertices); }

void DuTransColl::GetRecordRange(int32_t& min, int32_t& cur, int32_t& max) { SumRanges(members_, kRecords, min, cur, max); }
int32_t DuTransColl::SetRecord(int32_t target) { return Share(members_, kRecords, target); }
int32_t DuTransColl::MinRecord() { return Sum(members_, &VirtDynaRes::MinRecord); }
int32_t DuTransColl::CurRecord() { return Sum(members_, &VirtDynaRes::CurRecord); }
int32_t DuTransColl::MaxRecord() { return Sum(members_, &VirtDynaRes::MaxRecord); }

DuTransColl::~DuTransColl() {
  // The group owns its members. A caller that wants to keep the objects must call Clear(false)
  // before the group dies.
  Clear(true);
  members_.Free();
}

void DuTransColl::Clear(bool delete_members) {
  if (delete_members) {
    // Each entry is taken out before its object dies, so a member's destructor never
    // finds itself in the array.
    for (int32_t i = 0; i < members_.Count(); ++i) {
      DuTrans* m = members_[i];
      members_[i] = nullptr;
      delete m;
    }
  }
  members_.Clear();
}

// Counts one for each requested feature of each member, so an object with positions and normals
// adds 2 when both bits are in the mask.
int32_t DuTransColl::CountFeatures(const Array<DuTrans*>& members, uint32_t mask) {
  int64_t n = 0;
  for (const DuTrans* m : members) {
    if (!m) continue;
    const CreaseTxtSet* txt = m->GetCreaseTxtSet();
    const CreaseNormSet* norm = m->GetCreaseNormSet();
    if ((mask & kPositions) && !m->Positions().Empty()) ++n;
    if ((mask & kTxtCoords) && !m->TxtCoords().Empty()) ++n;
    if ((mask & kColors) && !m->Colors().Empty()) ++n;
    if ((mask & kVertexColorOffset) && m->VertexColorOffset() != 0) ++n;
    if ((mask & kFaceColorOffset) && m->FaceColorOffset() != 0) ++n;
    if ((mask & kMaterial) && m->Material()) ++n;
    if ((mask & kCreaseTxtSet) && txt) ++n;
    if ((mask & kCreaseNormSet) && norm) ++n;
    if ((mask & kNormals) && !m->Normals().Empty()) ++n;
    if ((mask & kMultiTxtSet) && m->GetMultiTxtSet()) ++n;
    if ((mask & kTransform) && !m->Transform().IsIdentity()) ++n;
    if ((mask & kProperties) && m->Properties()) ++n;
    if ((mask & kName) && !m->Name().IsEmpty()) ++n;
    if ((mask & kTexture) && m->Texture()) ++n;
    // Adds to the count for the crease-normal set itself: with both bits requested, a set in
    // smooth-group mode counts twice.
    if ((mask & kSmoothGroups) && norm && norm->IsSmoothGroupMode()) ++n;
    if ((mask & kHistory) && m->History()) ++n;
    // These two bits count materials, not members. A set of 3 materials, all with records and 2
    // with textures, adds 5 when both bits are requested.
    if (txt && (mask & (kTexturedMaterials | kMaterialRecords))) {
      for (const CreaseTxtSet::Material& mat : txt->Materials()) {
        if ((mask & kTexturedMaterials) && mat.HasTexture()) ++n;
        if ((mask & kMaterialRecords) && mat.HasMaterial()) ++n;
      }
    }
  }
  return Clamp32(n);
}

}  // namespace kor
