// The control in a container of our own (client site, in-place site, services, the
// page's bind host and browser, a property bag): property-bag loading with the scene
// last, link resolution through the bind host, status text, the URL rules of a control
// any page may script, downloads that end their pipe when they fail, and the property
// rules a script cannot show (VARIANT_TRUE only, colours that cannot be translated).
// The control is built into this program (see ax_tests.cmake), so the test reaches its
// host side directly.
#include <windows.h>
#include <exdisp.h>
#include <objsafe.h>
#include <ocidl.h>
#include <urlmon.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "plugin/activex/kor_ax.h"
#include "plugin/activex/kor_data_loader.h"
#include "plugin/activex/kor_module.h"
#include "plugin/plugin_module.h"
#include "tests/plugin/activex/win32/ax_test_util.h"

namespace kor {

// The control's own state that the tests look at.
struct KorAxAccess {
  // Reads the list of running downloads; the tests take an empty list to mean that no fetch is
  // under way.
  static size_t LoaderCount(KorAx& control) { return control.loaders_.size(); }
  // Returns a copy of the list, so a loader that finishes and leaves the control does not disturb
  // a walk over it. The pointers in it are borrowed and must not be used after messages are
  // pumped.
  static std::vector<KorDataLoader*> Loaders(KorAx& control) { return control.loaders_; }
};

namespace {

using test::AxOutputPath;
using test::FileUrl;
using test::PumpUntil;

// A COM object of the test: counted, never deleted before the test ends.
template <typename... Interfaces>
class TestObject : public Interfaces... {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override { return --count_; }

