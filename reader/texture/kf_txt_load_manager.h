// The texture-load scheduler: rations texture decoding over the frames.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/base/ref_obj.h"

namespace kor {

class KFIVtxtPlug;

// Keeps one loader per texture and, once per frame, lets each queued texture take one
// load step, least-served first (by the time its steps have taken so far), while the hook
// allows. A texture is added once for the life of the scheduler; after the step taken
// once its plug reports loaded, it leaves the queue for good. Window thread only, under
// the scene lock, so that the steps are serialised with the reader thread's texture plugs.
class KFTxtLoadManager {
 public:
  // Asked by the scheduler whether loading may go on: the plug-in instance says no while
  // the user drags the scene. Window thread.
  class TxtLoadHook {
   public:
    virtual ~TxtLoadHook() = default;
    // May loading run at all in this frame? Asked once per run.
    virtual bool CanLoad() { return true; }
    // May the next step run? Asked before every step.
    virtual bool CanLoadNow() { return true; }
  };

  KFTxtLoadManager();
  KFTxtLoadManager(const KFTxtLoadManager&) = delete;
  KFTxtLoadManager& operator=(const KFTxtLoadManager&) = delete;
  // Deletes an owned hook and every loader (dropping its plug reference).
  ~KFTxtLoadManager();

  // Uses hook from now on (owned: the scheduler deletes it); null returns to the built-in
  // hook that always says yes. An owned previous hook is deleted unless it is hook itself.
  void SetHook(TxtLoadHook* hook, bool owned);
  TxtLoadHook* Hook() const noexcept { return hook_; }

  // Registers the plug's texture for loading unless its texture id has been added before.
  // A plug without a record (header not read yet) or whose record has no cache id is
  // passed over. The scheduler keeps a reference to the plug. An exhausted heap throws
  // MemErrorX and adds nothing.
  void Add(KFIVtxtPlug* plug);

  // One frame's load steps: nothing when the hook's CanLoad says no; otherwise every
  // queued texture, least accumulated time first, takes one step until the hook's
  // CanLoadNow says no. The clock times each step.
  void Run();

  // Forgets every texture (dropping the plug references); the hook stays. The scene file
  // calls it before its texture cache goes.
  void Clear();

  // True while textures are queued.
  bool HasPending() const noexcept { return queue_.Count() > 0; }

  // Loaders that took a step in the last run, in step order. Not referenced.
  int32_t SteppedCount() const noexcept { return stepped_.Count(); }
  KFIVtxtPlug* SteppedPlug(int32_t i) const noexcept;
  // The time a texture's steps have taken so far, in seconds; -1 when it was never added.
  float LoadTime(int32_t texture_id) const noexcept;
  // Test seam: sets a queued texture's accumulated time and restores the heap order.
  void SetLoadTimeForTesting(int32_t texture_id, float seconds);

 private:
  struct Loader {
    float time;
    int32_t index;  // place in queue_, -1 when not queued
    RefPtr<KFIVtxtPlug> plug;
  };

  void Push(Loader* loader);
  Loader* PopRoot();
  void SiftUp(int32_t i);
  void SiftDown(int32_t i);
  void Place(Loader* loader, int32_t i) noexcept {
    queue_[i] = loader;
    loader->index = i;
  }

  Array<Loader*> stepped_;
  Array<Loader*> loaders_;  // by texture id, owned; null where none
  TxtLoadHook default_hook_;
  Array<Loader*> queue_;  // min-heap on time
  TxtLoadHook* hook_;
  bool owns_hook_ = false;
};

}  // namespace kor
