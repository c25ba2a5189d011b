// The "hist" tag: the plug that reads one history block into a scene object, and the
// factory the scene file registers under "hist".
#pragma once

#include <mutex>

#include "reader/hist/hist_plug_in_set.h"
#include "reader/container/kfi_du_trans_plug.h"
#include "reader/container/kfi_plug_factory.h"

namespace kor {

class DuTrans;
class KFHistObject;
class KFIHistFile;
class TxtCacheAccess;

// The plug of one "hist" tag. Read records the warning "Non-standard TLM file -- uses
// .hist block" in the file's error list, makes a new scene object (replacing and deleting
// the previous one) and reads the body as one history block with the plug-ins of its
// maker; the block's own errors never leave Read, only MemErrorX does. Towards the scene
// walk it behaves like the "umf" plug: LockDuTrans / UnlockDuTrans on the window thread
// hold the object lock the reader changes the mesh under; TakeDuTrans hands the object
// over once the tag is read. The tag is never fed by a multiplexed group (BeginData false).
class KFIHistPlug : public KFIDuTransPlug {
 public:
  explicit KFIHistPlug(HistPlugInMaker maker = &MakeHistPlugIns) noexcept : maker_(maker) {}
  ~KFIHistPlug() override;

  // KFIPlug.
  void Read(BitStream& stream, KFIFile& file) override;
  bool BeginData(KFIFile& file) override;
  void PutData(const uint8_t* data, int32_t n) override;
  void EndData() override;

  // KFIDuTransPlug. TakeDuTrans drops a history without records, so a block without
  // splits gives a plain mesh.
  DuTrans* TakeDuTrans(bool only_with_mesh) override;
  DuTrans* LockDuTrans(bool only_with_mesh) override;
  void UnlockDuTrans() override;

  // Not owned; both must outlive the reading.
  void SetTxtAccess(TxtCacheAccess* access) noexcept { txt_access_ = access; }
  void SetOwner(KFIHistFile* owner) noexcept { owner_ = owner; }
  TxtCacheAccess* TxtAccess() const noexcept { return txt_access_; }
  KFIHistFile* Owner() const noexcept { return owner_; }
  // The object holder as it stands (no lock taken): tests and the reader's own thread.
  KFHistObject* HistObj() const noexcept { return hist_object_; }

 private:
  HistPlugInMaker maker_;
  // Guards the holder pointer, so a second body cannot delete a holder the window thread
  // is about to lock.
  std::mutex holder_lock_;
  KFHistObject* hist_object_ = nullptr;
  KFHistObject* locked_ = nullptr;  // the holder LockDuTrans left locked
  TxtCacheAccess* txt_access_ = nullptr;
  KFIHistFile* owner_ = nullptr;
};

// Makes the plugs of "hist" tags: named "hist" (borrowed), with the scene lock, the scene
// file and the plug-in maker (MakeHistPlugIns unless given). Nothing is owned. MemErrorX.
class KFIHistPlugFactory : public KFIPlugFactory {
 public:
  KFIHistPlugFactory(TxtCacheAccess* access, KFIHistFile* owner, HistPlugInMaker maker = &MakeHistPlugIns) noexcept
      : access_(access), owner_(owner), maker_(maker) {}
  KFIPlug* Create() override;

 private:
  TxtCacheAccess* access_;
  KFIHistFile* owner_;
  HistPlugInMaker maker_;
};

}  // namespace kor