 protected:
  ULONG count_ = 1;
};

// Stands in for the browser around the page and records what the control asks of it. It counts
// references but does not delete itself, because it is a member of the fixture and outlives the
// control's use of it.
class FakeBrowser final : public IWebBrowserApp {
 public:
  std::vector<std::wstring> navigated;
  std::vector<std::wstring> targets;
  std::vector<std::wstring> statuses;
  std::wstring location;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // The four interfaces form one inheritance chain, so a single pointer answers for each of
    // them. Newer browser interfaces are refused, which holds the control to what IWebBrowserApp
    // offers.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_IWebBrowser) ||
        IsEqualIID(iid, IID_IWebBrowserApp)) {
      *out = static_cast<IWebBrowserApp*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override { return --count_; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  // Nothing is loaded; the call is only written down. A missing URL becomes "(null)" and a
  // missing, empty-pointer or non-string target becomes "(none)", so the tests can tell an absent
  // argument from an empty one. Both lists grow together, so the same index in each belongs to one
  // call.
  HRESULT STDMETHODCALLTYPE Navigate(BSTR url, VARIANT*, VARIANT* target, VARIANT*, VARIANT*) override {
    navigated.push_back(url ? url : L"(null)");
    targets.push_back(target && target->vt == VT_BSTR && target->bstrVal ? target->bstrVal : L"(none)");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusText(BSTR text) override {
    // A null text gets an entry of its own, so clearing the status line is recorded rather than
    // lost.
    statuses.push_back(text ? text : L"(null)");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_LocationURL(BSTR* url) override {
    *url = SysAllocString(location.c_str());
    // The string belongs to the caller, who frees it with SysFreeString.
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoHome() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoSearch() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Refresh() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Refresh2(VARIANT * /*Level*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Application(IDispatch ** /*ppDisp*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Parent(IDispatch ** /*ppDisp*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Container(IDispatch ** /*ppDisp*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Document(IDispatch ** /*ppDisp*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_TopLevelContainer(VARIANT_BOOL * /*pBool*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Type(BSTR * /*Type*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Left(LONG * /*pl*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Left(LONG /*Left*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Top(LONG * /*pl*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Top(LONG /*Top*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Width(LONG * /*pl*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Width(LONG /*Width*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Height(LONG * /*pl*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Height(LONG /*Height*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_LocationName(BSTR * /*LocationName*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Busy(VARIANT_BOOL * /*pBool*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Quit() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ClientToWindow(int * /*pcx*/, int * /*pcy*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PutProperty(BSTR /*Property*/, VARIANT /*vtValue*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetProperty(BSTR /*Property*/, VARIANT * /*pvtValue*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Name(BSTR * /*Name*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_HWND(SHANDLE_PTR * /*pHWND*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_FullName(BSTR * /*FullName*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Path(BSTR * /*Path*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Visible(VARIANT_BOOL * /*pBool*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Visible(VARIANT_BOOL /*Value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_StatusBar(VARIANT_BOOL * /*pBool*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_StatusBar(VARIANT_BOOL /*Value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_StatusText(BSTR * /*StatusText*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ToolBar(int * /*Value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ToolBar(int /*Value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_MenuBar(VARIANT_BOOL * /*Value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_MenuBar(VARIANT_BOOL /*Value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_FullScreen(VARIANT_BOOL * /*pbFullScreen*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_FullScreen(VARIANT_BOOL /*bFullScreen*/) override { return E_NOTIMPL; }

 private:
  ULONG count_ = 1;
};

// The page's bind host: monikers relative to the page, bindings recorded and run.
class FakeBindHost final : public IBindHost {
 public:
  // Base address for CreateMoniker. It has to agree with the site's page_url and the browser's
  // location, which the tests set to the same page.
  std::wstring page;
  std::vector<std::wstring> bound;  // display names of the monikers bound
  std::vector<std::wstring> link_at_bind;  // the instance's link when each binding started
  // Borrowed from the control by the fixture's SetUp; while it is null, an empty link is recorded
  // for each binding.
  PlugInst* instance = nullptr;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IBindHost)) {
      *out = static_cast<IBindHost*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override { return --count_; }
  HRESULT STDMETHODCALLTYPE CreateMoniker(LPOLESTR name, IBindCtx*, IMoniker** moniker, DWORD) override {
    IMoniker* base = nullptr;
    HRESULT result = CreateURLMoniker(nullptr, page.c_str(), &base);
    if (FAILED(result)) return result;
    result = CreateURLMoniker(base, name, moniker);
    base->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE MonikerBindToStorage(IMoniker* moniker, IBindCtx* context, IBindStatusCallback*,
                                                 REFIID iid, void** out) override {
    LPOLESTR name = nullptr;
    moniker->GetDisplayName(context, nullptr, &name);
    // Recorded before the bind runs, so a binding that fails still counts. The test with the
    // missing files relies on that.
    bound.push_back(name ? name : L"");
    // The moniker allocated the name with the COM task allocator; a null name is fine here too.
    CoTaskMemFree(name);
    // A snapshot taken at this moment, because the link read after loading could not show whether
    // it was set before or after the scene started.
    link_at_bind.push_back(instance ? test::Widen(instance->GetLink().CStr()) : L"");
    // The callback argument is not passed on. Progress reaches a callback that the caller has
    // registered in the bind context, so the context must be handed through unchanged.
    return moniker->BindToStorage(context, nullptr, iid, out);
  }
  HRESULT STDMETHODCALLTYPE MonikerBindToObject(IMoniker*, IBindCtx*, IBindStatusCallback*, REFIID,
                                                void** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }

 private:
  ULONG count_ = 1;
};

// The client site with its in-place site and services; page_url empty: a container that
// is no web page.
class TestSite final : public IOleClientSite, public IOleInPlaceSite, public IServiceProvider {
 public:
  // Parent for the control's window. While it is null, GetWindow fails, as in a container that
  // cannot show the control.
  HWND window = nullptr;
  std::wstring page_url;
  // This pointer and the next are borrowed. Null means that the container does not offer the
  // service, and QueryService then answers E_NOINTERFACE.
  FakeBrowser* browser = nullptr;
  FakeBindHost* bind_host = nullptr;

  // With three base interfaces the object has three different addresses, so each branch casts to
  // the base that was asked for. IUnknown shares the client site's branch and gives the same
  // pointer each time, as COM identity demands.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) {
      *out = static_cast<IOleClientSite*>(this);
    } else if (IsEqualIID(iid, IID_IOleWindow) || IsEqualIID(iid, IID_IOleInPlaceSite)) {
      *out = static_cast<IOleInPlaceSite*>(this);
    } else if (IsEqualIID(iid, IID_IServiceProvider)) {
      *out = static_cast<IServiceProvider*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    // One count serves the three bases, since AddRef and Release here override the methods of each
    // of them.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override { return --count_; }
  // IOleClientSite
  HRESULT STDMETHODCALLTYPE SaveObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD which, IMoniker** moniker) override {
    *moniker = nullptr;
    // Only the container's own moniker is given out. An empty page_url fails here, which is how
    // the control meets a container that is no web page.
    if (which != OLEWHICHMK_CONTAINER || page_url.empty()) return E_FAIL;
    return CreateURLMoniker(nullptr, page_url.c_str(), moniker);
  }
  HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override {
    *container = nullptr;
    // The control has to manage without a container object.
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }
  // IOleInPlaceSite
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* out) override {
    *out = window;
    return window ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                             LPRECT clip, LPOLEINPLACEFRAMEINFO) override {
    *frame = nullptr;
    *document = nullptr;
    // The same 160 by 120 size as the frame window that Embed creates, so the control fills it.
    // There is no frame or document window to hand out, and the frame info is left untouched.
    SetRect(position, 0, 0, 160, 120);
    *clip = *position;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }
  // IServiceProvider
  HRESULT STDMETHODCALLTYPE QueryService(REFGUID service, REFIID iid, void** out) override {
    *out = nullptr;
    // The service is looked up by the interface's own id, then the object answers for the
    // interface wanted and counts the reference. Both members are read at each call, so a test can
    // take a service away or bring it back between two requests.
    if (browser && IsEqualGUID(service, IID_IWebBrowserApp)) return browser->QueryInterface(iid, out);
    if (bind_host && IsEqualGUID(service, IID_IBindHost)) return bind_host->QueryInterface(iid, out);
    return E_NOINTERFACE;
  }

 private:
  ULONG count_ = 1;
};

// A property bag backed by a map. Lookup is exact, case included, so a key has to be spelled just
// as the control asks for it: "SRC" and "Src" are two different entries.
class FakeBag final : public IPropertyBag {
 public:
  std::map<std::wstring, std::wstring> values;
  std::vector<std::wstring> reads;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPropertyBag)) {
      *out = static_cast<IPropertyBag*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override { return --count_; }
  HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
    // Noted before the lookup, so the list holds the names the bag does not have as well, in the
    // order they were asked for.
    reads.push_back(name);
    auto found = values.find(name);
    // The answer for a name the page did not give; the caller's variant stays as it was.
    if (found == values.end()) return E_INVALIDARG;
    // Whatever the caller left in the variant is freed before it is overwritten. The type the
    // caller may have preset is ignored: a value always comes back as a string, and turning "77"
    // into a number is left to the control. The caller owns the new string.
    VariantClear(value);
    value->vt = VT_BSTR;
    value->bstrVal = SysAllocString(found->second.c_str());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(LPCOLESTR, VARIANT*) override { return S_OK; }

 private:
  ULONG count_ = 1;
};

// One control of this program, released at the end of the test.
class AxSite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The control is linked into this program, so no loader calls its module entry. The suite does
    // it once, with the program's own handle, before the first control is created.
    OnPluginModuleLoad(GetModuleHandleW(nullptr));
    SetEnvironmentVariableA("TRELLUM_UNATTENDED", "1");
  }

