/*
 * Codes a mesh's corner normals in three forms: a crease angle or smoothing-group masks from which
 * a creaser computes them, or explicit indices into a list of normals. The reader's header builds
 * the set and the creaser, faces fill in masks or indices, ReadBaseData computes the normals and
 * hands the set to the object, and each record then refreshes the fans around its vertices. The
 * writer keeps shadow_ as its picture of the reader's corner words, so that only differences are
 * sent. Both sides number normals and masks by first use, so faces and records must come in the
 * same order on both.
 */
#include "reader/umf/umf_crease_norm_plug.h"

#include <cmath>
#include <utility>

#include "core/stream/bit_stream.h"
#include "core/shading/crease_norm_set.h"
#include "core/shading/crease_txt_set.h"
#include "core/object/du_trans.h"
#include "core/base/error.h"
#include "core/mesh/umf_compr_reader.h"
#include "core/shading/umf_creaser.h"
#include "core/mesh/umf_history.h"
#include "core/mesh/umf_mesh_builder.h"
#include "core/mesh/umf_record_ops.h"
#include "reader/umf/kfi_umf_plug.h"
#include "reader/umf/umf_o_plug_list.h"
#include "reader/umf/umf_plug_fields.h"

namespace kor {

namespace {

constexpr float kDegreesToRadians = 3.1415927f * 0.0055555557f;

// The lead corners around w, from its canonical lead corner; m < 1 (no fan, or one that
// does not close within the mesh) is corrupt.
int32_t FanSize(UMFMeshBuilder& builder, DuTriang::Vertex* w, DuTriang::CornerRef& lead) {
  lead = builder.VertexCorner(w);
  const int32_t m = lead ? UMFRingLength(lead, builder.Mesh()->FaceCount()) : -1;
  if (m < 1) ThrowUMFCorrupt();
  return m;
}

}  // namespace

// ---- Reading ---------------------------------------------------------------------------

UMFICreaseNormPlug::~UMFICreaseNormPlug() {
  delete creaser_;
  if (set_owned_) delete set_;
}

const char* UMFICreaseNormPlug::Name() const { return "Crease Normals Plugin"; }

void UMFICreaseNormPlug::ReadHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) {
  const int32_t type = int32_t(stream.ReadBits(4));
  if (type >= 3) throw ErrorX("Unknown", "Unknown type of normals", false);
  float tolerance = 2.0f;
  float angle = 60.0f;
  if (type == kAngle || type == kSmoothGroups) tolerance = ReadFloat32(stream);
  if (type == kAngle) angle = ReadFloat32(stream);
  if (type == kSmoothGroups) {
    // The smallest value is -1, the escape that ReadFace takes as "a new mask follows".
    // WriteHeader gives the encoder the same minimum, and the two must agree.
    group_decoder_.SetFixedMin(-1);
    group_decoder_.SetAdaptive(true);
    group_decoder_.Start(stream);
  }
  // Everything is read: only now does the plug replace what it had.
  CreaseNormSet* set = new CreaseNormSet();
  if (set_owned_) delete set_;
  set_ = set;
  set_owned_ = true;
  delete creaser_;
  creaser_ = nullptr;
  masks_.Clear();
  type_ = type;
  group_offset_ = corner_offset_ = 0;
  DuTriang* mesh = builder.Mesh();
  if (type == kAngle) {
    // Mode and tolerance are set before BindMesh, while the offsets are asked for only after it,
    // as an unbound set has no words in the mesh records.
    set->SetTolerance(tolerance);
    set->SetAngleMode(true);
    set->SetCreaseAngle(angle);
    set->BindMesh(mesh);
    UMFAngleCreaser* creaser = new UMFAngleCreaser();
    creaser->SetCosCrease(std::cos(angle * kDegreesToRadians));
    creaser_ = creaser;
  } else if (type == kSmoothGroups) {
    set->SetTolerance(tolerance);
    set->SetSmoothGroupMode();
    set->BindMesh(mesh);
    group_offset_ = set->GroupOffset();
    creaser_ = new UMFSmoothGroupCreaser(group_offset_);
  } else {
    set->BindMesh(mesh);
  }
  corner_offset_ = set->CornerOffset();
  // An unbound set (a mesh whose records already exist) has nowhere to keep its words.
  if (!set->IsBound()) ThrowUMFCorrupt();
  if (creaser_) {
    const Array<FVector>* positions = object_ ? &object_->Positions() : &no_positions_;
    creaser_->Setup(positions, set, mesh, tolerance * kDegreesToRadians);
    creaser_->ReserveFaces(header.fullFaces);
  }
}

