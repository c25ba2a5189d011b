// The attribute plug-ins one "hist" tag reads its block with.
#pragma once

#include <cstdint>

#include "core/base/array.h"

namespace kor {

class DuTrans;
class HistIO;
class HistIOPlugIn;
class KFIHistFile;
class TxtCacheAccess;

// What the plug-ins of one block are aimed at: the tag's scene object, the scene file's
// texture access and the file itself (either may be null in tests). Not owned.
struct HistPlugInContext {
  DuTrans* object = nullptr;
  TxtCacheAccess* access = nullptr;
  KFIHistFile* owner = nullptr;
};

// Owns the plug-ins of one read and registers them, in the order they were added, with a
// HistIO. Destruction deletes them (newest first). Reader thread only.
class HistPlugInSet {
 public:
  HistPlugInSet() = default;
  HistPlugInSet(const HistPlugInSet&) = delete;
  HistPlugInSet& operator=(const HistPlugInSet&) = delete;
  ~HistPlugInSet();

  // Takes plug_in (owned; deleted even when this throws MemErrorX) to be registered under
  // name, a literal that outlives the set, or under its own Name() when name is null.
  void Add(HistIOPlugIn* plug_in, const char* name = nullptr);
  void RegisterAll(HistIO& reader) const;
  int32_t Count() const noexcept { return plug_ins_.Count(); }
  HistIOPlugIn* At(int32_t i) const noexcept { return plug_ins_[i]; }

 private:
  Array<HistIOPlugIn*> plug_ins_;
  Array<const char*> names_;
};

// Makes the plug-ins of one read.
using HistPlugInMaker = void (*)(HistPlugInSet& set, const HistPlugInContext& context);

// The scene format's attribute plug-ins, aimed at context's object and access, in their
// registration order. The "hist" tag uses it unless given another maker.
void MakeHistPlugIns(HistPlugInSet& set, const HistPlugInContext& context);

}  // namespace kor
