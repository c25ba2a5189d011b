/*
 * Carries the bytes of one URL download into a pipe, driven by callbacks from urlmon. Start sets
 * up the moniker and bind context, registers the loader as callback and begins the bind. The data
 * then arrives in OnDataAvailable, which drains the stream and passes each chunk through
 * KorAx::OnLoaderData to the pipe. OnStopBinding ends the pipe, drops the binding's interfaces and
 * has the control forget the loader. A null owner_ cuts the way back to the control, and ended_
 * keeps the several closing paths from ending the pipe twice.
 */
#include "plugin/activex/kor_data_loader.h"

#include "core/base/error.h"
#include "plugin/activex/kor_ax.h"
#include "plugin/activex/kor_module.h"
#include "plugin/report_error.h"

namespace kor {

namespace {

// Asynchronous, asynchronous storage, the newest version, nothing written to the cache.
constexpr DWORD kBindFlags = BINDF_ASYNCHRONOUS | BINDF_ASYNCSTORAGE | BINDF_GETNEWESTVERSION | BINDF_NOWRITECACHE;
constexpr ULONG kReadChunk = 16384;

// Nulls the caller's pointer, so Start, OnStopBinding and the destructor can each run
// ReleaseBinding without releasing twice.
template <typename T>
void ReleaseAndClear(T*& pointer) noexcept {
  if (pointer) pointer->Release();
  pointer = nullptr;
}

}  // namespace

KorDataLoader::KorDataLoader(KorAx* owner, PlugDataEater* pipe) : owner_(owner), pipe_(pipe) {
  KorModule::Instance().Lock();
}

KorDataLoader::~KorDataLoader() {
  EndPipe();
  ReleaseBinding();
  KorModule::Instance().Unlock();
}

HRESULT KorDataLoader::Start(const wchar_t* url, IOleClientSite* site, CreateURLMonikerFunction create_moniker,
                             RegisterBindStatusCallbackFunction register_callback) noexcept {
  // Held for the call: a binding that fails inside may release its last reference.
  AddRef();
  HRESULT result = E_FAIL;
  IServiceProvider* services = nullptr;
  IBindHost* bind_host = nullptr;
  if (site && SUCCEEDED(site->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&services)))) {
    services->QueryService(SID_IBindHost, IID_IBindHost, reinterpret_cast<void**>(&bind_host));
  }
  IUnknown* storage = nullptr;
  if (!url || !create_moniker || !register_callback) {
    result = E_INVALIDARG;
  } else if (!bind_host) {
    result = create_moniker(nullptr, url, &moniker_);
    if (SUCCEEDED(result)) result = CreateBindCtx(0, &bind_context_);
    if (SUCCEEDED(result)) result = register_callback(bind_context_, this, nullptr, 0);
    if (SUCCEEDED(result)) {
      result = moniker_->BindToStorage(bind_context_, nullptr, IID_IStream, reinterpret_cast<void**>(&storage));
    }
  } else {
    result = CreateBindCtx(0, &bind_context_);
    if (SUCCEEDED(result)) result = register_callback(bind_context_, this, nullptr, 0);
    if (SUCCEEDED(result)) result = bind_host->CreateMoniker(const_cast<LPOLESTR>(url), bind_context_, &moniker_, 0);
    if (SUCCEEDED(result)) {
      result = bind_host->MonikerBindToStorage(moniker_, bind_context_, this, IID_IStream,
                                               reinterpret_cast<void**>(&storage));
    }
  }
  // An asynchronous bind normally succeeds with MK_S_ASYNCHRONOUS before any storage exists. The
  // data comes through OnDataAvailable, so a stream handed back here is just released.
  ReleaseAndClear(storage);
  ReleaseAndClear(bind_host);
  ReleaseAndClear(services);
  if (FAILED(result)) {
    // The reader would wait for the rest of a stream that never comes.
    ReleaseBinding();
    // Runs before owner_ is cleared, so an error can still be reported against its instance.
    EndPipe();
    owner_ = nullptr;
  }
  Release();
  return result;
}

void KorDataLoader::Detach() noexcept {
  owner_ = nullptr;
  EndPipe();
  pipe_ = nullptr;
  // Abort comes last: the OnStopBinding it leads to finds no owner and an ended pipe, and has just
  // the interfaces left to release.
  if (binding_) binding_->Abort();
}

void KorDataLoader::EndPipe() noexcept {
  if (ended_) return;
  // Set before the call, so EndOfData is not sent again even if it throws or leads back here.
  ended_ = true;
  if (!pipe_) return;
  try {
    pipe_->EndOfData();
  } catch (const ErrorX& error) {
    ReportErrorX(error, owner_ ? &owner_->Instance() : nullptr);
  } catch (...) {
  }
}

