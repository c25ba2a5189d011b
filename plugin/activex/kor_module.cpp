/*
 * Makes the control available to COM: it hands out the class factory, decides when the DLL may
 * unload, caches the type information and writes or removes the registry entries. Factory
 * references, LockServer calls and running downloads all feed one count, g_locks. The first lock
 * starts the plugin engine, and the last unlock releases the type information, stops the engine
 * and unregisters the window class, all under ModuleMutex. Registration runs the resource script,
 * then the component categories, then the type library; removal takes the categories before the
 * script.
 */
#include "plugin/activex/kor_module.h"

#include <comcat.h>
#include <olectl.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "core/base/error.h"
#include "plugin/activex/itrellum.h"
#include "plugin/activex/kor_ax.h"
#include "plugin/activex/registry_win32.h"
#include "plugin/plugin_module.h"
#include "plugin/reg_script.h"
#include "plugin/report_error.h"

namespace kor {

namespace {

// The engine's start and stop run under this lock, so a control created on one thread
// while the last one goes on another never finds it half stopped.
std::mutex& ModuleMutex() {
  // Not recursive: whatever runs under it, the engine's start and stop included, must not call
  // Lock, Unlock or the type information getters on the same thread.
  static std::mutex mutex;
  return mutex;
}
// Changed under the mutex, but atomic because LockCount reads it without.
std::atomic<long> g_locks{0};
ITypeInfo* g_interface_info = nullptr;
ITypeInfo* g_class_info = nullptr;

// {7DD95801-9882-11CF-9FA9-00AA006C42C4}, {7DD95802-9882-11CF-9FA9-00AA006C42C4}
constexpr GUID kCatidSafeForScripting = {0x7DD95801, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};
constexpr GUID kCatidSafeForInitializing = {0x7DD95802, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};
// {0002E005-0000-0000-C000-000000000046}, {0002E012-0000-0000-C000-000000000046}
constexpr GUID kClsidStdComponentCategoriesMgr = {0x0002E005, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kIidICatRegister = {0x0002E012, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

constexpr int kRegistryScriptId = 153;

void ReleaseTypeInfo() noexcept {
  if (g_interface_info) g_interface_info->Release();
  if (g_class_info) g_class_info->Release();
  g_interface_info = nullptr;
  g_class_info = nullptr;
}

// The class factory: one static object, its count only locks the module.
class KorClassFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Returns the module's count, not one of its own. With no other lock, the reference taken in
  // DllGetClassObject moves g_locks from 0 to 1 and starts the engine; the client's Release moves
  // it back to 0 and stops it.
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(KorModule::Instance().Lock()); }
  ULONG STDMETHODCALLTYPE Release() override { return ULONG(KorModule::Instance().Unlock()); }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The control is never part of another object.
    if (outer) return CLASS_E_NOAGGREGATION;
    return KorAx::Create(iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      KorModule::Instance().Lock();
    } else {
      KorModule::Instance().Unlock();
    }
    return S_OK;
  }
};

KorClassFactory g_factory;

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  // The first call measures, the second fills. The length is passed explicitly, so no terminator
  // is counted: the single unit U+00E9 gives size 2. A failed conversion gives an empty string.
  int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(size > 0 ? size : 0), '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), &out[0], size, nullptr, nullptr);
  return out;
}

// The default value of HKEY_CLASSES_ROOT\path, at most max_bytes; throws when the key
// cannot be opened.
bool ReadDefault(const wchar_t* path, std::wstring& out, DWORD max_bytes) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    throw ErrorX("Registration", "Can't find default browser", false);
  }
  std::wstring buffer(max_bytes / sizeof(wchar_t) + 1, L'\0');
  DWORD type = 0;
  DWORD size = max_bytes;
  // size goes in as the byte limit and comes back as the bytes stored, with the terminator if the
  // value has one: htmlfile gives 18 bytes, so 9 units, and 8 once the zero is popped. A value
  // over the limit fails with ERROR_MORE_DATA, and out stays as it was.
  LONG result = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(&buffer[0]), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  buffer.resize(size / sizeof(wchar_t));
  while (!buffer.empty() && buffer.back() == L'\0') buffer.pop_back();
  out = buffer;
  return true;
}

// Applies the script stored as a REGISTRY resource, in either direction, after filling in the
// module path and the browser command. An ErrorX from parsing becomes E_FAIL here; anything else
// thrown is left to UpdateTrellumRegistry.
HRESULT RunScript(bool do_register) {
  HMODULE module = static_cast<HMODULE>(PluginModuleHandle());
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(kRegistryScriptId), L"REGISTRY");
  if (!found) return HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
  HGLOBAL loaded = LoadResource(module, found);
  const char* text = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  DWORD size = SizeofResource(module, found);
  if (!text) return E_FAIL;
  wchar_t path[MAX_PATH];
  if (!KorModule::ModulePath(path, MAX_PATH)) return E_FAIL;
  std::map<std::string, std::string> replacements;
  replacements["MODULE"] = ToUtf8(path);
  replacements["SHELLOPEN"] = do_register ? ToUtf8(DefaultBrowserOpenCommand()) : std::string();
  std::vector<RegScriptRoot> script;
  try {
    script = ParseRegScript(std::string_view(text, size), replacements);
  } catch (const ErrorX& error) {
    std::fprintf(stderr, "registration script: %s\n", error.What());
    return E_FAIL;
  }
  Win32Registry registry;
  return ApplyRegScript(script, registry, do_register) ? S_OK : SELFREG_E_CLASS;
}