void UMFICreaseNormPlug::ReadBaseData(BitStream&, UMFMeshBuilder& builder, const UMFBaseHeader&) {
  if (!set_) return;
  // ApplyPropertySwaps in ReadRecord is passed no offset, so the history has to learn the set and
  // its corner offset here, ahead of the records.
  if (UMFHistory* history = builder.History()) history->SetCreaseNormSet(set_, set_->CornerOffset());
  if (creaser_) creaser_->ComputeAll();
  // Ownership moves once. set_ stays as a plain pointer that later records still write through, so
  // the object must keep the set alive while reading goes on. With no object, the destructor frees
  // it.
  if (object_ && set_owned_) {
    object_->SetCreaseNormSet(set_);
    set_owned_ = false;
    object_->SetFlags(DuTrans::NormalsValid);
  }
}

// Codes run from 0 to size: a smaller one repeats a known normal, and size itself announces a new
// one. With two normals held, 0 or 1 picks one of them, while 2 is followed by three floats that
// become normal 2. The list's length is thus part of the decoding state, and a normal appended
// elsewhere would shift later codes.
uint32_t UMFICreaseNormPlug::ReadNormalIndex(BitStream& stream) {
  Array<FVector>& normals = set_->Normals();
  const int32_t size = normals.Count();
  if (size >= INT32_MAX) ThrowUMFCorrupt();
  const int32_t k = UMFComprReader::ReadIndexCode(stream, size + 1);
  if (k < 0 || k > size) ThrowUMFCorrupt();
  if (k == size) {
    FVector n;
    n.x = ReadFloat32(stream);
    n.y = ReadFloat32(stream);
    n.z = ReadFloat32(stream);
    normals.PushBack(n);
  }
  return uint32_t(k);
}

// Angle mode reads nothing per face. For groups, -1 brings a raw 32-bit mask that joins masks_,
// and another value picks an earlier one: the codes -1, -1, 0 give masks A, B, A. Explicit faces
// read one normal index per corner.
void UMFICreaseNormPlug::ReadFace(BitStream& stream, UMFMeshBuilder&, DuTriang::Face* face) {
  if (!set_ || !face) return;
  if (type_ == kSmoothGroups) {
    const int32_t g = group_decoder_.Decode(stream);
    uint32_t mask;
    if (g == -1) {
      mask = stream.ReadBits(32);
      masks_.PushBack(mask);
    } else {
      if (g < 0 || g >= masks_.Count()) ThrowUMFCorrupt();
      mask = masks_[g];
    }
    set_->SetGroupMask(face, mask);
  } else if (type_ == kExplicit) {
    for (int32_t k = 0; k < 3; ++k) set_->SetCornerIndex(face, k, ReadNormalIndex(stream));
  }
}

// Appends one fan's new values to the swap list. A set bit means one normal for the whole fan,
// stored as index, then lead corner. Otherwise a head word is followed by a corner and an index
// for each run. A run's start is coded as steps from the previous start: in a fan of six, steps 1
// and 3 put the runs at ring positions 1 and 4.
void UMFICreaseNormPlug::ReadUpdate(BitStream& stream, UMFMeshBuilder& builder, DuTriang::Vertex* w,
                                    Array<UMFRecordWord>& words) {
  DuTriang::CornerRef lead;
  const int32_t m = FanSize(builder, w, lead);
  if (stream.ReadBit()) {
    const uint32_t k = ReadNormalIndex(stream);
    words.PushBack(k);
    words.PushBack(lead);
    return;
  }
  const int32_t runs = UMFComprReader::ReadIndexCode(stream, m);
  // One run is a whole fan, which the one-index form says; fewer has no meaning.
  if (runs < 2) ThrowUMFCorrupt();
  words.PushBack(UMFSwapSegmentHead(runs - 1));
  DuTriang::CornerRef x = lead;
  for (int32_t r = 0; r < runs; ++r) {
    x = WalkRing(x, UMFComprReader::ReadIndexCode(stream, m));
    const uint32_t k = ReadNormalIndex(stream);
    words.PushBack(x);
    words.PushBack(k);
  }
}

