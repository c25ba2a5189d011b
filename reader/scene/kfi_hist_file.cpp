#include "reader/scene/kfi_hist_file.h"

#include <cfloat>
#include <cstring>

#include "core/stream/bit_ops.h"
#include "core/stream/bit_stream.h"
#include "core/stream/byte_pipe.h"
#include "core/texture/txt_cache.h"
#include "reader/container/kfi_bbox_plug.h"
#include "reader/container/kfi_du_trans_plug.h"
#include "reader/groups/kfi_group_factories.h"
#include "reader/groups/kfi_group_base.h"
#include "reader/hist/kfi_hist_plug.h"
#include "reader/texture/kf_txt_load_manager.h"
#include "reader/container/kfi_plug_factory.h"
#include "reader/umf/kfi_umf_plug.h"
#include "reader/container/kfi_vers_plug.h"
#include "reader/texture/kfi_vtxt_plug.h"

namespace kor {

namespace {

constexpr uint32_t kXofMagic = 0x20666F78;  // "xof " read as one little-endian field

// Skips the .x text up to and including the marker. A byte that breaks a partial match
// restarts the current word without being compared again, and the second word is never
// given up for the first: the writer relies on exactly this scan.
void SkipToMarker(BitStream& stream) {
  static const char* const kWords[2] = {"Trellum", "BINARY_RESOURCE "};
  int word = 0;
  size_t at = 0;
  while (word < 2) {
    uint32_t byte;
    try {
      byte = stream.ReadBits(8);
    } catch (ErrorX&) {
      throw ErrorX("x-reader", "No Trellum Data", false);
    }
    if (char(byte) == kWords[word][at]) {
      if (++at == std::strlen(kWords[word])) {
        ++word;
        at = 0;
      }
    } else {
      at = 0;
    }
  }
}

// Drops one reference of each plug in a list when the walk leaves a group, also when the
// walk throws.
struct DropRefs {
  Array<KFIPlug*>& list;
  ~DropRefs() {
    for (KFIPlug* plug : list) {
      if (plug) static_cast<refobj*>(plug)->Release();
    }
    list.Clear();
  }
};

}  // namespace

void KFIHistFileReader::Read(BitStream& stream) {
  Begin();
  try {
    // Peek: the first 64 bits stay in the stream's buffer (a pipe stream drops only bytes
    // before the cursor), so a container without wrapper reads them again.
    stream.EnsureReadable(64);
    if (GetBits(stream.Buffer().Bytes(), stream.Cursor(), 32) == kXofMagic) {
      stream.Skip(64);
      SkipToMarker(stream);
    }
    KFIFile::Read(stream);
  } catch (ErrorX& e) {
    AddError(e);
  }
  SignalDone();
}

KFIHistFile::KFIHistFile(BitStream* stream)
    : stream_(stream), box_{FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX} {}

KFIHistFile::~KFIHistFile() {
  // Locks of a frame still held would stop the reader before it sees the end of the
  // stream, so they go first; then the stream ends and the reader is waited for.
  if (scene_lock_held_ || locked_plugs_.Count()) ReleaseScene();
  if (BytePipe* pipe = StreamPipe()) pipe->CloseDiscard();
  reader_.Wait(false);
  root_group_ = nullptr;
  // The tree goes before the scene lock and the cache that its plugs point at.
  KFIPlugRef root;
  reader_.TakeRoot(root, false);
  root.Release();
  // The scheduler holds texture plugs, whose records report to the cache when they die.
  delete txt_loads_;
  txt_loads_ = nullptr;
  if (owns_scene_lock_) delete scene_lock_;
  if (owns_cache_) delete cache_;
}

BytePipe* KFIHistFile::StreamPipe() const {
  auto* pipe_stream = dynamic_cast<PipeBitStream*>(stream_);
  return pipe_stream ? pipe_stream->Pipe() : nullptr;
}

void KFIHistFile::SetTextureCache(TxtCache* cache) {
  if (owns_scene_lock_) delete scene_lock_;
  scene_lock_ = nullptr;
  owns_scene_lock_ = false;
  if (owns_cache_ && cache_ != cache) delete cache_;
  cache_ = cache;
  owns_cache_ = false;
  if (cache_) {
    scene_lock_ = new TxtCacheAccess(cache_);
    owns_scene_lock_ = true;
  }
}

void KFIHistFile::RegisterTagFactories(KFITagRegistry& registry) {
  if (!cache_) {
    if (owns_scene_lock_) delete scene_lock_;
    scene_lock_ = nullptr;
    owns_scene_lock_ = false;
    cache_ = new TxtCache();
    owns_cache_ = true;
  }
  if (!scene_lock_) {
    scene_lock_ = new TxtCacheAccess(cache_);
    owns_scene_lock_ = true;
  }
  // The tags of the scene format. A tag whose plug is not built into this reader ("hist")
  // stays unregistered and is skipped by the default factory. The texture tags and "umf"
  // come with factories that carry scene_lock_.
  RegisterGroupFactories(registry);
  registry.Register("kor", new KFIPlugFactoryTmpl<KFIKorPlug>());
  registry.Register("tlm", new KFIPlugFactoryTmpl<KFITlmPlug>());
  registry.Register("bbox", new KFIPlugFactoryTmpl<KFIBBoxPlug>());
  RegisterTextureTagFactories(registry, scene_lock_);
  registry.Register("umf", new KFIUMFPlugFactory(scene_lock_, this));
  registry.Register("hist", new KFIHistPlugFactory(scene_lock_, this));
}

void KFIHistFile::StartRead(bool threaded, bool allow_in_place) {
  root_group_ = nullptr;
  stream_->Reset(BitStream::kRead);
  RegisterTagFactories(registry_);
  reader_.SetAcceptedNames("kor", "tlm");
  reader_.SetRegistry(&registry_);
  reader_.Start(*stream_, threaded, allow_in_place);
}

KFIGroupBase* KFIHistFile::GetRootGroup() {
  if (root_group_) return root_group_;
  auto* root = dynamic_cast<KFIRootPlug*>(reader_.RootPlug());
  if (!root) return nullptr;
  root_group_ = dynamic_cast<KFIGroupBase*>(root->NestedRoot());
  return root_group_;
}

void KFIHistFile::CollectScene(Array<DuTrans*>& finished, Array<DuTrans*>& in_progress) {
  in_progress.Clear();
  if (KFIGroupBase* group = GetRootGroup()) Walk(group, finished, in_progress);
  if (scene_lock_) {
    scene_lock_->Lock();
    scene_lock_held_ = true;
  }
  if (txt_loads_) txt_loads_->Run();
}

KFTxtLoadManager* KFIHistFile::GetTxtLoadManager() {
  if (!txt_loads_) txt_loads_ = new KFTxtLoadManager();
  return txt_loads_;
}

bool KFIHistFile::HasPendingTextures() const { return txt_loads_ && txt_loads_->HasPending(); }

void KFIHistFile::Walk(KFIGroupBase* group, Array<DuTrans*>& finished, Array<DuTrans*>& in_progress) {
  Array<KFIPlug*> done;
  Array<KFIPlug*> loading;
  DropRefs drop{done};
  group->TakeChildren(done, &loading);
  // Texture plugs, finished or loading, go to the texture-load scheduler, which keeps its
  // own reference: a finished one must be added before the walk drops its reference.
  for (KFIPlug* plug : done) {
    if (!plug) continue;
    if (auto* texture = dynamic_cast<KFIVtxtPlug*>(plug)) {
      GetTxtLoadManager()->Add(texture);
    } else if (auto* mesh = dynamic_cast<KFIDuTransPlug*>(plug)) {
      finished.ReserveMore(1);  // so that a taken object is never lost to a failed append
      if (DuTrans* object = mesh->TakeDuTrans(true)) finished.PushBack(object);
    } else if (auto* child = dynamic_cast<KFIGroupBase*>(plug)) {
      Walk(child, finished, in_progress);
    } else if (!box_valid_) {
      if (auto* box = dynamic_cast<KFIBBoxPlug*>(plug)) box_valid_ = box->GetBox(box_);
    }
  }
  for (KFIPlug* plug : loading) {
    if (!plug) continue;
    if (auto* texture = dynamic_cast<KFIVtxtPlug*>(plug)) {
      GetTxtLoadManager()->Add(texture);
    } else if (auto* mesh = dynamic_cast<KFIDuTransPlug*>(plug)) {
      in_progress.ReserveMore(1);
      locked_plugs_.ReserveMore(1);
      if (DuTrans* object = mesh->LockDuTrans(true)) {
        static_cast<refobj*>(mesh)->AddRef();  // kept alive until its lock is given back
        in_progress.PushBack(object);
        locked_plugs_.PushBack(mesh);
      }
    } else if (auto* child = dynamic_cast<KFIGroupBase*>(plug)) {
      Walk(child, finished, in_progress);
    }
  }
}

void KFIHistFile::ReleaseScene() {
  if (scene_lock_held_) {
    scene_lock_held_ = false;
    scene_lock_->Unlock();
  }
  for (KFIDuTransPlug* mesh : locked_plugs_) {
    mesh->UnlockDuTrans();
    static_cast<refobj*>(mesh)->Release();
  }
  locked_plugs_.Clear();
}

bool KFIHistFile::GetBoundingBox(float out[6]) const {
  if (!box_valid_) return false;
  std::memcpy(out, box_, sizeof box_);
  return true;
}

void KFIHistFile::WaitRead(bool rethrow) {
  // The reader may need a mesh lock that a frame still holds to reach the end.
  if (scene_lock_held_ || locked_plugs_.Count()) ReleaseScene();
  if (BytePipe* pipe = StreamPipe()) pipe->Close();
  reader_.Wait(rethrow);
}

}  // namespace kor
