#include "plugin/netscape/npkor.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "core/base/error.h"
#include "plugin/plugin_module.h"
#include "plugin/report_error.h"

namespace kor {

namespace {

// The browser's table from NP_Initialize to NP_Shutdown, and the plug-in table the
// browser handed to NP_GetEntryPoints (NP_Initialize completes it).
NPNetscapeFuncs* g_browser_funcs = nullptr;
NPPluginFuncs* g_plugin_funcs = nullptr;

const char kInstanceProperty[] = "instance->pdata";

ErrorX NoInstanceData() { return ErrorX("Unknown", "No Instance Data", false); }
ErrorX NoPluginData() { return ErrorX("Unknown", "No Plugin Data", false); }

// The entry of the browser's table at member, or ErrorX("Unknown", "Bad Function table")
// when there is no table, the table is too short to hold the entry, or the entry is
// null: a missing function is refused like a missing table instead of being called.
template <typename Entry>
Entry BrowserEntry(Entry NPNetscapeFuncs::*member, size_t offset) {
  NPNetscapeFuncs* table = g_browser_funcs;
  if (!table || table->size < offset + sizeof(Entry) || !(table->*member)) {
    throw ErrorX("Unknown", "Bad Function table", false);
  }
  return table->*member;
}
#define KOR_BROWSER_ENTRY(name) BrowserEntry(&NPNetscapeFuncs::name, offsetof(NPNetscapeFuncs, name))

NPError NPN_GetURL(NPP instance, const char* url, const char* target) {
  return KOR_BROWSER_ENTRY(geturl)(instance, url, target);
}
void NPN_Status(NPP instance, const char* text) { KOR_BROWSER_ENTRY(status)(instance, text); }
const char* NPN_UserAgent(NPP instance) { return KOR_BROWSER_ENTRY(uagent)(instance); }
void* NPN_MemAlloc(uint32_t size) { return KOR_BROWSER_ENTRY(memalloc)(size); }
void NPN_MemFree(void* pointer) { KOR_BROWSER_ENTRY(memfree)(pointer); }

// ASCII case folding only: MIME types and extensions are ASCII, and the system's
// comparison would also skip hyphens.
bool EqualNoCase(const char* a, const char* b) {
  if (!a || !b) return false;
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a);
    unsigned char y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
    if (x == 0) return true;
  }
}

bool IsSceneStream(const char* type, const char* extension) {
  return EqualNoCase(type, "application/trellum") || EqualNoCase(type, "application/kor-file") ||
         EqualNoCase(extension, ".kor") || EqualNoCase(extension, ".tlm");
}

bool IsImageStream(const char* type, const char* extension) {
  return EqualNoCase(type, "image/jpeg") || EqualNoCase(extension, ".jpg") || EqualNoCase(extension, ".jpeg");
}

InstanceData* RecordOf(NPP instance) { return static_cast<InstanceData*>(instance->pdata); }
PlugInst* PlugOf(NPP instance) {
  InstanceData* record = instance ? RecordOf(instance) : nullptr;
  return record ? record->Instance() : nullptr;
}

// Destroys a record in place and gives its memory back to the browser; the private
// data is cleared first, so nothing reaches a half-destroyed record.
void FreeRecord(NPP instance, InstanceData* record) noexcept {
  instance->pdata = nullptr;
  record->~InstanceData();
  try {
    NPN_MemFree(record);
  } catch (const ErrorX&) {
    // The browser's table went away under a live instance; the block is lost.
  }
}

// A failed allocation is not retried: the allocation fails after the diagnostic.
void OnOutOfMemory() {
  AssertHook("Memory ... No Memory!", __LINE__, "npkor");
  throw std::bad_alloc();
}

// The plug-in callbacks. Errors are reported through ReportErrorX with the element's
// instance when one is known and answered with the API's codes; nothing is thrown into
// the browser.

NPError NPP_Initialize() {
  try {
    StartPluginEngine();
    std::set_new_handler(OnOutOfMemory);
    return NPERR_NO_ERROR;
  } catch (const ErrorX& error) {
    ReportErrorX(error, nullptr);
  } catch (...) {
  }
  return NPERR_OUT_OF_MEMORY_ERROR;
}

void NPP_Shutdown() { StopPluginEngine(); }

