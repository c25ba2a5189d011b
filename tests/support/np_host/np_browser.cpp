/*
 * Plays the browser's side of the NPAPI plug-in interface for a plug-in DLL under test and logs
 * the traffic in both directions. The usual order is Load, GetEntryPoints, Initialize, New,
 * SetWindow, streams and input, then TearDown. The functions in the table given to the plug-in
 * carry no browser pointer, so they reach the object through current_. Files the plug-in asks for
 * are read at once but queued, and Pumped opens them, feeds open streams and dispatches window
 * messages. Time therefore passes for the plug-in mainly inside Pumped, which the input methods
 * call too.
 */
#include "tests/support/np_host/np_browser.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "tests/support/png_writer.h"

namespace kor::test {

// Set by the constructor and cleared by the destructor, so one browser should exist at a time: a
// second one would take over the callbacks of the first.
NpBrowser* NpBrowser::current_ = nullptr;

namespace {

// Faults inside the plug-in's image, seen before any handler of the plug-in or of the
// system: Wine swallows an access violation inside a window procedure, so without this
// the test would only see a procedure that stopped half way.
uintptr_t g_module_base = 0;
// One past the image's last byte. Until Load sets the range it is empty, so no fault is counted.
uintptr_t g_module_end = 0;
// These counters belong to the process, not to a browser object, and are not reset between
// objects.
volatile LONG g_fault_count = 0;
// Relative to the image base, so the value does not depend on where the module was loaded.
volatile uintptr_t g_first_fault_offset = 0;
volatile DWORD g_first_fault_code = 0;

// Notes the fault and lets the search for a handler go on, so the program behaves as it would
// without this function.
LONG CALLBACK RecordPluginFault(EXCEPTION_POINTERS* info) {
  DWORD code = info->ExceptionRecord->ExceptionCode;
  bool hardware = code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_ILLEGAL_INSTRUCTION ||
                  code == EXCEPTION_INT_DIVIDE_BY_ZERO || code == EXCEPTION_STACK_OVERFLOW ||
                  code == EXCEPTION_PRIV_INSTRUCTION || code == EXCEPTION_ARRAY_BOUNDS_EXCEEDED ||
                  code == EXCEPTION_DATATYPE_MISALIGNMENT || code == EXCEPTION_IN_PAGE_ERROR;
  uintptr_t at = reinterpret_cast<uintptr_t>(info->ExceptionRecord->ExceptionAddress);
  // The address is that of the faulting instruction, so a crash in a system function that the
  // plug-in called with bad arguments is not counted here.
  if (hardware && at >= g_module_base && at < g_module_end) {
    // The increment returns the new value, so exactly one thread sees 1 and fills in the details
    // of the first fault.
    if (InterlockedIncrement(&g_fault_count) == 1) {
      g_first_fault_offset = at - g_module_base;
      g_first_fault_code = code;
    }
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

const char* ReasonName(NPReason reason) {
  switch (reason) {
    case NPRES_DONE: return "done";
    case NPRES_NETWORK_ERR: return "network";
    case NPRES_USER_BREAK: return "user";
    default: return "?";
  }
}

// Null marks a message that is not logged; mouse moves are among them.
const char* MessageName(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN: return "WM_LBUTTONDOWN";
    case WM_LBUTTONUP: return "WM_LBUTTONUP";
    case WM_LBUTTONDBLCLK: return "WM_LBUTTONDBLCLK";
    case WM_RBUTTONDOWN: return "WM_RBUTTONDOWN";
    case WM_RBUTTONUP: return "WM_RBUTTONUP";
    case WM_RBUTTONDBLCLK: return "WM_RBUTTONDBLCLK";
    case WM_MBUTTONDOWN: return "WM_MBUTTONDOWN";
    case WM_MBUTTONUP: return "WM_MBUTTONUP";
    case WM_MBUTTONDBLCLK: return "WM_MBUTTONDBLCLK";
    case WM_MOUSEWHEEL: return "WM_MOUSEWHEEL";
    case WM_KEYDOWN: return "WM_KEYDOWN";
    case WM_KEYUP: return "WM_KEYUP";
    case WM_CHAR: return "WM_CHAR";
    default: return nullptr;
  }
}

// The browser's table entries: the compiler's default convention, like the plug-in's.
NPError BrowserGetURL(NPP instance, const char* url, const char* target) {
  return NpBrowser::Current()->OnGetURL(instance, url, target, false, nullptr);
}
NPError BrowserGetURLNotify(NPP instance, const char* url, const char* target, void* notify_data) {
  return NpBrowser::Current()->OnGetURL(instance, url, target, true, notify_data);
}
// Both post calls are logged and refused, and nothing is queued, so the plug-in gets no stream and
// no notification from them.
NPError BrowserPostURL(NPP, const char* url, const char* target, uint32_t length, const char*, NPBool) {
  NpBrowser::Current()->Log("npn NPN_PostURL url=%s target=%s length=%u (not supported)", url ? url : "(null)",
                            target ? target : "(null)", unsigned(length));
  return NPERR_GENERIC_ERROR;
}
NPError BrowserPostURLNotify(NPP, const char* url, const char* target, uint32_t length, const char*, NPBool, void*) {
  NpBrowser::Current()->Log("npn NPN_PostURLNotify url=%s target=%s length=%u (not supported)",
                            url ? url : "(null)", target ? target : "(null)", unsigned(length));
  return NPERR_GENERIC_ERROR;
}
NPError BrowserRequestRead(NPStream*, NPByteRange*) {
  NpBrowser::Current()->Log("npn NPN_RequestRead (not supported)");
  return NPERR_STREAM_NOT_SEEKABLE;
}
NPError BrowserNewStream(NPP, NPMIMEType, const char*, NPStream**) {
  NpBrowser::Current()->Log("npn NPN_NewStream (not supported)");
  return NPERR_GENERIC_ERROR;
}
int32_t BrowserWrite(NPP, NPStream*, int32_t, void*) {
  NpBrowser::Current()->Log("npn NPN_Write (not supported)");
  return -1;
}
NPError BrowserDestroyStream(NPP, NPStream*, NPReason) {
  NpBrowser::Current()->Log("npn NPN_DestroyStream (not supported)");
  return NPERR_GENERIC_ERROR;
}
void BrowserStatus(NPP, const char* text) { NpBrowser::Current()->OnStatus(text); }
const char* BrowserUserAgent(NPP) { return NpBrowser::Current()->OnUserAgent(); }
void* BrowserMemAlloc(uint32_t size) { return NpBrowser::Current()->OnMemAlloc(size); }
void BrowserMemFree(void* block) { NpBrowser::Current()->OnMemFree(block); }
// Reports that no memory could be given back.
uint32_t BrowserMemFlush(uint32_t) { return 0; }
void BrowserReloadPlugins(NPBool) { NpBrowser::Current()->Log("npn NPN_ReloadPlugins"); }
void* BrowserGetJavaEnv() { return nullptr; }
void* BrowserGetJavaPeer(NPP) { return nullptr; }
NPError BrowserGetValue(NPP, NPNVariable variable, void* value) {
  return NpBrowser::Current()->OnGetValue(variable, value);
}
NPError BrowserSetValue(NPP, NPPVariable variable, void*) {
  NpBrowser::Current()->Log("npn NPN_SetValue variable=%d", int(variable));
  return NPERR_NO_ERROR;
}
void BrowserInvalidateRect(NPP, NPRect* rect) { NpBrowser::Current()->OnInvalidateRect(rect); }
// The region is ignored and the whole plug-in window is marked for repainting, which covers at
// least what was asked.
void BrowserInvalidateRegion(NPP, NPRegion) { NpBrowser::Current()->OnInvalidateRect(nullptr); }
void BrowserForceRedraw(NPP) { NpBrowser::Current()->OnForceRedraw(); }

LRESULT CALLBACK TopWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}

LRESULT CALLBACK InputHook(int code, WPARAM wparam, LPARAM lparam) {
  // A message can be peeked at several times before it is taken out of the queue; counting only
  // removals logs it once.
  if (code >= 0 && wparam == PM_REMOVE && NpBrowser::Current()) {
    NpBrowser::Current()->OnInputMessage(*reinterpret_cast<MSG*>(lparam));
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

const char kTopClass[] = "NpHostBrowserWindow";
const char kPluginClass[] = "NpHostPluginWindow";

}  // namespace

// Replaces data with the file's bytes. False means the file could not be opened, which leaves data
// as it was, or a read error, after which data holds what was read up to then.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  data.clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.insert(data.end(), buffer, buffer + n);
  bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

// The message hook covers the calling thread, so the browser has to be pumped on the thread that
// made it.
NpBrowser::NpBrowser(std::FILE* log) : log_(log) {
  current_ = this;
  FillBrowserTable();
  AddVectoredExceptionHandler(1, RecordPluginFault);
  // A WH_GETMESSAGE hook also sees messages taken by a loop the plug-in runs itself, not just
  // those taken by Pumped.
  message_hook_ = SetWindowsHookExA(WH_GETMESSAGE, InputHook, nullptr, GetCurrentThreadId());
}

// Does not shut the plug-in down: that is TearDown's work and comes before this. Destroying the
// top window takes a remaining plug-in window with it, as a child.
NpBrowser::~NpBrowser() {
  if (message_hook_) UnhookWindowsHookEx(message_hook_);
  if (top_window_) DestroyWindow(top_window_);
  RemoveVectoredExceptionHandler(reinterpret_cast<void*>(RecordPluginFault));
  current_ = nullptr;
}

void NpBrowser::Log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(log_, format, args);
  va_end(args);
  std::fputc('\n', log_);
  // Flushed per line, so the log is complete up to the last call if the plug-in brings the process
  // down.
  std::fflush(log_);
}

// Counts and logs the failure but does not stop the run; callers go on to return an error of their
// own.
void NpBrowser::Fail(const char* format, ...) {
  ++failures_;
  std::fputs("FAIL: ", log_);
  va_list args;
  va_start(args, format);
  std::vfprintf(log_, format, args);
  va_end(args);
  std::fputc('\n', log_);
  std::fflush(log_);
}

int32_t NpBrowser::PluginFaults() const { return int32_t(g_fault_count); }

// The text is cut to the buffer's size, so a very long module path can hide the offset at the end.
std::string NpBrowser::FaultSummary() const {
  char text[200];
  std::snprintf(text, sizeof text, "%d faults inside the plug-in, the first 0x%08lx at %s+0x%lx", int(g_fault_count),
                static_cast<unsigned long>(g_first_fault_code), module_path_.c_str(),
                static_cast<unsigned long>(g_first_fault_offset));
  return text;
}

void NpBrowser::FillBrowserTable() {
  NPNetscapeFuncs& table = browser_funcs_;
  table.size = sizeof(NPNetscapeFuncs);
  // Major version in the high byte, minor in the low one: 0 and 27 give 0x001b. Initialize
  // replaces this value with the one its caller wants to announce.
  table.version = uint16_t(NP_VERSION_MAJOR << 8 | NP_VERSION_MINOR);
  table.geturl = BrowserGetURL;
  table.posturl = BrowserPostURL;
  table.requestread = BrowserRequestRead;
  table.newstream = BrowserNewStream;
  table.write = BrowserWrite;
  table.destroystream = BrowserDestroyStream;
  table.status = BrowserStatus;
  table.uagent = BrowserUserAgent;
  table.memalloc = BrowserMemAlloc;
  table.memfree = BrowserMemFree;
  table.memflush = BrowserMemFlush;
  table.reloadplugins = BrowserReloadPlugins;
  table.getJavaEnv = BrowserGetJavaEnv;
  table.getJavaPeer = BrowserGetJavaPeer;
  table.geturlnotify = BrowserGetURLNotify;
  table.posturlnotify = BrowserPostURLNotify;
  table.getvalue = BrowserGetValue;
  table.setvalue = BrowserSetValue;
  table.invalidaterect = BrowserInvalidateRect;
  table.invalidateregion = BrowserInvalidateRegion;
  table.forceredraw = BrowserForceRedraw;
}

// Failing on missing exports leaves the module loaded, so Unload must run before another Load is
// accepted.
bool NpBrowser::Load(const std::string& path) {
  if (module_) {
    Fail("load: a module is loaded already");
    return false;
  }
  module_ = LoadLibraryA(path.c_str());
  if (!module_) {
    Fail("load %s: LoadLibrary failed (error %lu)", path.c_str(), GetLastError());
    return false;
  }
  module_path_ = path;
  // The mapped image starts with its DOS header, whose e_lfanew gives the offset of the NT
  // headers; these hold the size of the image in memory, the range RecordPluginFault compares
  // with.
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module_);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const uint8_t*>(module_) + dos->e_lfanew);
  // LoadLibrary has already run the module's own start-up code by now, so faults in that code fall
  // outside the count.
  g_module_base = reinterpret_cast<uintptr_t>(module_);
  g_module_end = g_module_base + nt->OptionalHeader.SizeOfImage;
  get_entry_points_ = reinterpret_cast<NP_GetEntryPointsFunc>(
      reinterpret_cast<void*>(GetProcAddress(module_, "NP_GetEntryPoints")));
  initialize_ = reinterpret_cast<NP_InitializeFunc>(reinterpret_cast<void*>(GetProcAddress(module_, "NP_Initialize")));
  shutdown_ = reinterpret_cast<NP_ShutdownFunc>(reinterpret_cast<void*>(GetProcAddress(module_, "NP_Shutdown")));
  Log("load %s", path.c_str());
  if (!get_entry_points_ || !initialize_ || !shutdown_) {
    Fail("load: the module lacks NP_GetEntryPoints, NP_Initialize or NP_Shutdown");
    return false;
  }
  return true;
}

