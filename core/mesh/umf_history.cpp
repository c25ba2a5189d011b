#include "core/mesh/umf_history.h"

#include <algorithm>
#include <limits>

#include "core/base/error.h"
#include "core/base/record_space.h"
#include "core/mesh/umf_compr_reader.h"
#include "core/mesh/umf_history_decode.h"
#include "core/mesh/umf_mesh_builder.h"

namespace kor {

using namespace umf_decode;

// ---- Record work ----------------------------------------------------------------------

void UMFRecordWork::Clear() noexcept {
  newFaces.Clear();
  fanFaces.Clear();
  extraVertices.Clear();
  palette.Clear();
  neighbours_.Clear();
  vRing_ = 0;
  vRingLength_ = 0;
  neighboursFound_ = false;
  context.Clear();
  flips.Clear();
  v = nullptr;
  pIsNew = false;
  p = nullptr;
  a = b = 0;
  payloadPresent = payloadSingle = false;
  payloadWords.Clear();
  swapsPresent = false;
  swapWords.Clear();
  undo.Clear();
}

void InsertAt(Array<Vertex*>& array, Vertex* value, int32_t index) {
  array.PushBack(value);
  Vertex** d = array.Data();
  for (int32_t i = array.Count() - 1; i > index; --i) d[i] = d[i - 1];
  d[index] = value;
}

namespace {

// A scan from the back finds the place of a vertex whose id is above most of the array's
// in a few steps; the elements it passes are the ones the insertion moves anyway.
inline void InsertById(Vertex* vertex, Array<Vertex*>& array) {
  const int32_t id = vertex->id;
  const int32_t n = array.Count();
  Vertex** d = array.Data();
  int32_t i = n;
  while (i > 0 && d[i - 1]->id > id) --i;
  if (i > 0 && d[i - 1]->id == id) return;
  if (n >= array.Capacity()) {
    array.Reserve(int64_t(n) + 1);
    d = array.Data();
  }
  array.SetSize(n + 1);
  for (int32_t j = n; j > i; --j) d[j] = d[j - 1];
  d[i] = vertex;
}

}  // namespace

void InsertSortedById(Vertex* vertex, Array<Vertex*>& array) {
  InsertById(vertex, array);
}

// The palette and the neighbours are gathered in the order the rings give them and put in
// order once: one insertion per ring vertex would move the whole list each time a ring
// runs against the ids (a hub of a thousand vertices would cost half a million moves per
// record). Round a ring the ids mostly rise or fall, in pairs that may each be a step out
// of place, from a start anywhere on the circle: turned to rise overall, with each
// falling stretch turned round, such a list is in order or a merge of a few runs away,
// in linear time. Anything else is sorted.
void SortUniqueById(Array<Vertex*>& array) {
  Vertex** d = array.Data();
  const int32_t n = array.Count();
  if (n < 2) return;
  auto by_id = [](const Vertex* x, const Vertex* y) { return x->id < y->id; };
  if (d[0]->id > d[n - 1]->id) std::reverse(d, d + n);
  constexpr int32_t kMergedRuns = 4;
  int32_t run_start[kMergedRuns + 1];
  int32_t runs = 0;
  bool in_order = true;
  for (int32_t i = 0; i < n;) {
    // A stretch's direction is that of its first change of id.
    int32_t j = i + 1;
    while (j < n && d[j]->id == d[i]->id) ++j;
    if (j < n && d[j]->id < d[i]->id) {
      while (j < n && d[j]->id <= d[j - 1]->id) ++j;
      std::reverse(d + i, d + j);
    } else {
      while (j < n && d[j]->id >= d[j - 1]->id) ++j;
    }
    if (i > 0 && d[i - 1]->id > d[i]->id) in_order = false;
    if (runs < kMergedRuns) run_start[runs] = i;
    ++runs;
    i = j;
  }
  if (!in_order) {
    if (runs <= kMergedRuns) {
      run_start[runs] = n;
      for (int32_t r = 1; r < runs; ++r) std::inplace_merge(d, d + run_start[r], d + run_start[r + 1], by_id);
    } else {
      std::sort(d, d + n, by_id);
    }
  }
  auto same_id = [](const Vertex* x, const Vertex* y) { return x->id == y->id; };
  array.SetSize(int32_t(std::unique(d, d + n, same_id) - d));
}

const Array<Vertex*>& UMFRecordWork::Neighbours() const {
  if (!neighboursFound_) {
    neighbours_.Clear();
    CornerRef x = vRing_;
    if (x && vRingLength_ > 0) neighbours_.ReserveMore(2 * int64_t(vRingLength_));
    for (int32_t s = 0; x && s < vRingLength_; ++s, x = LeadSuccessor(x)) {
      neighbours_.PushBack(CornerVertex(x));
      neighbours_.PushBack(CornerFace(x)->vtx[PrevCorner(CornerIndex(x))]);
    }
    SortUniqueById(neighbours_);
    neighboursFound_ = true;
  }
  return neighbours_;
}

// ---- Record layout ----------------------------------------------------------------------

// Positions of one record's parts inside the word array.
struct UMFHistory::View {
  uint32_t flags = 0;
  int32_t extra = 0;          // K: vertices beyond V
  CornerRef a = 0, b = 0;
  Vertex* p = nullptr;        // the split vertex, stored when A is null
  int32_t faces = 0;          // F (2 for a compact split)
  int32_t refs = 0;           // first of the 3F link slots
  int32_t flips = 0;          // N
  int32_t flipPos = 0;
  int32_t payloadPos = 0;
  int32_t swapPos = 0;
  int32_t end = 0;
};

UMFHistory::UMFHistory(DuTriang* mesh, bool attach, bool owned) : mesh_(mesh) {
  if (attach && mesh_) mesh_->SetHistory(this, owned);
}

UMFHistory::~UMFHistory() {
  if (curve_owned_) delete curve_;
}

void UMFHistory::SetQualCurve(QualCurve* curve, bool owned) {
  if (curve_owned_ && curve_ != curve) delete curve_;
  curve_ = curve;
  curve_owned_ = curve != nullptr && owned;
}

void UMFHistory::SetCreaseNormSet(CreaseNormSet* set, int32_t corner_offset) {
  norm_set_ = set;
  norm_offset_ = set ? corner_offset : 0;
}

void UMFHistory::SetCreaseTxtSet(CreaseTxtSet* set, int32_t corner_offset) {
  txt_set_ = set;
  txt_offset_ = set ? corner_offset : 0;
}

void UMFHistory::Reserve(int32_t n) {
  if (n <= 0) return;
  starts_.ReserveMore(n);
  words_.ReserveMore(n);
}

void UMFHistory::SetLimits(const UMFBaseHeader& header) {
  min_vertices_ = header.baseVertices;
  min_faces_ = header.baseFaces;
  min_record_ = header.minRecord;
  max_vertices_ = std::max(max_vertices_, min_vertices_);
  max_faces_ = std::max(max_faces_, min_faces_);
  // The full counts only say how large the mesh will be, for reservations: records that
  // make more are read to the end, up to the per-object limits.
  vertex_cap_ = kMaxVertices;
  face_cap_ = kMaxFaces;
}

int32_t UMFHistory::RecordEnd(int32_t r) const noexcept {
  return r + 1 < starts_.Count() ? starts_[r + 1] : words_.Count();
}

bool UMFHistory::ParseRecord(int32_t r, View& v) const noexcept {
  if (r < 0 || r >= starts_.Count()) return false;
  int32_t pos = starts_[r];
  int32_t end = RecordEnd(r);
  if (pos < 0 || end > words_.Count() || pos >= end) return false;
  const Word* w = words_.Data();
  auto count = [&](int32_t& out) {
    if (pos >= end || w[pos] > Word(end - pos)) return false;
    out = int32_t(w[pos++]);
    return true;
  };
  v = View();
  v.flags = uint32_t(w[pos++]);
  if (v.flags & kCompact) {
    v.faces = 2;
  } else {
    if (v.flags & kExtraVertices) {
      if (pos >= end) return false;
      Word k = w[pos++];
      if (k > Word(kMaxVertices)) return false;
      v.extra = int32_t(k);
    }
    if (v.flags & kFanCut) {
      if (end - pos < 2) return false;
      v.a = w[pos++];
      v.b = w[pos++];
      if (!v.b) return false;
      if (!v.a) {
        if (pos >= end || !w[pos]) return false;
        v.p = static_cast<Vertex*>(record_space::At(w[pos++]));
      }
    }
    if (!count(v.faces)) return false;
    v.refs = pos;
    if (int64_t(v.faces) * 3 > end - pos) return false;
    pos += 3 * v.faces;
  }
  if (v.flags & kFlips) {
    if (!count(v.flips)) return false;
    v.flipPos = pos;
    pos += v.flips;
  }
  v.payloadPos = pos;
  if (v.flags & kSinglePayload) {
    if (pos >= end) return false;
    ++pos;
  } else if (v.flags & kCountedPayload) {
    int32_t n = 0;
    if (!count(n)) return false;
    pos += n;
  }
  v.swapPos = pos;
  if (v.flags & kSwaps) {
    int32_t n = 0;
    if (!count(n)) return false;
    pos += n;
  }
  v.end = pos;
  return pos == end;
}

// ---- Fan walk and swaps -----------------------------------------------------------------

int32_t UMFHistory::FanWalk(uint32_t flags, Vertex* vertex, CornerRef start, CornerRef stop, int32_t position,
                            Array<Face*>* faces, UMFUndoLog* log) {
  if (faces) faces->Clear();
  const int32_t o = txt_offset_;
  const int32_t limit = mesh_->FaceCount();
  Word* w = words_.Data();
  int32_t wc = words_.Count();
  // Payload mode: 0 none, 1 one value for all, 2 one value per corner.
  int mode = 0;
  int32_t next = position;
  int32_t count = 0;
  uint32_t single = 0;
  if (flags & kSinglePayload) {
    if (position < 0 || position >= wc) ThrowUMFCorrupt();
    next = position + 1;
    if (o) {
      mode = 1;
      single = uint32_t(w[position]);
      w[position] = LeadCornerValue(start, o);
    }
  } else if (flags & kCountedPayload) {
    if (position < 0 || position >= wc || w[position] > Word(wc - position - 1)) ThrowUMFCorrupt();
    count = int32_t(w[position]);
    next = position + 1 + count;
    if (o) mode = 2;
  }
  CornerRef x = start;
  int32_t visited = 0;
  do {
    if (!x || visited >= limit) ThrowUMFCorrupt();
    Face* f = CornerFace(x);
    int32_t k = NextCorner(CornerIndex(x));
    if (log) log->SaveVertex(&f->vtx[k]);
    f->vtx[k] = vertex;
    if (faces) faces->PushBack(f);
    if (mode == 1) {
      DuTriang::CornerWord(f, o, k) = single;
    } else if (mode == 2 && visited < count) {
      Word& slot = w[position + 1 + visited];
      uint32_t& value = DuTriang::CornerWord(f, o, k);
      uint32_t old = value;
      value = uint32_t(slot);
      slot = old;
    }
    ++visited;
    x = LeadSuccessor(x);
  } while (x != stop);
  return next;
}

int32_t UMFHistory::ApplyPropertySwaps(Word* words, int32_t position, int32_t face_id_limit) {
  // The list carries its length: callers pass their own arrays (the plugs apply the
  // lists they decode), which must hold it; the record's own lists go through
  // ApplyStoredSwaps, which checks against the word array.
  if (!words || position < 0) ThrowUMFCorrupt();
  const int64_t length = words[position];
  if (length > int64_t(std::numeric_limits<int32_t>::max()) - position - 1) ThrowUMFCorrupt();
  return ApplySwapList(words, position + 1 + int32_t(length), position, norm_offset_, face_id_limit,
                       mesh_->FaceCount());
}

int32_t UMFHistory::ApplyStoredSwaps(int32_t position, int32_t face_id_limit) {
  return ApplySwapList(words_.Data(), words_.Count(), position, norm_offset_, face_id_limit, mesh_->FaceCount());
}

// ---- Apply and undo ---------------------------------------------------------------------

namespace {

inline void Flip(CornerRef r, const int32_t* offset, int32_t limit) {
  if (*offset) {
    FlipEdgeBWithProperty(r, offset, limit);
  } else {
    FlipEdgeB(r, limit);
  }
}

inline void Unflip(CornerRef r, const int32_t* offset, int32_t limit) {
  CornerRef back = MakeCorner(CornerFace(r), NextCorner(CornerIndex(r)));
  if (*offset) {
    UnflipEdgeBWithProperty(back, offset, limit);
  } else {
    UnflipEdgeB(back, limit);
  }
}

}  // namespace

void UMFHistory::Apply() {
  View v;
  if (!ParseRecord(current_, v)) ThrowUMFCorrupt();
  const int32_t faces_before = mesh_->FaceCount();
  Word* w = words_.Data();
  if (v.flags & kCompact) {
    Vertex* vertex = free_vertices_;
    Face* f1 = free_faces_;
    Face* f2 = f1 ? f1->next : nullptr;
    if (!vertex || !f2) ThrowUMFCorrupt();
    CheckUMFSplit(f1, f2, vertex);
    free_vertices_ = vertex->next;
    mesh_->PushVertex(vertex);
    free_faces_ = f2->next;
    mesh_->PushFace(f2);
    mesh_->PushFace(f1);
    LinkSlot(f1->nbr[2]) = MakeCorner(f1, 2);
    LinkSlot(f1->nbr[0]) = MakeCorner(f1, 0);
    LinkSlot(f2->nbr[1]) = MakeCorner(f2, 1);
    LinkSlot(f2->nbr[0]) = MakeCorner(f2, 0);
    FanWalk(v.flags, vertex, f1->nbr[0], MakeCorner(f2, 0), v.payloadPos, nullptr);
  } else {
    // Check that the free lists hold the whole record before anything moves.
    Vertex* probe = free_vertices_;
    for (int32_t i = 0; i <= v.extra; ++i, probe = probe->next) {
      if (!probe) ThrowUMFCorrupt();
    }
    Face* fprobe = free_faces_;
    for (int32_t i = 0; i < v.faces; ++i, fprobe = fprobe->next) {
      if (!fprobe) ThrowUMFCorrupt();
    }
    // Reverse the record's run of free vertices, then push it: the mesh list then reads
    // V, extra vertices, old list, as after decoding.
    Vertex* run = nullptr;
    for (int32_t i = 0; i <= v.extra; ++i) {
      Vertex* n = free_vertices_;
      free_vertices_ = n->next;
      n->next = run;
      run = n;
    }
    Vertex* vertex = nullptr;
    while (run) {
      Vertex* n = run;
      run = n->next;
      mesh_->PushVertex(n);
      vertex = n;
    }
    if (v.flags & kFanCut) {
      if (v.a) {
        CornerRef old_a = LinkSlot(v.a);
        LinkSlot(v.a) = LinkSlot(v.b);
        LinkSlot(v.b) = old_a;
        FanWalk(v.flags, vertex, old_a, old_a, v.payloadPos, nullptr);
      } else {
        CornerRef start = MakeCorner(CornerFace(v.b), NextCorner(CornerIndex(v.b)));
        FanWalk(v.flags, vertex, start, start, v.payloadPos, nullptr);
      }
    }
    for (int32_t i = 0; i < v.faces; ++i) {
      Face* f = free_faces_;
      free_faces_ = f->next;
      mesh_->PushFace(f);
      for (int32_t j = 0; j < 3; ++j) LinkSlot(w[v.refs + 3 * i + j]) = MakeCorner(f, j);
    }
  }
  const int32_t limit = mesh_->FaceCount();
  for (int32_t i = 0; i < v.flips; ++i) Flip(w[v.flipPos + i], &txt_offset_, limit);
  ++current_;
  if (v.flags & kSwaps) {
    try {
      ApplyStoredSwaps(v.swapPos, faces_before);
    } catch (const ErrorX&) {
      // The list changed nothing; take the rest of the record back so the mesh stays at
      // the last complete record.
      --current_;
      UndoStructure(v);
      throw;
    }
  }
}

void UMFHistory::Undo() {
  View v;
  if (!ParseRecord(current_ - 1, v)) ThrowUMFCorrupt();
  const int32_t faces_after = mesh_->FaceCount() - v.faces;
  if (faces_after < 0 || mesh_->VertexCount() < v.extra + 1) ThrowUMFCorrupt();
  // The swap list first: it is the only part that can refuse, and it refuses whole.
  if (v.flags & kSwaps) ApplyStoredSwaps(v.swapPos, faces_after);
  --current_;
  UndoStructure(v);
}

void UMFHistory::UndoStructure(const View& v) {
  Word* w = words_.Data();
  const int32_t limit = mesh_->FaceCount();
  for (int32_t i = v.flips - 1; i >= 0; --i) Unflip(w[v.flipPos + i], &txt_offset_, limit);
  if (v.flags & kCompact) {
    Vertex* vertex = mesh_->UnlinkFirstVertex();
    vertex->next = free_vertices_;
    free_vertices_ = vertex;
    Face* f1 = mesh_->UnlinkFirstFace();
    Face* f2 = mesh_->UnlinkFirstFace();
    f2->next = free_faces_;
    f1->next = f2;
    free_faces_ = f1;
    FanWalk(v.flags, f1->vtx[0], f1->nbr[0], MakeCorner(f2, 0), v.payloadPos, nullptr);
    LinkSlot(f1->nbr[2]) = f1->nbr[0];
    LinkSlot(f1->nbr[0]) = f1->nbr[2];
    LinkSlot(f2->nbr[1]) = f2->nbr[0];
    LinkSlot(f2->nbr[0]) = f2->nbr[1];
    CheckUMFSplit(f1, f2, vertex);
    return;
  }
  // The record's vertices, in list order, to the front of the free list.
  Vertex* head = nullptr;
  Vertex* tail = nullptr;
  for (int32_t i = 0; i <= v.extra; ++i) {
    Vertex* n = mesh_->UnlinkFirstVertex();
    if (tail) {
      tail->next = n;
    } else {
      head = n;
    }
    tail = n;
  }
  tail->next = free_vertices_;
  free_vertices_ = head;
  for (int32_t i = v.faces - 1; i >= 0; --i) {
    Face* f = mesh_->UnlinkFirstFace();
    f->next = free_faces_;
    free_faces_ = f;
    const Word* r = w + v.refs + 3 * i;
    LinkSlot(r[2]) = f->nbr[1];
    LinkSlot(r[1]) = f->nbr[0];
    LinkSlot(r[0]) = f->nbr[2];
  }
  if (v.flags & kFanCut) {
    if (!v.a) {
      CornerRef start = MakeCorner(CornerFace(v.b), NextCorner(CornerIndex(v.b)));
      FanWalk(v.flags, v.p, start, start, v.payloadPos, nullptr);
    } else {
      CornerRef held = LinkSlot(v.a);
      LinkSlot(v.a) = LinkSlot(v.b);
      LinkSlot(v.b) = held;
      Face* fa = CornerFace(v.a);
      Vertex* p = fa->vtx[PrevCorner(CornerIndex(v.a))];
      FanWalk(v.flags, p, LinkSlot(v.a), LinkSlot(v.b), v.payloadPos, nullptr);
    }
  }
}

// ---- Level of detail --------------------------------------------------------------------

void UMFHistory::GetFaceRange(int32_t& min, int32_t& cur, int32_t& max) {
  min = min_faces_;
  cur = mesh_->FaceCount();
  max = max_faces_;
}

void UMFHistory::GetVertexRange(int32_t& min, int32_t& cur, int32_t& max) {
  min = min_vertices_;
  cur = mesh_->VertexCount();
  max = max_vertices_;
}

void UMFHistory::GetRecordRange(int32_t& min, int32_t& cur, int32_t& max) {
  min = min_record_;
  cur = current_;
  max = max_record_;
}

int32_t UMFHistory::SetFaceCount(int32_t target) {
  target = std::max(min_faces_, std::min(target, max_faces_));
  while (mesh_->FaceCount() > target && current_ > 0) Undo();
  while (mesh_->FaceCount() < target && current_ < max_record_) Apply();
  return mesh_->FaceCount();
}

int32_t UMFHistory::SetVertexCount(int32_t target) {
  target = std::max(min_vertices_, std::min(target, max_vertices_));
  while (mesh_->VertexCount() > target && current_ > 0) Undo();
  while (mesh_->VertexCount() < target && current_ < max_record_) Apply();
  return mesh_->VertexCount();
}

int32_t UMFHistory::SetRecord(int32_t target) {
  target = std::max(0, std::min(target, max_record_));
  while (current_ < target) Apply();
  while (current_ > target) Undo();
  return current_;
}

// ---- Trim, strip, copy ------------------------------------------------------------------

void UMFHistory::Trim() {
  if (current_ >= max_record_) return;
  while (free_faces_) {
    Face* f = free_faces_;
    free_faces_ = f->next;
    mesh_->FreeFace(f);
  }
  while (free_vertices_) {
    Vertex* n = free_vertices_;
    free_vertices_ = n->next;
    mesh_->FreeVertex(n);
  }
  int32_t keep = starts_[current_];
  max_record_ = current_;
  max_vertices_ = mesh_->VertexCount();
  max_faces_ = mesh_->FaceCount();
  starts_.SetSize(current_ + 1);
  words_.SetSize(keep);
  words_.SetCapacity(keep);
}

void UMFHistory::StripOptionalParts(bool drop_swaps, bool drop_payload) {
  if (!drop_swaps && !drop_payload) return;
  Word* w = words_.Data();
  int32_t out = 0;
  for (int32_t r = 0; r < max_record_; ++r) {
    View v;
    if (!ParseRecord(r, v)) ThrowUMFCorrupt();
    int32_t from = starts_[r];
    starts_[r] = out;
    uint32_t flags = v.flags;
    if (drop_swaps) flags &= ~uint32_t(kSwaps);
    if (drop_payload) flags &= ~uint32_t(kSinglePayload | kCountedPayload);
    w[out++] = flags;
    for (int32_t i = from + 1; i < v.payloadPos; ++i) w[out++] = w[i];
    if (!drop_payload) {
      for (int32_t i = v.payloadPos; i < v.swapPos; ++i) w[out++] = w[i];
    }
    if (!drop_swaps) {
      for (int32_t i = v.swapPos; i < v.end; ++i) w[out++] = w[i];
    }
  }
  // The stale tail, or an end mark left by Trim, would otherwise read as part of the
  // last record.
  words_.SetSize(out);
  if (starts_.Count() > max_record_) starts_.SetSize(max_record_);
  if (drop_swaps) {
    norm_set_ = nullptr;
    norm_offset_ = 0;
  }
  if (drop_payload) {
    txt_set_ = nullptr;
    txt_offset_ = 0;
  }
}

bool UMFHistory::CopyTo(DuTriang& destination, const HistoryCopyContext& context, bool keep_payload, bool keep_swaps,
                        CreaseNormSet* norm_set, int32_t norm_offset, CreaseTxtSet* txt_set,
                        int32_t txt_offset) const {
  if (current_ != max_record_ || mesh_->FaceCount() != max_faces_) return false;
  if (destination.FaceCount() != mesh_->FaceCount()) return false;
  // Vertices named by id (the split vertex of a whole-fan cut) are found on the
  // destination's list, which holds every vertex at the finest level.
  Array<Vertex*> by_id(destination.VertexCount(), true, nullptr);
  Vertex* dv = destination.FirstVertex();
  for (int32_t i = 0; dv && i < destination.VertexCount(); ++i, dv = dv->next) {
    if (dv->id >= 0 && dv->id < by_id.Count()) by_id[dv->id] = dv;
  }
  UMFHistory* copy = new UMFHistory(&destination, false, false);
  try {
    copy->SetCreaseNormSet(keep_swaps ? norm_set : nullptr, norm_offset);
    copy->SetCreaseTxtSet(keep_payload ? txt_set : nullptr, txt_offset);
    copy->current_ = current_;
    copy->min_record_ = min_record_;
    copy->max_record_ = max_record_;
    copy->min_vertices_ = min_vertices_;
    copy->max_vertices_ = max_vertices_;
    copy->min_faces_ = min_faces_;
    copy->max_faces_ = max_faces_;
    copy->vertex_cap_ = vertex_cap_;
    copy->face_cap_ = face_cap_;
    if (curve_) copy->SetQualCurve(new QualCurve(*curve_), true);
    if (!CopyRecords(*copy, context, by_id, keep_payload, keep_swaps)) {
      delete copy;
      return false;
    }
  } catch (...) {
    delete copy;
    throw;
  }
  destination.SetHistory(copy, true);
  return true;
}

// The records, each corner reference translated through the context's face map; false
// when a reference (or a stored vertex) has no counterpart on the destination.
bool UMFHistory::CopyRecords(UMFHistory& copy, const HistoryCopyContext& context, const Array<Vertex*>& by_id,
                             bool keep_payload, bool keep_swaps) const {
  copy.starts_.Reserve(max_record_);
  copy.words_.Reserve(words_.Count());
  const Word* w = words_.Data();
  Array<Word>& out = copy.words_;
  auto corner = [&](Word ref) {
    CornerRef t = 0;
    if (!context.Translate(ref, t)) return false;
    out.PushBack(t);
    return true;
  };
  for (int32_t r = 0; r < max_record_; ++r) {
    View v;
    if (!ParseRecord(r, v)) return false;
    copy.starts_.PushBack(out.Count());
    uint32_t flags = v.flags;
    if (!keep_payload) flags &= ~uint32_t(kSinglePayload | kCountedPayload);
    if (!keep_swaps) flags &= ~uint32_t(kSwaps);
    out.PushBack(flags);
    int32_t pos = starts_[r] + 1;
    if (!(v.flags & kCompact)) {
      if (v.flags & kExtraVertices) out.PushBack(w[pos++]);
      if (v.flags & kFanCut) {
        if (!corner(w[pos++]) || !corner(w[pos++])) return false;
        if (!v.a) {
          const int32_t id = v.p->id;
          if (id < 0 || id >= by_id.Count() || !by_id[id]) return false;
          out.PushBack(record_space::RefOf(by_id[id]));
          ++pos;
        }
      }
      out.PushBack(w[pos++]);
      for (int32_t i = 0; i < 3 * v.faces; ++i) {
        if (!corner(w[pos++])) return false;
      }
    }
    if (v.flags & kFlips) {
      out.PushBack(w[pos++]);
      for (int32_t i = 0; i < v.flips; ++i) {
        if (!corner(w[pos++])) return false;
      }
    }
    if (keep_payload) {
      for (int32_t i = v.payloadPos; i < v.swapPos; ++i) out.PushBack(w[i]);
    }
    if (keep_swaps && (v.flags & kSwaps)) {
      const int32_t end = v.end;
      pos = v.swapPos;
      out.PushBack(w[pos++]);
      while (pos < end) {
        const intptr_t h = UMFSwapHead(w[pos]);
        out.PushBack(w[pos++]);
        if (!corner(w[pos++])) return false;
        if (h < 0) {
          for (intptr_t i = 0; i < -1 - h; ++i) {
            out.PushBack(w[pos++]);
            if (!corner(w[pos++])) return false;
          }
          out.PushBack(w[pos++]);
        }
      }
    }
  }
  return true;
}

// ---- Decoding ---------------------------------------------------------------------------


void UMFHistory::DecodeRecord(UMFComprReader& reader, UMFMeshBuilder& builder, UMFRecordWork& work) {
  DecodeRecordOf(reader, builder, work);
}

// The general split: context vertices and extra new vertices first, then the split vertex
// P (possibly one of the extra vertices), a cut of P's fan and the new faces.
Vertex* UMFHistory::DecodeGeneralSplit(UMFComprReader& reader, UMFMeshBuilder& builder, UMFRecordWork& work,
                                       uint32_t flags) {
  const int32_t vcount = mesh_->VertexCount();
  const int32_t context_count = reader.DecodeContextCount();
  const int32_t extra = reader.DecodeExtraVertexCount();
  const bool cut = reader.DecodeFanCutFlag() != 0;
  if (context_count < 0 || extra < 0) ThrowUMFCorrupt();
  if (extra > 0) flags |= kExtraVertices;
  if (cut) flags |= kFanCut;
  words_.PushBack(flags);
  DecodeContext(reader, builder, work, context_count);
  // An extra vertex is there to be the third vertex of a new face, and each such face
  // takes at least one bit of its record (its palette index, among two or more): more
  // extra vertices than the data has bits left cannot all be used.
  if (extra > vertex_cap_ - vcount - 1 || extra > reader.BitsLeft()) ThrowUMFCorrupt();
  if (extra > 0) {
    words_.PushBack(Word(extra));
    for (int32_t e = 0; e < extra; ++e) work.extraVertices.PushBack(builder.NewVertex());
  }
  const int32_t k = Index(reader, extra + vcount);
  Vertex* p = builder.VertexAt(k);
  if (k >= vcount) {
    work.pIsNew = true;
    work.extraVertices.RemoveAt(k - vcount);
  }
  // The context came in rising ids and the extra vertices are newer than every one of them.
  work.palette.ReserveMore(work.extraVertices.Count());
  for (Vertex* e : work.extraVertices) work.palette.PushBack(e);
  Vertex* vertex = builder.NewVertex();
  work.p = p;
  CornerRef c0 = 0;
  int32_t m = 0;
  if (!work.pIsNew) {
    c0 = builder.VertexCornerRingAt(k, m);
    if (c0) SpendRingWork(m);
    if (c0) AddRingToPalette(c0, m, (reader.StreamFlags() & UMFComprCommon::kExactRingNeighbours) != 0, work);
  }
  SortUniqueById(work.palette);
  if (cut) {
    // A new split vertex has no fan to cut, and an empty ring no position.
    if (work.pIsNew || m < 1) ThrowUMFCorrupt();
    CutFan(reader, builder, work, vertex, c0, m);
  }
  DecodeNewFaces(reader, builder, work, vertex);
  return vertex;
}

// C context indices, each counted on from the one before: i moves past every index, so
// the loop ends within the vertex count however large C is.
void UMFHistory::DecodeContext(UMFComprReader& reader, UMFMeshBuilder& builder, UMFRecordWork& work,
                               int32_t context_count) {
  const int32_t vcount = mesh_->VertexCount();
  int32_t i = 0;
  for (int32_t j = 0; j < context_count; ++j) {
    i += Index(reader, vcount - i);
    Vertex* c = builder.VertexAt(i);
    work.context.PushBack(c);
    work.palette.PushBack(c);
    ++i;
  }
}

// Every ring neighbour of P may be a new face's third vertex: per lead corner the two
// vertices other than P, or, in streams without the exact rule, its face's vertices 1 and 2.
void UMFHistory::AddRingToPalette(CornerRef c0, int32_t m, bool exact, UMFRecordWork& work) {
  CornerRef x = c0;
  work.palette.ReserveMore(2 * int64_t(m));
  for (int32_t s = 0; s < m; ++s, x = LeadSuccessor(x)) {
    Face* f = CornerFace(x);
    const int32_t c = CornerIndex(x);
    // The new faces' rings run through the faces across P's ring.
    Prefetch(CornerFace(f->nbr[NextCorner(c)]));
    work.palette.PushBack(exact ? f->vtx[c] : f->vtx[1]);
    work.palette.PushBack(exact ? f->vtx[PrevCorner(c)] : f->vtx[2]);
  }
}

// The fan cut: positions a and b on P's ring, b counted from a; the fan after A's slot round
// to B's moves to V (the whole fan when the two slots coincide: A is then stored null, and
// P with it, since nothing else would name P when the record is undone).
void UMFHistory::CutFan(UMFComprReader& reader, UMFMeshBuilder& builder, UMFRecordWork& work, Vertex* vertex,
                        CornerRef c0, int32_t m) {
  UMFUndoLog& log = work.undo;
  Vertex* p = work.p;
  // Both positions and the fan that moves lie on P's ring.
  SpendRingWork(m);
  const int32_t a = RingStep(reader, m);
  const int32_t b = Checked(reader.DecodeSecondRingStep(m), m);
  const CornerRef xa = WalkRingShort(c0, a, m);
  CornerRef slot_a = LinkSlotOf(xa);
  const CornerRef xb = WalkRingShort(xa, b, m);
  const CornerRef slot_b = LinkSlotOf(xb);
  if (slot_a == slot_b) slot_a = 0;
  words_.PushBack(slot_a);
  words_.PushBack(slot_b);
  CornerRef start = xb;
  if (!slot_a) {
    words_.PushBack(record_space::RefOf(p));
  } else {
    start = LinkSlot(slot_a);
    log.SaveLink(&LinkSlot(slot_a));
    log.SaveLink(&LinkSlot(slot_b));
    LinkSlot(slot_a) = LinkSlot(slot_b);
    LinkSlot(slot_b) = start;
  }
  MoveFan(vertex, start, start, work.fanFaces, log, mesh_->FaceCount());
  const int32_t moved = work.fanFaces.Count();
  builder.SetVertexRingDirty(p, slot_a ? xa : 0, m - moved);
  builder.SetVertexRingDirty(vertex, xb, moved);
  work.a = slot_a;
  work.b = slot_b;
}

// F new faces, each (P, V, q) or (P, q, V) with q from the palette; at each of its corners
// the face's lead corner is put into the vertex's ring after the position the stream gives
// (or starts the ring of a vertex that has none). The three link slots are stored in the
// order L1, L2, L0.
void UMFHistory::DecodeNewFaces(UMFComprReader& reader, UMFMeshBuilder& builder, UMFRecordWork& work,
                                Vertex* vertex) {
  UMFUndoLog& log = work.undo;
  Vertex* p = work.p;
  const int32_t faces = reader.DecodeNewFaceCount();
  if (faces < 0 || faces > face_cap_ - mesh_->FaceCount()) ThrowUMFCorrupt();
  const int32_t sides = Checked(reader.DecodeSideCount(faces + 1), faces + 1);
  words_.PushBack(Word(faces));
  words_.ReserveMore(3 * int64_t(faces));
  for (int32_t fi = 0; fi < faces; ++fi) {
    Face* f = builder.NewFace();
    work.newFaces.PushBack(f);
    Vertex* q = work.palette[Index(reader, work.palette.Count())];
    if (q == vertex || q == p) throw ErrorX("Invalid UMF Record (degenerate face)");
    f->vtx[0] = p;
    f->vtx[1] = fi < sides ? vertex : q;
    f->vtx[2] = fi < sides ? q : vertex;
    CornerRef slots[3];
    for (int32_t c = 0; c < 3; ++c) {
      Vertex* wv = f->vtx[c];
      int32_t mw = 0;
      const CornerRef cw = builder.VertexCornerRing(wv, mw);
      CornerRef l;
      if (cw) {
        // The shorter way round.
        SpendRingWork(mw / 2 + 1);
        const CornerRef x = WalkRingShort(cw, RingStep(reader, mw), mw);
        l = LinkSlotOf(x);
        f->nbr[NextCorner(c)] = LinkSlot(l);
      } else {
        l = MakeCorner(f, NextCorner(c));
      }
      Relink(l, MakeCorner(f, PrevCorner(c)), log);
      // The face is the newest: its corner is the vertex's canonical one.
      builder.SetVertexRing(wv, MakeCorner(f, PrevCorner(c)), mw + 1);
      slots[c] = l;
    }
    words_.PushBack(slots[1]);
    words_.PushBack(slots[2]);
    words_.PushBack(slots[0]);
  }
}

// N flips around V, each s steps further round V's ring from the one before: the edge
// opposite V's corner there is flipped. Each flip takes a corner from the two ends of the
// edge and gives one to V and to the vertex across it, whose stored corners may then no
// longer be canonical.
void UMFHistory::DecodeFlips(UMFComprReader& reader, UMFMeshBuilder& builder, UMFRecordWork& work, Vertex* vertex,
                             int32_t flip_count) {
  UMFUndoLog& log = work.undo;
  int32_t m = 0;
  CornerRef x = builder.VertexCornerRing(vertex, m);
  // A V without faces has no edges to flip; a count beyond the faces has no meaning.
  if (!x || flip_count > mesh_->FaceCount()) ThrowUMFCorrupt();
  const int32_t limit = mesh_->FaceCount();
  words_.PushBack(Word(flip_count));
  words_.ReserveMore(flip_count);
  for (int32_t i = 0; i < flip_count; ++i) {
    const int32_t s = Checked(reader.DecodeFlipStep(m), m);
    SpendRingWork(int64_t(s) + 1);
    x = WalkRing(x, s);
    const CornerRef r = MakeCorner(CornerFace(x), NextCorner(CornerIndex(x)));
    words_.PushBack(r);
    work.flips.PushBack(r);
    CheckFlippableEdge(r);
    Face* f = CornerFace(r);
    const int32_t c = CornerIndex(r);
    Vertex* end_a = f->vtx[NextCorner(c)];
    Vertex* end_b = f->vtx[PrevCorner(c)];
    Vertex* across = CornerVertex(f->nbr[c]);
    // The texture indices stay put: the record's new faces have none yet, and the plug
    // that keeps them redoes the flips carrying them once they are read.
    FlipEdgeB(r, limit, &log);
    builder.SetVertexRingDirty(f->vtx[c], MakeCorner(f, PrevCorner(c)), builder.RingLength(f->vtx[c]->id) + 1);
    builder.SetVertexRingDirty(across, MakeCorner(f, NextCorner(c)), builder.RingLength(across->id) + 1);
    builder.SetVertexRingDirty(end_a, MakeCorner(f, c), builder.RingLength(end_a->id) - 1);
    const CornerRef r2 = f->nbr[NextCorner(c)];
    builder.SetVertexRingDirty(end_b, LeadCorner(r2), builder.RingLength(end_b->id) - 1);
    m = m + 2 - s;
  }
}

void UMFHistory::CheckStoredParts(UMFRecordWork& work, int32_t faces_before) {
  const int32_t record_start = starts_.Back();
  uint32_t flags = uint32_t(words_[record_start]);
  if (work.payloadPresent) {
    // A payload travels with the fan walk; without one, or with a count that is not
    // the fan's, undoing the record would read other words as corner values.
    const bool walks = (flags & (kCompact | kFanCut)) != 0;
    const Array<Word>& pw = work.payloadWords;
    bool fits = walks && !pw.Empty();
    if (fits && work.payloadSingle) fits = pw.Count() == 1;
    if (fits && !work.payloadSingle) fits = pw[0] == Word(work.fanFaces.Count()) && pw.Count() == 1 + int32_t(pw[0]);
    if (!fits) ThrowUMFCorrupt();
    flags |= work.payloadSingle ? kSinglePayload : kCountedPayload;
    words_.ReserveMore(pw.Count());
    for (Word x : pw) words_.PushBack(x);
  }
  if (work.swapsPresent) {
    flags |= kSwaps;
    int32_t at = words_.Count();
    words_.ReserveMore(work.swapWords.Count());
    for (Word x : work.swapWords) words_.PushBack(x);
    words_[record_start] = flags;
    // Exchanging the list twice proves now that every later undo and redo will fit;
    // it throws (changing nothing) when the plugs' words do not match the mesh.
    int32_t end = ApplyStoredSwaps(at, faces_before);
    if (end != words_.Count()) ThrowUMFCorrupt();
    ApplyStoredSwaps(at, faces_before);
  }
  words_[record_start] = flags;
  // A compact split without plug parts is its flags and flips, as just written; anything
  // else is checked to parse, so that every later undo and redo finds its parts.
  if (!(flags & kCompact) || (flags & (kSwaps | kCountedPayload | kSinglePayload))) {
    View v;
    if (!ParseRecord(current_ - 1, v)) ThrowUMFCorrupt();
  }
}

}  // namespace kor
