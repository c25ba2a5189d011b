// The interface of the texture tag plugs, through which the texture-load scheduler
// drives their decoding.
#pragma once

#include <cstdint>

#include <new>

#include "core/base/error.h"
#include "reader/container/kfi_plug.h"
#include "reader/container/kfi_plug_factory.h"

namespace kor {

class KFITagRegistry;
class TxtCacheAccess;
class TxtInfo;

// A tag plug that delivers one texture's image into the texture cache: the reader
// thread reads the tag, the window thread (under the scene lock) takes load steps that
// improve the record's image.
class KFIVtxtPlug : public KFIPlug {
 public:
  // The texture record, once the header has been read; else null. Not referenced for
  // the caller: it lives while the plug holds it. Any thread.
  virtual TxtInfo* GetTexture() = 0;
  // The scene file's cache view (not owned) in which the record is made; the factory sets
  // it right after creating the plug. Without one the record belongs to no cache.
  virtual void SetTextureAccess(TxtCacheAccess* access) = 0;
  // One decoding step on the window thread: renders the scans complete now and tells the
  // cache when the image changed. Errors make the step report no change.
  virtual void LoadStep() = 0;
  // The picture's size and bytes per pixel; false before the first complete scan.
  virtual bool GetOutputInfo(int32_t* width, int32_t* height, int32_t* components) = 0;
  // The image's bytes have all arrived (or decoding failed): no further step is needed
  // after the next one.
  virtual bool IsLoaded() = 0;
};

// The factory of a texture plug class T: every plug it makes gets the scene file's cache
// view (not owned; it must outlive the plugs' reading). Any reader thread.
template <typename T>
class KFIVtxtPlugFactory : public KFIPlugFactory {
 public:
  explicit KFIVtxtPlugFactory(TxtCacheAccess* access) noexcept : access_(access) {}
  KFIPlug* Create() override {
    T* plug = new (std::nothrow) T();
    if (!plug) throw MemErrorX("malloc failed", sizeof(T));
    plug->SetTextureAccess(access_);
    return plug;
  }

 private:
  TxtCacheAccess* access_;
};

// Registers the image and texture tags "jpeg", "txt" and "txm"; the texture plugs make
// their records in access (the scene lock of the file whose registry this is). Host
// thread, before reading starts.
void RegisterTextureTagFactories(KFITagRegistry& registry, TxtCacheAccess* access);

}  // namespace kor