NPError NpBrowser::GetEntryPoints(bool null_table) {
  if (!get_entry_points_) {
    Fail("entry: no module loaded");
    return NPERR_GENERIC_ERROR;
  }
  // Cleared first, so an entry the plug-in does not fill stays null, and the methods that test
  // their entry report it instead of calling through garbage.
  plugin_funcs_ = NPPluginFuncs{};
  plugin_funcs_.size = sizeof(NPPluginFuncs);
  // With null_table the plug-in is called without a table, to see how it answers; the stored table
  // then stays empty.
  NPError result = get_entry_points_(null_table ? nullptr : &plugin_funcs_);
  Log("call NP_GetEntryPoints(%s) = %d", null_table ? "null" : "table", int(result));
  if (!null_table && result == NPERR_NO_ERROR) {
    Log("plug-in table version=0x%04x size=%u", unsigned(plugin_funcs_.version), unsigned(plugin_funcs_.size));
  }
  return result;
}

NPError NpBrowser::Initialize(bool null_table, uint16_t version) {
  if (!initialize_) {
    Fail("init: no module loaded");
    return NPERR_GENERIC_ERROR;
  }
  // The version stays in the table after the call, so a plug-in that kept a pointer to the table
  // sees it as well.
  browser_funcs_.version = version;
  NPError result = initialize_(null_table ? nullptr : &browser_funcs_);
  Log("call NP_Initialize(%s, version=0x%04x) = %d", null_table ? "null" : "table", unsigned(version), int(result));
  if (result == NPERR_NO_ERROR) {
    // Set only on success; TearDown uses it to decide whether NP_Shutdown is due.
    initialized_ = true;
    Log("plug-in table urlnotify=%s javaClass=%s", plugin_funcs_.urlnotify ? "set" : "null",
        plugin_funcs_.javaClass ? "set" : "null");
  }
  return result;
}

