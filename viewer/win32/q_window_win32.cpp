/*
 * Turns Win32 messages into calls on a QWindow and gives that object its window handle, device
 * context and clipping. Create registers the message and the class, then CreateWindowExA sends
 * WM_CREATE, whose handler builds the QWindow and stores its pointer as a window property. Later
 * messages find the object through that property until WM_DESTROY removes it and gives up the
 * window's reference. What a handler throws is parked per thread in WindowProc and thrown again
 * once CallIntoWindows is back from Windows.
 */
#include "viewer/win32/q_window_win32.h"

#include <atomic>
#include <mutex>

#include "core/base/error.h"
#include "viewer/dll_shield.h"
#include "viewer/q_window.h"

namespace kor {

namespace {

// A count and not a flag, because a handler reached through one wrapped call can make another: the
// depth then goes 0, 1, 2, 1, 0.
thread_local int t_own_calls = 0;
thread_local std::exception_ptr t_kept;
thread_local int t_lost = 0;

std::mutex g_register_lock;
// Atomic because window procedures and PostWake read it without the lock. 0 means there is no
// registered message.
std::atomic<UINT> g_message{0};
bool g_class_registered = false;

// The module the class is registered with: the one the plug-in set at load, else the
// module holding this code (tests, a host that never set it).
HINSTANCE ClassModule() noexcept {
  if (HINSTANCE module = static_cast<HINSTANCE>(GetModuleInstance())) return module;
  HMODULE self = nullptr;
  // The second argument is an address inside the module, not a name. The reference count stays as
  // it was, so no FreeLibrary is due.
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&QWindowWin32::WindowProc), &self);
  return self;
}

// The platform window behind a QWindow: its handle, its own device context (the class
// has CS_OWNDC: taken once and never released) and a scratch region for clipping.
class Win32WindowBackend final : public QWindowBackend {
 public:
  explicit Win32WindowBackend(HWND window) : window_(window), dc_(GetDC(window)), clip_region_(CreateRectRgn(0, 0, 1, 1)) {
    if (!clip_region_) throw ErrorX("Unknown", "CreateRectRgn", false);
  }
  ~Win32WindowBackend() override { DeleteObject(clip_region_); }

  NativeHandle Handle() override { return window_; }
  NativeHandle DeviceContext() override { return dc_; }

  bool PostWake(uint32_t token) override {
    const UINT message = g_message.load(std::memory_order_acquire);
    // Without the check for 0 this would post WM_NULL, which HandleMessage does not take for a
    // wake-up.
    return message != 0 && PostMessageA(window_, message, WPARAM(token), 0) != 0;
  }

  void Invalidate(const Rect* rows, bool update_now) override {
    if (rows) {
      RECT rect{rows->left, rows->top, rows->right, rows->bottom};
      ::InvalidateRect(window_, &rect, FALSE);
    } else {
      ::InvalidateRect(window_, nullptr, FALSE);
    }
    // UpdateWindow runs the WM_PAINT handler before it returns, so what that handler throws has to
    // be picked up here.
    if (update_now) CallIntoWindows([&] { UpdateWindow(window_); });
  }

  Rect UpdateRect() override {
    RECT rect{};
    GetUpdateRect(window_, &rect, FALSE);
    return Rect(rect.left, rect.top, rect.right, rect.bottom);
  }
  // HandleMessage does not call BeginPaint, so Windows goes on asking for WM_PAINT until the
  // update region is cleared.
  void Validate() override { ValidateRect(window_, nullptr); }

  void AddClipRect(const Rect& rows) override {
    SetRectRgn(clip_region_, rows.left, rows.top, rows.right, rows.bottom);
    // A device context without a clip region draws everywhere, and everywhere OR the
    // rectangle is still everywhere: the first rectangle becomes the region itself.
    HRGN current = CreateRectRgn(0, 0, 0, 0);
    // GetClipRgn returns 1 for a region, 0 for none and -1 on failure, so only 1 allows the OR.
    // Starting unclipped, (0,0,10,10) becomes the region itself, and a following (20,0,30,10) is
    // added to it.
    const bool has_region = current && GetClipRgn(dc_, current) == 1;
    if (current) DeleteObject(current);
    if (has_region) ExtSelectClipRgn(dc_, clip_region_, RGN_OR);
    else SelectClipRgn(dc_, clip_region_);
  }
  void ClearClipRect() override { SelectClipRgn(dc_, nullptr); }

  void BeginCapture() override {
    SetForegroundWindow(window_);
    SetCapture(window_);
  }
  void EndCapture() override { ReleaseCapture(); }

  IPoint CursorPos() override {
    POINT point{};
    ::GetCursorPos(&point);
    ScreenToClient(window_, &point);
    return IPoint(point.x, point.y);
  }

