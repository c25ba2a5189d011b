// The ActiveX control: one embedded viewer instance hosted by a container through COM,
// with its own window, downloads through URL monikers, status text and links through
// the container's browser, and its settings as the properties of ITrellum.
#pragma once

#include <windows.h>
#include <exdisp.h>
#include <objsafe.h>
#include <ocidl.h>
#include <oleidl.h>
#include <urlmon.h>

#include <atomic>
#include <vector>

#include "plugin/activex/itrellum.h"
#include "plugin/plug_inst.h"
#include "plugin/plugin_host.h"
#include "plugin/url_policy.h"

namespace kor {

class KorDataLoader;

// Created through the class factory (KorAx::Create), lives by its COM reference count,
// holds one module lock while it lives. Every COM method catches what the instance
// throws and answers with an HRESULT; nothing unwinds into the container. All instance
// work runs on the thread of the control's window (the container's thread); the count
// is atomic. Untrusted callers: any page may script it or hand it a property bag, so
// every URL it is given passes the rules of url_policy.h.
class KorAx final : public PluginHost,
                    public ITrellum,
                    public IProvideClassInfo2,
                    public IOleObject,
                    public IOleInPlaceObject,
                    public IOleInPlaceActiveObject,
                    public IOleControl,
                    public IViewObject2,
                    public IPersistStreamInit,
                    public IPersistPropertyBag,
                    public IObjectSafety {
 public:
  // A new control answering iid into out; E_OUTOFMEMORY, or the failure of its start
  // (URLMON.DLL missing: HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), with "#E9001" shown
  // on a box thread of its own).
  static HRESULT Create(REFIID iid, void** out) noexcept;
  // The window class goes with the engine (last module unlock).
  static void UnregisterWindowClass() noexcept;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IDispatch over the type library.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* arg_error) override;

