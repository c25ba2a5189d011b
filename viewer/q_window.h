// The 3D window: named events and their handlers, the window's renderer, the posted-event
// queue, and the small window helpers the rest of the viewer uses.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/base/array.h"
#include "core/base/str_hash_map.h"
#include "core/math/rect.h"
#include "viewer/periodic_server.h"

namespace kor {

class ErrorX;
class VirtRenderer;

// A native handle as portable code passes it on without looking inside: HWND, HDC,
// HCURSOR or HMODULE in the Windows builds.
using NativeHandle = void*;

// What a QWindow needs of the platform's window, one object per window, owned by it.
// The Windows builds implement it over the child window (viewer/win32/); tests use a fake.
// Every operation runs on the window thread except PostWake. Rectangles here are in the
// platform's rows (y down); the window converts.
class QWindowBackend {
 public:
  virtual ~QWindowBackend() = default;

  virtual NativeHandle Handle() = 0;
  virtual NativeHandle DeviceContext() = 0;
  // Asks the window thread to take the posted event token from the window's queue
  // (QWindow::OnPostedWake). Any thread; false when the request could not be posted.
  virtual bool PostWake(uint32_t token) = 0;
  // Marks rows (null: the whole client area) for repaint without erasing; with
  // update_now the paint runs before the call returns, so what its handlers throw comes
  // out of here.
  virtual void Invalidate(const Rect* rows, bool update_now) = 0;
  // The area waiting to be painted, and marking the whole client area painted.
  virtual Rect UpdateRect() = 0;
  virtual void Validate() = 0;
  // Adds rows to the device context's clip region; removes the clip region.
  virtual void AddClipRect(const Rect& rows) = 0;
  virtual void ClearClipRect() = 0;
  // Brings the window to the foreground and captures the mouse; releases the capture.
  virtual void BeginCapture() = 0;
  virtual void EndCapture() = 0;
  // The cursor in client coordinates.
  virtual IPoint CursorPos() = 0;
  // Destroys the platform window; its destruction reaches QWindow::OnDestroy.
  virtual void Destroy() = 0;
  virtual void Move(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  virtual void SetTitle(const char* text) = 0;
  virtual void SetCursor(NativeHandle cursor) = 0;
  // The nearest colour the device context shows, as 0x00bbggrr.
  virtual uint32_t NearestColor(uint32_t color) = 0;
};

// What the viewer needs of the window system apart from one window. The platform's own
// (PlatformWindowSystem) serves unless a test installs another with SetCurrent. Called on
// the window thread.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // The input-state bits (kInputShift ...), read at the moment of the call.
  virtual uint32_t InputState() = 0;
  // The time of the message being processed, the system's 32-bit millisecond count.
  virtual uint32_t MessageTimeMs() = 0;
  virtual IPoint CursorScreenPos() = 0;
  // Bits per pixel of the screen, 0 when it cannot be read. May throw ErrorX.
  virtual int32_t ScreenDepth() = 0;
  // Hides or shows the cursor (one level of the system's display count).
  virtual void ShowCursor(bool show) = 0;

  static WindowSystem& Current() noexcept;
  // Installs system (not owned) in place of the platform's; null restores the platform's.
  static void SetCurrent(WindowSystem* system) noexcept;
};

// The platform's window system: Win32 in the Windows builds, one that answers nothing
// (no keys, time 0, screen depth 0) elsewhere.
WindowSystem& PlatformWindowSystem() noexcept;

// Input-state bits of GetInputState.
constexpr uint32_t kInputShift = 0x1;
constexpr uint32_t kInputAlt = 0x2;
constexpr uint32_t kInputCtrl = 0x4;
constexpr uint32_t kInputLeftButton = 0x8;
constexpr uint32_t kInputMiddleButton = 0x10;
constexpr uint32_t kInputRightButton = 0x20;

// The window behind the viewer's child window (class "Win32VirtWindow"). It owns its
// renderer, turns the platform's messages into named events ("m:ldown", "redraw", "left",
// "anim_evt2349087" ...) and calls the handlers registered for each name, with the
// renderer made current, so that handlers may draw at once. Mouse events carry no
// coordinates: handlers read GetCursorPos and GetInputState.
//
// Threads: everything runs on the window thread (the host's UI thread), except
// PostEvent, which any thread may call. The handler table has no lock.
//
// Lifetime: the platform layer creates the object when the native window is created and
// ends it when the native window is destroyed (OnDestroy, then Release). When that
// happens inside one of the window's own events (a handler that destroys the window, or
// a modal loop during which the host destroys it), the object stays alive, dead, until
// the outermost event returns, so no frame on the stack meets freed memory.
//
// Every static operation taking a window accepts null and then does nothing (returning
// null, 0 or false). Handlers and backends may throw; such exceptions pass through the
// operation that called them (the platform's window procedure keeps them from foreign
// frames).
class QWindow {
 public:
  // A handler, called as function(window, context).
  using HandlerFunction = void (*)(QWindow* window, void* context);