// Reports no failure: registration goes on without the categories, for example when COM is not
// initialized on this thread and CoCreateInstance fails.
void UpdateCategories(bool do_register) noexcept {
  ICatRegister* categories = nullptr;
  if (FAILED(CoCreateInstance(kClsidStdComponentCategoriesMgr, nullptr, CLSCTX_ALL, kIidICatRegister,
                              reinterpret_cast<void**>(&categories)))) {
    return;
  }
  CATID both[2] = {kCatidSafeForScripting, kCatidSafeForInitializing};
  if (do_register) {
    CATEGORYINFO info[2] = {};
    info[0].catid = kCatidSafeForScripting;
    info[0].lcid = 0x409;
    lstrcpynW(info[0].szDescription, L"Controls that are safely scriptable", 128);
    info[1].catid = kCatidSafeForInitializing;
    info[1].lcid = 0x409;
    lstrcpynW(info[1].szDescription, L"Controls safely initializable from persistent data", 128);
    // One at a time: the first failure ends the category work.
    if (SUCCEEDED(categories->RegisterCategories(1, &info[0])) &&
        SUCCEEDED(categories->RegisterCategories(1, &info[1])) &&
        SUCCEEDED(categories->RegisterClassImplCategories(kClsidTrellum, 1, &both[0]))) {
      categories->RegisterClassImplCategories(kClsidTrellum, 1, &both[1]);
    }
  } else {
    // Removes just this class's links to the two categories. The category records stay, since
    // other controls may use them.
    categories->UnRegisterClassImplCategories(kClsidTrellum, 2, both);
  }
  categories->Release();
}

}  // namespace

// Too few entries would still compile and leave null pointers at the end, so change the list
// together with kTrellumPropertyCount.
const wchar_t* const kTrellumPropertyNames[kTrellumPropertyCount] = {
    L"Source",        L"BorderStyle",   L"BackgroundImage", L"BackgroundColor", L"RotationMode",
    L"RotationSpeed", L"FPS",           L"YawLimit",        L"PlatterAxis",     L"AutoResolution",
    L"MinFaces",      L"Camera",        L"Scale2D",         L"MouseAlign",      L"RotationType",
    L"AllowZoom",     L"AllowPan",      L"AllowRotateX",    L"AllowRotateY",    L"AllowRotateZ",
    L"Renderer",      L"RenderingMode", L"MouseOverColor",  L"MouseOverColorFlag", L"AntiAlias",
    L"BackFaceCulling", L"TextureShading", L"ShowLogo",     L"ShowFaceCount",   L"EnableMenu",
    L"MouseInteraction", L"MouseRes",   L"LinkURL",         L"LinkName",        L"LinkTarget",
};

KorModule& KorModule::Instance() noexcept {
  static KorModule module;
  return module;
}

// The count rises even when the engine fails to start. The error is reported and the next Lock, at
// 2, does not try again; a new start needs the count to fall to 0 first.
long KorModule::Lock() noexcept {
  std::lock_guard<std::mutex> hold(ModuleMutex());
  long count = ++g_locks;
  if (count == 1) {
    try {
      StartPluginEngine();
    } catch (const ErrorX& error) {
      ReportErrorX(error, nullptr);
    } catch (...) {
    }
  }
  return count;
}

// Must pair with a Lock. An extra call at 0 would leave the count at -1, so the next Lock would
// reach 0 and not start the engine.
long KorModule::Unlock() noexcept {
  std::lock_guard<std::mutex> hold(ModuleMutex());
  long count = --g_locks;
  if (count == 0) {
    ReleaseTypeInfo();
    StopPluginEngine();
    KorAx::UnregisterWindowClass();
  }
  return count;
}

long KorModule::LockCount() const noexcept { return g_locks.load(); }

bool KorModule::ModulePath(wchar_t* path, DWORD size) noexcept {
  // On truncation the call returns size itself, so with size 260 a result of 260 means a cut path,
  // and 259 is the longest accepted.
  DWORD length = GetModuleFileNameW(static_cast<HMODULE>(PluginModuleHandle()), path, size);
  return length > 0 && length < size;
}