NPError NpBrowser::Shutdown() {
  if (!shutdown_) {
    Fail("shutdown: no module loaded");
    return NPERR_GENERIC_ERROR;
  }
  NPError result = shutdown_();
  Log("call NP_Shutdown = %d", int(result));
  // Cleared whatever the plug-in answered, so TearDown does not call it a second time.
  initialized_ = false;
  return result;
}

// The pointers and the table lead into the module's code, so they are cleared together with it; a
// later call then fails with a message instead of jumping into freed memory.
void NpBrowser::Unload() {
  if (!module_) return;
  FreeLibrary(module_);
  Log("unload %s", module_path_.c_str());
  module_ = nullptr;
  get_entry_points_ = nullptr;
  initialize_ = nullptr;
  shutdown_ = nullptr;
  plugin_funcs_ = NPPluginFuncs{};
}

NPError NpBrowser::New(const std::string& type, uint16_t mode,
                       const std::vector<std::pair<std::string, std::string>>& params, bool null_instance) {
  if (!plugin_funcs_.newp) {
    Fail("new: the plug-in table has no NPP_New");
    return NPERR_GENERIC_ERROR;
  }
  if (HasInstance()) {
    Fail("new: an instance exists already (destroy it first)");
    return NPERR_GENERIC_ERROR;
  }
  // Streams that were still open when the previous instance was destroyed have been kept until
  // now; their records must not be mixed with the new instance's.
  ForgetStreams();
  // The plug-in's private pointer starts out null and the browser's own points to this object. The
  // record outlives NPP_Destroy, so that the private pointer can be examined afterwards.
  instance_.reset(new NPP_t{nullptr, this});
  destroyed_ = false;
  std::vector<std::string> names, values;
  for (const auto& param : params) {
    names.push_back(param.first);
    values.push_back(param.second);
  }
  // NPAPI takes writable char pointers, so copies are passed. They are collected after both string
  // vectors are complete, because growing a vector can move short strings and leave pointers to
  // them dangling.
  std::vector<char*> argn, argv;
  for (size_t i = 0; i < params.size(); ++i) {
    argn.push_back(&names[i][0]);
    argv.push_back(&values[i][0]);
  }
  std::string mime = type;
  NPError result = plugin_funcs_.newp(&mime[0], null_instance ? nullptr : instance_.get(), mode, int16_t(params.size()),
                                      argn.data(), argv.data(), nullptr);
  Log("call NPP_New(%s, %s, mode=%u, params=%d) = %d", type.c_str(), null_instance ? "null instance" : "instance",
      unsigned(mode), int(params.size()), int(result));
  // A failed NPP_New gets nothing more from a browser: no window, no stream, no destroy.
  if (null_instance || result != NPERR_NO_ERROR) destroyed_ = true;
  return result;
}

NPError NpBrowser::Destroy(bool end_streams_first) {
  // Tests that an instance record exists, not that it is still alive, so a test can send the
  // plug-in a second NPP_Destroy for the same instance.
  if (!instance_ || !plugin_funcs_.destroy) {
    Fail("destroy: no instance");
    return NPERR_GENERIC_ERROR;
  }
  if (end_streams_first) {
    // The names are copied first because FinishStream erases entries from streams_, which would
    // invalidate the loop's iterator.
    std::vector<std::string> names;
    for (const auto& entry : streams_) names.push_back(entry.first);
    for (const auto& name : names) FinishStream(name, NPRES_USER_BREAK);
  }
  NPSavedData* saved = nullptr;
  NPError result = plugin_funcs_.destroy(instance_.get(), &saved);
  Log("call NPP_Destroy(%s) = %d", end_streams_first ? "streams ended" : "streams open", int(result));
  // The block and its buffer should come from NPN_MemAlloc; OnMemFree reports a failure for a
  // pointer it did not hand out.
  if (saved) {
    // Saved data belongs to the browser from now on; this one keeps none.
    OnMemFree(saved->buf);
    OnMemFree(saved);
  }
  destroyed_ = true;
  // NPP_Destroy is expected to release its private data and reset the pointer.
  if (instance_->pdata) Fail("NPP_Destroy left the instance's private data set");
  // Streams left open are not forgotten yet: the log shows whether the plug-in cleared its data in
  // each stream's record.
  for (const auto& entry : streams_) {
    Log("stream %s: private data %s", entry.first.c_str(), entry.second->record.pdata ? "kept" : "cleared");
  }
  // The browser's plug-in window goes with the element.
  if (plugin_window_) {
    // After NPP_Destroy, so the plug-in can still detach from a living window during that call.
    DestroyWindow(plugin_window_);
    plugin_window_ = nullptr;
  }
  return result;
}