  void SetUp() override {
    // S_FALSE would mean that COM was still initialised on this thread, so asking for exactly S_OK
    // also shows that the previous test balanced its calls. The apartment is single-threaded,
    // which is why the waits below pump messages.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    void* out = nullptr;
    ASSERT_EQ(KorAx::Create(kIidITrellum, &out), S_OK);
    trellum_ = static_cast<ITrellum*>(out);
    // A second view of the same object without a reference of its own. It goes through ITrellum
    // because that is the pointer type behind the void pointer; it is valid only as long as the
    // control lives.
    control_ = static_cast<KorAx*>(trellum_);
    bind_host_.instance = &control_->Instance();
  }

  // Two ways in: a test that gave the control away has set trellum_ to null and just waits for the
  // module locks to go. Otherwise the control is closed and taken out of the site here before the
  // last release.
  void TearDown() override {
    if (!trellum_) {
      // Released by the test itself.
      PumpUntil([] { return KorModule::Instance().LockCount() == 0; }, 10000);
    } else if (IOleObject* object = Ole()) {
      // Close comes first, while the site can still answer the control. Clearing the site then
      // makes the control let go of the fixture's members, which are about to be destroyed.
      object->Close(OLECLOSE_NOSAVE);
      object->SetClientSite(nullptr);
      object->Release();
    }
    if (trellum_) trellum_->Release();
    // The condition is never true, so this pumps for the full 100 ms and gives posted clean-up
    // work a chance to run before the locks are counted.
    PumpUntil([] { return false; }, 100);
    if (frame_) DestroyWindow(frame_);
    // Checked in each test, so an object left behind is reported by the test that left it and not
    // by a later one.
    EXPECT_EQ(KorModule::Instance().LockCount(), 0);
    CoUninitialize();
  }

  // Hands out a counted pointer that the caller must release. It stays null when the interface is
  // refused.
  IOleObject* Ole() {
    IOleObject* object = nullptr;
    trellum_->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object));
    return object;
  }

  // The control in the site: with a browser and a bind host when the page has a URL.
  void Embed(const std::wstring& page, bool with_window) {
    // The page, browser and bind host are in place before SetClientSite, so the control finds them
    // from its first question on. An empty page does not clear services that an earlier call has
    // set.
    site_.page_url = page;
    if (!page.empty()) {
      browser_.location = page;
      bind_host_.page = page;
      site_.browser = &browser_;
      site_.bind_host = &bind_host_;
    }
    IOleObject* object = Ole();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->SetClientSite(&site_), S_OK);
    if (with_window) {
      frame_ = CreateWindowExW(0, L"STATIC", L"site", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 300, 0, 160, 120,
                               nullptr, nullptr, nullptr, nullptr);
      // Has to be set before the verb runs: activation asks the site for the parent window, and a
      // null one makes GetWindow fail.
      site_.window = frame_;
      EXPECT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site_, 0, frame_, nullptr), S_OK);
      EXPECT_NE(control_->Window(), nullptr);
    }
    object->Release();
  }

  // Pumps until the control's download list is empty, for at most 30 seconds. Sleeping instead
  // would stall the downloads, since asynchronous bindings report through this thread's messages.
  bool WaitForDownloads() {
    return PumpUntil([&] { return KorAxAccess::LoaderCount(*control_) == 0; }, 30000);
  }

  ITrellum* trellum_ = nullptr;
  KorAx* control_ = nullptr;
  TestSite site_;
  FakeBrowser browser_;
  FakeBindHost bind_host_;
  HWND frame_ = nullptr;
};

// A file URL in one spelling: the moniker library writes "file://Z:\\a\\b" for
// "file:///Z:/a/b".
std::wstring CanonicalFileUrl(std::wstring url) {
  if (url.compare(0, 5, L"file:") == 0) {
    url.erase(0, 5);
    while (!url.empty() && (url[0] == L'/' || url[0] == L'\\')) url.erase(0, 1);
    for (wchar_t& c : url) {
      if (c == L'\\') c = L'/';
      if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
    }
    url = L"file:///" + url;
  }
  return url;
}

std::wstring DirectoryUrl() {
  std::wstring page = FileUrl(AxOutputPath("page.htm"));
  return page.substr(0, page.rfind(L'/') + 1);
}