NPError NPP_New(NPMIMEType /*type*/, NPP instance, uint16_t mode, int16_t argc, char* argn[], char* argv[],
                NPSavedData* /*saved*/) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  InstanceData* record = nullptr;
  try {
    void* memory = NPN_MemAlloc(sizeof(InstanceData));
    if (!memory) throw NoInstanceData();
    record = new (memory) InstanceData();
    instance->pdata = record;
    record->Init(instance, mode, argc, argn, argv);
    return NPERR_NO_ERROR;
  } catch (const ErrorX& error) {
    ReportErrorX(error, record ? record->Instance() : nullptr);
  } catch (...) {
  }
  if (record) FreeRecord(instance, record);
  return NPERR_OUT_OF_MEMORY_ERROR;
}

NPError NPP_Destroy(NPP instance, NPSavedData** /*save*/) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  InstanceData* record = RecordOf(instance);
  if (!record) return NPERR_NO_ERROR;
  NPError result = NPERR_NO_ERROR;
  try {
    record->Detach();
  } catch (const ErrorX& error) {
    ReportErrorX(error, record->Instance());
    result = NPERR_OUT_OF_MEMORY_ERROR;
  } catch (...) {
    result = NPERR_OUT_OF_MEMORY_ERROR;
  }
  FreeRecord(instance, record);
  return result;
}

NPError NPP_SetWindow(NPP instance, NPWindow* window) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  try {
    InstanceData* record = RecordOf(instance);
    if (!record) throw NoInstanceData();
    record->SetWindow(window);
    return NPERR_NO_ERROR;
  } catch (const ErrorX& error) {
    ReportErrorX(error, PlugOf(instance));
  } catch (...) {
  }
  return NPERR_OUT_OF_MEMORY_ERROR;
}

NPError NPP_NewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool /*seekable*/, uint16_t* /*stype*/) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  if (!stream) return NPERR_INVALID_PARAM;
  try {
    InstanceData* record = RecordOf(instance);
    if (!record) throw NoInstanceData();
    stream->pdata = nullptr;
    record->NewStream(type, stream->url, stream, stream->end);
    return NPERR_NO_ERROR;
  } catch (const ErrorX& error) {
    ReportErrorX(error, PlugOf(instance));
  } catch (...) {
  }
  return NPERR_OUT_OF_MEMORY_ERROR;
}

int32_t NPP_WriteReady(NPP instance, NPStream* /*stream*/) {
  if (!instance) return 0;
  try {
    if (!RecordOf(instance)) throw NoInstanceData();
    // Consumers never push back: the pipes grow instead.
    return 0x7FFFFFFF;
  } catch (const ErrorX& error) {
    ReportErrorX(error, PlugOf(instance));
  }
  return 0;
}

int32_t NPP_Write(NPP instance, NPStream* stream, int32_t /*offset*/, int32_t length, void* buffer) {
  if (!instance) return 0;
  try {
    if (!RecordOf(instance)) throw NoInstanceData();
    PlugDataEater* consumer = stream ? static_cast<PlugDataEater*>(stream->pdata) : nullptr;
    if (!consumer || !buffer) return 0;
    return consumer->Write(buffer, length);
  } catch (const ErrorX& error) {
    ReportErrorX(error, PlugOf(instance));
  } catch (...) {
  }
  return 0;
}

NPError NPP_DestroyStream(NPP instance, NPStream* stream, NPReason /*reason*/) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  try {
    InstanceData* record = RecordOf(instance);
    if (!record) throw NoInstanceData();
    // Complete, broken off or cancelled: the consumer sees the end of its data alike.
    if (stream) record->DestroyStream(stream);
    return NPERR_NO_ERROR;
  } catch (const ErrorX& error) {
    ReportErrorX(error, PlugOf(instance));
  } catch (...) {
  }
  return NPERR_OUT_OF_MEMORY_ERROR;
}

void NPP_StreamAsFile(NPP instance, NPStream* /*stream*/, const char* /*file_name*/) {
  ReportErrorX(ErrorX("NPP_StreamAsFile", "Not supported", false), PlugOf(instance));
}

// The viewer prints nothing itself: a full-page print is handed back to the browser.
void NPP_Print(NPP instance, NPPrint* print) {
  if (instance && print && print->mode == NP_FULL) print->print.fullPrint.pluginPrinted = false;
}