// Made on first need, by SetWindow or by a plug-in asking for the browser's window. Registering
// the classes again in the same process fails harmlessly, as the existing classes are then used.
void NpBrowser::EnsureTopWindow() {
  if (top_window_) return;
  HINSTANCE self = GetModuleHandleA(nullptr);
  WNDCLASSA top{};
  top.lpfnWndProc = TopWindowProc;
  top.hInstance = self;
  top.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  top.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  top.lpszClassName = kTopClass;
  RegisterClassA(&top);
  WNDCLASSA plugin{};
  // Without this style Windows sends a second button press as another plain press, not as a
  // double-click message.
  plugin.style = CS_DBLCLKS;
  plugin.lpfnWndProc = DefWindowProcA;
  plugin.hInstance = self;
  plugin.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  plugin.lpszClassName = kPluginClass;
  RegisterClassA(&plugin);
  // A borderless popup at the screen's origin: its client area starts at (0, 0), so plug-in and
  // screen coordinates agree at first.
  top_window_ = CreateWindowExA(0, kTopClass, "np_host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 64, 64,
                                nullptr, nullptr, self, nullptr);
  if (!top_window_) Fail("cannot create the browser window (error %lu)", GetLastError());
}

HWND NpBrowser::MakePluginWindow(int32_t width, int32_t height) {
  EnsureTopWindow();
  // The top window takes the same size, since a child is clipped to its parent.
  SetWindowPos(top_window_, HWND_TOP, 0, 0, width, height, SWP_SHOWWINDOW);
  HWND window = CreateWindowExA(0, kPluginClass, "plug-in", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                                0, 0, width, height, top_window_, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!window) Fail("cannot create the plug-in window (error %lu)", GetLastError());
  return window;
}

NPError NpBrowser::SetWindow(WindowChange change, int32_t width, int32_t height) {
  if (!instance_ || !plugin_funcs_.setwindow) {
    Fail("window: no instance");
    return NPERR_GENERIC_ERROR;
  }
  HWND old_window = nullptr;
  const char* what = "";
  switch (change) {
    case WindowChange::kSame:
      // The first call has no window to reuse, so it makes one; later calls resize the parent
      // along with the child.
      if (!plugin_window_) {
        plugin_window_ = MakePluginWindow(width, height);
        what = "new window";
      } else {
        SetWindowPos(top_window_, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOMOVE);
        MoveWindow(plugin_window_, 0, 0, width, height, TRUE);
        what = "same window";
      }
      break;
    case WindowChange::kNew:
      // The old window stays alive until the plug-in has been told about the new one, and is
      // destroyed after the call, so the plug-in can undo its changes to it.
      old_window = plugin_window_;
      plugin_window_ = MakePluginWindow(width, height);
      what = "another window";
      break;
    // The plug-in gets a record with a null window handle, but the browser keeps its own window,
    // and a later kSame offers it again.
    case WindowChange::kNone:
      what = "no window";
      break;
    case WindowChange::kNullRecord:
      what = "no record";
      break;
  }
  window_record_ = NPWindow{};
  window_record_.window = change == WindowChange::kNone ? nullptr : plugin_window_;
  window_record_.width = uint32_t(width);
  window_record_.height = uint32_t(height);
  // NPRect runs top, left, bottom, right, so height comes before width: a 64 x 48 window gives {0,
  // 0, 48, 64}. The sides are 16 bits wide.
  window_record_.clipRect = NPRect{0, 0, uint16_t(height), uint16_t(width)};
  window_record_.type = NPWindowTypeWindow;
  // With kNullRecord the plug-in gets no record, though window_record_ is still updated and Print
  // will use it.
  NPError result =
      plugin_funcs_.setwindow(instance_.get(), change == WindowChange::kNullRecord ? nullptr : &window_record_);
  Log("call NPP_SetWindow(%s, %dx%d) = %d", what, int(width), int(height), int(result));
  if (old_window) DestroyWindow(old_window);
  return result;
}

// Offers a stream to the plug-in and, if it is accepted, keeps it under its name for FeedStreams.
// No data is written here.
NPError NpBrowser::OpenStream(StreamOptions options) {
  if (!instance_ || !plugin_funcs_.newstream) {
    Fail("stream: no instance");
    return NPERR_GENERIC_ERROR;
  }
  if (streams_.count(options.name)) {
    Fail("stream: a stream named %s is open already", options.name.c_str());
    return NPERR_GENERIC_ERROR;
  }
  // On the heap, because the plug-in holds the record's address, and the record points to the URL
  // stored beside it; both must stay put when the map takes ownership.
  auto stream = std::make_unique<Stream>();
  stream->options = std::move(options);
  StreamOptions& o = stream->options;
  NPStream& record = stream->record;
  record.ndata = this;
  record.url = o.url.c_str();
  // A negative announced length means the real size; other values are passed as they are, so a
  // test can announce a wrong length or 0, NPAPI's value for unknown. 1000 bytes with -1 give end
  // = 1000.
  record.end = uint32_t(o.announced_length < 0 ? int64_t(o.data.size()) : o.announced_length);
  record.notifyData = o.notify_data;
  std::string type = o.type;
  uint16_t stream_type = NP_NORMAL;
  NPError result = plugin_funcs_.newstream(instance_.get(), &type[0], &record, 0, &stream_type);
  Log("call NPP_NewStream(%s, type=%s, url=%s, end=%u) = %d", o.name.c_str(), o.type.c_str(), o.url.c_str(),
      unsigned(record.end), int(result));
  if (result != NPERR_NO_ERROR) {
    // A refused stream gets no write and no NPP_DestroyStream.
    if (o.notify && plugin_funcs_.urlnotify) {
      plugin_funcs_.urlnotify(instance_.get(), o.url.c_str(), NPRES_NETWORK_ERR, o.notify_data);
      Log("call NPP_URLNotify(%s, reason=network)", o.url.c_str());
    }
    return result;
  }
  // Another type is noted but changes nothing: the data still arrives through NPP_Write.
  if (stream_type != NP_NORMAL) Log("stream %s: the plug-in asked for stream type %u", o.name.c_str(), stream_type);
  // The start of the clock for a limited rate; FeedStream measures its budget from here.
  stream->started_at = GetTickCount();
  std::string name = o.name;
  streams_[name] = std::move(stream);
  return result;
}

// A stream on hold no longer counts once its last byte is written, otherwise waiting for it would
// run to the time limit.
bool NpBrowser::StreamsBusy() const {
  // Streams of a destroyed instance get no more writes.
  if (!HasInstance()) return false;
  if (!requested_.empty()) return true;
  for (const auto& entry : streams_) {
    if (!entry.second->all_written) return true;
  }
  return false;
}

