// np_host: a test browser for the plug-in module, driven from the command line.
//
//   np_host.exe [--dll PATH] [--base DIR] [--timeout SECONDS] [--script FILE] [COMMAND ...]
//
// Loads the module (--dll, default npkor.dll on the search path) and runs the commands
// of script files and arguments in the order given: each argument is one command line, and a line may hold several commands separated by ";". Words are split
// at blanks; double quotes group a word with blanks ("LinkName=My scene"). "#" starts a
// comment in a script file. Paths are Windows paths (under Wine, Z:/home/... for a Unix
// file). When the commands are done the host tears down like a closing browser (open
// streams ended, NPP_Destroy, NP_Shutdown, FreeLibrary), unless that already happened.
//
// Every call is logged on standard output as "call <entry>(...) = <result>"; what the
// plug-in asks of the browser as "npn <function> ..."; input that reaches the plug-in
// window as "input <message> ..."; a screenshot as "screenshot <file> WxH mean=r,g,b
// colours=n". A failed expectation prints "FAIL: ...". The exit status is 0 when
// nothing failed, 1 after failures, 3 when the plug-in faulted (an access violation or
// the like inside its image, even one the system swallowed), 4 on the timeout (default
// 120 s), 2 for a bad command line.
//
// Commands (N numbers may be hex, 0x...; every command that calls the plug-in takes
// expect=N, the result it must return):
//   start                      load (if needed), NP_GetEntryPoints, NP_Initialize; each must give 0
//   load [PATH]                LoadLibrary of the module
//   entry [null]               NP_GetEntryPoints with the browser's table, or with null
//   init [null] [version=N]    NP_Initialize (version word, default 0x0009: major 0, minor 9)
//   new [TYPE] [mode=embed|full] [null] [NAME=VALUE ...]
//                              NPP_New (type default application/trellum) with the page
//                              parameters NAME=VALUE; null passes a null instance handle
//   window [W H]               gives the plug-in window (default 320x240), or resizes it
//   window new W H             gives another window in place of the first
//   window none | window null  a window record without a window | a null record
//   stream FILE|text=TEXT [name=S] [url=URL] [type=MIME] [rate=BYTES/S | baud=BITS/S]
//          [chunk=N] [length=N|unknown] [cut=N] [reason=done|network|user] [hold]
//                              NPP_NewStream now; the pump then writes the data at the
//                              rate (default: as fast as taken, chunk bytes a write,
//                              default 4096), honouring NPP_WriteReady, and ends it with
//                              NPP_DestroyStream (reason done; network after a cut at
//                              N bytes). hold leaves it open once written. The type
//                              defaults by extension (.tlm/.kor application/trellum,
//                              .jpg image/jpeg, .js application/x-javascript, .txt
//                              text/plain), the URL to file:///FILE, the name to s.
//   end-stream NAME [reason=...]   NPP_DestroyStream of an open stream now
//   write NAME [N]             one NPP_WriteReady and one NPP_Write of the next N bytes
//                              (default 4096) now, whatever the instance's state
//   pump MS | sleep MS         runs messages and streams for MS milliseconds
//   wait [MS]                  pumps until every stream is written (fails after MS, default 60000)
//   move X Y [post]            mouse to client point X,Y of the plug-in window
//   click X Y [button=left|middle|right] [double] [post]
//   drag X0 Y0 X1 Y1 [steps=N] [ms=N] [button=...] [post]
//   key KEY [post]             focus to the plug-in window, then KEY down and up (a letter,
//                              a digit, home, end, escape, enter, space, tab, left, right,
//                              up, down, f1-f12, or a virtual-key number)
//                              Input goes through SendInput, or with post as messages
//                              posted to the window under the point. As for a user, a
//                              press soon after a click at the same point is a double click.
//   screenshot FILE [print]    the plug-in window as PNG: the screen's pixels, or with
//                              print what WM_PRINT draws
//   print [full|embed]         NPP_Print
//   asfile                     NPP_StreamAsFile
//   destroy [abrupt]           NPP_Destroy; first ends open streams (reason user) as a
//                              browser does, unless abrupt
//   shutdown | unload          NP_Shutdown | FreeLibrary
//   agent TEXT | base DIR      the user agent | the directory of relative GetURL names
//   check memory | check faults   fails while the plug-in holds browser memory | after a fault
//   on-modal menu|dialog TEXT [ms=N]
//                              queues TEXT (commands, ";"-separated) to run inside the next
//                              popup menu's or dialog's modal loop of this thread, once the
//                              menu or dialog shows (looked for every 50 ms by a timer that
//                              the loop dispatches); fails when none shows within N ms
//                              (default 10000). Entries run in the order queued.
//   menu-key KEY...            posts each KEY (a key name, or char:X for the character X)
//                              to the open popup menu
//   dialog-click X Y | dialog-close   a left button press at client point X,Y of the
//                              open dialog | WM_CLOSE to it
//   clipboard [expect=TEXT]    logs the clipboard's text as "clipboard: TEXT"
//   click and drag take mods=shift+ctrl+alt (any of them): those keys are held through
//   SendInput around the action.
//   echo TEXT
//
// NPN_GetURL and NPN_GetURLNotify with a null target stream the named file back to the
// instance (relative names below --base); other targets are only logged. Posting, the
// plug-in's own streams and seeking are refused.
//
// Example: np_host.exe --dll Z:/b/plugin/npkor.dll "start; new Baud=28800; window 400 300"
//   "stream Z:/b/bunny.tlm; pump 2000; screenshot Z:/tmp/first.png; wait; screenshot Z:/tmp/final.png"
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/np_host/np_browser.h"