void NPP_URLNotify(NPP /*instance*/, const char* /*url*/, NPReason /*reason*/, void* /*notify_data*/) {}

}  // namespace

// InstanceData

InstanceData::~InstanceData() {
  Unsubclass();
  EndOpenStreams();
  DeleteInstance();
}

int32_t InstanceData::GetURL(const char* url, const char* target, bool /*mailto*/) {
  return instance_ ? NPN_GetURL(instance_, url, target) : 0;
}

void InstanceData::ShowStatus(const char* text) {
  if (instance_) NPN_Status(instance_, text);
}

void InstanceData::Init(NPP instance, uint16_t mode, int16_t argc, char* argn[], char* argv[]) {
  mode_ = mode;
  // A browser without a user agent is taken for one that is not Microsoft's.
  const char* agent = NPN_UserAgent(instance);
  not_microsoft_ = !agent || !std::strstr(agent, "Microsoft");
  instance_ = instance;
  PlugInst* fresh = new PlugInst;
  if (plug_ != fresh) DeleteInstance();
  plug_ = fresh;
  owns_plug_ = true;
  plug_->SetHost(this);
  plug_->SetParams(argc, argn, argv);
}

void InstanceData::SetWindow(NPWindow* record) {
  if (!plug_) throw NoPluginData();
  HWND window = record ? static_cast<HWND>(record->window) : nullptr;
  if (window && window == window_) {
    // The same window with a new size.
    plug_->Resize(int32_t(record->width), int32_t(record->height));
    window_record_ = record;
    return;
  }
  Unsubclass();
  plug_->SetWindow(nullptr, 0, 0);
  if (!window) return;
  if (!not_microsoft_) {
    // Microsoft's browser does not repaint around a replaced child window by itself.
    if (HWND parent = GetParent(window)) InvalidateRect(parent, nullptr, FALSE);
  }
  Subclass(record);
  plug_->SetWindow(window, int32_t(record->width), int32_t(record->height));
}

void InstanceData::Subclass(NPWindow* record) {
  HWND window = static_cast<HWND>(record->window);
  // The property comes first: the new procedure looks the instance up on its first
  // message.
  CheckError(!SetPropA(window, kInstanceProperty, plug_), "SetPropA");
  SetLastError(0);
  LONG_PTR previous = SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HostSubclassProc));
  if (!previous && GetLastError() != 0) {
    RemovePropA(window, kInstanceProperty);
    CheckError(1, "SetWindowLongPtrA");
  }
  window_ = window;
  previous_procedure_ = reinterpret_cast<WNDPROC>(previous);
  window_record_ = record;
}

void InstanceData::Unsubclass() noexcept {
  if (!window_record_) return;
  SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_procedure_));
  RemovePropA(window_, kInstanceProperty);
  window_ = nullptr;
  previous_procedure_ = nullptr;
  window_record_ = nullptr;
}

void InstanceData::NewStream(const char* type, const char* url, NPStream* stream, uint32_t length) {
  if (!plug_) throw NoPluginData();
  const char* extension = url ? std::strrchr(url, '.') : nullptr;
  RefPtr<PlugDataEater> consumer;
  if (IsSceneStream(type, extension)) {
    consumer = plug_->StartSceneStream();
  } else if (IsImageStream(type, extension)) {
    consumer = plug_->StartBackgroundImageStream();
  } else if (EqualNoCase(extension, ".js")) {
    consumer = plug_->StartScriptStream();
  } else {
    throw ErrorX("Unknown", "Unknown stream type", false);
  }
  if (!consumer) throw ErrorX("Unknown", "Unknown stream type", false);
  // Room in the list first, so that a stream is either fully registered or not at all.
  open_streams_.ReserveMore(1);
  open_streams_.PushBack(stream);
  stream->pdata = consumer.Get();
  consumer.AddRef();
  try {
    consumer->SetName(url);
    if (length != 0) consumer->SetSize(length);
  } catch (...) {
    // A refused stream gets no NPP_DestroyStream: drop the stream's reference here.
    ForgetStream(stream);
    consumer->Release();
    throw;
  }
}

void InstanceData::DestroyStream(NPStream* stream) {
  PlugDataEater* consumer = static_cast<PlugDataEater*>(stream->pdata);
  ForgetStream(stream);
  if (!consumer) return;
  // The stream's reference goes even when the consumer's end fails.
  RefPtr<PlugDataEater> reference(consumer);
  consumer->Release();
  consumer->EndOfData();
}