void UMFICreaseNormPlug::ReadRecord(BitStream& stream, UMFMeshBuilder& builder, UMFRecordWork& work) {
  UMFIPlug::ReadRecord(stream, builder, work);
  if (!set_) return;
  // The mesh already counts the record's own faces. With 102 faces of which 2 are new, limit is
  // 100, and the ids below it belong to faces that were there before.
  const int32_t limit = builder.Mesh()->FaceCount() - work.newFaces.Count();
  if (creaser_) {
    if (!work.v) ThrowUMFCorrupt();
    work.swapsPresent = creaser_->UpdateAroundVertex(work.swapWords, builder.VertexCorner(work.v), limit);
    return;
  }
  if (type_ != kExplicit) return;
  Array<UMFRecordWord>& words = work.swapWords;
  words.Clear();
  work.swapsPresent = stream.ReadBit() != 0;
  if (!work.swapsPresent) return;
  if (!work.v) ThrowUMFCorrupt();
  // A slot for the list's length, filled in once the list is complete. A lone one-index update
  // ends up as 2, k, lead.
  words.PushBack(0);
  if (stream.ReadBit()) ReadUpdate(stream, builder, work.v, words);
  const int32_t count = work.Neighbours().Count();
  const int32_t n = UMFComprReader::ReadIndexCode(stream, count);
  for (int32_t j = 0; j < n; ++j) {
    const int32_t i = UMFComprReader::ReadIndexCode(stream, count);
    // With no neighbours the code reads 0 without bits: an index into nothing.
    if (i < 0 || i >= count) ThrowUMFCorrupt();
    ReadUpdate(stream, builder, work.Neighbours()[i], words);
  }
  words[0] = UMFRecordWord(words.Count() - 1);
  UMFHistory* history = builder.History();
  if (!history) ThrowUMFCorrupt();
  // The updates reach the mesh only here, after the whole list is read, so a stream error partway
  // applies none of them.
  history->ApplyPropertySwaps(words.Data(), 0, limit);
}

// ---- Writing ---------------------------------------------------------------------------

CreaseNormSet* UMFOCreaseNormPlug::SetOf() const noexcept { return object_ ? object_->GetCreaseNormSet() : nullptr; }

int32_t UMFOCreaseNormPlug::Type() const noexcept {
  const CreaseNormSet* set = SetOf();
  if (explicit_ && set) return kExplicit;
  if (set && set->IsSmoothGroupMode()) return kSmoothGroups;
  return kAngle;
}

// Runs once per pass. What is numbered by first use is cleared each time, so the writing pass
// finds the same mask codes as the collecting pass did. Only the encoder, filled by that first
// pass, is carried over.
void UMFOCreaseNormPlug::WriteHeader(BitStream& stream, UMFMeshBuilder&, const UMFBaseHeader&) {
  const int32_t type = Type();
  const CreaseNormSet* set = SetOf();
  masks_.Clear();
  local_.Clear();
  written_ = 0;
  shadow_.Clear();
  if (collecting_) {
    // A new body: fresh registers, as the reader's decoder has.
    group_encoder_ = std::make_unique<ArithIntEncoder>();
    group_encoder_->SetFixedMin(-1);
    return;
  }
  if (type == kSmoothGroups && !group_encoder_) throw ErrorX("UMFOCreaseNormPlug", "no collecting pass", false);
  stream.EnsureRoom(4);
  stream.WriteBits(uint32_t(type), 4);
  if (type == kAngle || type == kSmoothGroups) WriteFloat32(stream, set ? set->Tolerance() : 2.0f);
  if (type == kAngle) WriteFloat32(stream, set ? set->CreaseAngle() : 180.0f);
  if (type == kSmoothGroups) group_encoder_->Encode(stream);
}

// Translates a set index into the order of first use that the reader knows. Set indices 7, 3, 7 go
// out as 0, 1, 0, the first two followed by their floats. The written_ + 1 choices here match the
// reader's size + 1.
void UMFOCreaseNormPlug::WriteNormalIndex(BitStream& stream, uint32_t set_index) {
  const CreaseNormSet* set = SetOf();
  const Array<FVector>& normals = set->Normals();
  if (set_index >= uint32_t(normals.Count())) throw ErrorX("UMFOCreaseNormPlug", "corner without a normal", false);
  while (local_.Count() < normals.Count()) local_.PushBack(-1);
  int32_t k = local_[int32_t(set_index)];
  const bool fresh = k < 0;
  if (fresh) k = written_;
  WriteBisectionIndex(stream, k, written_ + 1);
  if (fresh) {
    local_[int32_t(set_index)] = written_++;
    const FVector& n = normals[int32_t(set_index)];
    WriteFloat32(stream, n.x);
    WriteFloat32(stream, n.y);
    WriteFloat32(stream, n.z);
  }
}

