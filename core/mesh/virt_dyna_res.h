// Level-of-detail and history interfaces: how the rest of the engine refines and
// coarsens an object without knowing how its refinement records are stored.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/mesh/du_triang.h"

namespace kor {

class DuTrans;

// Level of detail of anything that can be refined or coarsened (a history, a scene
// object, a collection). Three families of five operations: faces, vertices, records.
// All values are signed 32-bit counts; record r means records 0 .. r-1 are applied.
// Set* moves one record at a time towards the target, never past the first or last
// record, and returns the value reached; Set*(Cur*()) changes nothing. Callers hold the
// object's mesh lock. Not deleted through this interface.
class VirtDynaRes {
 public:
  virtual void GetFaceRange(int32_t& min, int32_t& cur, int32_t& max) = 0;
  virtual int32_t SetFaceCount(int32_t target) = 0;
  virtual int32_t MinFaces() = 0;
  virtual int32_t CurFaces() = 0;
  virtual int32_t MaxFaces() = 0;

  virtual void GetVertexRange(int32_t& min, int32_t& cur, int32_t& max) = 0;
  virtual int32_t SetVertexCount(int32_t target) = 0;
  virtual int32_t MinVertices() = 0;
  virtual int32_t CurVertices() = 0;
  virtual int32_t MaxVertices() = 0;

  virtual void GetRecordRange(int32_t& min, int32_t& cur, int32_t& max) = 0;
  virtual int32_t SetRecord(int32_t target) = 0;
  virtual int32_t MinRecord() = 0;
  virtual int32_t CurRecord() = 0;
  virtual int32_t MaxRecord() = 0;

 protected:
  VirtDynaRes() = default;
  VirtDynaRes(const VirtDynaRes&) = default;
  VirtDynaRes& operator=(const VirtDynaRes&) = default;
  ~VirtDynaRes() = default;
};

class VirtHistoryCopier;

// The history attached to one DuTriang, which it moves between levels. The faces and
// vertices of records beyond the current one stay allocated in the mesh's pools; the
// free-list and collect operations hand them to code that must touch every record
// (clearing mark bits). Cur* equals the mesh's live counts. Callers hold the mesh lock.
class VirtHistory : public VirtDynaRes {
 public:
  // Type tags of the two concrete histories.
  static constexpr uint32_t kUMFTag = 0x756D6668u;   // 'umfh'
  static constexpr uint32_t kDuTag = 0x68697374u;    // 'hist'

  virtual ~VirtHistory();
  // Makes the current level the finest; afterwards Max = Cur in every family.
  virtual void Trim() = 0;
  // The current record becomes the coarsest one offered.
  virtual void SetCurrentAsMinimum() = 0;
  // Identifies the concrete history; test it before casting.
  virtual uint32_t TypeTag() const = 0;
  // True when level changes keep the crease normals current, so the scene
  // object need not mark its normals stale.
  virtual bool KeepsCreaseNormals();
  // A new copier owned by the caller, or null when the history cannot be copied.
  virtual VirtHistoryCopier* NewCopier();
  // Empties faces, reserves Max - Cur entries and appends the list of
  // FreeFaceList in list order. Throws MemErrorX when the array cannot grow.
  virtual void CollectFaces(Array<DuTriang::Face*>& faces);
  // Head of the off-mesh face list (linked by next), or null.
  virtual DuTriang::Face* FreeFaceList();
  // As CollectFaces, for vertices.
  virtual void CollectVertices(Array<DuTriang::Vertex*>& vertices);
  // Head of the off-mesh vertex list, or null.
  virtual DuTriang::Vertex* FreeVertexList();
  // Drops optional record parts; the base does nothing.
  virtual void StripOptionalParts(bool drop_swaps, bool drop_payload);

 protected:
  VirtHistory() = default;
  VirtHistory(const VirtHistory&) = delete;
  VirtHistory& operator=(const VirtHistory&) = delete;
};

// What a copier reads: the source and destination scene objects, the face map from
// source face id to destination face, and the option bits below. The caller owns all
// of it; the copier only reads it during Copy.
struct HistoryCopyContext {
  static constexpr uint32_t kDropPayload = 0x100000u;  // drop per-corner texture payload
  static constexpr uint32_t kDropSwaps = 0x200000u;    // drop crease-normal swap lists

  DuTrans* source = nullptr;
  DuTrans* destination = nullptr;
  DuTriang::Face* const* faceMap = nullptr;   // destination faces by source face id
  int32_t faceMapCount = 0;
  uint32_t options = 0;

  // Translates a source corner reference into the destination face of the same id with
  // the same corner bits; null stays null. False (and out = 0) when the source face's id
  // lies outside the map or maps to null: the copier must then give up, since a stored
  // reference to a missing face would be followed later.
  bool Translate(DuTriang::CornerRef source, DuTriang::CornerRef& out) const noexcept;
};

// Copies a history onto a copy of its mesh (the destination object's mesh), translating
// every stored corner reference through the face map. A failed condition leaves the
// destination without a history; nothing is thrown for it. MemErrorX may pass.
class VirtHistoryCopier {
 public:
  virtual ~VirtHistoryCopier();
  virtual void Copy(const HistoryCopyContext& context) = 0;

 protected:
  VirtHistoryCopier() = default;
  VirtHistoryCopier(const VirtHistoryCopier&) = delete;
  VirtHistoryCopier& operator=(const VirtHistoryCopier&) = delete;
};

// Shows every face of a mesh for the scope's lifetime: construction remembers the
// current record and moves to the last; destruction moves back. A null history does
// nothing. Same thread and lock as the history.
class FinestLevelScope {
 public:
  explicit FinestLevelScope(VirtHistory* history);
  FinestLevelScope(const FinestLevelScope&) = delete;
  FinestLevelScope& operator=(const FinestLevelScope&) = delete;
  ~FinestLevelScope();

 private:
  VirtHistory* history_;
  int32_t record_;
};

}  // namespace kor