// Upper-case names are the page's parameter names. A bag that has SRC is read by that list and not
// by the property map, which the next test covers.
TEST_F(AxSite, BagWithSrcParsesTheNamesLikePageParametersAndStartsTheSceneLast) {
  test::AxTorusScene();
  Embed(DirectoryUrl() + L"page.htm", false);
  FakeBag bag;
  bag.values[L"SRC"] = L"ax_torus.tlm";
  bag.values[L"LINK"] = L"http://example.com/next.htm";
  bag.values[L"MINFACES"] = L"77";
  bag.values[L"ROTATION"] = L"1";
  IPersistPropertyBag* persist = nullptr;
  ASSERT_EQ(trellum_->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&persist)), S_OK);
  EXPECT_EQ(persist->Load(&bag, nullptr), S_OK);
  persist->Release();

  ASSERT_FALSE(bag.reads.empty());
  // SRC is asked for first, because its presence decides how the rest of the bag is read.
  EXPECT_EQ(bag.reads.front(), L"SRC");
  // Counts each read, found or not, so a name added to or dropped from the control's list changes
  // this number.
  EXPECT_EQ(bag.reads.size(), 38u);
  EXPECT_EQ(bag.reads.back(), L"BAUD");
  EXPECT_STREQ(control_->Instance().GetLink().CStr(), "http://example.com/next.htm");
  EXPECT_EQ(control_->Instance().GetMinFaces(), 77);
  // The source keeps the text the page gave; only the moniker carries the resolved address.
  EXPECT_STREQ(control_->Instance().GetSource().CStr(), "ax_torus.tlm");
  // The scene went through the page's bind host, resolved against the page, after the
  // other settings were in place.
  ASSERT_EQ(bind_host_.bound.size(), 1u);
  EXPECT_EQ(CanonicalFileUrl(bind_host_.bound[0]), CanonicalFileUrl(FileUrl(AxOutputPath("ax_torus.tlm"))));
  // The link had already arrived when the scene's binding began. Had the scene started right after
  // SRC was read, this entry would be empty.
  EXPECT_EQ(bind_host_.link_at_bind[0], L"http://example.com/next.htm");
  EXPECT_TRUE(WaitForDownloads());
}

// Without SRC the names are the control's property names. BAUD belongs to the page list alone, so
// its value must change nothing, and the rate from before the load is kept for comparison.
TEST_F(AxSite, BagWithoutSrcLoadsThePropertyMapAndIgnoresPageOnlyNames) {
  Embed(L"", false);
  FakeBag bag;
  bag.values[L"MinFaces"] = L"12";
  bag.values[L"AllowZoom"] = L"0";
  bag.values[L"LinkURL"] = L"http://example.com/x";
  bag.values[L"BAUD"] = L"9600";
  bag.values[L"_cx"] = L"2000";
  int32_t baud_before = control_->Instance().BaudRate();
  IPersistPropertyBag* persist = nullptr;
  ASSERT_EQ(trellum_->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&persist)), S_OK);
  EXPECT_EQ(persist->Load(&bag, nullptr), S_OK);
  persist->Release();
  EXPECT_EQ(control_->Instance().GetMinFaces(), 12);
  EXPECT_FALSE(control_->Instance().GetZoom());
  EXPECT_STREQ(control_->Instance().GetLink().CStr(), "http://example.com/x");
  EXPECT_EQ(control_->Instance().BaudRate(), baud_before);
  SIZEL extent = {};
  IOleObject* object = Ole();
  object->GetExtent(DVASPECT_CONTENT, &extent);
  object->Release();
  // Extents are in HIMETRIC, hundredths of a millimetre, so "_cx" of 2000 is 20 mm and comes back
  // without conversion to pixels.
  EXPECT_EQ(extent.cx, 2000);
}