void InstanceData::Detach() {
  Unsubclass();
  EndOpenStreams();
  instance_ = nullptr;
  DeleteInstance();
}

void InstanceData::EndOpenStreams() noexcept {
  while (!open_streams_.Empty()) {
    NPStream* stream = open_streams_.Back();
    try {
      DestroyStream(stream);
    } catch (const ErrorX& error) {
      ReportErrorX(error, plug_);
    } catch (...) {
    }
  }
  open_streams_.Free();
}

void InstanceData::ForgetStream(NPStream* stream) noexcept {
  stream->pdata = nullptr;
  for (int32_t i = open_streams_.Count() - 1; i >= 0; --i) {
    if (open_streams_[i] == stream) {
      open_streams_.RemoveAt(i);
      return;
    }
  }
}

void InstanceData::DeleteInstance() noexcept {
  PlugInst* plug = plug_;
  bool owned = owns_plug_;
  plug_ = nullptr;
  owns_plug_ = false;
  if (owned) delete plug;
}

LRESULT CALLBACK HostSubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* plug = static_cast<PlugInst*>(GetPropA(window, kInstanceProperty));
  if (!plug) return DefWindowProcA(window, message, wparam, lparam);
  // A window procedure is a foreign frame: errors end here.
  try {
    return LRESULT(plug->HostWndProc(window, message, uintptr_t(wparam), intptr_t(lparam)));
  } catch (const ErrorX& error) {
    ReportErrorX(error, plug);
  } catch (...) {
  }
  return 0;
}

}  // namespace kor

using namespace kor;  // NOLINT: the exports are C functions outside the namespace

extern "C" {

NPError KOR_NP_ENTRY NP_GetEntryPoints(NPPluginFuncs* plugin_funcs) {
  if (!plugin_funcs) return NPERR_INVALID_FUNCTABLE_ERROR;
  plugin_funcs->version = uint16_t(NP_VERSION_MAJOR << 8 | NP_VERSION_MINOR);
  plugin_funcs->newp = NPP_New;
  plugin_funcs->destroy = NPP_Destroy;
  plugin_funcs->setwindow = NPP_SetWindow;
  plugin_funcs->newstream = NPP_NewStream;
  plugin_funcs->destroystream = NPP_DestroyStream;
  plugin_funcs->asfile = NPP_StreamAsFile;
  plugin_funcs->writeready = NPP_WriteReady;
  plugin_funcs->write = NPP_Write;
  plugin_funcs->print = NPP_Print;
  plugin_funcs->event = nullptr;
  g_plugin_funcs = plugin_funcs;
  return NPERR_NO_ERROR;
}

NPError KOR_NP_ENTRY NP_Initialize(NPNetscapeFuncs* browser_funcs) {
  if (!browser_funcs) return NPERR_INVALID_FUNCTABLE_ERROR;
  g_browser_funcs = browser_funcs;
  if ((browser_funcs->version >> 8) > NP_VERSION_MAJOR) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  // The plug-in table is completed here; a browser that skipped NP_GetEntryPoints gets
  // nothing to call.
  if (!g_plugin_funcs) return NPERR_INVALID_FUNCTABLE_ERROR;
  bool notifies = (browser_funcs->version & 0xFF) >= NPVERS_HAS_NOTIFICATION;
  if (notifies) g_plugin_funcs->urlnotify = NPP_URLNotify;
  NPError result = NPP_Initialize();
  if (result != NPERR_NO_ERROR) return result;
  if (notifies) g_plugin_funcs->javaClass = nullptr;
  return NPERR_NO_ERROR;
}

NPError KOR_NP_ENTRY NP_Shutdown(void) {
  // Only after an NP_Initialize: without a browser table there is no engine to stop.
  if (!g_browser_funcs) return NPERR_INVALID_FUNCTABLE_ERROR;
  NPP_Shutdown();
  g_browser_funcs = nullptr;
  return NPERR_NO_ERROR;
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    OnPluginModuleLoad(module);
  } else if (reason == DLL_PROCESS_DETACH) {
    OnPluginModuleUnload();
  }
  return TRUE;
}

}  // extern "C"
