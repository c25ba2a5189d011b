// A minimal history for tests of the mesh and of level-of-detail clients: each record
// puts two faces and one vertex on the mesh's lists (no topology), so levels can be
// moved and off-mesh records counted without a real refinement format.
#pragma once

#include <cstdint>

#include "core/mesh/virt_dyna_res.h"

namespace kor {
namespace test {

class FakeHistory : public VirtHistory {
 public:
  static constexpr uint32_t kTag = 0x66616B65u;  // 'fake'

  // Allocates records x (two faces, one vertex) from the mesh's pools, all unapplied,
  // kept on free lists in record order. Face ids continue the mesh's face count, vertex
  // ids its vertex count. *destroyed (when given) is incremented by the destructor.
  FakeHistory(DuTriang* mesh, int32_t records, int* destroyed = nullptr);
  ~FakeHistory() override;

  // With listInArray the free-list slots answer null and the collect slots fill the
  // arrays themselves, as a history without free lists does.
  void SetListInArray(bool on) { list_in_array_ = on; }

  void GetFaceRange(int32_t& min, int32_t& cur, int32_t& max) override;
  int32_t SetFaceCount(int32_t target) override;
  int32_t MinFaces() override { return base_faces_ + 2 * min_record_; }
  int32_t CurFaces() override { return mesh_->FaceCount(); }
  int32_t MaxFaces() override { return base_faces_ + 2 * max_record_; }
  void GetVertexRange(int32_t& min, int32_t& cur, int32_t& max) override;
  int32_t SetVertexCount(int32_t target) override;
  int32_t MinVertices() override { return base_vertices_ + min_record_; }
  int32_t CurVertices() override { return mesh_->VertexCount(); }
  int32_t MaxVertices() override { return base_vertices_ + max_record_; }
  void GetRecordRange(int32_t& min, int32_t& cur, int32_t& max) override;
  int32_t SetRecord(int32_t target) override;
  int32_t MinRecord() override { return min_record_; }
  int32_t CurRecord() override { return current_; }
  int32_t MaxRecord() override { return max_record_; }

  void Trim() override;
  void SetCurrentAsMinimum() override { min_record_ = current_; }
  uint32_t TypeTag() const override { return kTag; }
  void CollectFaces(Array<DuTriang::Face*>& faces) override;
  DuTriang::Face* FreeFaceList() override { return list_in_array_ ? nullptr : free_faces_; }
  void CollectVertices(Array<DuTriang::Vertex*>& vertices) override;
  DuTriang::Vertex* FreeVertexList() override { return list_in_array_ ? nullptr : free_vertices_; }

  // Number of SetRecord calls, to see that a scope moved the level.
  int32_t SetRecordCalls() const { return set_record_calls_; }

 private:
  void Apply();
  void Undo();

  DuTriang* mesh_;
  DuTriang::Face* free_faces_ = nullptr;
  DuTriang::Vertex* free_vertices_ = nullptr;
  int32_t base_faces_;
  int32_t base_vertices_;
  int32_t current_ = 0;
  int32_t min_record_ = 0;
  int32_t max_record_;
  bool list_in_array_ = false;
  int32_t set_record_calls_ = 0;
  int* destroyed_;
};

}  // namespace test
}  // namespace kor