TEST_F(AxSite, LinksResolveThroughThePageAndUnsafeSchemesAreDropped) {
  struct Case {
    const wchar_t* page;
    const char* url;
    bool mailto;
    const wchar_t* navigated;  // null: dropped
  };
  // Each row gives a page, a link, and the address the browser should receive. From
  // "/dir/page.htm", "../up.htm" climbs one level to "/up.htm". Script schemes are dropped
  // whatever their case and even after a leading blank. A file URL or a bare drive path is dropped
  // from an http page, while a file page may link to another file.
  const Case cases[] = {
      {L"http://example.invalid/dir/page.htm", "other.htm", false, L"http://example.invalid/dir/other.htm"},
      {L"http://example.invalid/dir/page.htm", "../up.htm", false, L"http://example.invalid/up.htm"},
      {L"http://example.invalid/dir/page.htm", "https://example.org/a", false, L"https://example.org/a"},
      {L"http://example.invalid/dir/page.htm", "mailto:someone@example.com", true, L"mailto:someone@example.com"},
      {L"http://example.invalid/dir/page.htm", "javascript:alert(1)", false, nullptr},
      {L"http://example.invalid/dir/page.htm", " JavaScript:alert(1)", false, nullptr},
      {L"http://example.invalid/dir/page.htm", "vbscript:msgbox(1)", false, nullptr},
      {L"http://example.invalid/dir/page.htm", "file:///C:/windows/win.ini", false, nullptr},
      {L"http://example.invalid/dir/page.htm", "C:\\windows\\win.ini", false, nullptr},
      {L"file:///Z:/pages/page.htm", "file:///Z:/pages/other.htm", false, L"file:///Z:/pages/other.htm"},
      {L"file:///Z:/pages/page.htm", "javascript:alert(1)", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // One control serves all rows. The page is changed in all three places the control could ask,
    // then the site is set again.
    site_.page_url = c.page;
    browser_.location = c.page;
    bind_host_.page = c.page;
    site_.browser = &browser_;
    site_.bind_host = &bind_host_;
    IOleObject* object = Ole();
    object->SetClientSite(&site_);
    object->Release();
    // Cleared for each row, so a count of one means exactly one navigation for this link.
    browser_.navigated.clear();
    browser_.targets.clear();
    control_->GetURL(c.url, "_blank", c.mailto);
    if (c.navigated) {
      ASSERT_EQ(browser_.navigated.size(), 1u);
      EXPECT_EQ(browser_.navigated[0], c.navigated);
      EXPECT_EQ(browser_.targets[0], L"_blank");
    } else {
      EXPECT_TRUE(browser_.navigated.empty()) << (browser_.navigated.empty() ? "" : test::Narrow(browser_.navigated[0]));
    }
  }
  // Resolving a link fetches nothing.
  EXPECT_TRUE(bind_host_.bound.empty());
}

// The first text is shown with no browser present and must vanish without harm. After the second
// Embed two more calls are made, so two entries prove that the first one was not kept and
// delivered later.
TEST_F(AxSite, StatusTextReachesTheBrowserAndNothingHappensWithoutOne) {
  Embed(L"", false);
  control_->ShowStatus("no browser here");
  Embed(L"http://example.invalid/page.htm", false);
  control_->ShowStatus("Loading scene");
  control_->ShowStatus(nullptr);
  ASSERT_EQ(browser_.statuses.size(), 2u);
  EXPECT_EQ(browser_.statuses[0], L"Loading scene");
  EXPECT_EQ(browser_.statuses[1], L"(null)");
}

TEST_F(AxSite, DataRequestsGoByExtensionAndRemotePagesCannotReadLocalFiles) {
  Embed(L"http://example.invalid/dir/page.htm", false);
  // A remote page: local files and script URLs are never fetched, whichever road.
  BSTR local_scene = SysAllocString(L"file:///Z:/etc/passwd.tlm");
  BSTR local_picture = SysAllocString(L"C:\\windows\\a.jpg");
  // The put itself succeeds although the address may not be fetched from this page. The refusal
  // shows only in the empty binding and loader lists below.
  EXPECT_EQ(trellum_->put_Source(local_scene), S_OK);
  EXPECT_EQ(trellum_->put_BackgroundImage(local_picture), S_OK);
  SysFreeString(local_scene);
  SysFreeString(local_picture);
  control_->GetURL("javascript:x.tlm", nullptr, false);
  EXPECT_TRUE(bind_host_.bound.empty());
  EXPECT_EQ(KorAxAccess::LoaderCount(*control_), 0u);
  // Without the page's bind host nothing can resolve a relative URL against the page.
  site_.bind_host = nullptr;
  control_->GetURL("relative.tlm", nullptr, false);
  EXPECT_EQ(KorAxAccess::LoaderCount(*control_), 0u);
  site_.bind_host = &bind_host_;

  // A local page: the extension picks the stream; others are ignored.
  bind_host_.page = DirectoryUrl() + L"page.htm";
  site_.page_url = bind_host_.page;
  browser_.location = bind_host_.page;
  // Five requests but two bindings: ".TLM" and ".Jpeg" are known in any case, while ".kor", ".gif"
  // and a name without an extension start nothing.
  control_->GetURL("missing_a.TLM", nullptr, false);
  control_->GetURL("missing_b.Jpeg", nullptr, false);
  control_->GetURL("missing_c.kor", nullptr, false);
  control_->GetURL("missing_d.gif", nullptr, false);
  control_->GetURL("missing_e", nullptr, false);
  ASSERT_EQ(bind_host_.bound.size(), 2u);
  EXPECT_EQ(CanonicalFileUrl(bind_host_.bound[0]), CanonicalFileUrl(DirectoryUrl() + L"missing_a.TLM"));
  EXPECT_EQ(CanonicalFileUrl(bind_host_.bound[1]), CanonicalFileUrl(DirectoryUrl() + L"missing_b.Jpeg"));
  // Missing files: the bindings fail, and each pipe still ends, so no reader waits.
  std::vector<RefPtr<PlugDataEater>> pipes;
  // The pipes are held by counted references before the wait, because the loaders leave the
  // control as they finish and could not be asked afterwards.
  for (KorDataLoader* loader : KorAxAccess::Loaders(*control_)) pipes.emplace_back(loader->Pipe());
  EXPECT_TRUE(WaitForDownloads());
  for (const auto& pipe : pipes) {
    auto* byte_pipe = dynamic_cast<PlugPipe*>(pipe.Get());
    ASSERT_NE(byte_pipe, nullptr);
    // A closed pipe tells its reader that no more data will come. If a failed binding left it
    // open, the reader would wait for ever.
    EXPECT_TRUE(byte_pipe->Pipe().IsClosed());
  }
}

TEST_F(AxSite, OnlyVariantTrueIsTrueAndUntranslatableColoursKeepTheOldOne) {
  Embed(L"", false);
  // VARIANT_TRUE is -1, so 1 is non-zero but not true, and the property is stored as false. The
  // preset 7 shows that the getter really wrote its result.
  EXPECT_EQ(trellum_->put_AllowRotateX(1), S_OK);
  VARIANT_BOOL free_axis = 7;
  EXPECT_EQ(trellum_->get_AllowRotateX(&free_axis), S_OK);
  EXPECT_EQ(free_axis, VARIANT_FALSE);
  EXPECT_EQ(trellum_->put_AllowRotateX(VARIANT_TRUE), S_OK);
  EXPECT_EQ(trellum_->get_AllowRotateX(&free_axis), S_OK);
  EXPECT_EQ(free_axis, VARIANT_TRUE);

  // An OLE colour is laid out as 0x00BBGGRR, so this is pure red.
  EXPECT_EQ(trellum_->put_BackgroundColor(0x0000FF), S_OK);
  OLE_COLOR colour = 0;
  EXPECT_EQ(trellum_->get_BackgroundColor(&colour), S_OK);
  EXPECT_EQ(colour, 0x0000FFu);
  EXPECT_NE(trellum_->put_BackgroundColor(0x800000FF), S_OK);  // no such system colour
  EXPECT_NE(trellum_->put_BackgroundColor(0x05000000), S_OK);  // no such colour kind
  EXPECT_EQ(trellum_->get_BackgroundColor(&colour), S_OK);
  // Neither refused colour has touched the stored red.
  EXPECT_EQ(colour, 0x0000FFu);

  // Stored colours beyond 0..1 read back clamped.
  control_->Instance().SetBackground(FVector(2.0f, 0.5f, -1.0f));
  EXPECT_EQ(trellum_->get_BackgroundColor(&colour), S_OK);
  // Red 2.0 clamps to 1 and gives 0xFF; green 0.5 is 127.5 of 255, cut to 0x7F; blue -1 clamps to
  // 0. Put together as 0x00BBGGRR that is 0x007FFF.
  EXPECT_EQ(colour, 0x7FFFu);

  // A refused put still marks the control as changed.
  IPersistStreamInit* persist = nullptr;
  ASSERT_EQ(trellum_->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)), S_OK);
  persist->InitNew();
  EXPECT_EQ(trellum_->put_MinFaces(-1), E_FAIL);
  // S_OK is the "changed" answer of IsDirty and S_FALSE the "unchanged" one, so a SUCCEEDED test
  // could not tell them apart.
  EXPECT_EQ(persist->IsDirty(), S_OK);
  persist->Release();

  int32_t renderer = -1;
  // An unknown renderer number is accepted without an error but is not kept: reading it back gives
  // the default.
  EXPECT_EQ(trellum_->put_Renderer(5), S_OK);
  EXPECT_EQ(trellum_->get_Renderer(&renderer), S_OK);
  EXPECT_EQ(renderer, korDefaultRenderer);
}

