// Test-only browser side of the Netscape plug-in API: loads a plug-in module by path,
// hands it the browser's function table, makes one instance at a time in a window of its
// own, feeds it streams at a chosen rate, sends it mouse and key input, reads its window
// back as a picture, and reports every call and its result on a log. One NpBrowser per
// process (the browser's table entries are plain functions); everything runs on the
// thread that made it, which pumps the window messages.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "plugin/netscape/np_api.h"

namespace kor::test {

// How a stream ends when all its bytes are written (or its cut is reached).
struct StreamOptions {
  std::string name = "s";          // how commands name the stream
  std::string url;                 // what the plug-in sees
  std::string type;                // MIME type
  std::vector<uint8_t> data;       // the whole content
  int64_t announced_length = -1;   // NPStream::end; -1: the data's size; 0: unknown
  double rate = 0;                 // bytes per second; 0: as fast as the plug-in takes them
  int32_t chunk = 4096;            // at most this many bytes per NPP_Write
  int64_t cut = -1;                // stop after this many bytes (a broken connection)
  NPReason end_reason = NPRES_DONE;
  bool hold = false;               // written out but left open until an end-stream command
  void* notify_data = nullptr;     // for GetURLNotify streams
  bool notify = false;
};

class NpBrowser {
 public:
  explicit NpBrowser(std::FILE* log);
  ~NpBrowser();
  NpBrowser(const NpBrowser&) = delete;
  NpBrowser& operator=(const NpBrowser&) = delete;

  // Each call logs "call <entry>(...) = <result>" and returns the result; a failed
  // expectation of the caller is counted through Fail.
  bool Load(const std::string& path);
  NPError GetEntryPoints(bool null_table);
  NPError Initialize(bool null_table, uint16_t version);
  NPError Shutdown();
  void Unload();
  // What a browser does when it closes: the instance destroyed as a page closes, the
  // module shut down and unloaded.
  void TearDown();
  bool Initialized() const { return initialized_; }

  NPError New(const std::string& type, uint16_t mode, const std::vector<std::pair<std::string, std::string>>& params,
              bool null_instance);
  // end_streams_first: as a browser closing a page, first NPP_DestroyStream(USER_BREAK)
  // for every open stream; otherwise the streams stay open and unwritten (a later
  // EndStream may still end them).
  NPError Destroy(bool end_streams_first);
  bool HasInstance() const { return instance_ != nullptr && !destroyed_; }

  // The plug-in window, a child of the browser's top-level window at (0, 0).
  enum class WindowChange { kSame, kNew, kNone, kNullRecord };
  NPError SetWindow(WindowChange change, int32_t width, int32_t height);
  HWND PluginWindow() const { return plugin_window_; }

  NPError OpenStream(StreamOptions options);
  NPError EndStream(const std::string& name, NPReason reason);
  // One NPP_WriteReady and one NPP_Write of the stream's next bytes (at most n), whatever
  // state the instance is in: what a misbehaving browser does. Returns Write's result.
  int32_t WriteOnce(const std::string& name, int32_t n);
  bool HasStream(const std::string& name) const { return streams_.count(name) != 0; }
  // True while any stream still has bytes to write or waits for its end.
  bool StreamsBusy() const;

  void Print(uint16_t mode);
  void StreamAsFile();

  // Runs the message loop and the stream writers for ms milliseconds.
  void Pump(int32_t ms);
  // Pumps until no stream is busy; false after timeout_ms.
  bool PumpUntilStreamsDone(int32_t timeout_ms);

  // Input in client coordinates of the plug-in window, through SendInput (the cursor
  // really moves) or, with post, posted to the deepest window of the plug-in window's
  // tree under the point.
  enum class Button { kLeft, kMiddle, kRight };
  void Click(int32_t x, int32_t y, Button button, bool twice, bool post);
  void Drag(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t steps, int32_t step_ms, Button button, bool post);
  void MoveMouse(int32_t x, int32_t y, bool post);
  void Key(uint16_t virtual_key, bool post);

  // Writes the plug-in window's client area as a PNG: what the screen shows there (BitBlt
  // from the window's device context) or, with print, what the window draws into a
  // memory context on WM_PRINT. Logs the size and the picture's mean colour.
  bool Screenshot(const std::string& path, bool print);

  void SetUserAgent(const std::string& agent) { user_agent_ = agent; }
  void SetBaseDirectory(const std::string& base) { base_directory_ = base; }

  // Blocks the plug-in holds from NPN_MemAlloc.
  size_t HeldBlocks() const { return blocks_.size(); }
  // Faults (access violations and the like) inside the plug-in's image so far.
  int32_t PluginFaults() const;
  // "N faults, the first <code> at <module>+0x<offset>".
  std::string FaultSummary() const;

  void Log(const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));
  // Logs "FAIL: ..." and counts it.
  void Fail(const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));
  int32_t Failures() const { return failures_; }

  // The browser's side of the function table, reached through the one browser.
  static NpBrowser* Current() { return current_; }
  NPError OnGetURL(NPP instance, const char* url, const char* target, bool notify, void* notify_data);
  void OnStatus(const char* text);
  const char* OnUserAgent() const { return user_agent_.c_str(); }
  void* OnMemAlloc(uint32_t size);
  void OnMemFree(void* block);
  NPError OnGetValue(NPNVariable variable, void* value);
  void OnInvalidateRect(const NPRect* rect);
  void OnForceRedraw();
  void OnInputMessage(const MSG& message);

 private:
  struct Stream {
    StreamOptions options;
    NPStream record{};
    size_t written = 0;
    DWORD started_at = 0;
    bool all_written = false;
    bool refused_write = false;
    int32_t write_calls = 0;
  };

  void FillBrowserTable();
  void EnsureTopWindow();
  HWND MakePluginWindow(int32_t width, int32_t height);
  void FeedStreams();
  void FeedStream(Stream& stream);
  void FinishStream(const std::string& name, NPReason reason);
  void ForgetStreams();
  POINT ToScreen(int32_t x, int32_t y) const;
  HWND TargetAt(POINT screen) const;
  void Pumped(int32_t ms);

  static NpBrowser* current_;

  std::FILE* log_;
  int32_t failures_ = 0;
  HMODULE module_ = nullptr;
  std::string module_path_;
  NP_GetEntryPointsFunc get_entry_points_ = nullptr;
  NP_InitializeFunc initialize_ = nullptr;
  NP_ShutdownFunc shutdown_ = nullptr;
  NPPluginFuncs plugin_funcs_{};
  NPNetscapeFuncs browser_funcs_{};
  bool initialized_ = false;

  // The instance handle stays allocated after NPP_Destroy, so that calls a test makes
  // afterwards reach the plug-in with a handle whose private data it cleared.
  std::unique_ptr<NPP_t> instance_;
  bool destroyed_ = false;
  NPWindow window_record_{};
  HWND top_window_ = nullptr;
  HWND plugin_window_ = nullptr;

  std::map<std::string, std::unique_ptr<Stream>> streams_;
  std::vector<StreamOptions> requested_;  // GetURL streams, opened at the next pump
  int32_t requested_count_ = 0;

  std::string user_agent_ = "Mozilla/4.0 (Windows; np_host test browser)";
  std::string base_directory_;
  std::set<void*> blocks_;
  int32_t invalidations_ = 0;
  HHOOK message_hook_ = nullptr;
};

// The file's bytes; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data);

}  // namespace kor::test
