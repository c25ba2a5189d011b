// One download of the control: a bind-status callback that moves what a URL moniker
// delivers into one of the instance's pipes.
#pragma once

#include <windows.h>
#include <urlmon.h>

#include <atomic>

#include "core/base/ref_obj.h"
#include "plugin/plug_data_eater.h"

namespace kor {

class KorAx;

// Created with a count of one by its control, which keeps it in its list (uncounted)
// until it ends; the moniker machinery holds it while the binding runs, and it holds a
// module lock while it lives. Its pipe is ended exactly once: at the last data, when
// the binding stops (also failed or aborted), when the start fails, or when the control
// goes first (Detach). Window thread (asynchronous bindings call back on the thread
// that started them).
class KorDataLoader final : public IBindStatusCallback {
 public:
  using CreateURLMonikerFunction = HRESULT(WINAPI*)(IMoniker*, LPCWSTR, IMoniker**);
  using RegisterBindStatusCallbackFunction = HRESULT(WINAPI*)(IBindCtx*, IBindStatusCallback*,
                                                              IBindStatusCallback**, DWORD);

  KorDataLoader(KorAx* owner, PlugDataEater* pipe);

  // Starts the asynchronous download of url: through the page's bind host when the
  // site offers one (relative URLs resolve against the page), else through a URL moniker
  // of its own. A start that fails ends the pipe at once.
  HRESULT Start(const wchar_t* url, IOleClientSite* site, CreateURLMonikerFunction create_moniker,
                RegisterBindStatusCallbackFunction register_callback) noexcept;
  // The control goes: no more calls to it, the pipe ends, the binding is aborted.
  void Detach() noexcept;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IBindStatusCallback
  HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD reserved, IBinding* binding) override;
  HRESULT STDMETHODCALLTYPE GetPriority(LONG* priority) override;
  HRESULT STDMETHODCALLTYPE OnLowResource(DWORD reserved) override;
  HRESULT STDMETHODCALLTYPE OnProgress(ULONG progress, ULONG progress_max, ULONG status, LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT result, LPCWSTR error) override;
  HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD* flags, BINDINFO* info) override;
  HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD flags, DWORD size, FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID iid, IUnknown* object) override;

  PlugDataEater* Pipe() const noexcept { return pipe_.Get(); }
  bool Ended() const noexcept { return ended_; }
  uint64_t BytesRead() const noexcept { return bytes_read_; }

 private:
  ~KorDataLoader();
  void EndPipe() noexcept;
  void ReleaseBinding() noexcept;

  std::atomic<long> references_{1};
  KorAx* owner_;  // null once detached or stopped
  RefPtr<PlugDataEater> pipe_;
  bool ended_ = false;
  IMoniker* moniker_ = nullptr;
  IBindCtx* bind_context_ = nullptr;
  IBinding* binding_ = nullptr;
  IStream* stream_ = nullptr;
  uint64_t bytes_read_ = 0;
};

}  // namespace kor