  // The names the window fires, in the order of the system's table of event names.
  // Begin and CallHook are in the table but the window never fires them.
  enum Event : int32_t {
    kLButtonDown, kMButtonDown, kRButtonDown, kLButtonUp, kMButtonUp, kRButtonUp, kMouseMove,
    kRedraw, kResize, kTimer, kDestroy,
    kHome, kLeft, kUp, kRight, kDown, kPageUp, kPageDown, kEnd, kBegin,
    kLButtonDblClk, kMButtonDblClk, kRButtonDblClk,
    kCancelMode, kSetCursor, kCallHook, kEscape, kSpace, kContextMenu,
    kEventCount
  };
  // One entry of the table; the table ends with {-1, null}.
  struct EventName {
    int32_t id;
    const char* name;
  };
  static const EventName kEventNames[kEventCount + 1];
  static const char* NameOf(Event event) noexcept { return kEventNames[event].name; }

  // Creation flags of Create.
  static constexpr uint32_t kDoubleBuffer = 0x2;
  static constexpr uint32_t kSetup2D = 0x4;
  static constexpr uint32_t kSetup3D = 0x8;
  static constexpr uint32_t kClearBlack = 0x10;

  // A window over backend, which it owns; no renderer, no handlers, size 0 x 0. The
  // platform layer makes it; tests make it over a fake backend.
  explicit QWindow(QWindowBackend* backend);
  virtual ~QWindow();
  QWindow(const QWindow&) = delete;
  QWindow& operator=(const QWindow&) = delete;

  // --- Windows builds only (viewer/win32/) ---
  // Makes the child window over the parent's whole client area and gives it a renderer
  // of kind (SetRendererKind, the first failure copied into error when given). Then, with
  // a renderer: kClearBlack clears to black, kSetup3D sets up lighting and depth, and
  // without it kSetup2D sets up an orthographic view of the viewport. Returns the
  // window, with or without a renderer; null when the native window cannot be made.
  static QWindow* Create(NativeHandle parent, uint32_t kind, uint32_t flags, ErrorX* error);
  // --- end of the Windows-only operations ---

  // Destroys the native window; its destruction fires "destroy" and ends the object.
  static void Destroy(QWindow* window);

  // Queues the named event for the window thread and posts the window a wake-up; true
  // when the post succeeded, false for a null window or name, a window being destroyed or
  // a failed post (the caller then keeps what it meant to hand over). Any thread. The
  // name is fired as it reads then, so it must stay valid until it is fired (a literal).
  // Posted from a periodic client's callback, the event carries that run: an event that
  // is dropped unfired (the window dies) or finds no handler completes the run, so the
  // server never waits on a window that cannot answer.
  static bool PostEvent(QWindow* window, const char* name);

  // Appends {function, context} to name's handlers (the same pair twice is called twice).
  // A null name or function is ignored. Throws MemErrorX when the table cannot grow.
  static void AddHandler(QWindow* window, const char* name, HandlerFunction function, void* context);
  // A null name removes every handler of every name. Otherwise, for a name with handlers:
  // a null function removes them all; else the first handler whose function is equal
  // and, when context is not null, whose context is equal too. A name left without
  // handlers leaves the table. Safe while the name is being fired: a removed handler is
  // not called afterwards.
  static void RemoveHandler(QWindow* window, const char* name, HandlerFunction function, void* context);
  // Calls name's handlers in list order on the calling thread. Handlers added during the
  // firing wait for the next one; removed ones are skipped; a handler may fire further
  // events (a paint inside a handler). True when the name has handlers afterwards.
  static bool FireEvent(QWindow* window, const char* name);
  static bool HasHandlers(QWindow* window, const char* name);

