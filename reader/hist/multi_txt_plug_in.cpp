/*
 * Reads texture indices and quantised coordinates for an object with several textures into a
 * MultiTxtSet. Begin makes the set and ReadHeader fills it with textures and reads one grid for
 * each; vertex and split coordinates are decoded through those grids. A split takes two calls:
 * ReadRecord decodes into the pending pair and ApplyRecord appends it, so each record must be
 * applied before the next is read. Both coordinate arrays grow by one entry per vertex or split,
 * which keeps them aligned.
 */
#include "reader/hist/multi_txt_plug_in.h"

#include <memory>
#include <new>

#include "core/stream/bit_stream.h"
#include "core/object/du_trans.h"
#include "core/texture/multi_txt_set.h"
#include "core/texture/txt_cache.h"
#include "reader/hist/hist_plug_in_fields.h"
#include "reader/hist/txt_info_plug_in.h"

namespace kor {

namespace {

constexpr uint32_t kHoleFace = 0x100u;
// A texture id (at least the 5-bit width) and a grid (two floats, four widths).
constexpr int64_t kTextureBits = 5 + 64 + 4 * 5;

[[noreturn]] void ThrowBadTextureId() { throw ErrorX("mtxt", "bad texture id", false); }

}  // namespace

MultiTxtPlugIn::~MultiTxtPlugIn() {
  for (HistTxtQuantizer* q : quantizers_) delete q;
}

// The object owns the set, so set_ may outlive it. The pointer is compared with the object's
// current set before it is used.
MultiTxtSet& MultiTxtPlugIn::Set() const {
  if (!set_ || !object_ || object_->GetMultiTxtSet() != set_) throw ErrorX("mtxt", "texture set dropped", false);
  return *set_;
}

// Stream indices are limited only by their bit width, so the range is checked here. A -1 (no
// texture) is refused as well.
const HistTxtQuantizer& MultiTxtPlugIn::Grid(int32_t t) const {
  if (t < 0 || t >= quantizers_.Count()) ThrowBadTextureId();
  return *quantizers_[t];
}

int32_t MultiTxtPlugIn::ReadIndex(BitStream& stream) { return int32_t(stream.ReadBits(index_bits_)); }

void MultiTxtPlugIn::Begin(DuTriang* mesh) {
  // Cleared first so that without an object or mesh a stale set is not used; the later reads then
  // throw in Set.
  set_ = nullptr;
  if (!object_ || !mesh) return;
  std::unique_ptr<MultiTxtSet> set(new (std::nothrow) MultiTxtSet(mesh));
  if (!set) throw MemErrorX("malloc failed", sizeof(MultiTxtSet));
  set->BindMesh(mesh);
  set_ = set.get();
  // Ownership passes to the object here, and set_ stays as a plain pointer. Until this call the
  // unique_ptr deletes the set if binding throws.
  object_->SetMultiTxtSet(set.release(), true);
}

void MultiTxtPlugIn::ReadHeader(BitStream& stream, int32_t vertices, int32_t records, int32_t) {
  MultiTxtSet& set = Set();
  set.OtherCoords().Clear();
  set.OwnCoords().Clear();
  ReserveEntries(set.OtherCoords(), int64_t(vertices) + records);
  ReserveEntries(set.OwnCoords(), int64_t(vertices) + records);
  const uint32_t count = stream.ReadUInt();
  // A texture takes at least 5 + 64 + 20 = 89 bits, so 1000 remaining bits cannot hold more than
  // 11 textures. The check comes before the loops so a false count cannot drive them.
  if (!CountFits(count, kTextureBits, HistBitsLeft(stream))) throw ErrorX("mtxt", "bad texture count", false);
  for (uint32_t i = 0; i < count; ++i) {
    RefPtr<TxtInfo> texture = HistTexture(access_, stream.ReadUInt());
    if (!texture) throw ErrorX("mtxt", "cannot create txtinfo", false);
    set.AddTexture(texture.Get());
  }
  texture_count_ = int32_t(count);
  // One is added because 0 stands for no texture: the values 0 to count must all fit.
  index_bits_ = BitLength(count + 1);
  for (HistTxtQuantizer* q : quantizers_) delete q;
  quantizers_.Clear();
  ReserveEntries(quantizers_, count);
  // The grids follow in a second run after all the ids, in the same order, so grid i belongs to
  // texture i.
  for (uint32_t i = 0; i < count; ++i) {
    HistTxtQuantizer* q = new (std::nothrow) HistTxtQuantizer();
    if (!q) throw MemErrorX("malloc failed", sizeof(HistTxtQuantizer));
    // Stored before Read, so that a grid whose Read throws is still deleted by the destructor.
    quantizers_.PushBack(q);
    q->Read(stream);
  }
}

void MultiTxtPlugIn::ReadVertex(BitStream& stream, DuTriang::Vertex* vertex) {
  MultiTxtSet& set = Set();
  FPoint other, own;
  int32_t s = -1;
  const int32_t t = ReadIndex(stream);
  if (t != 0) {
    other = Grid(t - 1).ReadCoord(stream);
    if (stream.ReadBit()) {
      // This index is zero-based, unlike the first one, because the bit before it already says
      // that a second texture is present.
      s = ReadIndex(stream);
      own = Grid(s).ReadCoord(stream);
    }
  }
  // An untextured vertex gets entries too; skipping them would shift the coordinates of all later
  // vertices.
  set.OtherCoords().PushBack(other);
  set.OwnCoords().PushBack(own);
  if (vertex) set.SetVertexTexture(vertex, s);
}

void MultiTxtPlugIn::ReadFace(BitStream& stream, DuTriang::Face* face) {
  MultiTxtSet& set = Set();
  // Stream value 0 becomes -1, no texture, and passes the check.
  const int32_t t = ReadIndex(stream) - 1;
  if (t >= texture_count_) ThrowBadTextureId();
  if (face) set.SetFaceTexture(face, t);
}

void MultiTxtPlugIn::ReadRecord(BitStream& stream, const HistSplit& split) {
  MultiTxtSet& set = Set();
  DuTriang::Face* fa = CornerFace(split.A);
  DuTriang::Face* fb = CornerFace(split.B);
  DuTriang::Face* fc = CornerFace(split.C);
  if (!fa || !fb || !fc) ThrowHistIndexRange();
  // The face at C takes the texture of the face at A. A set bit gives it to the face at B too; a
  // clear bit copies it from that face's neighbour in the slot of corner B.
  const int32_t ta = set.FaceTexture(fa);
  set.SetFaceTexture(fc, ta);
  if (stream.ReadBit()) {
    set.SetFaceTexture(fb, ta);
  } else {
    DuTriang::Face* n = CornerFace(fb->nbr[CornerIndex(split.B)]);
    if (!n || (n->flags & kHoleFace)) throw ErrorX("fprop", "L property invalid - neighbor NULL or HOLE", false);
    set.SetFaceTexture(fb, set.FaceTexture(n));
  }
  const int32_t tb = set.FaceTexture(fb);
  const int32_t tc = set.FaceTexture(fc);
  // Picks the primary texture p and a second one s. With tb = 2 and tc = 5, p is 2 and s is 5;
  // with tb = -1 and tc = 5, p is 5 and s stays -1; equal textures need one coordinate only.
  int32_t p = tb, s = -1;
  if (tb != tc && tc != -1) {
    if (tb == -1) {
      p = tc;
    } else {
      s = tc;
    }
  }
  // Reset so that a split without a texture does not append the previous split's coordinates.
  pending_other_ = FPoint();
  pending_own_ = FPoint();
  if (p != -1) {
    // Face words of faces this plug-in never read (hole faces) may hold anything.
    pending_other_ = Grid(p).ReadCoord(stream);
    if (s != -1) pending_own_ = Grid(s).ReadCoord(stream);
  }
  if (split.vertex) set.SetVertexTexture(split.vertex, s);
}

void MultiTxtPlugIn::ApplyRecord(const HistSplit&) {
  MultiTxtSet& set = Set();
  set.OtherCoords().PushBack(pending_other_);
  set.OwnCoords().PushBack(pending_own_);
}

void MultiTxtPlugIn::End(HistIO&, int32_t vertices) {
  // A set another plug-in dropped is gone with its arrays; the other plug-ins' End must
  // still run, so this is no error here.
  if (!set_ || !object_ || object_->GetMultiTxtSet() != set_) return;
  MultiTxtSet& set = *set_;
  ResizeZeroed(set.OtherCoords(), vertices);
  // ReadHeader reserved room for all announced records; what did not arrive is given back.
  set.OtherCoords().SetCapacity(set.OtherCoords().Count());
  set.TrimOwnCoordinates();
}

}  // namespace kor
