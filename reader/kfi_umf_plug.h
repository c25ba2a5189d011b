// The "umf" tag: the plug that owns a UMF reader and the mesh object it builds.
#pragma once

#include <cstdint>

#include "reader/kfi_du_trans_plug.h"

namespace kor {

class DuTrans;
class KFIHistFile;
class TxtCacheAccess;
class UMFIPlug;
class UMFIPlugs;

// What the attribute plugs' factories see of the UMF tag plug while an object starts:
// where to register their reading plugs and the scene's texture access.
class KFIUMFPlug : public KFIDuTransPlug {
 public:
  // Registers plug under name with the reader's plug table (see UMFIPlugs::RegisterPlug:
  // owned when owns is set; a plug already registered under that name is replaced).
  // Returns false for a null name. Reader thread, under the mesh lock.
  virtual bool RegisterPlug(UMFIPlug* plug, const char* name, bool owns) = 0;
  // The scene file's texture-cache access (null when the plug has none). Not owned.
  virtual TxtCacheAccess* GetTxtAccess() const = 0;
  // The reader's plug table.
  virtual UMFIPlugs* GetPlugTable() = 0;
  virtual void SetTxtAccess(TxtCacheAccess* access) = 0;
  virtual void SetOwner(KFIHistFile* owner) = 0;
};

}  // namespace kor