// Goes through the stages in reverse: streams and instance, then the library's shutdown, then the
// module. Stages that were not reached are skipped, so it can be called after a failure at an
// earlier step.
void NpBrowser::TearDown() {
  if (HasInstance()) Destroy(true);
  ForgetStreams();
  if (initialized_) Shutdown();
  Unload();
}

void NpBrowser::FeedStreams() {
  if (!HasInstance()) return;
  // Works on a list of names and looks each one up again, because feeding a stream can finish and
  // erase it.
  std::vector<std::string> names;
  for (const auto& entry : streams_) names.push_back(entry.first);
  for (const auto& name : names) {
    auto it = streams_.find(name);
    if (it != streams_.end()) FeedStream(*it->second);
  }
}

void NpBrowser::FeedStream(Stream& stream) {
  StreamOptions& o = stream.options;
  if (stream.all_written) return;
  size_t total = o.data.size();
  // A cut stream stops after that many bytes and then ends like a complete one, while its
  // announced length still covers the rest.
  if (o.cut >= 0 && size_t(o.cut) < total) total = size_t(o.cut);
  size_t allowed = total;
  if (o.rate > 0) {
    double seconds = double(GetTickCount() - stream.started_at) / 1000.0;
    // The rate is in bytes per second: at 1000, 250 ms after opening, up to 250 bytes may have
    // been written in total.
    double budget = o.rate * seconds;
    if (budget < double(total)) allowed = size_t(budget);
  }
  // A bounded number of writes per turn, so that messages keep flowing.
  for (int turn = 0; turn < 64 && stream.written < allowed; ++turn) {
    int32_t ready = plugin_funcs_.writeready(instance_.get(), &stream.record);
    if (ready <= 0) return;  // not now: offered again at the next turn
    // The smallest of what the budget leaves, the chunk size and what the plug-in said it can
    // take.
    size_t n = std::min<size_t>({allowed - stream.written, size_t(o.chunk), size_t(ready)});
    int32_t taken = plugin_funcs_.write(instance_.get(), &stream.record, int32_t(stream.written), int32_t(n),
                                        o.data.data() + stream.written);
    ++stream.write_calls;
    if (taken < 0) {
      Log("stream %s: NPP_Write = %d: the plug-in gives the stream up", o.name.c_str(), int(taken));
      // This destroys the stream that the reference names, so nothing may touch it afterwards.
      FinishStream(o.name, NPRES_NETWORK_ERR);
      return;
    }
    if (size_t(taken) > n) {
      Fail("stream %s: NPP_Write took %d bytes of %d offered", o.name.c_str(), int(taken), int(n));
      // Clamped to the offer so that written cannot pass the end of the data.
      taken = int32_t(n);
    }
    if (taken == 0) return;  // the rest is offered again later
    stream.written += size_t(taken);
  }
  // Short of the end because of the rate or the limit of 64 writes: the next call goes on from
  // here.
  if (stream.written < total) return;
  stream.all_written = true;
  Log("stream %s: wrote %u bytes in %d writes", o.name.c_str(), unsigned(stream.written), int(stream.write_calls));
  // A held stream stays open with its data delivered until EndStream or Destroy ends it.
  if (!o.hold) FinishStream(o.name, o.end_reason);
}

// Ends a stream the way a browser does: first NPP_DestroyStream, then the notification if one was
// asked for. An unknown name is ignored.
void NpBrowser::FinishStream(const std::string& name, NPReason reason) {
  auto it = streams_.find(name);
  if (it == streams_.end()) return;
  // FeedStream passes the name stored inside this very stream, so the local owner has to live to
  // the end of the function. The entry leaves the map before the plug-in is called, so a call back
  // into the browser no longer finds it.
  std::unique_ptr<Stream> stream = std::move(it->second);
  streams_.erase(it);
  NPError result = plugin_funcs_.destroystream(instance_.get(), &stream->record, reason);
  Log("call NPP_DestroyStream(%s, reason=%s) = %d", name.c_str(), ReasonName(reason), int(result));
  if (stream->options.notify && plugin_funcs_.urlnotify) {
    plugin_funcs_.urlnotify(instance_.get(), stream->options.url.c_str(), reason, stream->options.notify_data);
    Log("call NPP_URLNotify(%s, reason=%s)", stream->options.url.c_str(), ReasonName(reason));
  }
}

// Unlike FinishStream it sends no NPP_URLNotify and treats an unknown name as a failure. It also
// works on streams left open by Destroy, because it tests that the instance record exists and not
// that it is alive.
NPError NpBrowser::EndStream(const std::string& name, NPReason reason) {
  auto it = streams_.find(name);
  if (it == streams_.end() || !instance_) {
    Fail("end-stream: no stream named %s", name.c_str());
    return NPERR_GENERIC_ERROR;
  }
  std::unique_ptr<Stream> stream = std::move(it->second);
  streams_.erase(it);
  NPError result = plugin_funcs_.destroystream(instance_.get(), &stream->record, reason);
  Log("call NPP_DestroyStream(%s, reason=%s) = %d", name.c_str(), ReasonName(reason), int(result));
  return result;
}

// Sends one NPP_Write whatever NPP_WriteReady answers, and ignores rate, cut and chunk size. With
// 30 bytes left, n = 100 offers 30; a negative n offers none.
int32_t NpBrowser::WriteOnce(const std::string& name, int32_t n) {
  auto it = streams_.find(name);
  if (it == streams_.end() || !instance_) {
    Fail("write: no stream named %s", name.c_str());
    return -1;
  }
  Stream& stream = *it->second;
  size_t left = stream.options.data.size() - stream.written;
  int32_t offered = int32_t(std::min<size_t>(left, size_t(n > 0 ? n : 0)));
  int32_t ready = plugin_funcs_.writeready(instance_.get(), &stream.record);
  Log("call NPP_WriteReady(%s) = %d", name.c_str(), int(ready));
  int32_t taken = plugin_funcs_.write(instance_.get(), &stream.record, int32_t(stream.written), offered,
                                      stream.options.data.data() + stream.written);
  Log("call NPP_Write(%s, %d bytes) = %d", name.c_str(), int(offered), int(taken));
  if (taken > offered) Fail("stream %s: NPP_Write took %d bytes of %d offered", name.c_str(), int(taken), int(offered));
  // The position moves only on a plausible answer; after an error or an excessive count the same
  // bytes are offered again.
  if (taken > 0 && taken <= offered) stream.written += size_t(taken);
  return taken;
}

// Drops the records without a word to the plug-in, so it suits the time after the instance has
// gone.
void NpBrowser::ForgetStreams() {
  streams_.clear();
  requested_.clear();
}

