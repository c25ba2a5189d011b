// Tag name -> plug factory, with the default factory for names nobody registered.
#pragma once

#include "core/base/ref_obj.h"
#include "core/base/str_hash_map.h"
#include "reader/container/kfi_plug_factory.h"

namespace kor {

// Finds the factory of a tag name. Filled on the host thread before reading starts and
// only read afterwards (by any number of reader threads at once), so it has no lock.
// The default factory makes a skip plug, so an unknown name costs nothing but its body.
class KFITagRegistry {
 public:
  KFITagRegistry();
  KFITagRegistry(const KFITagRegistry&) = delete;
  KFITagRegistry& operator=(const KFITagRegistry&) = delete;
  // Releases every registered factory and the default one.
  ~KFITagRegistry();

  // Registers factory under name (the map copies the name). A name registered already
  // drops its old factory reference for the new one. A null factory removes nothing: it
  // is stored and makes CreatePlug answer null, so the name gets the default plug.
  void Register(const char* name, KFIPlugFactory* factory);
  // Replaces the default factory (null: unknown names become "Unknown tag" errors).
  void SetDefaultFactory(KFIPlugFactory* factory);

  // A new plug (count 0) from the name's factory, or null when the name is unknown or its
  // factory makes none. Allocation failures throw MemErrorX.
  KFIPlug* CreatePlug(const char* name);
  // The name's factory (not referenced for the caller), or null.
  KFIPlugFactory* Find(const char* name) const;
  KFIPlugFactory* DefaultFactory() const noexcept { return default_.Get(); }
  int32_t Count() const noexcept { return map_.Count(); }

 private:
  StrHashMap<RefPtr<KFIPlugFactory>> map_;
  RefPtr<KFIPlugFactory> default_;
};

}  // namespace kor