  // ITrellum (kor_ax_properties.cpp)
  HRESULT STDMETHODCALLTYPE put_Source(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Source(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_BorderStyle(int32_t value) override;
  HRESULT STDMETHODCALLTYPE get_BorderStyle(int32_t* value) override;
  HRESULT STDMETHODCALLTYPE put_BackgroundImage(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_BackgroundImage(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_BackgroundColor(OLE_COLOR value) override;
  HRESULT STDMETHODCALLTYPE get_BackgroundColor(OLE_COLOR* value) override;
  HRESULT STDMETHODCALLTYPE put_RotationMode(int32_t value) override;
  HRESULT STDMETHODCALLTYPE get_RotationMode(int32_t* value) override;
  HRESULT STDMETHODCALLTYPE put_RotationSpeed(float value) override;
  HRESULT STDMETHODCALLTYPE get_RotationSpeed(float* value) override;
  HRESULT STDMETHODCALLTYPE put_fps(float value) override;
  HRESULT STDMETHODCALLTYPE get_fps(float* value) override;
  HRESULT STDMETHODCALLTYPE put_YawLimit(float value) override;
  HRESULT STDMETHODCALLTYPE get_YawLimit(float* value) override;
  HRESULT STDMETHODCALLTYPE put_PlatterAxis(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_PlatterAxis(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_AutoResolution(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_AutoResolution(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_MinFaces(int value) override;
  HRESULT STDMETHODCALLTYPE get_MinFaces(int* value) override;
  HRESULT STDMETHODCALLTYPE put_Camera(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Camera(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Scale2D(float value) override;
  HRESULT STDMETHODCALLTYPE get_Scale2D(float* value) override;
  HRESULT STDMETHODCALLTYPE put_MouseAlign(int32_t value) override;
  HRESULT STDMETHODCALLTYPE get_MouseAlign(int32_t* value) override;
  HRESULT STDMETHODCALLTYPE put_RotationType(int32_t value) override;
  HRESULT STDMETHODCALLTYPE get_RotationType(int32_t* value) override;
  HRESULT STDMETHODCALLTYPE put_AllowZoom(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_AllowZoom(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_AllowPan(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_AllowPan(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_AllowRotateX(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_AllowRotateX(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_AllowRotateY(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_AllowRotateY(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_AllowRotateZ(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_AllowRotateZ(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_Renderer(int32_t value) override;
  HRESULT STDMETHODCALLTYPE get_Renderer(int32_t* value) override;
  HRESULT STDMETHODCALLTYPE put_RenderingMode(int32_t value) override;
  HRESULT STDMETHODCALLTYPE get_RenderingMode(int32_t* value) override;
  HRESULT STDMETHODCALLTYPE put_MouseOverColor(OLE_COLOR value) override;
  HRESULT STDMETHODCALLTYPE get_MouseOverColor(OLE_COLOR* value) override;
  HRESULT STDMETHODCALLTYPE put_MouseOverColorFlag(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_MouseOverColorFlag(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_AntiAlias(int32_t value) override;
  HRESULT STDMETHODCALLTYPE get_AntiAlias(int32_t* value) override;
  HRESULT STDMETHODCALLTYPE put_BackFaceCulling(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_BackFaceCulling(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_TextureShading(int32_t value) override;
  HRESULT STDMETHODCALLTYPE get_TextureShading(int32_t* value) override;
  HRESULT STDMETHODCALLTYPE put_ShowLogo(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_ShowLogo(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_ShowFaceCount(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_ShowFaceCount(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_EnableMenu(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_EnableMenu(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_MouseInteraction(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_MouseInteraction(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_MouseRes(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_MouseRes(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_LinkURL(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_LinkURL(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_LinkName(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_LinkName(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_LinkTarget(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_LinkTarget(BSTR* value) override;

  // IProvideClassInfo2
  HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetGUID(DWORD kind, GUID* guid) override;

  // IOleObject
  HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override;
  HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** site) override;
  HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR app, LPCOLESTR object) override;
  HRESULT STDMETHODCALLTYPE Close(DWORD save_option) override;
  HRESULT STDMETHODCALLTYPE SetMoniker(DWORD which, IMoniker* moniker) override;
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
  HRESULT STDMETHODCALLTYPE InitFromData(IDataObject* data, BOOL creation, DWORD reserved) override;
  HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD reserved, IDataObject** data) override;
  HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG message, IOleClientSite* site, LONG index, HWND parent,
                                   LPCRECT position) override;
  HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB** verbs) override;
  HRESULT STDMETHODCALLTYPE Update() override;
  HRESULT STDMETHODCALLTYPE IsUpToDate() override;
  HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* clsid) override;
  HRESULT STDMETHODCALLTYPE GetUserType(DWORD form, LPOLESTR* type) override;
  HRESULT STDMETHODCALLTYPE SetExtent(DWORD aspect, SIZEL* size) override;
  HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, SIZEL* size) override;
  HRESULT STDMETHODCALLTYPE Advise(IAdviseSink* sink, DWORD* connection) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD connection) override;
  HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA** advise) override;
  HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD aspect, DWORD* status) override;
  HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE* palette) override;

  // IOleWindow, IOleInPlaceObject
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override;
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL enter) override;
  HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override;
  HRESULT STDMETHODCALLTYPE UIDeactivate() override;
  HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT position, LPCRECT clip) override;
  HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override;

  // IOleInPlaceActiveObject
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG message) override;
  HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL activate) override;
  HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL activate) override;
  HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frame) override;
  HRESULT STDMETHODCALLTYPE EnableModeless(BOOL enable) override;

  // IOleControl
  HRESULT STDMETHODCALLTYPE GetControlInfo(CONTROLINFO* info) override;
  HRESULT STDMETHODCALLTYPE OnMnemonic(MSG* message) override;
  HRESULT STDMETHODCALLTYPE OnAmbientPropertyChange(DISPID id) override;
  HRESULT STDMETHODCALLTYPE FreezeEvents(BOOL freeze) override;

  // IViewObject2
  HRESULT STDMETHODCALLTYPE Draw(DWORD aspect, LONG index, void* aspect_info, DVTARGETDEVICE* device, HDC target_dc,
                                 HDC draw_dc, LPCRECTL bounds, LPCRECTL window_bounds,
                                 BOOL(STDMETHODCALLTYPE* keep_going)(ULONG_PTR), ULONG_PTR keep_going_argument) override;
  HRESULT STDMETHODCALLTYPE GetColorSet(DWORD aspect, LONG index, void* aspect_info, DVTARGETDEVICE* device,
                                        HDC target_dc, LOGPALETTE** colours) override;
  HRESULT STDMETHODCALLTYPE Freeze(DWORD aspect, LONG index, void* aspect_info, DWORD* freeze) override;
  HRESULT STDMETHODCALLTYPE Unfreeze(DWORD freeze) override;
  HRESULT STDMETHODCALLTYPE SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override;
  HRESULT STDMETHODCALLTYPE GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override;
  HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device, LPSIZEL size) override;

  // IPersist, IPersistStreamInit, IPersistPropertyBag
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
  HRESULT STDMETHODCALLTYPE IsDirty() override;
  HRESULT STDMETHODCALLTYPE Load(LPSTREAM stream) override;
  HRESULT STDMETHODCALLTYPE Save(LPSTREAM stream, BOOL clear_dirty) override;
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override;
  HRESULT STDMETHODCALLTYPE InitNew() override;
  HRESULT STDMETHODCALLTYPE Load(IPropertyBag* bag, IErrorLog* log) override;
  HRESULT STDMETHODCALLTYPE Save(IPropertyBag* bag, BOOL clear_dirty, BOOL save_all) override;

  // IObjectSafety: safe for untrusted callers and for untrusted data alike.
  HRESULT STDMETHODCALLTYPE GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) override;
  HRESULT STDMETHODCALLTYPE SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) override;

  // PluginHost
  int32_t GetURL(const char* url, const char* target, bool mailto) override;
  void ShowStatus(const char* text) override;
  int32_t BeforeFrame() override { return 1; }
  bool IsNonMicrosoftBrowser() override { return false; }

  // The downloads' data and their ends (loaders, window thread).
  void OnLoaderData(KorDataLoader* loader, const void* bytes, uint32_t count) noexcept;
  void ForgetLoader(KorDataLoader* loader) noexcept;

  PlugInst& Instance() noexcept { return instance_; }
  HWND Window() const noexcept { return window_; }

 private:
  KorAx();
  ~KorAx() override;
  HRESULT FinalConstruct() noexcept;

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  HRESULT InPlaceActivate(LONG verb, HWND parent, LPCRECT position) noexcept;
  bool GetBrowser();
  // The site offers the page's bind host.
  bool HasBindHost();
  // The page's URL as far as the container tells it, and whether the page is local.
  PageOrigin Origin();
  // Starts a download of url into a new scene (or background-image) pipe; an empty url
  // drops the background image instead. URLs the rules refuse are dropped.
  void LoadURL(const char* url, bool background);
  // The absolute form of a link through the page's bind host (nothing is fetched), or
  // url itself when there is no bind host.
  std::wstring ResolveLink(const std::wstring& url);
  // The property map's load (a bag without "SRC").
  HRESULT LoadPropertyMap(IPropertyBag* bag, IErrorLog* log);
  void SetDirty() noexcept { dirty_ = true; }

  // Holds the module lock from before the instance exists until after it is gone.
  struct ModuleLock {
    ModuleLock();
    ~ModuleLock();
  };
  ModuleLock module_lock_;
  std::atomic<long> references_{1};
  HMODULE url_library_ = nullptr;
  using CreateURLMonikerFunction = HRESULT(WINAPI*)(IMoniker*, LPCWSTR, IMoniker**);
  using RegisterBindStatusCallbackFunction = HRESULT(WINAPI*)(IBindCtx*, IBindStatusCallback*,
                                                              IBindStatusCallback**, DWORD);
  CreateURLMonikerFunction create_moniker_ = nullptr;
  RegisterBindStatusCallbackFunction register_callback_ = nullptr;
  bool window_attached_ = false;
  PlugInst instance_;
  IWebBrowserApp* browser_ = nullptr;
  BSTR background_image_ = nullptr;
  int32_t rendering_mode_ = 0;
  BSTR camera_ = nullptr;

  HWND window_ = nullptr;
  IOleClientSite* site_ = nullptr;
  IOleInPlaceSite* in_place_site_ = nullptr;
  IOleAdviseHolder* advise_holder_ = nullptr;
  IAdviseSink* view_sink_ = nullptr;
  DWORD view_aspects_ = 0;
  DWORD view_flags_ = 0;
  bool in_place_active_ = false;
  bool ui_active_ = false;
  bool dirty_ = false;
  SIZEL extent_ = {5292, 3969};  // 200 x 150 pixels at 96 dpi, in HIMETRIC
  DWORD safety_options_ = 0;
  std::vector<KorDataLoader*> loaders_;  // live downloads, not counted

  friend class KorDataLoader;
  friend struct KorAxAccess;  // the tests' view of the download list
};

}  // namespace kor