  static VirtRenderer* GetRenderer(QWindow* window);
  // Makes the window's renderer current (SetCurrentRenderer), when it has one.
  static void MakeCurrent(QWindow* window);
  // Presents the renderer's frame, when there is a renderer.
  static void Present(QWindow* window);
  // SwitchRenderer; false for a null window.
  static bool SetRendererKind(QWindow* window, uint32_t kind, ErrorX* error);
  // Gives the window a renderer of kind from the process's RendererRegistry, carrying
  // the old renderer's depth test, lighting, fill mode, two-sided lighting, cull mode and
  // viewport over. Tries kind, then the old renderer's kind (any kind when there was
  // none), then, when there was an old renderer, any kind; the first failure is copied
  // into error when given, later ones are dropped. Nothing when the renderer already has
  // that kind. True when the window has a renderer afterwards. Never throws.
  bool SwitchRenderer(uint32_t kind, ErrorX* error);
  // Keeps renderer (owned when not null), deleting the old one when it differs.
  void SetRenderer(VirtRenderer* renderer);

  // Marks the whole client area (or one y-up rectangle) for repaint without erasing;
  // with update_now the paint runs at once.
  static void Invalidate(QWindow* window, bool update_now);
  static void InvalidateRect(QWindow* window, const Rect& rect, bool update_now);
  // Adds a y-up rectangle to the device context's clip region; removes the region.
  void AddClipRect(const Rect& rect);
  void ClearClipRect();

  // Client size as of the last size message (0 x 0 before it).
  static void GetSize(QWindow* window, int32_t* width, int32_t* height);
  // The area being repainted during "redraw", y-up; all zero outside a paint.
  Rect GetDirtyRect() const noexcept { return dirty_; }
  static NativeHandle GetHandle(QWindow* window);
  static NativeHandle GetDeviceContext(QWindow* window);
  static void Move(QWindow* window, int32_t x, int32_t y, int32_t width, int32_t height);
  static void SetTitle(QWindow* window, const char* text);
  // Sets the class cursor; null leaves the choice to the "setcursor" handlers.
  static void SetCursor(QWindow* window, NativeHandle cursor);
  // The nearest colour the window's device context shows, float rgb in and out.
  static void GetNearestColor(QWindow* window, const float* rgb_in, float* rgb_out);

  // Counted mouse capture: the call that raises the count from 0 captures, the one that
  // brings it back to 0 releases; an extra release keeps the count at 0.
  static void CaptureMouse(QWindow* window);
  static void ReleaseMouse(QWindow* window);
  int32_t CaptureCount() const noexcept { return capture_count_; }
  // The cursor in client coordinates (y down).
  static IPoint GetCursorPos(QWindow* window);
  // Whether the cursor lies over the renderer's clip rectangle when it has one, else over
  // the client area.
  bool IsCursorInside();

  // --- the platform layer's message entry points (window thread) ---
  // The named event of a key, or null when the key has none.
  static const char* KeyEventName(uint32_t key) noexcept;
  void OnCreated(uint32_t flags);        // the creation flags, before the first renderer
  void SetUpNewRenderer(uint32_t flags);  // the creation flags' clear and set-up
  void OnSize(int32_t width, int32_t height);
  void OnMove();
  // Paints: with a renderer, the first paint sets the viewport and fires "resize"; then
  // the dirty rectangle is set, the area validated and "redraw" fired. Without one the
  // area is only validated. True when it painted.
  bool OnPaint();
  // Fires the key's name; true when it has handlers (the message was used).
  bool OnKeyDown(uint32_t key);
  // Fires a mouse, timer, cancel-mode or context-menu event with the renderer current.
  bool OnInput(Event event);
  bool OnSetCursor();
  // Takes the queued event of token and fires it; an unknown token (stale, or posted by
  // somebody else) is ignored. True when an event was fired.
  bool OnPostedWake(uint32_t token);
  // The native window is going: fires "destroy" with the renderer still there, deletes
  // the renderer, drops the posted events (completing their periodic runs) and refuses
  // further posts.
  void OnDestroy();
  // Ends the object now, or when the outermost event on the stack returns.
  void Release();
  bool IsDead() const noexcept { return dead_; }