TEST_F(AxSite, StreamKeepsThePropertiesAndRefusesCutOrOversizedData) {
  Embed(L"", false);
  BSTR link = SysAllocString(L"http://example.com/saved");
  EXPECT_EQ(trellum_->put_LinkURL(link), S_OK);
  SysFreeString(link);
  EXPECT_EQ(trellum_->put_MinFaces(321), S_OK);
  EXPECT_EQ(trellum_->put_AllowPan(VARIANT_FALSE), S_OK);
  EXPECT_EQ(trellum_->put_Scale2D(2.5f), S_OK);
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  IPersistStreamInit* persist = nullptr;
  ASSERT_EQ(trellum_->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)), S_OK);
  // TRUE asks the control to clear its changed mark after saving, which the S_FALSE on the next
  // line confirms.
  EXPECT_EQ(persist->Save(stream, TRUE), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  persist->Release();
  STATSTG stat = {};
  stream->Stat(&stat, STATFLAG_NONAME);
  // The size comes from the stream and not from the memory block under it, which may be larger
  // than what was written.
  ULONG size = ULONG(stat.cbSize.QuadPart);
  std::vector<BYTE> bytes(size);
  LARGE_INTEGER zero = {};
  // Saving left the position at the end, so the stream is rewound before it is read back.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  stream->Read(bytes.data(), size, &read);
  stream->Release();

  // Loads the given bytes into a new control, so nothing from an earlier load can hide a failure.
  // The control is handed back with its reference even when the load is refused, and the caller
  // has to release it each time.
  auto load = [&](const std::vector<BYTE>& data, KorAx** made) -> HRESULT {
    void* out = nullptr;
    EXPECT_EQ(KorAx::Create(kIidITrellum, &out), S_OK);
    *made = static_cast<KorAx*>(static_cast<ITrellum*>(out));
    IStream* in = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &in);
    in->Write(data.data(), ULONG(data.size()), nullptr);
    in->Seek(zero, STREAM_SEEK_SET, nullptr);
    IPersistStreamInit* loader = nullptr;
    static_cast<ITrellum*>(*made)->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&loader));
    HRESULT result = loader->Load(in);
    loader->Release();
    in->Release();
    return result;
  };
  KorAx* copy = nullptr;
  EXPECT_EQ(load(bytes, &copy), S_OK);
  EXPECT_STREQ(copy->Instance().GetLink().CStr(), "http://example.com/saved");
  EXPECT_EQ(copy->Instance().GetMinFaces(), 321);
  EXPECT_FALSE(copy->Instance().GetPan());
  EXPECT_FLOAT_EQ(copy->Instance().GetScale2D(), 2.5f);
  static_cast<ITrellum*>(copy)->Release();

  // Cut anywhere: refused, never read past the end.
  for (size_t cut : {size_t(0), size_t(3), size_t(10), bytes.size() / 2, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    std::vector<BYTE> part(bytes.begin(), bytes.begin() + long(cut));
    EXPECT_EQ(load(part, &copy), E_FAIL);
    static_cast<ITrellum*>(copy)->Release();
  }
  // A text that claims 4 G characters is refused without the allocation.
  std::vector<BYTE> huge(bytes.begin(), bytes.begin() + 12);
  VARTYPE text_type = VT_BSTR;
  DWORD length = 0xFFFFFFF0u;
  huge.insert(huge.end(), reinterpret_cast<BYTE*>(&text_type), reinterpret_cast<BYTE*>(&text_type) + 2);
  huge.insert(huge.end(), reinterpret_cast<BYTE*>(&length), reinterpret_cast<BYTE*>(&length) + 4);
  EXPECT_EQ(load(huge, &copy), E_FAIL);
  static_cast<ITrellum*>(copy)->Release();
}