namespace {

using kor::test::NpBrowser;
using kor::test::StreamOptions;

// Splits text into commands at ";" and each command into words at blanks, both outside
// double quotes; the quotes themselves are dropped.
std::vector<std::vector<std::string>> SplitCommands(const std::string& text) {
  std::vector<std::vector<std::string>> commands(1);
  std::string word;
  bool quoted = false, in_word = false;
  auto end_word = [&] {
    if (in_word) commands.back().push_back(word);
    word.clear();
    in_word = false;
  };
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      end_word();
    } else if (!quoted && c == ';') {
      end_word();
      commands.emplace_back();
    } else {
      word += c;
      in_word = true;
    }
  }
  end_word();
  std::vector<std::vector<std::string>> result;
  for (auto& command : commands) {
    if (!command.empty()) result.push_back(std::move(command));
  }
  return result;
}

class Interpreter {
 public:
  explicit Interpreter(NpBrowser& browser) : browser_(browser) {}

  std::string dll = "npkor.dll";

  void Run(const std::vector<std::string>& words) {
    words_ = words;
    std::string line;
    for (const auto& w : words) line += (line.empty() ? "" : " ") + w;
    browser_.Log("> %s", line.c_str());
    const std::string& verb = words[0];
    if (verb == "start") {
      Start();
    } else if (verb == "load") {
      browser_.Load(Positional(1, dll));
    } else if (verb == "entry") {
      Expect("NP_GetEntryPoints", browser_.GetEntryPoints(Flag("null")));
    } else if (verb == "init") {
      Expect("NP_Initialize", browser_.Initialize(Flag("null"), uint16_t(Number("version", 0x0009))));
    } else if (verb == "new") {
      New();
    } else if (verb == "window") {
      Window();
    } else if (verb == "stream") {
      Stream();
    } else if (verb == "end-stream") {
      Expect("NPP_DestroyStream", browser_.EndStream(Positional(1, "s"), Reason(NPRES_DONE)));
    } else if (verb == "write") {
      Expect("NPP_Write", browser_.WriteOnce(Positional(1, "s"), int32_t(NumberAt(2, 4096))));
    } else if (verb == "pump" || verb == "sleep") {
      browser_.Pump(int32_t(NumberAt(1, 100)));
    } else if (verb == "wait") {
      int32_t timeout = int32_t(NumberAt(1, 60000));
      if (!browser_.PumpUntilStreamsDone(timeout)) browser_.Fail("wait: streams still busy after %d ms", int(timeout));
    } else if (verb == "move") {
      browser_.MoveMouse(int32_t(NumberAt(1, 0)), int32_t(NumberAt(2, 0)), Flag("post"));
    } else if (verb == "click") {
      HeldModifiers held(Modifiers(), browser_);
      browser_.Click(int32_t(NumberAt(1, 0)), int32_t(NumberAt(2, 0)), ButtonOption(), Flag("double"), Flag("post"));
    } else if (verb == "drag") {
      HeldModifiers held(Modifiers(), browser_);
      browser_.Drag(int32_t(NumberAt(1, 0)), int32_t(NumberAt(2, 0)), int32_t(NumberAt(3, 0)), int32_t(NumberAt(4, 0)),
                    int32_t(Number("steps", 10)), int32_t(Number("ms", 30)), ButtonOption(), Flag("post"));
    } else if (verb == "on-modal") {
      OnModal();
    } else if (verb == "menu-key") {
      MenuKeys();
    } else if (verb == "dialog-click") {
      DialogClick();
    } else if (verb == "dialog-close") {
      if (HWND dialog = FindModal(kDialogClass)) {
        PostMessageA(dialog, WM_CLOSE, 0, 0);
      } else {
        browser_.Fail("dialog-close: no dialog open");
      }
    } else if (verb == "clipboard") {
      Clipboard();
    } else if (verb == "key") {
      uint16_t key = KeyCode(Positional(1, ""));
      if (key) browser_.Key(key, Flag("post"));
    } else if (verb == "screenshot") {
      browser_.Screenshot(Positional(1, "screenshot.png"), Flag("print"));
    } else if (verb == "print") {
      browser_.Print(Positional(1, "full") == "embed" ? NP_EMBED : NP_FULL);
    } else if (verb == "asfile") {
      browser_.StreamAsFile();
    } else if (verb == "destroy") {
      Expect("NPP_Destroy", browser_.Destroy(!Flag("abrupt")));
    } else if (verb == "shutdown") {
      Expect("NP_Shutdown", browser_.Shutdown());
    } else if (verb == "unload") {
      browser_.Unload();
    } else if (verb == "agent") {
      browser_.SetUserAgent(Rest(1));
    } else if (verb == "base") {
      browser_.SetBaseDirectory(Positional(1, ""));
    } else if (verb == "check") {
      Check(Positional(1, ""));
    } else if (verb == "echo") {
      browser_.Log("%s", Rest(1).c_str());
    } else {
      browser_.Fail("unknown command %s", verb.c_str());
    }
  }