void NpBrowser::Print(uint16_t mode) {
  if (!instance_ || !plugin_funcs_.print) {
    Fail("print: no instance");
    return;
  }
  NPPrint print{};
  print.mode = mode;
  if (mode == NP_FULL) {
    // Starts out true so that the log shows whether the plug-in changed it.
    print.print.fullPrint.pluginPrinted = true;
  } else {
    // An embedded print gets the window record of the last SetWindow call.
    print.print.embedPrint.window = window_record_;
  }
  plugin_funcs_.print(instance_.get(), &print);
  if (mode == NP_FULL) {
    Log("call NPP_Print(full) pluginPrinted=%s", print.print.fullPrint.pluginPrinted ? "true" : "false");
  } else {
    Log("call NPP_Print(embed)");
  }
}

void NpBrowser::StreamAsFile() {
  if (!instance_ || !plugin_funcs_.asfile) {
    Fail("asfile: no instance");
    return;
  }
  // An empty record with a fixed URL, not one announced by NPP_NewStream; no file has to exist at
  // that path.
  NPStream record{};
  record.url = "file:///C:/scene.tlm";
  plugin_funcs_.asfile(instance_.get(), &record, "C:\\scene.tlm");
  Log("call NPP_StreamAsFile");
}

// Runs messages, then opens requested streams, then feeds the open ones, until the time is up. At
// least one full pass is made, even for zero or negative times.
void NpBrowser::Pumped(int32_t ms) {
  DWORD deadline = GetTickCount() + DWORD(ms > 0 ? ms : 0);
  for (;;) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    if (HasInstance()) {
      std::vector<StreamOptions> requested;
      // Swapped out before the loop because the plug-in may ask for more files while a stream is
      // being opened, which would grow the vector being walked. Those requests wait for the next
      // pass.
      requested.swap(requested_);
      for (auto& options : requested) OpenStream(std::move(options));
    }
    FeedStreams();
    DWORD now = GetTickCount();
    // The difference is taken as a signed number, so it stays right when the tick counter wraps:
    // deadline 5 and now 0xFFFFFFFB give 10 ms left.
    if (int32_t(deadline - now) <= 0) return;
    // Waits at most 10 ms, so that a stream with a limited rate keeps moving although no message
    // arrives.
    DWORD wait = std::min<DWORD>(deadline - now, 10);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT);
  }
}

void NpBrowser::Pump(int32_t ms) { Pumped(ms); }

// True once nothing is left to write, false at the time limit; the streams stay as they are then
// and can be pumped further.
bool NpBrowser::PumpUntilStreamsDone(int32_t timeout_ms) {
  DWORD deadline = GetTickCount() + DWORD(timeout_ms);
  while (StreamsBusy()) {
    if (int32_t(deadline - GetTickCount()) <= 0) return false;
    Pumped(10);
  }
  return true;
}

// Without a plug-in window the point is returned unchanged.
POINT NpBrowser::ToScreen(int32_t x, int32_t y) const {
  POINT point{x, y};
  if (plugin_window_) ClientToScreen(plugin_window_, &point);
  return point;
}

HWND NpBrowser::TargetAt(POINT screen) const {
  // The deepest visible window of the plug-in window's own tree under the point, so that
  // another program's window over this one does not take the message.
  HWND window = plugin_window_;
  while (window) {
    POINT client = screen;
    ScreenToClient(window, &client);
    // Returns the window itself when no child covers the point, and null when the point lies
    // outside it; both end the descent. A point outside the plug-in window is therefore sent to
    // that window.
    HWND child = ChildWindowFromPointEx(window, client, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
    if (!child || child == window) break;
    window = child;
  }
  return window;
}

namespace {

// Goes through the system's input queue, so Windows picks the receiving window and updates the
// button state, unlike the posted messages of PostMouse.
void SendMouse(DWORD flags, LONG dx = 0, LONG dy = 0) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = dx;
  input.mi.dy = dy;
  input.mi.dwFlags = flags;
  SendInput(1, &input, sizeof input);
}

void SendCursorTo(POINT screen) {
  int width = GetSystemMetrics(SM_CXSCREEN);
  int height = GetSystemMetrics(SM_CYSCREEN);
  // Absolute coordinates run 0..65535 over the screen; the centre of the pixel is aimed at.
  LONG dx = LONG((int64_t(screen.x) * 65536 + 32768) / (width > 0 ? width : 1));
  // On a screen 1024 pixels high, y = 100 gives (100 * 65536 + 32768) / 1024 = 6432: 64 units per
  // pixel, plus 32 for the middle.
  LONG dy = LONG((int64_t(screen.y) * 65536 + 32768) / (height > 0 ? height : 1));
  SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, dx, dy);
  POINT now;
  // If the scaled position still landed on another pixel, the cursor is set to the exact one.
  if (GetCursorPos(&now) && (now.x != screen.x || now.y != screen.y)) SetCursorPos(screen.x, screen.y);
}

// The second press of a double click arrives as a message of its own kind in place of the normal
// press.
UINT DownMessage(NpBrowser::Button button, bool twice) {
  switch (button) {
    case NpBrowser::Button::kLeft: return twice ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
    case NpBrowser::Button::kMiddle: return twice ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN;
    default: return twice ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN;
  }
}

UINT UpMessage(NpBrowser::Button button) {
  switch (button) {
    case NpBrowser::Button::kLeft: return WM_LBUTTONUP;
    case NpBrowser::Button::kMiddle: return WM_MBUTTONUP;
    default: return WM_RBUTTONUP;
  }
}

// The flag that tells the receiver of a press or move which button is held.
WPARAM ButtonKey(NpBrowser::Button button) {
  switch (button) {
    case NpBrowser::Button::kLeft: return MK_LBUTTON;
    case NpBrowser::Button::kMiddle: return MK_MBUTTON;
    default: return MK_RBUTTON;
  }
}

DWORD DownFlag(NpBrowser::Button button) {
  switch (button) {
    case NpBrowser::Button::kLeft: return MOUSEEVENTF_LEFTDOWN;
    case NpBrowser::Button::kMiddle: return MOUSEEVENTF_MIDDLEDOWN;
    default: return MOUSEEVENTF_RIGHTDOWN;
  }
}

DWORD UpFlag(NpBrowser::Button button) {
  switch (button) {
    case NpBrowser::Button::kLeft: return MOUSEEVENTF_LEFTUP;
    case NpBrowser::Button::kMiddle: return MOUSEEVENTF_MIDDLEUP;
    default: return MOUSEEVENTF_RIGHTUP;
  }
}

void PostMouse(HWND target, UINT message, WPARAM keys, POINT screen) {
  // Button and move messages carry coordinates relative to the receiving window, which may be a
  // child at an offset inside the plug-in window. The cursor itself does not move.
  POINT client = screen;
  ScreenToClient(target, &client);
  PostMessageA(target, message, keys, MAKELPARAM(client.x, client.y));
}

}  // namespace