  void Destroy() override {
    // The handle may already be dead, as child windows are destroyed with their parent. Otherwise
    // the WM_DESTROY handler runs inside this call.
    if (IsWindow(window_)) CallIntoWindows([&] { DestroyWindow(window_); });
  }
  void Move(int32_t x, int32_t y, int32_t width, int32_t height) override {
    CallIntoWindows([&] { MoveWindow(window_, x, y, width, height, TRUE); });
  }
  void SetTitle(const char* text) override { SetWindowTextA(window_, text); }
  void SetCursor(NativeHandle cursor) override {
    // The cursor is stored in the window class, so the change reaches every window of the class.
    SetClassLongPtrA(window_, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(cursor));
  }
  uint32_t NearestColor(uint32_t color) override { return uint32_t(::GetNearestColor(dc_, COLORREF(color))); }

 private:
  HWND window_;
  HDC dc_;
  HRGN clip_region_;
};

// Posted wake-ups of a window that is going: its queue is dropped, so they mean nothing.
void DropPendingWakes(HWND window) noexcept {
  const UINT message = g_message.load(std::memory_order_acquire);
  // Two filter bounds of 0 mean no filter to PeekMessageA, and the loop would throw away unrelated
  // messages.
  if (!message) return;
  MSG pending;
  while (PeekMessageA(&pending, window, message, message, PM_REMOVE)) {
  }
}

LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null until WM_CREATE has set the property and again after WM_DESTROY, so the earliest and last
  // messages get default handling.
  QWindow* window = QWindowWin32::FromHandle(hwnd);
  if (message == WM_CREATE) {
    Win32WindowBackend* backend = new Win32WindowBackend(hwnd);
    QWindow* made;
    try {
      made = new QWindow(backend);
    } catch (...) {
      delete backend;
      throw;
    }
    // The property stands for the reference that WM_DESTROY releases. If it cannot be set, the
    // reference is given up at once, and later messages find no object.
    if (!SetPropA(hwnd, QWindowWin32::kPropertyName, made)) {
      made->Release();
      return -1;  // CreateWindowExA fails
    }
    return 0;
  }
  if (!window) return DefWindowProcA(hwnd, message, wparam, lparam);

  // A handler may destroy the window, and the nested WM_DESTROY then releases the object while
  // this frame still uses it.
  QWindow::Pin pin(window);
  const UINT registered = g_message.load(std::memory_order_acquire);
  // The number is known only at run time, so it cannot be a case label below.
  if (registered != 0 && message == registered) {
    window->OnPostedWake(uint32_t(wparam));
    return 0;
  }
  auto input = [&](QWindow::Event event) -> LRESULT {
    return window->OnInput(event) ? 0 : DefWindowProcA(hwnd, message, wparam, lparam);
  };
  switch (message) {
    case WM_DESTROY: {
      // Whatever the "destroy" handlers do, the window lets go of the object.
      struct Finish {
        HWND hwnd;
        QWindow* window;
        // Being a destructor, this also runs when OnDestroy throws. The property goes before the
        // reference it stands for, so no lookup can return a released object.
        ~Finish() {
          DropPendingWakes(hwnd);
          RemovePropA(hwnd, QWindowWin32::kPropertyName);
          window->Release();  // deleted as the outermost message on the stack ends
        }
      } finish{hwnd, window};
      window->OnDestroy();
      return 0;
    }
    case WM_MOVE:
      window->OnMove();
      return 0;
    case WM_SIZE:
      // The client width is in the low word and the height in the high word: 0x01E00280 gives 640
      // by 480.
      window->OnSize(LOWORD(lparam), HIWORD(lparam));
      return 0;
    case WM_PAINT:
      window->OnPaint();
      return 0;
    case WM_ERASEBKGND:
      // Nonzero tells Windows the background is done, so nothing is filled in before painting.
      return 1;
    case WM_SETCURSOR:
      return window->OnSetCursor() ? 1 : DefWindowProcA(hwnd, message, wparam, lparam);
    case WM_KEYDOWN:
      return window->OnKeyDown(uint32_t(wparam)) ? 0 : DefWindowProcA(hwnd, message, wparam, lparam);
    case WM_CANCELMODE: return input(QWindow::kCancelMode);
    case WM_CONTEXTMENU: return input(QWindow::kContextMenu);
    case WM_TIMER: return input(QWindow::kTimer);
    case WM_MOUSEMOVE: return input(QWindow::kMouseMove);
    case WM_LBUTTONDOWN: return input(QWindow::kLButtonDown);
    case WM_LBUTTONUP: return input(QWindow::kLButtonUp);
    case WM_LBUTTONDBLCLK: return input(QWindow::kLButtonDblClk);
    case WM_RBUTTONDOWN: return input(QWindow::kRButtonDown);
    case WM_RBUTTONUP: return input(QWindow::kRButtonUp);
    case WM_RBUTTONDBLCLK: return input(QWindow::kRButtonDblClk);
    case WM_MBUTTONDOWN: return input(QWindow::kMButtonDown);
    case WM_MBUTTONUP: return input(QWindow::kMButtonUp);
    case WM_MBUTTONDBLCLK: return input(QWindow::kMButtonDblClk);
    default:
      return DefWindowProcA(hwnd, message, wparam, lparam);
  }
}

}  // namespace