 private:
  // key=value options; positional words are the others.
  bool Option(const char* key, std::string& value) const {
    size_t n = std::strlen(key);
    for (size_t i = 1; i < words_.size(); ++i) {
      if (words_[i].compare(0, n, key) == 0 && words_[i].size() > n && words_[i][n] == '=') {
        value = words_[i].substr(n + 1);
        return true;
      }
    }
    return false;
  }
  bool Flag(const char* word) const {
    for (size_t i = 1; i < words_.size(); ++i) {
      if (words_[i] == word) return true;
    }
    return false;
  }
  std::string Positional(size_t index, const std::string& fallback) const {
    return index < words_.size() ? words_[index] : fallback;
  }
  std::string Rest(size_t from) const {
    std::string text;
    for (size_t i = from; i < words_.size(); ++i) text += (text.empty() ? "" : " ") + words_[i];
    return text;
  }
  static long long ParseNumber(const std::string& text, long long fallback) {
    if (text.empty()) return fallback;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 0);
    return end && *end == 0 ? value : fallback;
  }
  long long Number(const char* key, long long fallback) const {
    std::string value;
    return Option(key, value) ? ParseNumber(value, fallback) : fallback;
  }
  long long NumberAt(size_t index, long long fallback) const {
    return index < words_.size() ? ParseNumber(words_[index], fallback) : fallback;
  }

  void Expect(const char* call, long long result) {
    std::string value;
    if (!Option("expect", value)) return;
    long long wanted = ParseNumber(value, -99999);
    if (result != wanted) browser_.Fail("%s returned %lld, expected %lld", call, result, wanted);
  }

  NPReason Reason(NPReason fallback) const {
    std::string value;
    if (!Option("reason", value)) return fallback;
    if (value == "done") return NPRES_DONE;
    if (value == "network") return NPRES_NETWORK_ERR;
    if (value == "user") return NPRES_USER_BREAK;
    return NPReason(ParseNumber(value, fallback));
  }

  NpBrowser::Button ButtonOption() const {
    std::string value;
    if (!Option("button", value) || value == "left") return NpBrowser::Button::kLeft;
    return value == "middle" ? NpBrowser::Button::kMiddle : NpBrowser::Button::kRight;
  }

  uint16_t KeyCode(std::string name) {
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
      return uint16_t(std::toupper(static_cast<unsigned char>(name[0])));
    }
    static const struct { const char* name; uint16_t key; } kKeys[] = {
        {"home", VK_HOME},   {"end", VK_END},   {"escape", VK_ESCAPE}, {"enter", VK_RETURN}, {"space", VK_SPACE},
        {"tab", VK_TAB},     {"left", VK_LEFT}, {"right", VK_RIGHT},   {"up", VK_UP},        {"down", VK_DOWN},
        {"delete", VK_DELETE}, {"shift", VK_SHIFT}, {"control", VK_CONTROL}};
    for (const auto& entry : kKeys) {
      if (name == entry.name) return entry.key;
    }
    if (name.size() >= 2 && name[0] == 'f') {
      long long n = ParseNumber(name.substr(1), 0);
      if (n >= 1 && n <= 12) return uint16_t(VK_F1 + n - 1);
    }
    long long n = ParseNumber(name, 0);
    if (n > 0 && n < 256) return uint16_t(n);
    browser_.Fail("key: unknown key %s", name.c_str());
    return 0;
  }

  void Start() {
    if (!browser_.Load(dll)) return;
    if (browser_.GetEntryPoints(false) != NPERR_NO_ERROR) browser_.Fail("start: NP_GetEntryPoints failed");
    if (browser_.Initialize(false, 0x0009) != NPERR_NO_ERROR) browser_.Fail("start: NP_Initialize failed");
  }

  void New() {
    std::string type = "application/trellum";
    uint16_t mode = NP_EMBED;
    std::vector<std::pair<std::string, std::string>> params;
    bool type_given = false;
    for (size_t i = 1; i < words_.size(); ++i) {
      const std::string& w = words_[i];
      size_t equals = w.find('=');
      if (w == "null") continue;
      if (w.compare(0, 7, "expect=") == 0) continue;
      if (w.compare(0, 5, "mode=") == 0) {
        std::string value = w.substr(5);
        mode = value == "full" ? NP_FULL : value == "embed" ? NP_EMBED : uint16_t(ParseNumber(value, NP_EMBED));
      } else if (equals == std::string::npos) {
        if (type_given) browser_.Fail("new: two types (%s)", w.c_str());
        type = w;
        type_given = true;
      } else {
        params.emplace_back(w.substr(0, equals), w.substr(equals + 1));
      }
    }
    Expect("NPP_New", browser_.New(type, mode, params, Flag("null")));
  }

  void Window() {
    std::string what = Positional(1, "");
    if (what == "none") {
      Expect("NPP_SetWindow", browser_.SetWindow(NpBrowser::WindowChange::kNone, 0, 0));
    } else if (what == "null") {
      Expect("NPP_SetWindow", browser_.SetWindow(NpBrowser::WindowChange::kNullRecord, 0, 0));
    } else if (what == "new") {
      Expect("NPP_SetWindow", browser_.SetWindow(NpBrowser::WindowChange::kNew, int32_t(NumberAt(2, 320)),
                                                 int32_t(NumberAt(3, 240))));
    } else {
      Expect("NPP_SetWindow", browser_.SetWindow(NpBrowser::WindowChange::kSame, int32_t(NumberAt(1, 320)),
                                                 int32_t(NumberAt(2, 240))));
    }
  }

  void Stream() {
    StreamOptions options;
    std::string value, source;
    if (Option("text", value)) {
      options.data.assign(value.begin(), value.end());
      source = "inline.txt";
    } else {
      source = Positional(1, "");
      if (source.empty() || source.find('=') != std::string::npos) {
        browser_.Fail("stream: no file given");
        return;
      }
      if (!kor::test::ReadWholeFile(source, options.data)) {
        browser_.Fail("stream: cannot read %s", source.c_str());
        return;
      }
    }
    if (Option("name", value)) options.name = value;
    options.url = Option("url", value) ? value : "file:///" + source;
    if (Option("type", value)) {
      options.type = value;
    } else {
      std::string lower = options.url;
      for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
      size_t dot = lower.rfind('.');
      std::string extension = dot == std::string::npos ? "" : lower.substr(dot);
      options.type = extension == ".tlm" || extension == ".kor" ? "application/trellum"
                     : extension == ".jpg" || extension == ".jpeg" ? "image/jpeg"
                     : extension == ".js"                           ? "application/x-javascript"
                     : extension == ".txt"                          ? "text/plain"
                                                                    : "application/octet-stream";
    }
    if (Option("rate", value)) options.rate = double(ParseNumber(value, 0));
    if (Option("baud", value)) options.rate = double(ParseNumber(value, 0)) / 8.0;
    options.chunk = int32_t(Number("chunk", 4096));
    if (options.chunk < 1) options.chunk = 1;
    if (Option("length", value)) options.announced_length = value == "unknown" ? 0 : ParseNumber(value, -1);
    options.cut = Number("cut", -1);
    options.end_reason = Reason(options.cut >= 0 ? NPRES_NETWORK_ERR : NPRES_DONE);
    options.hold = Flag("hold");
    Expect("NPP_NewStream", browser_.OpenStream(std::move(options)));
  }

  void Check(const std::string& what) {
    if (what == "memory") {
      if (browser_.HeldBlocks() != 0) {
        browser_.Fail("the plug-in holds %u blocks of browser memory", unsigned(browser_.HeldBlocks()));
      }
    } else if (what == "faults") {
      if (browser_.PluginFaults() != 0) browser_.Fail("%d faults inside the plug-in", int(browser_.PluginFaults()));
    } else {
      browser_.Fail("check: memory or faults, not %s", what.c_str());
    }
  }

  // Keys held down (through SendInput) while an action runs.
  class HeldModifiers {
   public:
    HeldModifiers(std::vector<WORD> keys, NpBrowser& browser) : keys_(std::move(keys)), browser_(browser) {
      Send(false);
      if (!keys_.empty()) browser.Pump(150);
    }
    ~HeldModifiers() {
      // The action's last messages are handled while the keys are still down.
      if (!keys_.empty()) browser_.Pump(300);
      Send(true);
    }

   private:
    void Send(bool up) {
      for (WORD key : keys_) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        SendInput(1, &input, sizeof input);
      }
    }
    std::vector<WORD> keys_;
    NpBrowser& browser_;
  };

  std::vector<WORD> Modifiers() const {
    std::string value;
    std::vector<WORD> keys;
    if (!Option("mods", value)) return keys;
    if (value.find("shift") != std::string::npos) keys.push_back(VK_SHIFT);
    if (value.find("ctrl") != std::string::npos) keys.push_back(VK_CONTROL);
    if (value.find("alt") != std::string::npos) keys.push_back(VK_MENU);
    return keys;
  }

  static constexpr const char* kMenuClass = "#32768";
  static constexpr const char* kDialogClass = "#32770";

  struct ModalSearch {
    const char* class_name;
    HWND found;
  };
  static BOOL CALLBACK MatchModal(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<ModalSearch*>(context);
    char name[64] = {};
    GetClassNameA(window, name, int(sizeof name));
    if (std::strcmp(name, search->class_name) == 0 && IsWindowVisible(window)) {
      search->found = window;
      return FALSE;
    }
    return TRUE;
  }
  // A visible window of the class on this thread.
  static HWND FindModal(const char* class_name) {
    ModalSearch search{class_name, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), &MatchModal, LPARAM(&search));
    return search.found;
  }

  struct ModalEntry {
    std::string class_name;
    std::string commands;
    DWORD deadline;
  };

  void OnModal() {
    const std::string kind = Positional(1, "");
    if ((kind != "menu" && kind != "dialog") || words_.size() < 3) {
      browser_.Fail("on-modal: menu or dialog, then the commands");
      return;
    }
    std::string text = words_[2];
    modal_queue_.push_back(ModalEntry{kind == "menu" ? kMenuClass : kDialogClass, text,
                                      GetTickCount() + DWORD(Number("ms", 10000))});
    if (!modal_timer_) modal_timer_ = SetTimer(nullptr, 0, 50, &ModalTimer);
  }

  static void CALLBACK ModalTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (g_interpreter) g_interpreter->ModalTick();
  }

  void ModalTick() {
    if (modal_queue_.empty() || in_modal_tick_) return;
    ModalEntry entry = modal_queue_.front();
    HWND window = FindModal(entry.class_name.c_str());
    if (!window) {
      if (int32_t(entry.deadline - GetTickCount()) <= 0) {
        modal_queue_.erase(modal_queue_.begin());
        browser_.Fail("on-modal: no %s showed", entry.class_name.c_str());
      }
    } else {
      modal_queue_.erase(modal_queue_.begin());
      char caption[256] = {};
      GetWindowTextA(window, caption, int(sizeof caption));
      RECT client{};
      GetClientRect(window, &client);
      browser_.Log("modal %s open: \"%s\" %ldx%ld", entry.class_name.c_str(), caption, long(client.right),
                   long(client.bottom));
      in_modal_tick_ = true;
      std::vector<std::string> saved = words_;
      for (const auto& command : SplitCommands(entry.commands)) Run(command);
      words_ = saved;
      in_modal_tick_ = false;
    }
    if (modal_queue_.empty() && modal_timer_) {
      KillTimer(nullptr, modal_timer_);
      modal_timer_ = 0;
    }
  }

  void MenuKeys() {
    HWND menu = FindModal(kMenuClass);
    if (!menu) {
      browser_.Fail("menu-key: no menu open");
      return;
    }
    for (size_t i = 1; i < words_.size(); ++i) {
      const std::string& word = words_[i];
      if (word.compare(0, 5, "char:") == 0 && word.size() > 5) {
        PostMessageA(menu, WM_CHAR, WPARAM(static_cast<unsigned char>(word[5])), 1);
        continue;
      }
      uint16_t key = KeyCode(word);
      if (!key) continue;
      UINT scan = MapVirtualKeyA(key, 0);
      PostMessageA(menu, WM_KEYDOWN, key, LPARAM(1 | scan << 16));
      PostMessageA(menu, WM_KEYUP, key, LPARAM(1 | scan << 16 | 3u << 30));
    }
  }

  void DialogClick() {
    HWND dialog = FindModal(kDialogClass);
    if (!dialog) {
      browser_.Fail("dialog-click: no dialog open");
      return;
    }
    const LPARAM at = MAKELPARAM(int(NumberAt(1, 0)), int(NumberAt(2, 0)));
    PostMessageA(dialog, WM_MOUSEMOVE, 0, at);
    PostMessageA(dialog, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(dialog, WM_LBUTTONUP, 0, at);
  }

  void Clipboard() {
    std::string text;
    bool read = false;
    for (int attempt = 0; attempt < 20 && !read; ++attempt) {
      if (OpenClipboard(nullptr)) {
        if (HANDLE data = GetClipboardData(CF_TEXT)) {
          if (const char* bytes = static_cast<const char*>(GlobalLock(data))) {
            text = bytes;
            GlobalUnlock(data);
          }
        }
        CloseClipboard();
        read = true;
      } else {
        Sleep(10);  // another program holds it for a moment
      }
    }
    if (!read) browser_.Fail("clipboard: cannot open it");
    browser_.Log("clipboard: %s", text.c_str());
    std::string wanted;
    if (Option("expect", wanted) && wanted != text) {
      browser_.Fail("clipboard holds \"%s\", expected \"%s\"", text.c_str(), wanted.c_str());
    }
  }

 public:
  static Interpreter* g_interpreter;

 private:
  NpBrowser& browser_;
  std::vector<std::string> words_;
  std::vector<ModalEntry> modal_queue_;
  UINT_PTR modal_timer_ = 0;
  bool in_modal_tick_ = false;
};

