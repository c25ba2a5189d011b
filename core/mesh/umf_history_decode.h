// The record decoding of UMFHistory as templates over the reader's class. The history's
// own DecodeRecord runs them over the UMFComprReader interface; a reader of a final class
// runs them over itself from its own source file, where the record's decodes become
// direct calls the compiler can inline, without a virtual call between the steps of a
// record. For the history's and the readers' source files only.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/mesh/du_triang.h"
#include "core/mesh/umf_compr_reader.h"
#include "core/mesh/umf_history.h"
#include "core/mesh/umf_mesh_builder.h"
#include "core/mesh/umf_record_ops.h"

namespace kor {

// The small steps the record decoding shares.
namespace umf_decode {

using CornerRef = DuTriang::CornerRef;
using Face = DuTriang::Face;
using Vertex = DuTriang::Vertex;

inline int32_t Checked(int32_t value, int32_t bound) {
  if (value < 0 || value >= bound) ThrowUMFCorrupt();
  return value;
}

template <class Reader>
inline int32_t Index(Reader& reader, int32_t n) {
  if (n < 1) ThrowUMFCorrupt();
  return Checked(reader.DecodeIndex(n), n);
}

template <class Reader>
inline int32_t RingStep(Reader& reader, int32_t m) {
  if (m < 1) ThrowUMFCorrupt();
  return Checked(reader.DecodeRingStep(m), m);
}

inline void Relink(CornerRef slot, CornerRef value, UMFUndoLog& log) {
  log.SaveLink(&LinkSlot(slot));
  LinkSlot(slot) = value;
}

// The fan walk of decoding (no payload yet): the corners from start up to stop go to
// vertex and their faces are listed. Each corner overwritten is journalled, except one that
// holds kept (a compact split's P: the split's own undo, UMFSplitUndo, gives every V on
// the listed faces back to P). A face is listed before its corner changes, so an undo
// after a failed push finds what was written. A fan that does not close within limit
// corners is corrupt.
inline void MoveFan(Vertex* vertex, CornerRef start, CornerRef stop, Array<Face*>& faces, UMFUndoLog& log,
                    int32_t limit, const Vertex* kept = nullptr) {
  faces.Clear();
  CornerRef x = start;
  int32_t visited = 0;
  do {
    if (!x || visited >= limit) ThrowUMFCorrupt();
    Face* f = CornerFaceNonNull(x);
    DuTriang::VertexRef& slot = f->vtx[NextCorner(CornerIndex(x))];
    faces.PushBack(f);
    if (!kept || slot != kept) log.SaveVertex(&slot);
    slot = vertex;
    ++visited;
    x = LeadSuccessor(x);
  } while (x != stop);
}

// A hint that a face will soon be read; no effect on what the program does.
inline void Prefetch(const void* address) noexcept {
#if defined(__GNUC__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

}  // namespace umf_decode

inline void UMFHistory::SpendRingWork(int64_t steps) {
  ring_work_ += steps;
  if (ring_work_ > kRingWorkFloor + kRingWorkPerRecord * (int64_t(max_record_) + 1)) ThrowUMFCorrupt();
}

inline void UMFHistory::RaiseLimits() {
  const int32_t nv = mesh_->VertexCount();
  const int32_t nf = mesh_->FaceCount();
  if (current_ <= min_record_) {
    min_vertices_ = std::max(min_vertices_, nv);
    min_faces_ = std::max(min_faces_, nf);
  }
  max_vertices_ = std::max(max_vertices_, nv);
  max_faces_ = std::max(max_faces_, nf);
}

template <class Reader>
void UMFHistory::DecodeRecordOf(Reader& reader, UMFMeshBuilder& builder, UMFRecordWork& work) {
  if (builder.Mesh() != mesh_) ThrowUMFCorrupt();
  if (current_ < max_record_) SetRecord(max_record_);
  work.Clear();
  starts_.SetSize(max_record_);
  const int32_t vertex_count = mesh_->VertexCount();
  const int32_t face_count = mesh_->FaceCount();
  const int32_t word_count = words_.Count();
  const int32_t saved[] = {current_, min_record_, max_record_, max_vertices_,
                           min_vertices_, max_faces_, min_faces_};
  builder.SetUndoLog(&work.undo);
  try {
    DecodeStepsOf(reader, builder, work);
  } catch (...) {
    // Take the record back whole: the mesh stays at the last complete record.
    work.undo.RollBack();
    builder.DropNewerThan(vertex_count, face_count);
    builder.SetUndoLog(nullptr);
    starts_.SetSize(saved[2]);
    words_.SetSize(word_count);
    current_ = saved[0];
    min_record_ = saved[1];
    max_record_ = saved[2];
    max_vertices_ = saved[3];
    min_vertices_ = saved[4];
    max_faces_ = saved[5];
    min_faces_ = saved[6];
    throw;
  }
  builder.SetUndoLog(nullptr);
  work.undo.Clear();
}

// One record, in stream order: the compact flag and the flip count, then either the
// compact split or the general one (context, extra vertices, split vertex, fan cut, new
// faces), then the flips around V, and the attribute plugs' part of the record.
template <class Reader>
void UMFHistory::DecodeStepsOf(Reader& reader, UMFMeshBuilder& builder, UMFRecordWork& work) {
  using namespace umf_decode;
  starts_.PushBack(words_.Count());
  const bool compact = reader.DecodeCompactFlag() != 0;
  const int32_t faces_before = mesh_->FaceCount();
  if (mesh_->VertexCount() != builder.VertexCount()) ThrowUMFCorrupt();
  const int32_t flip_count = reader.DecodeFlipCount();
  if (flip_count < 0) ThrowUMFCorrupt();
  const uint32_t flips = flip_count > 0 ? uint32_t(kFlips) : 0u;
  Vertex* vertex = compact ? DecodeCompactSplitOf(reader, builder, work, flips | kCompact)
                           : DecodeGeneralSplit(reader, builder, work, flips);
  if (flip_count > 0) DecodeFlips(reader, builder, work, vertex, flip_count);
  ++current_;
  max_record_ = std::max(max_record_, current_);
  work.v = vertex;
  // The plugs that ask for V's neighbours find them from here (UMFRecordWork::Neighbours).
  work.SetVRing(builder.StoredCorner(vertex->id), builder.RingLength(vertex->id));
  reader.EndRecord(work);
  // A compact split whose plugs stored nothing is complete as written.
  if (!compact || work.payloadPresent || work.swapsPresent) CheckStoredParts(work, faces_before);
  RaiseLimits();
}

// The compact split of P: two positions on P's ring, x1 and x2, the second counted from
// the successor of the first. The fan after x1 up to x2 (here the faces towards R) moves
// to the new vertex V, and two new faces close the gap on either side of the edge P-V:
//
//     before:    Q1               after:     Q1        fb = (P, Q1, V)
//              / |  \                      / |  \      fa = (P, V, Q2)
//       --- P    |   R ---          --- P -- V    R ---
//              \ |  /                      \ |  /      (P keeps x1 and the faces on its
//                Q2                          Q2         far side; fb and fa lie on P-V)
//
// The link out of x1 (slot A1) and out of x2 (slot A2) must be mutual: fb takes the edge
// P-Q1 between x1's face and the face after it, fa the edge P-Q2. Nothing but the flags is
// stored: undoing finds fb and fa at the head of the face list.
template <class Reader>
DuTriang::Vertex* UMFHistory::DecodeCompactSplitOf(Reader& reader, UMFMeshBuilder& builder, UMFRecordWork& work,
                                                   uint32_t flags) {
  using namespace umf_decode;
  UMFUndoLog& log = work.undo;
  words_.PushBack(flags);
  const int32_t vcount = mesh_->VertexCount();
  if (vcount >= vertex_cap_ || mesh_->FaceCount() > face_cap_ - 2) ThrowUMFCorrupt();
  const int32_t k = Index(reader, vcount);
  reader.PrefetchSplitVertex(k);
  Vertex* p = builder.VertexAt(k);
  int32_t m = 0;
  const CornerRef c0 = builder.VertexCornerRingAt(k, m);
  if (!c0) ThrowUMFCorrupt();
  // The second position is counted among the m - 1 others: a ring of one has none.
  if (m < 2) ThrowUMFCorrupt();
  SpendRingWork(m);
  // Fetched while the two ring steps are decoded; P's record is read by the plugs.
  Prefetch(CornerFaceNonNull(c0));
  Prefetch(p);
  const int32_t s1 = RingStep(reader, m);
  const int32_t s2 = Checked(reader.DecodeCompactRingStep(m - 1), m - 1);
  // The split reads P's ring from x1 to the face after x2: fetched both ways round at once,
  // the walks below then find it in the cache.
  WarmRing(c0, m, s1, std::min(s1 + s2 + 2, s1 + m - 1));
  const CornerRef x1 = WalkRingShort(c0, s1, m);
  const CornerRef a1 = LinkSlotOf(x1);
  const CornerRef x2 = WalkRing(LeadSuccessor(x1), s2);
  const CornerRef a2 = LinkSlotOf(x2);
  const CornerRef t1 = LinkSlot(a1);
  const CornerRef t2 = LinkSlot(a2);
  if (LinkSlot(t1) != a1 || LinkSlot(t2) != a2) ThrowUMFCorrupt();
  Vertex* q1 = CornerVertex(x1);
  Vertex* q2 = CornerVertex(x2);
  if (q1 == p || q2 == p) ThrowUMFCorrupt();
  // Their ring entries are found through their ids: asked for now, while the new records
  // are made and linked.
  builder.PrefetchRing(q1);
  builder.PrefetchRing(q2);
  Vertex* vertex = builder.NewVertex();
  Face* fa = builder.NewFace();
  Face* fb = builder.NewFace();
  fb->vtx[0] = p;
  fb->vtx[1] = q1;
  fb->vtx[2] = vertex;
  fb->nbr[0] = t1;
  fb->nbr[1] = MakeCorner(fa, 2);
  fb->nbr[2] = a1;
  fa->vtx[0] = p;
  fa->vtx[1] = vertex;
  fa->vtx[2] = q2;
  fa->nbr[0] = a2;
  fa->nbr[1] = t2;
  fa->nbr[2] = MakeCorner(fb, 1);
  work.newFaces.ReserveMore(2);
  work.newFaces.PushBackReserved(fa);
  work.newFaces.PushBackReserved(fb);
  // From here on the split is taken back as one entry of the log (see UMFSplitUndo): the
  // links, the moved corners and the three old vertices' ring entries.
  UMFSplitUndo& undo = work.split;
  undo.kept = 0;
  undo.p = p;
  undo.v = vertex;
  undo.fan = &work.fanFaces;
  undo.a1 = a1;
  undo.t1 = t1;
  undo.a2 = a2;
  undo.t2 = t2;
  work.fanFaces.Clear();
  work.fanFaces.ReserveMore(int64_t(s2) + 1);
  log.SaveSplit(&undo);
  LinkSlot(a1) = MakeCorner(fb, 2);
  LinkSlot(t1) = MakeCorner(fb, 0);
  LinkSlot(t2) = MakeCorner(fa, 1);
  LinkSlot(a2) = MakeCorner(fa, 0);
  MoveFan(vertex, t1, MakeCorner(fa, 0), work.fanFaces, log, mesh_->FaceCount(), p);
  // The fan of k corners moved from P to V; fa and fb add a corner at P and at V each, and
  // one at Q1 and at Q2.
  const int32_t moved = work.fanFaces.Count();
  builder.StoreSplitRings(p, MakeCorner(fb, 2), m - moved + 2, vertex, MakeCorner(fb, 1), moved + 2, q1,
                          MakeCorner(fb, 0), q2, MakeCorner(fa, 1), undo);
  work.p = p;
  return vertex;
}

}  // namespace kor
