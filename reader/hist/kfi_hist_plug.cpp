#include "reader/hist/kfi_hist_plug.h"

#include <cstring>
#include <new>

#include "core/object/du_trans.h"
#include "core/base/error.h"
#include "reader/container/du_trans_factory.h"
#include "reader/hist/hist_io.h"
#include "reader/hist/kf_hist_object.h"
#include "reader/container/kfi_file.h"

namespace kor {

KFIHistPlug::~KFIHistPlug() { delete hist_object_; }

void KFIHistPlug::Read(BitStream& stream, KFIFile& file) {
  file.AddError(ErrorX(nullptr, "Non-standard TLM file -- uses .hist block", false));
  // The scene file keeps no object factory of its own for this tag; the default one makes
  // the plain DuTrans the walk expects.
  DuTransFactory objects;
  DuTrans* object = objects.Create();
  KFHistObject* holder = new (std::nothrow) KFHistObject(object);
  if (!holder) {
    delete object;
    throw MemErrorX("malloc failed", sizeof(KFHistObject));
  }
  KFHistObject* previous;
  {
    std::lock_guard<std::mutex> guard(holder_lock_);
    previous = hist_object_;
    if (previous) previous->Lock().lock();  // waits for a frame that still draws it
    hist_object_ = holder;
    if (previous) previous->Lock().unlock();
  }
  delete previous;

  HistIO reader;
  HistPlugInSet plug_ins;
  holder->Sync(false);
  HistPlugInContext context;
  context.object = holder->Object();
  context.access = txt_access_;
  context.owner = owner_;
  if (maker_) maker_(plug_ins, context);
  plug_ins.RegisterAll(reader);
  reader.Read(stream, holder);
  // A damaged block costs only its own data and is not listed; running out of the read's
  // memory budget is listed in the tag's place, as for every other tag.
  const ErrorX* error = reader.LastError();
  if (error && error->Where() && error->What() && std::strcmp(error->Where(), "Reader") == 0 &&
      std::strcmp(error->What(), "Not enough memory") == 0) {
    throw ErrorX(*error);
  }
}

bool KFIHistPlug::BeginData(KFIFile&) { return false; }
void KFIHistPlug::PutData(const uint8_t*, int32_t) {}
void KFIHistPlug::EndData() {}

DuTrans* KFIHistPlug::TakeDuTrans(bool only_with_mesh) {
  std::lock_guard<std::mutex> guard(holder_lock_);
  if (!hist_object_ || !hist_object_->Object()) return nullptr;
  hist_object_->Sync(false);
  if (only_with_mesh && !hist_object_->Object()->Triang()) return nullptr;
  hist_object_->Sync(true);
  return hist_object_->Release();
}

DuTrans* KFIHistPlug::LockDuTrans(bool only_with_mesh) {
  std::lock_guard<std::mutex> guard(holder_lock_);
  if (!hist_object_) return nullptr;
  hist_object_->Lock().lock();
  DuTrans* object = hist_object_->Object();
  try {
    hist_object_->Sync(false);
  } catch (const ErrorX&) {
    // Normals that could not grow stay stale; the object is still drawable.
  }
  if (!object || (only_with_mesh && !object->Triang())) {
    hist_object_->Lock().unlock();
    return nullptr;
  }
  locked_ = hist_object_;
  return object;
}

void KFIHistPlug::UnlockDuTrans() {
  KFHistObject* locked = locked_;
  locked_ = nullptr;
  if (locked) locked->Lock().unlock();
}

KFIPlug* KFIHistPlugFactory::Create() {
  KFIHistPlug* plug = new (std::nothrow) KFIHistPlug(maker_);
  if (!plug) throw MemErrorX("malloc failed", sizeof(KFIHistPlug));
  plug->SetName("hist", false);
  plug->SetTxtAccess(access_);
  plug->SetOwner(owner_);
  return plug;
}

}  // namespace kor
