#include "reader/texture/kf_txt_load_manager.h"

#include <new>

#include "core/threads/clock.h"
#include "core/base/error.h"
#include "core/texture/txt_info.h"
#include "reader/texture/kfi_vtxt_plug.h"

namespace kor {

KFTxtLoadManager::KFTxtLoadManager() : queue_(10, false), hook_(&default_hook_) {}

KFTxtLoadManager::~KFTxtLoadManager() {
  if (owns_hook_) delete hook_;
  Clear();
  queue_.Free();
  stepped_.Free();
  loaders_.Free();
}

void KFTxtLoadManager::Clear() {
  queue_.Clear();
  stepped_.Clear();
  for (Loader* loader : loaders_) delete loader;
  loaders_.Clear();
}

void KFTxtLoadManager::SetHook(TxtLoadHook* hook, bool owned) {
  if (owns_hook_ && hook_ != hook) delete hook_;
  if (hook) {
    hook_ = hook;
    owns_hook_ = owned && hook != &default_hook_;
  } else {
    hook_ = &default_hook_;
    owns_hook_ = false;
  }
}

void KFTxtLoadManager::Add(KFIVtxtPlug* plug) {
  if (!plug) return;
  TxtInfo* record = plug->GetTexture();
  if (!record) return;
  const int32_t id = record->Id();
  // Records outside any cache have no id to be known by.
  if (id < 0) return;
  if (id < loaders_.Count() && loaders_[id]) return;
  // Room first, so that a failure leaves nothing half-added.
  queue_.ReserveMore(1);
  stepped_.Reserve(queue_.Count() + 1);
  if (id >= loaders_.Count()) {
    int32_t old = loaders_.Count();
    loaders_.SetSize(id + 1);
    for (int32_t i = old; i <= id; ++i) loaders_[i] = nullptr;
  }
  Loader* loader = new (std::nothrow) Loader{0.0f, -1, RefPtr<KFIVtxtPlug>(plug)};
  if (!loader) throw MemErrorX("malloc failed", sizeof(Loader));
  loaders_[id] = loader;
  Push(loader);
}

void KFTxtLoadManager::Run() {
  if (!hook_->CanLoad()) return;
  stepped_.Clear();
  while (queue_.Count() > 0) {
    if (!hook_->CanLoadNow()) break;
    Loader* loader = PopRoot();
    bool finished = false;
    double before = 0.0;
    try {
      finished = loader->plug->IsLoaded();
      // The difference is taken in double: as a float, a clock some hours past its origin
      // no longer resolves milliseconds, and short steps would count as free.
      before = Clock::Seconds();
      loader->plug->LoadStep();
    } catch (...) {
      // A plug that throws out of its step loses nothing of the queue.
      stepped_.PushBack(loader);
      for (Loader* l : stepped_) Push(l);
      throw;
    }
    const double after = Clock::Seconds();
    if (finished) continue;  // its last step; it stays known by id
    loader->time += float(after - before);
    stepped_.PushBack(loader);  // cannot fail: reserved for every queued loader in Add
  }
  for (Loader* loader : stepped_) Push(loader);
}

KFIVtxtPlug* KFTxtLoadManager::SteppedPlug(int32_t i) const noexcept {
  return i >= 0 && i < stepped_.Count() ? stepped_[i]->plug.Get() : nullptr;
}

float KFTxtLoadManager::LoadTime(int32_t texture_id) const noexcept {
  if (texture_id < 0 || texture_id >= loaders_.Count() || !loaders_[texture_id]) return -1.0f;
  return loaders_[texture_id]->time;
}

void KFTxtLoadManager::SetLoadTimeForTesting(int32_t texture_id, float seconds) {
  if (texture_id < 0 || texture_id >= loaders_.Count() || !loaders_[texture_id]) return;
  Loader* loader = loaders_[texture_id];
  loader->time = seconds;
  if (loader->index >= 0) {
    SiftUp(loader->index);
    SiftDown(loader->index);
  }
}

void KFTxtLoadManager::Push(Loader* loader) {
  // Room was reserved when the loader was added (the queue never holds more loaders
  // than have been added), so putting a stepped loader back cannot fail.
  queue_.PushBack(loader);
  loader->index = queue_.Count() - 1;
  SiftUp(loader->index);
}

KFTxtLoadManager::Loader* KFTxtLoadManager::PopRoot() {
  Loader* root = queue_[0];
  Loader* last = queue_[queue_.Count() - 1];
  queue_.SetSize(queue_.Count() - 1);
  if (queue_.Count() > 0) {
    Place(last, 0);
    SiftDown(0);
  }
  root->index = -1;
  return root;
}

void KFTxtLoadManager::SiftUp(int32_t i) {
  Loader* loader = queue_[i];
  while (i > 0) {
    int32_t parent = (i - 1) / 2;
    if (!(loader->time < queue_[parent]->time)) break;
    Place(queue_[parent], i);
    i = parent;
  }
  Place(loader, i);
}

void KFTxtLoadManager::SiftDown(int32_t i) {
  Loader* loader = queue_[i];
  const int32_t n = queue_.Count();
  for (;;) {
    int32_t child = 2 * i + 1;
    if (child >= n) break;
    if (child + 1 < n && queue_[child + 1]->time < queue_[child]->time) ++child;
    if (!(queue_[child]->time < loader->time)) break;
    Place(queue_[child], i);
    i = child;
  }
  Place(loader, i);
}

}  // namespace kor
