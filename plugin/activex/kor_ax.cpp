/*
 * Runs a viewer instance as an in-place ActiveX control. Create makes the object and loads the URL
 * library; the container then hands over its site, and a verb leads through InPlaceActivate to a
 * child window. WindowProc finds the control from the window, and OnMessage ties the window to
 * instance_ and passes on the messages it does not use itself. Requests from the instance come
 * back through GetURL and LoadURL, which weigh the page's origin before a link or a download. The
 * site must be set before activation, and the browser and the bind host are reached through it as
 * well.
 */
#include "plugin/activex/kor_ax.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/base/error.h"
#include "plugin/activex/ax_text.h"
#include "plugin/activex/kor_data_loader.h"
#include "plugin/activex/kor_module.h"
#include "plugin/message_code.h"
#include "plugin/modal_thread.h"
#include "plugin/plug_params.h"
#include "plugin/plugin_module.h"
#include "plugin/report_error.h"
#include "viewer/q_trackball.h"

namespace kor {

namespace {

const wchar_t kWindowClass[] = L"TrellumControlWindow";
// Shared by the controls of this module. UnregisterWindowClass clears it only when the class is
// really gone.
bool g_class_registered = false;

// {0002DF05-0000-0000-C000-000000000046}: the service and interface of the browser.
constexpr GUID kSidWebBrowserApp = {0x0002DF05, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {FC4801A1-2BA9-11CF-A229-00AA003D7352}
constexpr GUID kSidBindHost = {0xFC4801A1, 0x2BA9, 0x11CF, {0xA2, 0x29, 0x00, 0xAA, 0x00, 0x3D, 0x73, 0x52}};

// SETCLIENTSITEFIRST asks the container to give its site before it loads the properties;
// ACTIVATEWHENVISIBLE asks for activation as soon as the control shows, with no click needed.
constexpr DWORD kMiscStatus = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
                              OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST;
// The timer of a release deferred past a modal loop of the instance.
constexpr UINT_PTR kDeferredReleaseTimer = 0x4B41;
constexpr UINT kDeferredReleaseMs = 100;
constexpr DWORD kSafetyOptions = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;

// Takes the pointer by reference so that the field itself becomes null: a second call, such as the
// destructor's after InPlaceDeactivate, then releases nothing.
template <typename T>
void ReleaseAndClear(T*& pointer) noexcept {
  if (pointer) pointer->Release();
  pointer = nullptr;
}

// A log line for what the control refuses, seen where the process's error output is kept.
void LogDropped(const char* what, const char* url) {
  std::fprintf(stderr, "control: %s dropped: %s\n", what, url ? url : "(null)");
  std::fflush(stderr);
}

// "#E9001" when URLMON.DLL is missing: on a box thread of its own, not the instance's,
// which is destroyed with the failed object at once (and would close the box with it).
void ShowMissingUrlLibrary() noexcept {
  try {
    const char* text = "#E9001 Can't find urlmon.dll";
    char long_text[200];
    MessageCode code = ParseMessageCode(text);
    // Without a matching string in the module's resources the short text above stays. A negative
    // id must not reach the cast to UINT.
    if (code.has_code && code.id >= 0 &&
        LoadStringA(static_cast<HINSTANCE>(PluginModuleHandle()), UINT(code.id), long_text, int(sizeof long_text)) > 0) {
      text = long_text;
    }
    std::fprintf(stderr, "report: Trellum Error: %s\n", text);
    std::fflush(stderr);
    RefPtr<MT_Msg> box(new MT_Msg(false, text, "Trellum Error"));
    box->Start();
  } catch (...) {
  }
}

// Runs the body of a COM method, whose caller cannot take a C++ exception. An ErrorX is reported
// for the instance and becomes E_FAIL, a failed allocation becomes E_OUTOFMEMORY, anything else
// E_UNEXPECTED; otherwise the body's own HRESULT passes through.
template <typename Body>
HRESULT Guarded(PlugInst* instance, Body body) noexcept {
  try {
    return body();
  } catch (const ErrorX& error) {
    ReportErrorX(error, instance);
    return E_FAIL;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace

KorAx::ModuleLock::ModuleLock() { KorModule::Instance().Lock(); }
KorAx::ModuleLock::~ModuleLock() { KorModule::Instance().Unlock(); }

KorAx::KorAx() {
  instance_.SetHost(this);
}

// The order matters: downloads are cut off while the control still stands, the window goes while
// instance_ is alive to hear of it through WM_DESTROY, and URLMON is freed only after the loaders
// that were given its functions are detached.
KorAx::~KorAx() {
  // Downloads still running end their pipes now and never call back.
  for (KorDataLoader* loader : loaders_) {
    loader->Detach();
    loader->Release();
  }
  loaders_.clear();
  if (window_) DestroyWindow(window_);
  ReleaseAndClear(in_place_site_);
  ReleaseAndClear(view_sink_);
  ReleaseAndClear(advise_holder_);
  ReleaseAndClear(site_);
  if (url_library_) FreeLibrary(url_library_);
  SysFreeString(camera_);
  SysFreeString(background_image_);
  ReleaseAndClear(browser_);
}

// Builds a control in two steps, so that FinalConstruct can report failure as an HRESULT. The
// reference from construction is dropped at the end: after a successful QueryInterface the
// caller's own remains, and after a failure that release destroys the control. *out stays null on
// failure.
HRESULT KorAx::Create(REFIID iid, void** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  KorAx* control = nullptr;
  try {
    control = new KorAx();
  } catch (const ErrorX& error) {
    ReportErrorX(error, nullptr);
    return E_FAIL;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  HRESULT result = control->FinalConstruct();
  if (SUCCEEDED(result)) result = control->QueryInterface(iid, out);
  control->Release();
  return result;
}

// URLMON is loaded by name at run time, so its absence becomes an error to report instead of
// keeping the whole module from loading. When a function is not found, the destructor frees the
// library.
HRESULT KorAx::FinalConstruct() noexcept {
  url_library_ = LoadLibraryA("URLMON.DLL");
  if (!url_library_) {
    ShowMissingUrlLibrary();
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  create_moniker_ = reinterpret_cast<CreateURLMonikerFunction>(
      reinterpret_cast<void*>(GetProcAddress(url_library_, "CreateURLMoniker")));
  register_callback_ = reinterpret_cast<RegisterBindStatusCallbackFunction>(
      reinterpret_cast<void*>(GetProcAddress(url_library_, "RegisterBindStatusCallback")));
  if (!create_moniker_ || !register_callback_) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  return S_OK;
}

// A class registered by a DLL is not removed when the DLL unloads, and its window procedure would
// then point at code that is gone, so this has to run before the module goes. It fails while a
// window of the class exists, and the flag then stays true.
void KorAx::UnregisterWindowClass() noexcept {
  if (!g_class_registered) return;
  if (UnregisterClassW(kWindowClass, static_cast<HINSTANCE>(PluginModuleHandle()))) g_class_registered = false;
}

// IUnknown

HRESULT STDMETHODCALLTYPE KorAx::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  void* found = nullptr;
  // Each query for IUnknown must give the same pointer, because COM clients compare it for
  // identity. IDispatch can share it, since ITrellum derives from it.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, kIidITrellum)) {
    found = static_cast<ITrellum*>(this);
  } else if (IsEqualIID(iid, IID_IProvideClassInfo) || IsEqualIID(iid, IID_IProvideClassInfo2)) {
    found = static_cast<IProvideClassInfo2*>(this);
  } else if (IsEqualIID(iid, IID_IOleObject)) {
    found = static_cast<IOleObject*>(this);
  } else if (IsEqualIID(iid, IID_IOleWindow) || IsEqualIID(iid, IID_IOleInPlaceObject)) {
    // IOleWindow is a base of two of the interfaces here, so a cast straight to it would be
    // ambiguous; this one answers for it, as IPersistStreamInit does for IPersist below.
    found = static_cast<IOleInPlaceObject*>(this);
  } else if (IsEqualIID(iid, IID_IOleInPlaceActiveObject)) {
    found = static_cast<IOleInPlaceActiveObject*>(this);
  } else if (IsEqualIID(iid, IID_IOleControl)) {
    found = static_cast<IOleControl*>(this);
  } else if (IsEqualIID(iid, IID_IViewObject) || IsEqualIID(iid, IID_IViewObject2)) {
    found = static_cast<IViewObject2*>(this);
  } else if (IsEqualIID(iid, IID_IPersist) || IsEqualIID(iid, IID_IPersistStreamInit)) {
    found = static_cast<IPersistStreamInit*>(this);
  } else if (IsEqualIID(iid, IID_IPersistPropertyBag)) {
    found = static_cast<IPersistPropertyBag*>(this);
  } else if (IsEqualIID(iid, IID_IObjectSafety)) {
    found = static_cast<IObjectSafety*>(this);
  }
  *out = found;
  if (!found) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE KorAx::AddRef() { return ULONG(++references_); }

ULONG STDMETHODCALLTYPE KorAx::Release() {
  long count = --references_;
  if (count != 0) return ULONG(count);
  // The last release while a menu or dialog of the instance runs its loop: the loop
  // will return into the instance, so the control lives on (with its module lock) and
  // lets go on a timer of its window once no loop runs any more.
  if (instance_.ModalShield() && window_ && SetTimer(window_, kDeferredReleaseTimer, kDeferredReleaseMs, nullptr)) {
    // Takes back the reference just dropped and leaves it to the timer: the count goes 1, 0, 1,
    // and the first tick with no loop running brings it to 0 again and deletes. With no window or
    // no timer to wait on, the control is deleted at once.
    ++references_;
    return 1;
  }
  delete this;
  return 0;
}

// IDispatch

HRESULT STDMETHODCALLTYPE KorAx::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE KorAx::GetTypeInfo(UINT index, LCID /*locale*/, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  ITypeInfo* type_info = KorModule::Instance().TrellumTypeInfo();
  if (!type_info) return TYPE_E_CANTLOADLIBRARY;
  type_info->AddRef();
  *info = type_info;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE KorAx::GetIDsOfNames(REFIID /*iid*/, LPOLESTR* names, UINT count, LCID /*locale*/,
                                               DISPID* ids) {
  ITypeInfo* type_info = KorModule::Instance().TrellumTypeInfo();
  if (!type_info) return TYPE_E_CANTLOADLIBRARY;
  return DispGetIDsOfNames(type_info, names, count, ids);
}

// The type library converts the arguments and calls the matching put or get through the vtable. It
// needs exactly the ITrellum pointer, since the other bases of this class have different methods
// in the same slots.
HRESULT STDMETHODCALLTYPE KorAx::Invoke(DISPID id, REFIID iid, LCID /*locale*/, WORD flags, DISPPARAMS* params,
                                        VARIANT* result, EXCEPINFO* exception, UINT* arg_error) {
  if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  ITypeInfo* type_info = KorModule::Instance().TrellumTypeInfo();
  if (!type_info) return TYPE_E_CANTLOADLIBRARY;
  return type_info->Invoke(static_cast<ITrellum*>(this), id, flags, params, result, exception, arg_error);
}

// IProvideClassInfo2

HRESULT STDMETHODCALLTYPE KorAx::GetClassInfo(ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = KorModule::Instance().ClassTypeInfo();
  if (!*info) return TYPE_E_CANTLOADLIBRARY;
  (*info)->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE KorAx::GetGUID(DWORD kind, GUID* guid) {
  if (!guid) return E_POINTER;
  *guid = GUID_NULL;
  // The control has no event interface.
  return kind == GUIDKIND_DEFAULT_SOURCE_DISP_IID ? E_FAIL : E_INVALIDARG;
}

// IOleObject

HRESULT STDMETHODCALLTYPE KorAx::SetClientSite(IOleClientSite* site) {
  // Adding before releasing keeps the site alive when the same one is set again.
  if (site) site->AddRef();
  ReleaseAndClear(site_);
  site_ = site;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE KorAx::GetClientSite(IOleClientSite** site) {
  if (!site) return E_POINTER;
  *site = site_;
  if (site_) site_->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE KorAx::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

HRESULT STDMETHODCALLTYPE KorAx::Close(DWORD /*save_option*/) {
  // The advise sinks hear of the close only after the window is gone and the site has been told of
  // the deactivation.
  InPlaceDeactivate();
  if (advise_holder_) advise_holder_->SendOnClose();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE KorAx::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE KorAx::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker) *moniker = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE KorAx::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE KorAx::GetClipboardData(DWORD, IDataObject** data) {
  if (data) *data = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE KorAx::DoVerb(LONG verb, LPMSG /*message*/, IOleClientSite* site, LONG /*index*/,
                                        HWND parent, LPCRECT position) {
  // A site passed with the verb is only a fallback and does not replace one already set.
  if (site && !site_) SetClientSite(site);
  switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_INPLACEACTIVATE:
    case OLEIVERB_UIACTIVATE:
      return InPlaceActivate(verb, parent, position);
    case OLEIVERB_HIDE:
      if (window_) ShowWindow(window_, SW_HIDE);
      return S_OK;
    case OLEIVERB_DISCARDUNDOSTATE:
      return S_OK;
    default:
      // An unknown positive verb, such as 7, gives a success code that says it was not recognised;
      // an unknown negative one is an error.
      return verb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
  }
}

// Activates in steps and skips those already done, so a second verb on an active control only
// shows the window and, if asked, makes the UI active. The site hears of each state through
// OnInPlaceActivate and OnUIActivate, and the flags remember what UIDeactivate and
// InPlaceDeactivate have to take back.
HRESULT KorAx::InPlaceActivate(LONG verb, HWND parent, LPCRECT position) noexcept {
  return Guarded(&instance_, [&]() -> HRESULT {
    if (!site_) return E_UNEXPECTED;
    if (!in_place_site_ &&
        FAILED(site_->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&in_place_site_)))) {
      in_place_site_ = nullptr;
      return E_FAIL;
    }
    if (!in_place_active_) {
      // S_FALSE is the container's refusal, although SUCCEEDED would accept it.
      if (in_place_site_->CanInPlaceActivate() != S_OK) return E_FAIL;
      in_place_site_->OnInPlaceActivate();
      in_place_active_ = true;
    }
    if (!window_) {
      HWND parent_window = nullptr;
      if (FAILED(in_place_site_->GetWindow(&parent_window)) || !parent_window) parent_window = parent;
      RECT place = {0, 0, 200, 150};
      RECT clip = place;
      IOleInPlaceFrame* frame = nullptr;
      IOleInPlaceUIWindow* document = nullptr;
      OLEINPLACEFRAMEINFO frame_info = {};
      frame_info.cb = sizeof frame_info;
      if (SUCCEEDED(in_place_site_->GetWindowContext(&frame, &document, &place, &clip, &frame_info))) {
        ReleaseAndClear(frame);
        ReleaseAndClear(document);
      } else if (position) {
        place = *position;
      }
      HINSTANCE module = static_cast<HINSTANCE>(PluginModuleHandle());
      if (!g_class_registered) {
        WNDCLASSEXW window_class = {};
        window_class.cbSize = sizeof window_class;
        window_class.style = CS_DBLCLKS;
        window_class.lpfnWndProc = &KorAx::WindowProc;
        window_class.hInstance = module;
        window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
        window_class.lpszClassName = kWindowClass;
        if (RegisterClassExW(&window_class) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) g_class_registered = true;
      }
      // The result is not looked at: WM_CREATE stores the handle in window_ during this call and
      // WM_NCDESTROY clears it again, so the check below sees either outcome. The last argument
      // carries the control to WindowProc. The window takes a width, not a right edge: a place
      // from 10 to 210 is 200 wide.
      CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, place.left,
                      place.top, place.right - place.left, place.bottom - place.top, parent_window, nullptr, module,
                      this);
      if (!window_) return E_FAIL;
    }
    // Of the verbs that DoVerb sends here, only INPLACEACTIVATE leaves the UI inactive.
    if (verb != OLEIVERB_INPLACEACTIVATE && !ui_active_) {
      ui_active_ = true;
      in_place_site_->OnUIActivate();
    }
    ShowWindow(window_, SW_SHOW);
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE KorAx::EnumVerbs(IEnumOLEVERB** verbs) { return OleRegEnumVerbs(kClsidTrellum, verbs); }
HRESULT STDMETHODCALLTYPE KorAx::Update() { return S_OK; }
HRESULT STDMETHODCALLTYPE KorAx::IsUpToDate() { return S_OK; }

HRESULT STDMETHODCALLTYPE KorAx::GetUserClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = kClsidTrellum;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE KorAx::GetUserType(DWORD form, LPOLESTR* type) {
  return OleRegGetUserType(kClsidTrellum, form, type);
}

HRESULT STDMETHODCALLTYPE KorAx::SetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!size) return E_POINTER;
  // The extent is in HIMETRIC units, 2540 to the inch, and is only remembered here; the window's
  // pixel size comes from activation and SetObjectRects.
  extent_ = *size;
  SetDirty();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE KorAx::GetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!size) return E_POINTER;
  *size = extent_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE KorAx::Advise(IAdviseSink* sink, DWORD* connection) {
  // The holder is made for the first sink; until then Unadvise has no connection to end and Close
  // has nobody to tell.
  if (!advise_holder_ && FAILED(CreateOleAdviseHolder(&advise_holder_))) return E_OUTOFMEMORY;
  return advise_holder_->Advise(sink, connection);
}

HRESULT STDMETHODCALLTYPE KorAx::Unadvise(DWORD connection) {
  return advise_holder_ ? advise_holder_->Unadvise(connection) : OLE_E_NOCONNECTION;
}

HRESULT STDMETHODCALLTYPE KorAx::EnumAdvise(IEnumSTATDATA** advise) {
  if (!advise) return E_POINTER;
  *advise = nullptr;
  return advise_holder_ ? advise_holder_->EnumAdvise(advise) : E_FAIL;
}

HRESULT STDMETHODCALLTYPE KorAx::GetMiscStatus(DWORD /*aspect*/, DWORD* status) {
  if (!status) return E_POINTER;
  *status = kMiscStatus;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE KorAx::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

// IOleWindow, IOleInPlaceObject

HRESULT STDMETHODCALLTYPE KorAx::GetWindow(HWND* window) {
  if (!window) return E_POINTER;
  *window = window_;
  return window_ ? S_OK : E_FAIL;
}

HRESULT STDMETHODCALLTYPE KorAx::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

// Undoes InPlaceActivate in reverse: the UI first, then the window, then the in-place state. The
// in-place site is needed for the notices, so it is released last, and a later activation asks
// site_ for it again. Each flag falls before its notice goes out, so a container that calls back
// in from there finds that step done.
HRESULT STDMETHODCALLTYPE KorAx::InPlaceDeactivate() {
  UIDeactivate();
  if (window_) DestroyWindow(window_);
  if (in_place_active_) {
    in_place_active_ = false;
    if (in_place_site_) in_place_site_->OnInPlaceDeactivate();
  }
  ReleaseAndClear(in_place_site_);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE KorAx::UIDeactivate() {
  if (ui_active_) {
    ui_active_ = false;
    if (in_place_site_) in_place_site_->OnUIDeactivate(FALSE);
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE KorAx::SetObjectRects(LPCRECT position, LPCRECT /*clip*/) {
  if (!position) return E_POINTER;
  return Guarded(&instance_, [&]() -> HRESULT {
    int32_t width = position->right - position->left;
    int32_t height = position->bottom - position->top;
    // The position counts in pixels from the parent's client area. The instance needs only the
    // size, and is told it even while there is no window.
    if (window_) MoveWindow(window_, position->left, position->top, width, height, TRUE);
    instance_.Resize(width, height);
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE KorAx::ReactivateAndUndo() { return E_NOTIMPL; }

// IOleInPlaceActiveObject

HRESULT STDMETHODCALLTYPE KorAx::TranslateAccelerator(LPMSG) { return S_FALSE; }
HRESULT STDMETHODCALLTYPE KorAx::OnFrameWindowActivate(BOOL) { return S_OK; }
HRESULT STDMETHODCALLTYPE KorAx::OnDocWindowActivate(BOOL) { return S_OK; }
HRESULT STDMETHODCALLTYPE KorAx::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return S_OK; }
HRESULT STDMETHODCALLTYPE KorAx::EnableModeless(BOOL) { return S_OK; }

// IOleControl

HRESULT STDMETHODCALLTYPE KorAx::GetControlInfo(CONTROLINFO* info) {
  if (!info) return E_POINTER;
  ULONG size = info->cb;
  ZeroMemory(info, sizeof *info);
  info->cb = size;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE KorAx::OnMnemonic(MSG*) { return S_OK; }
HRESULT STDMETHODCALLTYPE KorAx::OnAmbientPropertyChange(DISPID) { return S_OK; }
HRESULT STDMETHODCALLTYPE KorAx::FreezeEvents(BOOL) { return S_OK; }

// IViewObject2: the control draws into its own window; the container's device
// context only asks for a redraw.

HRESULT STDMETHODCALLTYPE KorAx::Draw(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, HDC, LPCRECTL, LPCRECTL,
                                      BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) {
  return Guarded(&instance_, [&]() -> HRESULT {
    if (window_attached_ && instance_.Trackball()) instance_.Trackball()->RedrawAll(true);
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE KorAx::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** colours) {
  if (colours) *colours = nullptr;
  return S_FALSE;
}

HRESULT STDMETHODCALLTYPE KorAx::Freeze(DWORD, LONG, void*, DWORD*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE KorAx::Unfreeze(DWORD) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE KorAx::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
  if (sink) sink->AddRef();
  ReleaseAndClear(view_sink_);
  view_sink_ = sink;
  view_aspects_ = aspects;
  view_flags_ = flags;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE KorAx::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
  if (aspects) *aspects = view_aspects_;
  if (flags) *flags = view_flags_;
  if (sink) {
    *sink = view_sink_;
    if (view_sink_) view_sink_->AddRef();
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE KorAx::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) {
  return GetExtent(aspect, size);
}

// IObjectSafety

HRESULT STDMETHODCALLTYPE KorAx::GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) {
  if (!supported || !enabled) return E_POINTER;
  // QueryInterface serves as the test for whether the control has the interface; the reference it
  // adds is given back at once.
  IUnknown* probe = nullptr;
  if (FAILED(QueryInterface(iid, reinterpret_cast<void**>(&probe)))) {
    *supported = *enabled = 0;
    return E_NOINTERFACE;
  }
  probe->Release();
  *supported = kSafetyOptions;
  *enabled = safety_options_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE KorAx::SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) {
  IUnknown* probe = nullptr;
  if (FAILED(QueryInterface(iid, reinterpret_cast<void**>(&probe)))) return E_NOINTERFACE;
  probe->Release();
  // A mask with a bit outside the two known options fails as a whole: those bits are 1 and 2, so a
  // mask of 4 or 5 changes nothing.
  if (mask & ~kSafetyOptions) return E_FAIL;
  // Only bits in the mask change: options 1 with mask 2 and enabled 2 give 3, and mask 1 with
  // enabled 0 then leaves 2.
  safety_options_ = (safety_options_ & ~mask) | (enabled & mask);
  return S_OK;
}

// The window

LRESULT CALLBACK KorAx::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // WM_NCCREATE brings the control along from CreateWindowExW. Messages that arrive before it, or
  // after WM_NCDESTROY, find no pointer and get the default handling.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcW(window, message, wparam, lparam);
  }
  auto* control = reinterpret_cast<KorAx*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!control) return DefWindowProcW(window, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    // This is the window's last message. If window_ kept the handle, InPlaceDeactivate or the
    // destructor would later destroy a window that is gone, or another one that has been given the
    // same handle.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (control->window_ == window) control->window_ = nullptr;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  // A window procedure is a foreign frame: errors end here.
  try {
    // OnMessage may delete the control when a deferred release comes due, so nothing touches it
    // after a normal return.
    return control->OnMessage(window, message, wparam, lparam);
  } catch (const ErrorX& error) {
    ReportErrorX(error, &control->instance_);
  } catch (...) {
  }
  return 0;
}

LRESULT KorAx::OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      window_ = window;
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      window_attached_ = true;
      instance_.SetWindow(window, create->cx, create->cy);
      return 0;
    }
    case WM_TIMER:
      if (wparam != kDeferredReleaseTimer) break;
      if (!instance_.ModalShield()) {
        // The timer is stopped first, since Release may take the window away together with the
        // control.
        KillTimer(window, kDeferredReleaseTimer);
        Release();  // may delete this control and its window
      }
      return 0;
    case WM_DESTROY:
      // The instance lets go of the window while its handle is still valid; window_ itself stays
      // set until WM_NCDESTROY.
      window_attached_ = false;
      instance_.SetWindow(nullptr, 0, 0);
      return 0;
    default:
      break;
  }
  return LRESULT(instance_.HostWndProc(window, message, uintptr_t(wparam), intptr_t(lparam)));
}

// The container's browser, downloads and links

bool KorAx::GetBrowser() {
  // The browser is asked for on first need and kept until the destructor; after a failure the next
  // call tries again.
  if (!browser_ && site_) {
    IServiceProvider* services = nullptr;
    if (SUCCEEDED(site_->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&services)))) {
      if (FAILED(services->QueryService(kSidWebBrowserApp, IID_IWebBrowserApp, reinterpret_cast<void**>(&browser_)))) {
        browser_ = nullptr;
      }
      services->Release();
    }
  }
  return browser_ != nullptr;
}

// Judges where the page comes from, for the download and link checks. The container's moniker is
// asked first and the browser's address second; with no site at all the answer is local.
PageOrigin KorAx::Origin() {
  if (!site_) return PageOrigin::kLocal;
  std::wstring page;
  IMoniker* moniker = nullptr;
  if (SUCCEEDED(site_->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_CONTAINER, &moniker)) && moniker) {
    IBindCtx* context = nullptr;
    LPOLESTR name = nullptr;
    if (SUCCEEDED(CreateBindCtx(0, &context)) && SUCCEEDED(moniker->GetDisplayName(context, nullptr, &name)) && name) {
      page = name;
      CoTaskMemFree(name);
    }
    ReleaseAndClear(context);
    moniker->Release();
  }
  bool web_container = GetBrowser();
  if (page.empty() && browser_) {
    BSTR location = nullptr;
    if (SUCCEEDED(browser_->get_LocationURL(&location)) && location) page = location;
    SysFreeString(location);
  }
  if (page.empty()) {
    // A container that offers a bind host is a page too, even when it does not say
    // where it comes from: only a container that is no web page counts as local.
    return web_container || HasBindHost() ? PageOrigin::kRemote : PageOrigin::kLocal;
  }
  return OriginOfPage(WideToAnsi(page.c_str()).c_str());
}

bool KorAx::HasBindHost() {
  if (!site_) return false;
  IServiceProvider* services = nullptr;
  if (FAILED(site_->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&services)))) return false;
  IBindHost* bind_host = nullptr;
  bool found = SUCCEEDED(services->QueryService(kSidBindHost, IID_IBindHost, reinterpret_cast<void**>(&bind_host))) &&
               bind_host;
  if (bind_host) bind_host->Release();
  services->Release();
  return found;
}

void KorAx::LoadURL(const char* url, bool background) {
  if (!url || !*url) {
    instance_.ClearBackgroundImage(true);
    return;
  }
  PageOrigin origin = Origin();
  // A relative URL is the page's to resolve: without its bind host the moniker would
  // take it for a local path.
  if (!MayDownload(url, origin) || (origin == PageOrigin::kRemote && UrlScheme(url).empty() && !HasBindHost())) {
    LogDropped("download", url);
    return;
  }
  RefPtr<PlugDataEater> pipe(background ? instance_.StartBackgroundImageStream() : instance_.StartSceneStream());
  if (!pipe) return;
  pipe->SetName(url);
  // Making room first means that push_back cannot throw, which would leave the new loader owned by
  // nobody.
  loaders_.reserve(loaders_.size() + 1);
  auto* loader = new KorDataLoader(this, pipe.Get());
  loaders_.push_back(loader);
  std::wstring wide = AnsiToWide(url);
  // A start that fails has ended the pipe already; nothing more comes from it.
  if (FAILED(loader->Start(wide.c_str(), site_, create_moniker_, register_callback_))) ForgetLoader(loader);
}

// Takes the loader off the list and drops the list's reference, which may be its last. Only
// pointers are compared, and one that is not on the list is left alone, so a second call releases
// nothing.
void KorAx::ForgetLoader(KorDataLoader* loader) noexcept {
  for (size_t i = 0; i < loaders_.size(); ++i) {
    if (loaders_[i] == loader) {
      loaders_.erase(loaders_.begin() + long(i));
      loader->Release();
      return;
    }
  }
}

// Makes a link absolute through the container's bind host. Any failure on the way returns the link
// as it was written.
std::wstring KorAx::ResolveLink(const std::wstring& url) {
  std::wstring resolved = url;
  if (!site_) return resolved;
  IServiceProvider* services = nullptr;
  if (FAILED(site_->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&services)))) return resolved;
  IBindHost* bind_host = nullptr;
  if (SUCCEEDED(services->QueryService(kSidBindHost, IID_IBindHost, reinterpret_cast<void**>(&bind_host))) &&
      bind_host) {
    // The moniker's display name is the absolute URL; nothing is fetched.
    IBindCtx* context = nullptr;
    IMoniker* moniker = nullptr;
    LPOLESTR name = nullptr;
    if (SUCCEEDED(CreateBindCtx(0, &context)) &&
        SUCCEEDED(bind_host->CreateMoniker(const_cast<LPOLESTR>(url.c_str()), context, &moniker, 0)) && moniker &&
        SUCCEEDED(moniker->GetDisplayName(context, nullptr, &name)) && name) {
      resolved = name;
    }
    if (name) CoTaskMemFree(name);
    ReleaseAndClear(moniker);
    ReleaseAndClear(context);
    bind_host->Release();
  }
  services->Release();
  return resolved;
}

// A null target asks for data to load into the control; a target name asks the browser to open the
// link there. The result is 0 in every case, also for a refused or failed request.
int32_t KorAx::GetURL(const char* url, const char* target, bool mailto) {
  if (!url) return 0;
  if (!target) {
    // The instance asks for data: by extension, a scene or a background picture.
    const char* dot = std::strrchr(url, '.');
    // The last dot decides, and case does not matter: shots/v1.2.JPG gives .JPG and loads as a
    // background picture, while a name with no dot or another extension is ignored.
    if (!dot) return 0;
    if (EqualsIgnoringCase(dot, ".tlm")) {
      LoadURL(url, false);
    } else if (EqualsIgnoringCase(dot, ".jpg") || EqualsIgnoringCase(dot, ".jpeg")) {
      LoadURL(url, true);
    }
    return 0;
  }
  if (!GetBrowser()) return 0;
  std::wstring written = AnsiToWide(url);
  std::wstring absolute = mailto ? written : ResolveLink(written);
  PageOrigin origin = Origin();
  // Both forms are checked, because resolving can turn a link written without a scheme into one
  // that has one.
  if (!MayNavigate(url, origin) || !MayNavigate(WideToAnsi(absolute.c_str()).c_str(), origin)) {
    LogDropped("link", url);
    return 0;
  }
  VARIANT target_name;
  VariantInit(&target_name);
  target_name.vt = VT_BSTR;
  target_name.bstrVal = SysAllocString(AnsiToWide(target).c_str());
  // When the name cannot be allocated, the variant carries an error code instead of a null string,
  // and VariantClear below has nothing to free.
  if (!target_name.bstrVal) {
    target_name.vt = VT_ERROR;
    target_name.scode = E_OUTOFMEMORY;
  }
  VARIANT none;
  VariantInit(&none);
  BSTR address = SysAllocString(absolute.c_str());
  if (address) browser_->Navigate(address, &none, &target_name, &none, &none);
  SysFreeString(address);
  VariantClear(&target_name);
  return 0;
}

void KorAx::ShowStatus(const char* text) {
  if (!GetBrowser()) return;
  // Null text goes on as a null BSTR, which by convention is an empty string; SysFreeString
  // accepts it too.
  BSTR status = text ? SysAllocString(AnsiToWide(text).c_str()) : nullptr;
  browser_->put_StatusText(status);
  SysFreeString(status);
}

}  // namespace kor