Interpreter* Interpreter::g_interpreter = nullptr;

DWORD g_timeout_ms = 120000;

DWORD WINAPI Watchdog(void*) {
  Sleep(g_timeout_ms);
  std::printf("np_host: timed out after %lu s\n", g_timeout_ms / 1000);
  std::fflush(stdout);
  TerminateProcess(GetCurrentProcess(), 4);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::vector<std::vector<std::string>> commands;
  std::string dll = "npkor.dll";
  std::string base;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char* option) -> std::string {
      if (i + 1 >= argc) {
        std::printf("np_host: %s needs a value\n", option);
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--dll") {
      dll = value("--dll");
    } else if (arg == "--base") {
      base = value("--base");
    } else if (arg == "--timeout") {
      g_timeout_ms = DWORD(std::strtoul(value("--timeout").c_str(), nullptr, 10) * 1000);
    } else if (arg == "--script") {
      std::string path = value("--script");
      std::vector<uint8_t> data;
      if (!kor::test::ReadWholeFile(path, data)) {
        std::printf("np_host: cannot read %s\n", path.c_str());
        return 2;
      }
      std::string text(data.begin(), data.end());
      size_t at = 0;
      while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        for (auto& command : SplitCommands(line)) commands.push_back(std::move(command));
        at = end + 1;
      }
    } else {
      for (auto& command : SplitCommands(arg)) commands.push_back(std::move(command));
    }
  }
  CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr);

  NpBrowser browser(stdout);
  browser.SetBaseDirectory(base);
  Interpreter interpreter(browser);
  interpreter.dll = dll;
  Interpreter::g_interpreter = &interpreter;
  for (const auto& command : commands) interpreter.Run(command);
  browser.TearDown();
  Interpreter::g_interpreter = nullptr;
  if (browser.HeldBlocks() != 0) {
    browser.Fail("the plug-in kept %u blocks of browser memory after NP_Shutdown", unsigned(browser.HeldBlocks()));
  }
  if (browser.PluginFaults() != 0) {
    std::printf("FAULT: %s\n", browser.FaultSummary().c_str());
    return 3;
  }
  std::printf("np_host: %d failures\n", int(browser.Failures()));
  return browser.Failures() == 0 ? 0 : 1;
}
