/*
 * Moves a mesh between detail levels by linking and unlinking prepared records of two faces and
 * one vertex. Unapplied records wait on two free lists threaded through the elements' own next
 * pointers. Apply takes from the heads and Undo puts back there, so both lists stay in the same
 * record order. The setters step one record at a time until they reach the target or run out of
 * records.
 */
#include "tests/support/fake_history.h"

namespace kor {
namespace test {

FakeHistory::FakeHistory(DuTriang* mesh, int32_t records, int* destroyed)
    : mesh_(mesh),
      base_faces_(mesh->FaceCount()),
      base_vertices_(mesh->VertexCount()),
      max_record_(records < 0 ? 0 : records),
      destroyed_(destroyed) {
  // Built back to front so that the free lists read in record order.
  for (int32_t r = max_record_ - 1; r >= 0; --r) {
    // With 10 base faces, record 0 gets ids 10 and 11, and record 1 gets 12 and 13.
    DuTriang::Face* second = mesh->AllocFace(0, base_faces_ + 2 * r + 1);
    second->next = free_faces_;
    DuTriang::Face* first = mesh->AllocFace(0, base_faces_ + 2 * r);
    first->next = second;
    free_faces_ = first;
    DuTriang::Vertex* v = mesh->AllocVertex(0, base_vertices_ + r);
    v->next = free_vertices_;
    free_vertices_ = v;
  }
}

FakeHistory::~FakeHistory() {
  if (destroyed_) ++*destroyed_;
}

// Requires current_ < max_record_: with no record left the list head is null and would be
// dereferenced. The setters' loops check this.
void FakeHistory::Apply() {
  DuTriang::Face* first = free_faces_;
  DuTriang::Face* second = first->next;
  free_faces_ = second->next;
  DuTriang::Vertex* v = free_vertices_;
  free_vertices_ = v->next;
  mesh_->LinkSplit(first, second, v);
  ++current_;
}

// Expects the latest record's elements at the front of the mesh's lists, first face before second,
// and pushes the pair back in that order so that a later Apply links it identically.
void FakeHistory::Undo() {
  DuTriang::Face* first = mesh_->UnlinkFirstFace();
  DuTriang::Face* second = mesh_->UnlinkFirstFace();
  DuTriang::Vertex* v = mesh_->UnlinkFirstVertex();
  second->next = free_faces_;
  first->next = second;
  free_faces_ = first;
  v->next = free_vertices_;
  free_vertices_ = v;
  --current_;
}

void FakeHistory::GetFaceRange(int32_t& min, int32_t& cur, int32_t& max) {
  min = MinFaces();
  cur = CurFaces();
  max = MaxFaces();
}

void FakeHistory::GetVertexRange(int32_t& min, int32_t& cur, int32_t& max) {
  min = MinVertices();
  cur = CurVertices();
  max = MaxVertices();
}

void FakeHistory::GetRecordRange(int32_t& min, int32_t& cur, int32_t& max) {
  min = min_record_;
  cur = current_;
  max = max_record_;
}

// A record is two faces, so an odd distance rounds up: with 10 base faces and a target of 11,
// coming down from 12 undoes to 10, then the second loop applies one record again and returns 12.
int32_t FakeHistory::SetFaceCount(int32_t target) {
  while (mesh_->FaceCount() > target && current_ > 0) Undo();
  while (mesh_->FaceCount() < target && current_ < max_record_) Apply();
  return mesh_->FaceCount();
}

int32_t FakeHistory::SetVertexCount(int32_t target) {
  while (mesh_->VertexCount() > target && current_ > 0) Undo();
  while (mesh_->VertexCount() < target && current_ < max_record_) Apply();
  return mesh_->VertexCount();
}

int32_t FakeHistory::SetRecord(int32_t target) {
  ++set_record_calls_;
  while (current_ > target && current_ > 0) Undo();
  while (current_ < target && current_ < max_record_) Apply();
  return current_;
}

void FakeHistory::Trim() {
  while (free_faces_) {
    DuTriang::Face* f = free_faces_;
    free_faces_ = f->next;
    mesh_->FreeFace(f);
  }
  while (free_vertices_) {
    DuTriang::Vertex* v = free_vertices_;
    free_vertices_ = v->next;
    mesh_->FreeVertex(v);
  }
  // The records past the current one are gone, so the current level becomes the highest that can
  // be reached.
  max_record_ = current_;
}

void FakeHistory::CollectFaces(Array<DuTriang::Face*>& faces) {
  if (!list_in_array_) {
    VirtHistory::CollectFaces(faces);
    return;
  }
  faces.Clear();
  for (DuTriang::Face* f = free_faces_; f; f = f->next) faces.PushBack(f);
}

void FakeHistory::CollectVertices(Array<DuTriang::Vertex*>& vertices) {
  if (!list_in_array_) {
    VirtHistory::CollectVertices(vertices);
    return;
  }
  vertices.Clear();
  for (DuTriang::Vertex* v = free_vertices_; v; v = v->next) vertices.PushBack(v);
}

}  // namespace test
}  // namespace kor