// Every property put by name through the type library lands in the instance setting it
// names: the library's slots and the control's vtable agree.
TEST_F(AxSite, PropertiesByNameReachTheirOwnSettings) {
  Embed(L"", false);
  // Borrowed from trellum_ and not counted. Going through IDispatch by name tests the type library
  // as well as the setters.
  IDispatch* dispatch = trellum_;
  auto put_bool = [&](const wchar_t* name, bool on) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BOOL;
    value.boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
    EXPECT_EQ(test::PutProperty(dispatch, name, value), S_OK) << test::Narrow(name);
  };
  auto put_float = [&](const wchar_t* name, float number) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R4;
    value.fltVal = number;
    EXPECT_EQ(test::PutProperty(dispatch, name, value), S_OK) << test::Narrow(name);
  };
  PlugInst& instance = control_->Instance();
  // All values are put before any is read, and most differ from each other. A name wired to its
  // neighbour's slot therefore leaves a wrong value in one of the checks below.
  put_float(L"RotationSpeed", 12.5f);
  put_float(L"fps", 7.0f);
  put_float(L"YawLimit", 33.0f);
  put_float(L"Scale2D", 2.0f);
  EXPECT_EQ(test::PutInt(dispatch, L"MinFaces", 99), S_OK);
  EXPECT_EQ(test::PutInt(dispatch, L"AntiAlias", korAntiAliasLow), S_OK);
  EXPECT_EQ(test::PutInt(dispatch, L"MouseAlign", korAlignXYZ), S_OK);
  EXPECT_EQ(test::PutInt(dispatch, L"BorderStyle", korUIFancy), S_OK);
  EXPECT_EQ(test::PutInt(dispatch, L"TextureShading", korDecal), S_OK);
  EXPECT_EQ(test::PutInt(dispatch, L"RenderingMode", korWireframe), S_OK);
  EXPECT_EQ(test::PutInt(dispatch, L"MouseOverColor", 0x00FF00), S_OK);
  put_bool(L"AllowZoom", false);
  put_bool(L"AllowPan", false);
  put_bool(L"AllowRotateY", false);
  put_bool(L"BackFaceCulling", false);
  put_bool(L"ShowLogo", false);
  put_bool(L"ShowFaceCount", false);
  put_bool(L"EnableMenu", false);
  put_bool(L"MouseInteraction", false);
  put_bool(L"MouseRes", false);
  put_bool(L"MouseOverColorFlag", true);
  put_bool(L"AutoResolution", true);
  EXPECT_EQ(test::PutText(dispatch, L"LinkName", L"the name"), S_OK);
  EXPECT_EQ(test::PutText(dispatch, L"LinkTarget", L"_top"), S_OK);
  EXPECT_EQ(test::PutText(dispatch, L"PlatterAxis", L"0 0 1"), S_OK);

  EXPECT_FLOAT_EQ(instance.GetPlatterSpeed(), 12.5f);
  EXPECT_FLOAT_EQ(instance.GetMinFps(), 7.0f);
  EXPECT_FLOAT_EQ(instance.GetYawAngle(), 33.0f);
  EXPECT_FLOAT_EQ(instance.GetScale2D(), 2.0f);
  EXPECT_EQ(instance.GetMinFaces(), 99);
  // The instance has its own numbering: the property constant korAntiAliasLow arrives as 4. The
  // mouse, texture and rendering modes below are mapped in the same way.
  EXPECT_EQ(instance.GetAntiAlias(), 4);
  EXPECT_EQ(instance.GetRotationMode(), 1);
  EXPECT_TRUE(instance.IsFancyUI());
  EXPECT_EQ(instance.GetTextureShading(), 1);
  EXPECT_EQ(instance.GetShadingMode(), 0);
  // 0x00FF00 sets the green byte alone, which becomes 1.0 in y while red in x stays 0.
  EXPECT_FLOAT_EQ(instance.GetMouseOverBackground().y, 1.0f);
  EXPECT_FLOAT_EQ(instance.GetMouseOverBackground().x, 0.0f);
  EXPECT_FALSE(instance.GetZoom());
  EXPECT_FALSE(instance.GetPan());
  // Only the Y axis was locked above; X and Z must stay free, which shows that the three switches
  // are separate.
  EXPECT_TRUE(instance.IsAxisFree('x'));
  EXPECT_FALSE(instance.IsAxisFree('y'));
  EXPECT_TRUE(instance.IsAxisFree('z'));
  EXPECT_FALSE(instance.GetCulling());
  EXPECT_FALSE(instance.GetShowLogo());
  EXPECT_FALSE(instance.GetShowFaceCount());
  EXPECT_FALSE(instance.GetMenuEnabled());
  EXPECT_FALSE(instance.GetMouseInteraction());
  EXPECT_FALSE(instance.GetMouseResolution());
  EXPECT_TRUE(instance.GetMouseOverColorActive());
  EXPECT_TRUE(instance.IsAutoRes());
  EXPECT_STREQ(instance.GetLinkName().CStr(), "the name");
  EXPECT_STREQ(instance.GetLinkTarget().CStr(), "_top");
  EXPECT_STREQ(instance.GetPlatterAxis().CStr(), "0 0 1");

  // And back through the library: the kept values, not the instance's.
  int32_t mode = -1;
  EXPECT_EQ(trellum_->get_RenderingMode(&mode), S_OK);
  EXPECT_EQ(mode, korWireframe);
  int32_t rotation_type = -1;
  EXPECT_EQ(test::PutInt(dispatch, L"RotationType", korRotateGlobal), S_OK);
  EXPECT_EQ(trellum_->get_RotationType(&rotation_type), S_OK);
  // The global rotation type is accepted without an error but reads back as local.
  EXPECT_EQ(rotation_type, korRotateLocal);
}