void UMFOCreaseNormPlug::Remember(DuTriang::Face* face) {
  const CreaseNormSet* set = SetOf();
  if (!set || !face || face->id < 0) return;
  while (shadow_.Count() < 3 * (face->id + 1)) shadow_.PushBack(CreaseNormSet::kUnassigned);
  for (int32_t k = 0; k < 3; ++k) shadow_[3 * face->id + k] = set->CornerIndex(face, k);
}

void UMFOCreaseNormPlug::WriteFace(BitStream& stream, UMFMeshBuilder&, DuTriang::Face* face) {
  const CreaseNormSet* set = SetOf();
  const int32_t type = Type();
  if (type == kSmoothGroups) {
    const uint32_t mask = set->GroupMask(face);
    int32_t g = -1;
    for (int32_t i = 0; i < masks_.Count(); ++i) {
      if (masks_[i] == mask) {
        g = i;
        break;
      }
    }
    // The mask is added in both passes, at the same point where the reader adds it, which keeps g
    // a valid index on the other side.
    if (g < 0) masks_.PushBack(mask);
    if (!group_encoder_) throw ErrorX("UMFOCreaseNormPlug", "no collecting pass", false);
    if (collecting_) {
      group_encoder_->AddValue(g);
      return;
    }
    // EmitValue is given no value: it plays back those added while collecting, so both passes must
    // visit the faces in the same order.
    group_encoder_->EmitValue(stream);
    if (g < 0) {
      stream.EnsureRoom(32);
      stream.WriteBits(mask, 32);
    }
  } else if (type == kExplicit) {
    if (collecting_) return;
    for (int32_t k = 0; k < 3; ++k) WriteNormalIndex(stream, set->CornerIndex(face, k));
    Remember(face);
  }
}

// Called twice for a changed fan: with a null stream to learn whether an old corner differs from
// shadow_, then to write. It leaves shadow_ alone, so both calls reach the same answer. A vertex
// without a usable fan counts as unchanged.
bool UMFOCreaseNormPlug::WriteUpdate(BitStream* stream, UMFMeshBuilder& builder, DuTriang::Vertex* w,
                                     int32_t face_id_limit) {
  const CreaseNormSet* set = SetOf();
  DuTriang::CornerRef lead = builder.VertexCorner(w);
  const int32_t m = lead ? UMFRingLength(lead, builder.Mesh()->FaceCount()) : -1;
  if (m < 1) return false;
  const int32_t o = set->CornerOffset();
  // Per ring position: the value the reader holds before the list (the words last
  // written; a new face's corner already holds its new value) and the value wanted.
  Array<DuTriang::CornerRef> ring;
  Array<uint32_t> before, after;
  DuTriang::CornerRef x = lead;
  bool changed = false;
  for (int32_t i = 0; i < m; ++i, x = LeadSuccessor(x)) {
    DuTriang::Face* f = CornerFace(x);
    // The shadow must be indexed by the corner whose word LeadCornerValue reads, which is the one
    // after the lead corner in its face.
    const int32_t k = NextCorner(CornerIndex(x));
    const uint32_t now = LeadCornerValue(x, o);
    uint32_t old = now;
    if (f->id < face_id_limit && 3 * f->id + k < shadow_.Count()) old = shadow_[3 * f->id + k];
    ring.PushBack(x);
    before.PushBack(old);
    after.PushBack(now);
    if (f->id < face_id_limit && old != now) changed = true;
  }
  if (!changed) return false;
  if (!stream) return true;
  // Corners of the record's own faces are left alone by the list, so any range may take
  // them; but the list writes the first corner of every range, so ranges start at old
  // corners only. A range starts wherever the pair (before, after) of the old corners
  // changes around the ring.
  Array<int32_t> owned;
  for (int32_t i = 0; i < m; ++i) {
    if (CornerFace(ring[i])->id < face_id_limit) owned.PushBack(i);
  }
  Array<int32_t> starts;
  for (int32_t j = 0; j < owned.Count(); ++j) {
    const int32_t i = owned[j];
    const int32_t p = owned[(j + owned.Count() - 1) % owned.Count()];
    // Take six old corners with equal old words and new values A A B B A A: the starts are 2 and
    // 4, and the second range runs on past the end to 0 and 1. Changes around a closed ring never
    // come singly, so there are either no starts or at least two, the minimum that ReadUpdate
    // accepts.
    if (before[i] != before[p] || after[i] != after[p]) starts.PushBack(i);
  }
  if (starts.Empty()) {
    if (CornerFace(lead)->id < face_id_limit) {
      stream->WriteBit(1);
      WriteNormalIndex(*stream, after[0]);
      return true;
    }
    // One value for the whole fan, but the fan's lead corner is the record's own: two
    // ranges, the second starting at another old corner or, failing one, at a corner of
    // the record's own faces, whose range then holds no old corner and keeps its value.
    starts.PushBack(owned[0]);
    if (owned.Count() >= 2) {
      starts.PushBack(owned[1]);
    } else {
      const int32_t next = (owned[0] + 1) % m;
      if (next == owned[0] || CornerFace(ring[next])->id < face_id_limit) {
        throw ErrorX("UMFOCreaseNormPlug", "update cannot be coded", false);
      }
      starts.PushBack(next);
      // Starts are sent as forward distances, so they must ascend. With m = 4 and the only old
      // corner at 3, next wraps to 0 and the pair becomes 0, 3.
      if (starts[1] < starts[0]) std::swap(starts[0], starts[1]);
    }
  }
  if (starts.Count() >= m) throw ErrorX("UMFOCreaseNormPlug", "update cannot be coded", false);
  stream->WriteBit(0);
  WriteBisectionIndex(*stream, starts.Count(), m);
  int32_t at = 0;
  for (int32_t r = 0; r < starts.Count(); ++r) {
    WriteBisectionIndex(*stream, starts[r] - at, m);
    at = starts[r];
    WriteNormalIndex(*stream, after[starts[r]]);
  }
  return true;
}