void KorDataLoader::ReleaseBinding() noexcept {
  ReleaseAndClear(stream_);
  ReleaseAndClear(binding_);
  ReleaseAndClear(bind_context_);
  ReleaseAndClear(moniker_);
}

HRESULT STDMETHODCALLTYPE KorDataLoader::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IBindStatusCallback)) {
    *out = static_cast<IBindStatusCallback*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE KorDataLoader::AddRef() { return ULONG(++references_); }

ULONG STDMETHODCALLTYPE KorDataLoader::Release() {
  // Kept in a local because the object may be gone after the delete.
  long count = --references_;
  if (count == 0) delete this;
  return ULONG(count);
}

HRESULT STDMETHODCALLTYPE KorDataLoader::OnStartBinding(DWORD /*reserved*/, IBinding* binding) {
  ReleaseAndClear(binding_);
  binding_ = binding;
  if (binding_) binding_->AddRef();
  // Detached before the binding began: nobody wants the data.
  if (!owner_ && binding_) binding_->Abort();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE KorDataLoader::GetPriority(LONG* priority) {
  if (!priority) return E_POINTER;
  *priority = THREAD_PRIORITY_NORMAL;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE KorDataLoader::OnLowResource(DWORD /*reserved*/) { return S_OK; }

HRESULT STDMETHODCALLTYPE KorDataLoader::OnProgress(ULONG /*progress*/, ULONG /*progress_max*/, ULONG /*status*/,
                                                    LPCWSTR /*text*/) {
  return S_OK;
}

HRESULT STDMETHODCALLTYPE KorDataLoader::OnStopBinding(HRESULT /*result*/, LPCWSTR /*error*/) {
  // Complete, failed or aborted: the pipe ends here once, so the reader never waits for
  // bytes that will not come.
  AddRef();
  EndPipe();
  ReleaseBinding();
  KorAx* owner = owner_;
  owner_ = nullptr;
  if (owner) owner->ForgetLoader(this);
  Release();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE KorDataLoader::GetBindInfo(DWORD* flags, BINDINFO* info) {
  if (!flags || !info || info->cbSize < sizeof(DWORD)) return E_INVALIDARG;
  *flags = kBindFlags;
  ULONG size = info->cbSize;
  // Only the part of the record the caller has; the verb is GET, nothing is posted.
  ZeroMemory(info, size < sizeof(BINDINFO) ? size : sizeof(BINDINFO));
  // ZeroMemory wiped cbSize too, so it is put back. In a 32-bit build dwBindVerb ends at byte 28,
  // so a caller with cbSize 24 gets no verb written.
  info->cbSize = size;
  if (size >= offsetof(BINDINFO, dwBindVerb) + sizeof(DWORD)) info->dwBindVerb = BINDVERB_GET;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE KorDataLoader::OnDataAvailable(DWORD flags, DWORD /*size*/, FORMATETC* /*format*/,
                                                         STGMEDIUM* medium) {
  AddRef();
  if (!stream_ && medium && medium->tymed == TYMED_ISTREAM && medium->pstm) {
    // The medium stays the caller's, so the loader takes its own reference and reads from this
    // stream at later notifications as well.
    stream_ = medium->pstm;
    stream_->AddRef();
  }
  if (stream_) {
    BYTE buffer[kReadChunk];
    // Reads until the stream has no more for now (E_PENDING) or has ended. Bytes are handled
    // before the result is checked, as a short read may carry both. With 40000 bytes ready, full
    // reads give 16384, 16384 and 7232. After Detach the loop still drains and counts the stream
    // but passes nothing on.
    for (;;) {
      ULONG read = 0;
      HRESULT result = stream_->Read(buffer, kReadChunk, &read);
      if (read > 0) {
        bytes_read_ += read;
        if (owner_ && !ended_) owner_->OnLoaderData(this, buffer, read);
      }
      if (result != S_OK || read == 0) break;
    }
  }
  if ((flags & BSCF_LASTDATANOTIFICATION) && pipe_) EndPipe();
  Release();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE KorDataLoader::OnObjectAvailable(REFIID /*iid*/, IUnknown* /*object*/) { return S_OK; }

// The last step of the data path. Pipe() is null once Detach has run. The loader passes at most
// kReadChunk bytes, 16384, so the cast to int32_t cannot overflow.
void KorAx::OnLoaderData(KorDataLoader* loader, const void* bytes, uint32_t count) noexcept {
  PlugDataEater* pipe = loader->Pipe();
  if (!pipe) return;
  try {
    pipe->Write(bytes, int32_t(count));
  } catch (const ErrorX& error) {
    // The download goes on: the pipe reports its own trouble.
    ReportErrorX(error, &instance_);
  } catch (...) {
  }
}

}  // namespace kor