TEST_F(AxSite, SafetyOptionsReportScriptingAndInitialisationAlike) {
  IObjectSafety* safety = nullptr;
  ASSERT_EQ(trellum_->QueryInterface(IID_IObjectSafety, reinterpret_cast<void**>(&safety)), S_OK);
  const DWORD both = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
  // Each interface is asked, set and asked again, and each must offer both options, so a page can
  // script the control and initialise it under the same terms.
  for (REFIID iid : {IID_IDispatch, IID_IPersistPropertyBag, IID_IPersistStreamInit}) {
    DWORD supported = 0, enabled = 0;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(iid, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, both);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(iid, both, both), S_OK);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(iid, &supported, &enabled), S_OK);
    EXPECT_EQ(enabled, both);
  }
  DWORD supported = 0, enabled = 0;
  // An interface outside the covered set is refused by name, and an option bit outside the two
  // supported ones fails instead of being ignored.
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IClassFactory, &supported, &enabled), E_NOINTERFACE);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 0x100, 0x100), E_FAIL);
  safety->Release();
}

// The menu loop's timer: the container lets the control go while its menu is open.
struct MenuRelease {
  // Static, because a timer procedure is given no pointer of the caller's.
  static ITrellum* control;
  static long locks_after_release;
  static void CALLBACK Fire(HWND, UINT, UINT_PTR timer, DWORD) {
    // A thread timer repeats until it is killed; stopping it first makes sure the control is
    // released once.
    KillTimer(nullptr, timer);
    IOleObject* object = nullptr;
    control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object));
    object->SetClientSite(nullptr);
    object->Release();
    // Gives up the test's reference while ShowContextMenu is still on the stack below this call.
    control->Release();
    // Read before the menu closes, so it shows whether the control outlived the release. The
    // starting value of -1 makes the test fail if the timer never fired.
    locks_after_release = KorModule::Instance().LockCount();
    // Ends the menu's modal loop, without which ShowContextMenu would not return.
    EndMenu();
  }
};
ITrellum* MenuRelease::control = nullptr;
long MenuRelease::locks_after_release = -1;

TEST_F(AxSite, LastReleaseWhileTheContextMenuIsOpenWaitsUntilTheMenuHasUnwound) {
  Embed(L"", true);
  ASSERT_NE(control_->Instance().Window(), nullptr);
  // The reference moves to the timer procedure. With trellum_ null, TearDown does not release it a
  // second time; control_ stays usable only because the control puts off its own end.
  MenuRelease::control = trellum_;
  trellum_ = nullptr;
  // The menu's own loop dispatches this timer, so after 300 ms the release happens inside it.
  SetTimer(nullptr, 0, 300, &MenuRelease::Fire);
  // The loop returns into an instance that still lives.
  control_->Instance().ShowContextMenu();
  EXPECT_GT(MenuRelease::locks_after_release, 0) << "the control went while its menu ran";
  EXPECT_EQ(control_->Instance().ModalShield(), nullptr);
  // The locks reach zero only once messages are pumped, after the menu code has returned.
  EXPECT_TRUE(PumpUntil([] { return KorModule::Instance().LockCount() == 0; }, 10000));
}

TEST_F(AxSite, InPlaceActivationGivesTheInstanceTheControlsWindow) {
  Embed(L"", true);
  ASSERT_NE(control_->Window(), nullptr);
  EXPECT_EQ(GetParent(control_->Window()), frame_);
  EXPECT_NE(control_->Instance().Window(), nullptr);
  IOleInPlaceObject* in_place = nullptr;
  ASSERT_EQ(trellum_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&in_place)), S_OK);
  // The right and bottom edges are positions and not sizes: 110 - 10 gives the width 100 and 85 -
  // 5 the height 80 expected below.
  RECT place = {10, 5, 110, 85};
  EXPECT_EQ(in_place->SetObjectRects(&place, &place), S_OK);
  RECT client = {};
  GetClientRect(control_->Window(), &client);
  EXPECT_EQ(client.right, 100);
  EXPECT_EQ(client.bottom, 80);
  // Deactivating has to destroy the window and also take it from the instance, which would
  // otherwise keep a dead handle.
  EXPECT_EQ(in_place->InPlaceDeactivate(), S_OK);
  EXPECT_EQ(control_->Window(), nullptr);
  EXPECT_EQ(control_->Instance().Window(), nullptr);
  in_place->Release();
}

}  // namespace
}  // namespace kor
