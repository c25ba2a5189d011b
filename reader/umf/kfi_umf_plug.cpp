#include "reader/umf/kfi_umf_plug.h"

#include <new>

#include "core/stream/bit_stream.h"
#include "core/object/du_trans.h"
#include "core/base/error.h"
#include "reader/container/du_trans_factory.h"
#include "reader/container/kfi_file.h"
#include "reader/umf/umf_compr_reader_impl.h"
#include "reader/umf/umf_plug_factory_list.h"

namespace kor {

KFIUMFPlugImpl::KFIUMFPlugImpl(UMFComprReaderImpl* reader, bool owns) : reader_(reader), reader_owned_(owns) {
  if (!reader_) {
    reader_ = new (std::nothrow) UMFComprReaderImpl();
    if (!reader_) throw MemErrorX("malloc failed", sizeof(UMFComprReaderImpl));
    reader_owned_ = true;
  }
}

KFIUMFPlugImpl::~KFIUMFPlugImpl() {
  // The reader's builder may still use the object's mesh: the reader goes first.
  if (reader_owned_) delete reader_;
  reader_ = nullptr;
  if (object_owned_) delete object_;
  object_ = nullptr;
}

DuTrans* KFIUMFPlugImpl::CreateDuTrans() {
  if (object_factory_) return object_factory_->Create();
  DuTrans* object = new (std::nothrow) DuTrans();
  if (!object) throw MemErrorX("malloc failed", sizeof(DuTrans));
  return object;
}

namespace {

// What an object holds while it is read: the plug, the reader and its decoders, the scene
// object and its attribute plugs (the mesh is charged by the reader as it grows); and what
// stays of an object that never got a mesh.
constexpr int64_t kObjectReadingBytes = 8192;
constexpr int64_t kObjectKeptBytes = int64_t(sizeof(KFIUMFPlugImpl) + sizeof(UMFComprReaderImpl) + sizeof(DuTrans));

}  // namespace

void KFIUMFPlugImpl::StartObject() {
  std::lock_guard<std::recursive_mutex> guard(mesh_lock_);
  charge_.Set(kObjectReadingBytes);
  DuTrans* object = CreateDuTrans();
  if (object_owned_ && object_ != object) delete object_;
  object_ = object;
  object_owned_ = true;
  reader_->ClearPlugs();
  reader_->SetTxtAccess(txt_access_);
  vertex_colours_.SetObject(object_);
  reader_->RegisterPlug(&vertex_colours_, "vc", false);
  if (factories_) factories_->RegisterReaders(*this, object_);
}

bool KFIUMFPlugImpl::RegisterPlug(UMFIPlug* plug, const char* name, bool owns) {
  return reader_->RegisterPlug(plug, name, owns);
}

UMFIPlugs* KFIUMFPlugImpl::GetPlugTable() { return &reader_->GetPlugTable(); }
UMFComprReader* KFIUMFPlugImpl::GetReader() { return reader_; }

void KFIUMFPlugImpl::Read(BitStream& stream, KFIFile&) {
  StartObject();
  try {
    reader_->Read(stream, object_, &mesh_lock_);
  } catch (...) {
    LetGoWithoutMesh();
    throw;
  }
}

void KFIUMFPlugImpl::LetGoWithoutMesh() noexcept {
  // A body that ended before its header made a mesh (an empty or cut tag) keeps nothing
  // its attribute plugs could still use: a stream of many such tags must not keep a set
  // of plugs for each.
  std::lock_guard<std::recursive_mutex> guard(mesh_lock_);
  if (object_ && !object_->Triang()) {
    reader_->ClearPlugs();
    charge_.Set(kObjectKeptBytes);
  }
}

bool KFIUMFPlugImpl::BeginData(KFIFile& file) {
  if (data_started_) throw ErrorX("can't read twice");
  data_started_ = true;
  push_file_ = &file;
  reader_->BeginData(BodyBits());
  StartObject();
  return true;
}

void KFIUMFPlugImpl::ListError(const ErrorX& error) {
  if (push_file_) push_file_->AddError(error);
}

void KFIUMFPlugImpl::PutData(const uint8_t* data, int32_t n) {
  if (!data_started_ || reader_->Failed() || reader_->Finished()) return;
  try {
    reader_->PutData(data, n, object_, &mesh_lock_);
  } catch (ErrorX& e) {
    // The feeding side drops what a pushed plug throws: the list must hear it from here.
    ListError(e);
    LetGoWithoutMesh();
    throw;
  }
}

void KFIUMFPlugImpl::EndData() {
  if (!data_started_ || incomplete_listed_) return;
  if (reader_->Finished() || reader_->Failed()) return;
  incomplete_listed_ = true;
  ListError(ErrorX("UMF Reader", "Incomplete data", false));
  // Nothing more comes: the builder lets go of the object's mesh before anyone can take
  // the object away from this plug.
  reader_->EndOfData(&mesh_lock_);
  LetGoWithoutMesh();
}

DuTrans* KFIUMFPlugImpl::TakeDuTrans(bool only_with_mesh) {
  if (!object_) return nullptr;
  if (only_with_mesh && !object_->Triang()) return nullptr;
  // A taken object may die before this plug: no builder of the reader may still use its
  // mesh then (a body cut short keeps one until told that no more bytes come).
  reader_->EndOfData(&mesh_lock_);
  DuTrans* object = object_;
  object_ = nullptr;
  object_owned_ = false;
  return object;
}

DuTrans* KFIUMFPlugImpl::LockDuTrans(bool only_with_mesh) {
  mesh_lock_.lock();
  if (!object_ || (only_with_mesh && !object_->Triang())) {
    mesh_lock_.unlock();
    return nullptr;
  }
  return object_;
}

void KFIUMFPlugImpl::UnlockDuTrans() { mesh_lock_.unlock(); }

KFIUMFPlugFactory::KFIUMFPlugFactory(TxtCacheAccess* access, KFIHistFile* owner, const UMFPlugFactoryList* factories,
                                     DuTransFactory* objects)
    : access_(access), owner_(owner), factories_(factories), objects_(objects) {}

KFIPlug* KFIUMFPlugFactory::Create() {
  KFIUMFPlugImpl* plug = new (std::nothrow) KFIUMFPlugImpl();
  if (!plug) throw MemErrorX("malloc failed", sizeof(KFIUMFPlugImpl));
  try {
    plug->SetName("umf", true);
    plug->SetTxtAccess(access_);
    plug->SetOwner(owner_);
    plug->SetPlugFactories(factories_ ? factories_ : &DefaultUMFPlugFactories());
    plug->SetDuTransFactory(objects_);
  } catch (...) {
    delete plug;
    throw;
  }
  return plug;
}

}  // namespace kor