// With post the message goes straight to the window under the point; otherwise the real cursor is
// moved and Windows makes the message.
void NpBrowser::MoveMouse(int32_t x, int32_t y, bool post) {
  POINT screen = ToScreen(x, y);
  if (post) {
    PostMouse(TargetAt(screen), WM_MOUSEMOVE, 0, screen);
  } else {
    SendCursorTo(screen);
  }
  Pumped(20);
}

void NpBrowser::Click(int32_t x, int32_t y, Button button, bool twice, bool post) {
  POINT screen = ToScreen(x, y);
  if (post) {
    HWND target = TargetAt(screen);
    // A posted double click is spelled out as move, press, release, double-click press, release,
    // the sequence Windows itself delivers.
    PostMouse(target, WM_MOUSEMOVE, 0, screen);
    PostMouse(target, DownMessage(button, false), ButtonKey(button), screen);
    PostMouse(target, UpMessage(button), 0, screen);
    if (twice) {
      PostMouse(target, DownMessage(button, true), ButtonKey(button), screen);
      PostMouse(target, UpMessage(button), 0, screen);
    }
    Pumped(30);
    return;
  }
  SendCursorTo(screen);
  Pumped(20);
  // Here Windows decides whether the second press is a double click, which depends on the time
  // between the presses and on the class style CS_DBLCLKS.
  for (int i = 0; i < (twice ? 2 : 1); ++i) {
    SendMouse(DownFlag(button));
    Pumped(20);
    SendMouse(UpFlag(button));
    Pumped(20);
  }
}

