// The "umf" tag: the plug that owns a UMF reader and the mesh object it builds, and the
// factory the scene file registers under "umf".
#pragma once

#include <cstdint>
#include <mutex>

#include "core/base/memory_budget.h"

#include "reader/container/kfi_du_trans_plug.h"
#include "reader/container/kfi_plug_factory.h"
#include "reader/umf/umf_i_vert_color_plug.h"

namespace kor {

class DuTrans;
class DuTransFactory;
class KFIHistFile;
class TxtCacheAccess;
class UMFComprReader;
class UMFComprReaderImpl;
class UMFIPlug;
class UMFIPlugs;
class UMFPlugFactoryList;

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
  // Makes a new object and registers the object's plugs (see KFIUMFPlugImpl).
  virtual void StartObject() = 0;
  virtual UMFComprReader* GetReader() = 0;
};

// The plug of one "umf" tag. Reading (Read on the container's thread, or BeginData and
// PutData on a multiplexed group's thread) starts a new object and decodes the body into
// it; the object is drawable, under the mesh lock, as soon as its base mesh is there.
// Errors: in blocking mode they pass to the container, which lists them; in push mode
// the plug lists them in the file given to BeginData (and throws them on, so the feeding
// stops), and a body whose data ends before it is complete is listed as ("UMF Reader",
// "Incomplete data"). After an error the object stays with the plug at its last complete
// record. Destruction deletes the reader, then an owned object.
class KFIUMFPlugImpl : public KFIUMFPlug {
 public:
  // reader: owned when owns is set (a null reader gets a new owned UMFComprReaderImpl).
  explicit KFIUMFPlugImpl(UMFComprReaderImpl* reader = nullptr, bool owns = true);
  ~KFIUMFPlugImpl() override;

  // KFIPlug.
  void Read(BitStream& stream, KFIFile& file) override;
  // A second call throws ErrorX("can't read twice").
  bool BeginData(KFIFile& file) override;
  void PutData(const uint8_t* data, int32_t n) override;
  // Lists an unfinished body as incomplete (once); harmless when repeated.
  void EndData() override;

  // KFIDuTransPlug.
  DuTrans* TakeDuTrans(bool only_with_mesh) override;
  DuTrans* LockDuTrans(bool only_with_mesh) override;
  void UnlockDuTrans() override;

  // KFIUMFPlug.
  bool RegisterPlug(UMFIPlug* plug, const char* name, bool owns) override;
  TxtCacheAccess* GetTxtAccess() const override { return txt_access_; }
  UMFIPlugs* GetPlugTable() override;
  void SetTxtAccess(TxtCacheAccess* access) override { txt_access_ = access; }
  void SetOwner(KFIHistFile* owner) override { owner_ = owner; }
  // Under the mesh lock: charges the object's bookkeeping to the read's memory budget
  // (MemoryBudgetX past it), a new object (CreateDuTrans; an owned previous one is deleted),
  // the reader's plugs cleared, the embedded "vc" plug registered (not owned), then every
  // factory of the plug's factory list registers its plugs for the object.
  void StartObject() override;
  UMFComprReader* GetReader() override;

  // A new object from the factory set with SetDuTransFactory, else a plain DuTrans. The
  // caller owns it.
  DuTrans* CreateDuTrans();
  // Not owned; both must outlive the plug's reading. Null: no attribute plugs beyond "vc"
  // / plain DuTrans objects.
  void SetPlugFactories(const UMFPlugFactoryList* factories) noexcept { factories_ = factories; }
  void SetDuTransFactory(DuTransFactory* factory) noexcept { object_factory_ = factory; }

  UMFComprReaderImpl* Reader() const noexcept { return reader_; }
  KFIHistFile* Owner() const noexcept { return owner_; }
  // The object as it stands (no lock taken): for tests and the reader's own thread.
  DuTrans* Object() const noexcept { return object_; }
  std::recursive_mutex& MeshMutex() noexcept { return mesh_lock_; }

 private:
  void ListError(const ErrorX& error);
  void LetGoWithoutMesh() noexcept;

  UMFComprReaderImpl* reader_;
  bool reader_owned_;
  std::recursive_mutex mesh_lock_;
  DuTrans* object_ = nullptr;
  bool object_owned_ = false;
  TxtCacheAccess* txt_access_ = nullptr;
  KFIHistFile* owner_ = nullptr;
  UMFIVertColorPlug vertex_colours_;
  bool data_started_ = false;
  bool incomplete_listed_ = false;
  KFIFile* push_file_ = nullptr;
  const UMFPlugFactoryList* factories_ = nullptr;
  DuTransFactory* object_factory_ = nullptr;
  // The plug, its reader, its object and the attribute plugs, on the read's budget.
  MemoryCharge charge_;
};

// The factory registered under "umf": every plug gets the scene's texture access, its
// owner, the factory list (the process-wide one unless given) and the object factory.
// None of them is owned; all must outlive the reading.
class KFIUMFPlugFactory : public KFIPlugFactory {
 public:
  KFIUMFPlugFactory(TxtCacheAccess* access, KFIHistFile* owner, const UMFPlugFactoryList* factories = nullptr,
                    DuTransFactory* objects = nullptr);
  // A new KFIUMFPlugImpl named "umf" with a new owned reader. MemErrorX.
  KFIPlug* Create() override;

 private:
  TxtCacheAccess* access_;
  KFIHistFile* owner_;
  const UMFPlugFactoryList* factories_;
  DuTransFactory* objects_;
};

}  // namespace kor