void UMFOCreaseNormPlug::WriteRecord(BitStream& stream, UMFMeshBuilder& builder, UMFRecordWork& work) {
  for (DuTriang::Face* face : work.newFaces) WriteFace(stream, builder, face);
  if (Type() != kExplicit || collecting_) return;
  const int32_t limit = builder.Mesh()->FaceCount() - work.newFaces.Count();
  const bool v_changed = work.v && WriteUpdate(nullptr, builder, work.v, limit);
  Array<int32_t> changed;
  for (int32_t i = 0; i < work.Neighbours().Count(); ++i) {
    if (WriteUpdate(nullptr, builder, work.Neighbours()[i], limit)) changed.PushBack(i);
  }
  const bool any = v_changed || !changed.Empty();
  stream.WriteBit(any ? 1 : 0);
  if (any) {
    // The count is coded among as many choices as there are neighbours, so with five of them at
    // most four can be named. No neighbours and no changes is a valid 0.
    if (changed.Count() >= work.Neighbours().Count() && !changed.Empty()) {
      throw ErrorX("UMFOCreaseNormPlug", "too many updates", false);
    }
    stream.WriteBit(v_changed ? 1 : 0);
    if (v_changed) WriteUpdate(&stream, builder, work.v, limit);
    WriteBisectionIndex(stream, changed.Count(), work.Neighbours().Count());
    for (int32_t i : changed) {
      WriteBisectionIndex(stream, i, work.Neighbours().Count());
      WriteUpdate(&stream, builder, work.Neighbours()[i], limit);
    }
  }
  // What the reader holds now, for the next record's comparison.
  auto remember_fan = [&](DuTriang::Vertex* w) {
    DuTriang::CornerRef lead = w ? builder.VertexCorner(w) : 0;
    const int32_t m = lead ? UMFRingLength(lead, builder.Mesh()->FaceCount()) : -1;
    DuTriang::CornerRef x = lead;
    for (int32_t i = 0; i < m; ++i, x = LeadSuccessor(x)) Remember(CornerFace(x));
  };
  for (DuTriang::Face* face : work.newFaces) Remember(face);
  // This waits until the updates are out. Remember stores all three corners of a face, and the
  // faces around v also hold corners of its neighbours, so an earlier call would hide their
  // changes from WriteUpdate.
  remember_fan(work.v);
  for (DuTriang::Vertex* w : work.Neighbours()) remember_fan(w);
}

// ---- Factory ---------------------------------------------------------------------------

void UMFCreaseNormFactory::RegisterReaders(KFIUMFPlug& plug, DuTrans* object) {
  plug.RegisterPlug(new UMFICreaseNormPlug(object), "aN", true);
}

void UMFCreaseNormFactory::CreateWriters(const UMFWriterOptions& options, DuTrans* object, UMFOPlugList& list) {
  if (!object || (!object->GetCreaseNormSet() && !object->GetCreaseTxtSet())) return;
  UMFOCreaseNormPlug* writer = new UMFOCreaseNormPlug();
  writer->SetOptionB(options.optionB);
  writer->SetObject(object);
  list.Add(writer, "aN", true);
}

}  // namespace kor