void NpBrowser::Drag(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t steps, int32_t step_ms, Button button,
                     bool post) {
  // The step count divides the distance below, so it must not be 0.
  if (steps < 1) steps = 1;
  POINT start = ToScreen(x0, y0);
  // Chosen once at the start: posted moves and the release go to the window that got the press,
  // even when the path leaves it, as with a captured mouse.
  HWND target = TargetAt(start);
  if (post) {
    PostMouse(target, WM_MOUSEMOVE, 0, start);
    PostMouse(target, DownMessage(button, false), ButtonKey(button), start);
  } else {
    SendCursorTo(start);
    Pumped(20);
    SendMouse(DownFlag(button));
  }
  Pumped(step_ms);
  for (int32_t i = 1; i <= steps; ++i) {
    // Whole-number steps that end exactly on the target: from 10 to 20 in 4 steps gives 12, 15,
    // 17, 20.
    POINT at = ToScreen(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
    if (post) {
      PostMouse(target, WM_MOUSEMOVE, ButtonKey(button), at);
    } else {
      SendCursorTo(at);
    }
    Pumped(step_ms);
  }
  POINT end = ToScreen(x1, y1);
  if (post) {
    PostMouse(target, UpMessage(button), 0, end);
  } else {
    SendMouse(UpFlag(button));
  }
  Pumped(20);
}

void NpBrowser::Key(uint16_t virtual_key, bool post) {
  if (!plugin_window_) {
    Fail("key: no plug-in window");
    return;
  }
  // Keys go to the focus: a browser gives it to the plug-in window on a click.
  RECT client;
  GetClientRect(plugin_window_, &client);
  // The window in the middle of the plug-in's area, which may be a child the plug-in has made.
  HWND target = TargetAt(ToScreen(client.right / 2, client.bottom / 2));
  // Input sent through the system goes to the foreground window's focus, so both are set before
  // the key.
  SetForegroundWindow(top_window_);
  SetFocus(target);
  if (post) {
    UINT scan = MapVirtualKeyA(virtual_key, 0);
    // The low word is the repeat count, and the scan code starts at bit 16; the release also sets
    // bits 30 and 31, for a key that was down and is going up. Scan code 0x1E gives 0x001E0001 and
    // 0xC01E0001. WM_CHAR is not posted, since TranslateMessage in Pumped makes it from the press.
    PostMessageA(target, WM_KEYDOWN, virtual_key, LPARAM(1 | scan << 16));
    PostMessageA(target, WM_KEYUP, virtual_key, LPARAM(1 | scan << 16 | 3u << 30));
  } else {
    INPUT input[2]{};
    input[0].type = INPUT_KEYBOARD;
    input[0].ki.wVk = virtual_key;
    input[1] = input[0];
    input[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, input, sizeof(INPUT));
  }
  Pumped(30);
}

// Reads the plug-in window into a 32-bit bitmap, writes it as a PNG and logs the mean colour and
// the number of colours, so a test can tell an empty picture from a drawn one without opening the
// file.
bool NpBrowser::Screenshot(const std::string& path, bool print) {
  if (!plugin_window_) {
    Fail("screenshot: no plug-in window");
    return false;
  }
  // Carries out painting that is already due; without RDW_INVALIDATE it does not force areas that
  // are up to date to be drawn again.
  RedrawWindow(plugin_window_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  RECT client;
  GetClientRect(plugin_window_, &client);
  int32_t width = client.right, height = client.bottom;
  if (width <= 0 || height <= 0) {
    Fail("screenshot: the plug-in window is %dx%d", int(width), int(height));
    return false;
  }
  HDC window_dc = GetDC(plugin_window_);
  HDC memory_dc = CreateCompatibleDC(window_dc);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(window_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = bitmap && bits;
  if (ok) {
    HGDIOBJ old = SelectObject(memory_dc, bitmap);
    if (print) {
      // PrintWindow asks the window to draw itself into the bitmap, whereas BitBlt copies from its
      // device context what is already drawn.
      ok = PrintWindow(plugin_window_, memory_dc, PW_CLIENTONLY) != 0;
    } else {
      ok = BitBlt(memory_dc, 0, 0, width, height, window_dc, 0, 0, SRCCOPY) != 0;
    }
    // GDI may batch drawing calls; they must be finished before the bitmap's memory is read
    // directly.
    GdiFlush();
    // A bitmap still selected into a device context cannot be deleted, so the old one goes back
    // first.
    SelectObject(memory_dc, old);
  }
  std::vector<uint8_t> rgb;
  uint64_t sums[3] = {0, 0, 0};
  std::set<uint32_t> colours;
  if (ok) {
    rgb.resize(size_t(width) * size_t(height) * 3);
    const auto* pixels = static_cast<const uint32_t*>(bits);
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
      // The top byte of a 32-bit BI_RGB pixel is undefined, and left in place it would make equal
      // colours count as different ones.
      uint32_t pixel = pixels[i] & 0xFFFFFF;
      rgb[i * 3 + 0] = uint8_t(pixel >> 16);
      rgb[i * 3 + 1] = uint8_t(pixel >> 8);
      rgb[i * 3 + 2] = uint8_t(pixel);
      for (int c = 0; c < 3; ++c) sums[c] += rgb[i * 3 + size_t(c)];
      // Capped at 100000 so that a noisy picture does not fill the set; a logged count of 100000
      // means at least that many.
      if (colours.size() < 100000) colours.insert(pixel);
    }
  }
  // Frees the pixel memory as well, so it comes after the copy to rgb.
  if (bitmap) DeleteObject(bitmap);
  DeleteDC(memory_dc);
  ReleaseDC(plugin_window_, window_dc);
  if (!ok) {
    Fail("screenshot: reading the window back failed");
    return false;
  }
  if (!WritePng(path, width, height, rgb.data(), width * 3)) {
    Fail("screenshot: cannot write %s", path.c_str());
    return false;
  }
  uint64_t n = uint64_t(width) * uint64_t(height);
  Log("screenshot %s %dx%d mean=%u,%u,%u colours=%u", path.c_str(), int(width), int(height), unsigned(sums[0] / n),
      unsigned(sums[1] / n), unsigned(sums[2] / n), unsigned(colours.size()));
  return true;
}

// Reads the file during the call but leaves opening the stream to Pumped, so NPP_NewStream does
// not run inside the plug-in's own NPN call. An unreadable file is reported through the return
// value, and no notification follows.
NPError NpBrowser::OnGetURL(NPP instance, const char* url, const char* target, bool notify, void* notify_data) {
  Log("npn %s url=%s target=%s", notify ? "NPN_GetURLNotify" : "NPN_GetURL", url ? url : "(null)",
      target ? target : "(null)");
  if (!url) return NPERR_INVALID_URL;
  if (target) return NPERR_NO_ERROR;  // another frame: nothing comes back to the plug-in
  if (instance != instance_.get() || !HasInstance()) return NPERR_INVALID_INSTANCE_ERROR;
  // Files only: a file: URL, a path, or a name below the base directory.
  std::string path = url;
  if (path.compare(0, 8, "file:///") == 0) path = path.substr(8);
  // A drive letter or a leading slash of either kind marks a full path; other names are joined to
  // the base directory if one is set.
  bool absolute = (path.size() > 1 && path[1] == ':') || (!path.empty() && (path[0] == '/' || path[0] == '\\'));
  if (!absolute && !base_directory_.empty()) path = base_directory_ + "/" + path;
  StreamOptions options;
  if (!ReadWholeFile(path, options.data)) {
    Log("npn GetURL: cannot read %s", path.c_str());
    return NPERR_INVALID_URL;
  }
  // Numbered url1, url2 and so on, so two requests for the same file can be open together.
  options.name = "url" + std::to_string(++requested_count_);
  options.url = url;
  // Lower-cased just to compare the ending; the file has been read under the name as given.
  std::string lower = path;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  auto ends = [&](const char* tail) {
    size_t n = std::strlen(tail);
    return lower.size() >= n && lower.compare(lower.size() - n, n, tail) == 0;
  };
  options.type = ends(".tlm") || ends(".kor") ? "application/trellum"
                 : ends(".jpg") || ends(".jpeg") ? "image/jpeg"
                                                 : "application/octet-stream";
  options.notify = notify;
  options.notify_data = notify_data;
  requested_.push_back(std::move(options));
  return NPERR_NO_ERROR;
}

void NpBrowser::OnStatus(const char* text) { Log("npn NPN_Status \"%s\"", text ? text : "(null)"); }

void* NpBrowser::OnMemAlloc(uint32_t size) {
  // A request for 0 bytes still gets a block of its own, so null means that memory ran out.
  void* block = std::malloc(size ? size : 1);
  if (block) blocks_.insert(block);
  return block;
}

void NpBrowser::OnMemFree(void* block) {
  if (!block) return;
  auto it = blocks_.find(block);
  if (it == blocks_.end()) {
    // A foreign or already freed pointer is reported and left alone, because passing it to free
    // could corrupt the heap.
    Fail("NPN_MemFree of a block NPN_MemAlloc did not give");
    return;
  }
  blocks_.erase(it);
  std::free(block);
}

// Answers for the browser's window and three switches, which read as off; other variables give an
// error and leave the value untouched.
NPError NpBrowser::OnGetValue(NPNVariable variable, void* value) {
  enum { kDisplay = 1, kAppContext = 2, kNetscapeWindow = 3, kJavascriptEnabled = 4, kAsdEnabled = 5, kOffline = 6 };
  Log("npn NPN_GetValue variable=%d", int(variable));
  if (!value) return NPERR_INVALID_PARAM;
  switch (variable) {
    case kNetscapeWindow:
      // The plug-in may ask before SetWindow has been called, so the window is made if needed.
      EnsureTopWindow();
      *static_cast<HWND*>(value) = top_window_;
      return NPERR_NO_ERROR;
    case kJavascriptEnabled:
    case kAsdEnabled:
    case kOffline:
      *static_cast<NPBool*>(value) = 0;
      return NPERR_NO_ERROR;
    default:
      return NPERR_GENERIC_ERROR;
  }
}

void NpBrowser::OnInvalidateRect(const NPRect* rect) {
  // Counted even when there is no window to invalidate, so the number reflects the plug-in's
  // calls.
  ++invalidations_;
  if (!plugin_window_) return;
  if (rect) {
    RECT area{rect->left, rect->top, rect->right, rect->bottom};
    // Marks the area without erasing the background; the paint message comes when messages are
    // next pumped, or at once through OnForceRedraw.
    InvalidateRect(plugin_window_, &area, FALSE);
  } else {
    InvalidateRect(plugin_window_, nullptr, FALSE);
  }
}

void NpBrowser::OnForceRedraw() {
  // UpdateWindow calls the window procedure directly, so painting is finished before the plug-in's
  // call returns; nothing happens if no area is marked.
  if (plugin_window_) UpdateWindow(plugin_window_);
}

void NpBrowser::OnInputMessage(const MSG& message) {
  const char* name = MessageName(message.message);
  if (!name || !plugin_window_) return;
  // Keeps messages for the top window and other windows of the thread out of the log.
  if (message.hwnd != plugin_window_ && !IsChild(plugin_window_, message.hwnd)) return;
  const char* where = message.hwnd == plugin_window_ ? "plug-in window" : "child of the plug-in window";
  if (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST) {
    Log("input %s key=0x%02x to the %s", name, unsigned(message.wParam), where);
  } else {
    // The halves are read as signed 16-bit numbers, since a point left of or above the window is
    // negative: 0xFFFB means -5. For WM_MOUSEWHEEL they are screen coordinates, for the button
    // messages client ones.
    Log("input %s at %d,%d to the %s", name, int(short(LOWORD(message.lParam))), int(short(HIWORD(message.lParam))),
        where);
  }
}

}  // namespace kor::test