// Call with ModuleMutex held. Both pointers are set together or not at all, so a non-null
// g_interface_info stands for both. A failed load caches nothing, and the next call tries again.
bool KorModule::LoadTypeInfo() noexcept {
  if (g_interface_info) return true;
  wchar_t path[MAX_PATH];
  if (!ModulePath(path, MAX_PATH)) return false;
  ITypeLib* library = nullptr;
  if (FAILED(LoadTypeLibEx(path, REGKIND_NONE, &library))) return false;
  ITypeInfo* info = nullptr;
  ITypeInfo* class_info = nullptr;
  HRESULT result = library->GetTypeInfoOfGuid(kIidITrellum, &info);
  if (SUCCEEDED(result)) result = library->GetTypeInfoOfGuid(kClsidTrellum, &class_info);
  library->Release();
  if (FAILED(result)) {
    if (info) info->Release();
    return false;
  }
  // A dual interface's entry is its dispatch half; Invoke calls through the vtable half.
  TYPEATTR* attributes = nullptr;
  if (SUCCEEDED(info->GetTypeAttr(&attributes))) {
    bool dispatch = attributes->typekind == TKIND_DISPATCH;
    info->ReleaseTypeAttr(attributes);
    HREFTYPE vtable_ref = 0;
    ITypeInfo* vtable_info = nullptr;
    // Index -1 asks a dual interface's dispatch entry for its vtable counterpart. If either step
    // fails, info stays at the dispatch entry, which is cached instead.
    if (dispatch && SUCCEEDED(info->GetRefTypeOfImplType(-1, &vtable_ref)) &&
        SUCCEEDED(info->GetRefTypeInfo(vtable_ref, &vtable_info))) {
      info->Release();
      info = vtable_info;
    }
  }
  g_interface_info = info;
  g_class_info = class_info;
  return true;
}

// The pointer is borrowed: no reference is added here, and the last Unlock releases it. A caller
// must hold a module lock while using it.
ITypeInfo* KorModule::TrellumTypeInfo() noexcept {
  std::lock_guard<std::mutex> hold(ModuleMutex());
  return LoadTypeInfo() ? g_interface_info : nullptr;
}

ITypeInfo* KorModule::ClassTypeInfo() noexcept {
  std::lock_guard<std::mutex> hold(ModuleMutex());
  return LoadTypeInfo() ? g_class_info : nullptr;
}

// Looks up the class behind .htm, then that class's open command: htmlfile leads to
// htmlfile\shell\open\command. A failed lookup at either step gives an empty string, which
// RunScript puts in for SHELLOPEN.
std::wstring DefaultBrowserOpenCommand() {
  std::wstring command;
  try {
    std::wstring class_name;
    if (ReadDefault(L".htm", class_name, 256)) {
      std::wstring path = class_name + L"\\shell\\open\\command";
      if (ReadDefault(path.c_str(), command, 2048)) {
        // Quoted: a page path with spaces must reach the browser as one argument.
        command += L" \"%1\"";
      }
    }
  } catch (const ErrorX&) {
    // No default browser: the command stays as far as it was found.
  }
  return command;
}

// The script runs before the category work on registration and after it on removal, so the steps
// are undone in reverse. The catch keeps exceptions from reaching the C exports.
HRESULT UpdateTrellumRegistry(bool do_register) noexcept {
  try {
    HRESULT result = do_register ? RunScript(true) : S_OK;
    if (SUCCEEDED(result)) UpdateCategories(do_register);
    if (!do_register && SUCCEEDED(result)) result = RunScript(false);
    return result;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace kor

using namespace kor;  // NOLINT: the exports are C functions outside the namespace

extern "C" {

// A running download holds a lock, so it alone is enough to keep the answer at S_FALSE.
HRESULT STDAPICALLTYPE DllCanUnloadNow() { return KorModule::Instance().LockCount() == 0 ? S_OK : S_FALSE; }

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!IsEqualCLSID(clsid, kClsidTrellum)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, out);
}

HRESULT STDAPICALLTYPE DllRegisterServer() {
  HRESULT result = UpdateTrellumRegistry(true);
  if (FAILED(result)) return result;
  wchar_t path[MAX_PATH];
  if (!KorModule::ModulePath(path, MAX_PATH)) return SELFREG_E_TYPELIB;
  ITypeLib* library = nullptr;
  // REGKIND_NONE just loads the library; RegisterTypeLib then writes its entries. A failure from
  // here on leaves what UpdateTrellumRegistry already wrote in place.
  result = LoadTypeLibEx(path, REGKIND_NONE, &library);
  if (FAILED(result)) return SELFREG_E_TYPELIB;
  result = RegisterTypeLib(library, path, nullptr);
  library->Release();
  return FAILED(result) ? SELFREG_E_TYPELIB : S_OK;
}

// Returns S_OK even if a step fails, and a failed registry step does not stop the removal of the
// type library.
HRESULT STDAPICALLTYPE DllUnregisterServer() {
  UpdateTrellumRegistry(false);
  wchar_t path[MAX_PATH];
  ITypeLib* library = nullptr;
  if (KorModule::ModulePath(path, MAX_PATH) && SUCCEEDED(LoadTypeLibEx(path, REGKIND_NONE, &library))) {
    TLIBATTR* attributes = nullptr;
    if (SUCCEEDED(library->GetLibAttr(&attributes))) {
      // The identity comes from the library's own attributes, so the entry removed is that of the
      // version built into this module.
      UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum, attributes->lcid,
                        attributes->syskind);
      library->ReleaseTLibAttr(attributes);
    }
    library->Release();
  }
  return S_OK;
}

}  // extern "C"