namespace detail {
OwnWin32Call::OwnWin32Call() noexcept { ++t_own_calls; }
OwnWin32Call::~OwnWin32Call() { --t_own_calls; }
}  // namespace detail

void KeepWindowProcException() noexcept {
  if (t_own_calls > 0) {
    // If A and then B are thrown during one wrapped call, A is rethrown; B is dropped without
    // counting as lost.
    if (!t_kept) t_kept = std::current_exception();
  } else {
    ++t_lost;
  }
}

void RethrowWindowProcException() {
  if (!t_kept) return;
  std::exception_ptr kept = t_kept;
  // Cleared before the throw, or the next CallIntoWindows on this thread would throw the same
  // exception again.
  t_kept = nullptr;
  std::rethrow_exception(kept);
}

int LostWindowProcExceptions() noexcept { return t_lost; }

bool QWindowWin32::RegisterOnce() {
  std::lock_guard<std::mutex> hold(g_register_lock);
  if (!g_message.load(std::memory_order_relaxed)) g_message.store(RegisterWindowMessageA(kMessageName), std::memory_order_release);
  if (g_class_registered) return true;
  WNDCLASSA window_class{};
  window_class.style = kClassStyle;
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = ClassModule();
  window_class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  window_class.lpszClassName = kClassName;
  if (!RegisterClassA(&window_class)) {
    // Already there: registered by this module before (the module was loaded again).
    WNDCLASSA existing{};
    if (!GetClassInfoA(window_class.hInstance, kClassName, &existing)) return false;
  }
  g_class_registered = true;
  return true;
}

bool QWindowWin32::UnregisterWindowClass() noexcept {
  std::lock_guard<std::mutex> hold(g_register_lock);
  if (!g_class_registered) return true;
  // Fails while a window of the class still exists. The flag then stays set, so the call can be
  // repeated later.
  if (!UnregisterClassA(kClassName, ClassModule())) return false;
  g_class_registered = false;
  return true;
}

UINT QWindowWin32::Message() noexcept { return g_message.load(std::memory_order_acquire); }

QWindow* QWindowWin32::FromHandle(HWND window) noexcept {
  return window ? static_cast<QWindow*>(GetPropA(window, kPropertyName)) : nullptr;
}

LRESULT CALLBACK QWindowWin32::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  try {
    return HandleMessage(window, message, wparam, lparam);
  } catch (const DLLShield::DLLShieldX&) {
    return 0;
  } catch (...) {
    KeepWindowProcException();
    // For WM_CREATE, 0 would report success and leave a window without a QWindow; -1 makes the
    // creation fail.
    return message == WM_CREATE ? -1 : 0;
  }
}

QWindow* QWindow::Create(NativeHandle parent, uint32_t kind, uint32_t flags, ErrorX* error) {
  if (!QWindowWin32::RegisterOnce()) return nullptr;
  HWND parent_window = static_cast<HWND>(parent);
  RECT area{};
  if (parent_window) GetClientRect(parent_window, &area);
  AdjustWindowRect(&area, QWindowWin32::kWindowStyle, FALSE);
  HWND hwnd = nullptr;
  try {
    // An exception kept during WM_CREATE comes out of this call, even though CreateWindowExA
    // itself just returned null.
    hwnd = CallIntoWindows([&] {
      return CreateWindowExA(0, QWindowWin32::kClassName, "Window", QWindowWin32::kWindowStyle, CW_USEDEFAULT,
                             CW_USEDEFAULT, area.right - area.left, area.bottom - area.top, parent_window, nullptr,
                             ClassModule(), nullptr);
    });
  } catch (const ErrorX& e) {
    // WM_CREATE could not make the object (out of memory): no window.
    if (error) *error = e;
    return nullptr;
  } catch (...) {
    if (error) *error = MemErrorX("malloc failed", sizeof(QWindow));
    return nullptr;
  }
  if (!hwnd) return nullptr;
  // The pointer is borrowed: the reference belongs to the window and ends with WM_DESTROY.
  QWindow* window = QWindowWin32::FromHandle(hwnd);
  if (!window) return nullptr;
  window->OnCreated(flags);
  // Showing sends messages straight to the procedure, so OnCreated has to come first. This is
  // outside the try block, so what those handlers throw reaches the caller of Create.
  CallIntoWindows([&] { ShowWindow(hwnd, SW_SHOW); });
  SetRendererKind(window, kind, error);
  window->SetUpNewRenderer(flags);
  return window;
}

}  // namespace kor