  // Holds the window alive across a stretch of its own code (the window procedure does
  // so around every message).
  class Pin {
   public:
    explicit Pin(QWindow* window) noexcept : window_(window) { ++window_->pins_; }
    ~Pin();
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;

   private:
    QWindow* window_;
  };

  // Converts between y-up rectangles and the platform's rows with the client height:
  // (l, b, r, t) <-> left l, top h - t, right r, bottom h - b (the same both ways).
  static Rect FlipRows(const Rect& rect, int32_t height) noexcept {
    return Rect(rect.left, height - rect.bottom, rect.right, height - rect.top);
  }
  // Float rgb to 0x00bbggrr (each channel x 255, truncated, kept in 0..255) and back (x 1/255).
  static uint32_t ColorFromFloats(const float* rgb) noexcept;
  static void FloatsFromColor(uint32_t color, float* rgb) noexcept;

  QWindowBackend* Backend() const noexcept { return backend_; }
  int32_t Width() const noexcept { return width_; }
  int32_t Height() const noexcept { return height_; }
  bool DoubleBuffering() const noexcept { return double_buffering_; }
  bool FirstPaintDone() const noexcept { return first_paint_done_; }
  // Posted events waiting for the window thread.
  int32_t QueuedEventCount();

 private:
  struct HandlerEntry;
  struct HandlerList;
  struct PostedEvent {
    uint32_t token;
    const char* name;
    PeriodicServer::RunToken run;
  };

  HandlerList* FindList(const char* name) noexcept;
  void RemoveEntryAt(HandlerList* list, int32_t index) noexcept;
  void TidyList(HandlerList* list) noexcept;
  void RemoveAllHandlers() noexcept;
  bool Fire(const char* name);

  VirtRenderer* renderer_ = nullptr;
  bool renderer_owned_ = false;
  bool double_buffering_ = false;
  StrHashMap<HandlerList*> handlers_;
  int32_t capture_count_ = 0;
  bool first_paint_done_ = false;
  Rect dirty_;
  int32_t width_ = 0, height_ = 0;
  QWindowBackend* backend_;

  int32_t pins_ = 0;
  bool dead_ = false;
  bool release_pending_ = false;

  std::recursive_mutex queue_lock_;  // the posted-event queue is the one part other threads reach
  Array<PostedEvent> queue_;
  uint32_t next_token_ = 0;
  bool queue_closed_ = false;
};

// Scope object around drawing: when enabled and the cursor lies inside the window's
// drawing area (QWindow::IsCursorInside), hides the cursor, and shows it again on
// destruction. Keeps no pointer to the window. Window thread.
class CursorHider {
 public:
  CursorHider(QWindow* window, bool enabled);
  ~CursorHider();
  CursorHider(const CursorHider&) = delete;
  CursorHider& operator=(const CursorHider&) = delete;
  bool Hid() const noexcept { return hid_; }

 private:
  bool hid_ = false;
};

// The input-state bits held now.
uint32_t GetInputState();
// The cursor on the screen.
IPoint GetCursorScreenPos();
// The time of the message being processed: the 32-bit millisecond count as the system
// gives it (differences by unsigned 32-bit subtraction, see EventSeconds), and in seconds
// on a count that does not wrap, so differences of two GetEventTime values stay right
// after the system's count wraps (24.9 days as a signed, 49.7 as an unsigned count).
uint32_t GetEventTimeMs();
double GetEventTime();
// Bits per pixel of the screen; 0 when the screen cannot be read. A failing release of
// the screen's device context throws ErrorX("Unknown", "can't release DC").
int32_t GetScreenDepth();
// The module whose window class and resources the viewer uses; set once at module load.
void SetModuleInstance(NativeHandle module) noexcept;
NativeHandle GetModuleInstance() noexcept;

// Extends 32-bit millisecond counts to a 64-bit count that does not wrap: each new count
// moves the extended count by the signed 32-bit difference to the previous one. Plain
// state; the owner serialises calls.
class EventTimeUnwrapper {
 public:
  int64_t Extend(uint32_t ms) noexcept;

 private:
  bool started_ = false;
  uint32_t last_ = 0;
  int64_t extended_ = 0;
};

}  // namespace kor
