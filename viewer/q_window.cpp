/*
 * Keeps a window's named events, its renderer and its link to the platform backend. Handlers are
 * stored per event name in a hash table; the On... methods turn platform messages into names and
 * run them through Fire, which walks the list by index so that handlers may add or remove handlers
 * meanwhile. Posted events wait in a locked queue under a token until OnPostedWake brings that
 * token back. Pins taken around handler calls put off deletion, and once dead_ is set the helpers
 * stop calling the backend. OnDestroy must run its steps in order: handlers, renderer, queue, then
 * dead_.
 */
#include "viewer/q_window.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <new>

#include "core/base/error.h"
#include "viewer/draw_utils.h"
#include "viewer/renderer_registry.h"
#include "viewer/virt_renderer.h"

namespace kor {

// A handler record; name points at the table's copy of the event name.
struct QWindow::HandlerEntry {
  HandlerFunction function;
  void* context;
  const char* name;
};

// The handlers of one name. While firing is non-zero the list is being walked by index:
// a removed handler leaves a null slot, and the slots are closed up (and an emptied list
// leaves the table) once the outermost firing of the name is over.
struct QWindow::HandlerList {
  Array<HandlerEntry*> entries;
  const char* name = nullptr;  // the table's key copy
  int32_t live = 0;            // non-null entries
  int32_t firing = 0;          // nesting depth of FireEvent on this name
};

// The spellings here are the keys handlers are registered under, so changing one cuts off handlers
// added under the old string. The closing {-1, nullptr} pair is an end mark, which is why the
// array has kEventCount + 1 elements.
const QWindow::EventName QWindow::kEventNames[kEventCount + 1] = {
    {kLButtonDown, "m:ldown"},   {kMButtonDown, "m:mdown"},     {kRButtonDown, "m:rdown"},
    {kLButtonUp, "m:lup"},       {kMButtonUp, "m:mup"},         {kRButtonUp, "m:rup"},
    {kMouseMove, "m:move"},      {kRedraw, "redraw"},           {kResize, "resize"},
    {kTimer, "timer"},           {kDestroy, "destroy"},         {kHome, "home"},
    {kLeft, "left"},             {kUp, "up"},                   {kRight, "right"},
    {kDown, "down"},             {kPageUp, "pageup"},           {kPageDown, "pagedown"},
    {kEnd, "end"},               {kBegin, "begin"},             {kLButtonDblClk, "m:ldblclk"},
    {kMButtonDblClk, "m:mdblclk"}, {kRButtonDblClk, "m:rdblclk"}, {kCancelMode, "cancelmode"},
    {kSetCursor, "setcursor"},   {kCallHook, "callhook"},       {kEscape, "escape"},
    {kSpace, "space"},           {kContextMenu, "context_menu"}, {-1, nullptr},
};

namespace {

// The one-character names of the keys 48..90: the key code is the character.
struct KeyNames {
  // 90 - 48 + 1 = 43 names, each one character and its terminating zero.
  char one_char[43][2];
  KeyNames() noexcept {
    for (int i = 0; i < 43; ++i) {
      one_char[i][0] = char(48 + i);
      one_char[i][1] = 0;
    }
  }
};
const KeyNames g_key_names;
const char* const kFunctionKeyNames[12] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};

// The window system of tests, when one is installed.
std::atomic<WindowSystem*> g_window_system{nullptr};
std::atomic<NativeHandle> g_module_instance{nullptr};

// Extend reads and rewrites the running count, so GetEventTime holds this lock around it.
std::mutex g_event_time_lock;
EventTimeUnwrapper g_event_time;

}  // namespace

#if !defined(_WIN32)
namespace {
// Builds without a window system: nothing is held, no time passes, no screen.
class NullWindowSystem final : public WindowSystem {
 public:
  uint32_t InputState() override { return 0; }
  uint32_t MessageTimeMs() override { return 0; }
  IPoint CursorScreenPos() override { return IPoint(); }
  int32_t ScreenDepth() override { return 0; }
  void ShowCursor(bool) override {}
};
}  // namespace

WindowSystem& PlatformWindowSystem() noexcept {
  static NullWindowSystem system;
  return system;
}
#endif

// An installed system wins; null means the platform's own. The acquire load pairs with the release
// store in SetCurrent, so a system set up before being installed is seen complete by other
// threads.
WindowSystem& WindowSystem::Current() noexcept {
  WindowSystem* system = g_window_system.load(std::memory_order_acquire);
  return system ? *system : PlatformWindowSystem();
}

// Null brings the platform system back. Only the pointer is kept and nothing here deletes it, so
// the object must outlive its use.
void WindowSystem::SetCurrent(WindowSystem* system) noexcept { g_window_system.store(system, std::memory_order_release); }

// ---------------------------------------------------------------------------------------
// Life

QWindow::QWindow(QWindowBackend* backend) : backend_(backend) {}

QWindow::~QWindow() {
  if (!dead_) {
    // Ended without its platform window's destruction (a backend that has none): the
    // handlers still hear "destroy", and periodic runs waiting here are completed.
    try {
      // Keeps the count above zero, so that a pin dropped inside OnDestroy cannot delete a window
      // that is already being destroyed, even if a handler calls Release.
      ++pins_;
      OnDestroy();
    } catch (...) {
    }
  }
  RemoveAllHandlers();
  handlers_.Clear();
  // OnDestroy has normally deleted the renderer by now; this catches a window marked dead by
  // Release alone.
  if (renderer_owned_) delete renderer_;
  renderer_ = nullptr;
  // The window owns its backend. It goes last because the "destroy" handlers run above may still
  // call it.
  delete backend_;
}

// Dropping the last pin may delete the window, so a method holding a Pin must touch no member
// after the pin's scope ends.
QWindow::Pin::~Pin() {
  if (--window_->pins_ == 0 && window_->release_pending_) delete window_;
}

// Marks the window dead at once, which shuts off the guarded backend calls, but leaves the
// deletion to the last Pin while a handler is still on the stack.
void QWindow::Release() {
  dead_ = true;
  if (pins_ > 0) release_pending_ = true;
  else delete this;
}

// The double buffering choice is only stored here; SwitchRenderer hands it to each renderer it
// creates. Clearing first_paint_done_ makes the next OnPaint with a renderer set the viewport and
// fire "resize" before drawing.
void QWindow::OnCreated(uint32_t flags) {
  double_buffering_ = (flags & kDoubleBuffer) != 0;
  first_paint_done_ = false;
}

// Only asks the backend to end the window. The window is not marked dead here; that happens in
// OnDestroy or Release.
void QWindow::Destroy(QWindow* window) {
  if (!window || window->dead_) return;
  window->backend_->Destroy();
}

// ---------------------------------------------------------------------------------------
// Handlers

QWindow::HandlerList* QWindow::FindList(const char* name) noexcept {
  StrHashMap<HandlerList*>::Node* node = handlers_.Find(name);
  return node ? node->value : nullptr;
}

// Appends, so handlers run in the order they were added. Nothing checks for duplicates: the same
// function and context added twice run twice and need two removals. On failure the table is left
// as it was and the error is thrown on.
void QWindow::AddHandler(QWindow* window, const char* name, HandlerFunction function, void* context) {
  if (!window || !name || !function) return;
  HandlerList* list = window->FindList(name);
  bool made = false;
  if (!list) {
    list = new (std::nothrow) HandlerList;
    if (!list) throw MemErrorX("malloc failed", sizeof(HandlerList));
    try {
      // The list and its entries point at the table's key, so the key must live as long as they
      // do.
      list->name = window->handlers_.Insert(name, list)->key;
    } catch (...) {
      delete list;
      throw;
    }
    made = true;
  }
  HandlerEntry* entry = static_cast<HandlerEntry*>(std::malloc(sizeof(HandlerEntry)));
  try {
    // Thrown inside the try so that one cleanup path serves both failures; freeing a null entry
    // does nothing.
    if (!entry) throw MemErrorX("malloc failed", sizeof(HandlerEntry));
    *entry = HandlerEntry{function, context, list->name};
    list->entries.PushBack(entry);
  } catch (...) {
    std::free(entry);
    // Only a list made by this call is taken back; an older one still belongs to its other
    // handlers.
    if (made) {
      window->handlers_.Erase(name);
      delete list;
    }
    throw;
  }
  ++list->live;
}

// The slot is nulled rather than closed up, because a firing in progress counts on the positions
// of the later entries. Callers pass only non-null slots and call TidyList afterwards.
void QWindow::RemoveEntryAt(HandlerList* list, int32_t index) noexcept {
  std::free(list->entries[index]);
  list->entries[index] = nullptr;
  --list->live;
}

// Closes up the slots of removed handlers and drops an emptied list, unless the list is
// being fired (its firing closes it up at the end).
void QWindow::TidyList(HandlerList* list) noexcept {
  if (list->firing > 0) return;
  // Moves the survivors down in order: slots A, null, C become A, C, C and are then cut to 2. The
  // write position never passes the read position.
  int32_t kept = 0;
  for (int32_t i = 0; i < list->entries.Count(); ++i) {
    if (list->entries[i]) list->entries[kept++] = list->entries[i];
  }
  list->entries.SetSize(kept);  // never grows: cannot throw
  if (list->live == 0) {
    // Must come before the delete, since the key to erase is read from the list. Callers must not
    // use the list after TidyList returns.
    handlers_.Erase(list->name);  // frees the key copy the list and its entries pointed at
    delete list;
  }
}

void QWindow::RemoveAllHandlers() noexcept {
  // Lists being fired stay (empty) until their firing ends; the others go at once.
  Array<HandlerList*> lists;
  bool any_firing = false;
  handlers_.ForEach([&](const char*, HandlerList*& list) {
    for (int32_t i = 0; i < list->entries.Count(); ++i) {
      if (list->entries[i]) RemoveEntryAt(list, i);
    }
    if (list->firing > 0) any_firing = true;
  });
  // With no firing under way every list can go in one sweep, without allocating memory.
  if (!any_firing) {
    handlers_.ForEach([](const char*, HandlerList*& list) { delete list; });
    handlers_.Clear();
    return;
  }
  // Gather first: erasing while the table is walked would cut the walk.
  try {
    handlers_.ForEach([&](const char*, HandlerList*& list) {
      if (list->firing == 0) lists.PushBack(list);
    });
  } catch (...) {
    // Out of memory for the gathering: the idle lists stay, empty, and go with the table.
  }
  // These lists have no live entries left, so TidyList erases and deletes each of them.
  for (HandlerList* list : lists) TidyList(list);
}

// The arguments widen the match step by step. A null name removes every handler of the window, a
// null function every handler of that name, and a null context matches the function with whatever
// context it was added.
void QWindow::RemoveHandler(QWindow* window, const char* name, HandlerFunction function, void* context) {
  if (!window) return;
  if (!name) {
    window->RemoveAllHandlers();
    return;
  }
  HandlerList* list = window->FindList(name);
  if (!list) return;
  for (int32_t i = 0; i < list->entries.Count(); ++i) {
    HandlerEntry* entry = list->entries[i];
    if (!entry) continue;
    if (!function) {
      window->RemoveEntryAt(list, i);
      continue;
    }
    if (entry->function == function && (!context || entry->context == context)) {
      window->RemoveEntryAt(list, i);
      // One call removes one handler, the earliest match. With f added for contexts a and then b,
      // removing f with a null context drops a and leaves b.
      break;
    }
  }
  window->TidyList(list);
}

bool QWindow::HasHandlers(QWindow* window, const char* name) {
  if (!window || !name) return false;
  HandlerList* list = window->FindList(name);
  // The live count decides, because a list emptied during its own firing stays in the table until
  // that firing ends.
  return list && list->live > 0;
}

bool QWindow::FireEvent(QWindow* window, const char* name) {
  if (!window || !name) return false;
  // Declared outside Fire, so the list is tidied before a pending deletion of the window can
  // happen.
  Pin pin(window);
  return window->Fire(name);
}

// Callers hold a Pin, as a handler may release the window. The result tells whether handlers
// remain afterwards, not whether any ran: a sole handler that removes itself gives false.
bool QWindow::Fire(const char* name) {
  HandlerList* list = FindList(name);
  if (!list) return false;
  // Only the handlers there when the firing begins take part. Each entry is re-read by
  // index (a handler may add handlers and move the array) and its function and context
  // copied before the call (a handler may remove itself or others, freeing entries).
  const int32_t count = list->entries.Count();
  // A guard object, so the depth also drops when a handler throws. In nested firings of one name
  // the inner end sees firing still at 1 and leaves the slots alone; the outermost end closes them
  // up.
  struct Firing {
    QWindow* window;
    HandlerList* list;
    explicit Firing(QWindow* w, HandlerList* l) noexcept : window(w), list(l) { ++list->firing; }
    ~Firing() {
      --list->firing;
      window->TidyList(list);
    }
  } firing(this, list);
  for (int32_t i = 0; i < count; ++i) {
    const HandlerEntry* entry = list->entries[i];
    if (!entry) continue;
    const HandlerFunction function = entry->function;
    void* const context = entry->context;
    function(this, context);
  }
  // Read before the guard's destructor runs, which may delete the list.
  return list->live > 0;
}

// ---------------------------------------------------------------------------------------
// Posted events

bool QWindow::PostEvent(QWindow* window, const char* name) {
  if (!window || !name) return false;
  uint32_t token;
  {
    std::lock_guard<std::recursive_mutex> hold(window->queue_lock_);
    if (window->queue_closed_) return false;
    token = ++window->next_token_;
    if (token == 0) token = ++window->next_token_;  // 0 is never a token
    try {
      // Queued before the wake is posted, so that a wake handled at once finds its event. The
      // current periodic run is stored with it for later completion.
      window->queue_.PushBack(PostedEvent{token, name, PeriodicServer::CurrentRun()});
    } catch (...) {
      return false;
    }
  }
  if (window->backend_->PostWake(token)) return true;
  // The wake could not be posted, so the event is taken back. The lock was let go in between and
  // positions may have shifted, hence the search by token.
  std::lock_guard<std::recursive_mutex> hold(window->queue_lock_);
  for (int32_t i = 0; i < window->queue_.Count(); ++i) {
    if (window->queue_[i].token == token) {
      window->queue_.RemoveAt(i);
      break;
    }
  }
  return false;
}

int32_t QWindow::QueuedEventCount() {
  std::lock_guard<std::recursive_mutex> hold(queue_lock_);
  return queue_.Count();
}

// Returns false for a token no longer queued, for example one whose event was dropped by
// OnDestroy.
bool QWindow::OnPostedWake(uint32_t token) {
  PostedEvent event{};
  {
    std::lock_guard<std::recursive_mutex> hold(queue_lock_);
    int32_t found = -1;
    for (int32_t i = 0; i < queue_.Count(); ++i) {
      if (queue_[i].token == token) {
        found = i;
        break;
      }
    }
    if (found < 0) return false;
    // Copied out and removed before any handler runs, so handlers run without the lock and may
    // post again, and a token is served at most once.
    event = queue_[found];
    queue_.RemoveAt(found);
  }
  Pin pin(this);
  // Nobody could answer an event without handlers; its run would hold up the server.
  const bool answered = HasHandlers(this, event.name);
  MakeCurrent(this);
  Fire(event.name);
  if (!answered) PeriodicServer::CompleteRun(event.run);
  return true;
}

// ---------------------------------------------------------------------------------------
// Renderer

VirtRenderer* QWindow::GetRenderer(QWindow* window) { return window ? window->renderer_ : nullptr; }

void QWindow::MakeCurrent(QWindow* window) {
  if (window && window->renderer_) SetCurrentRenderer(window->renderer_);
}

void QWindow::Present(QWindow* window) {
  if (window && window->renderer_) window->renderer_->Present();
}

// Takes ownership of a non-null renderer. The members are switched before the old one is deleted,
// so code reached from its destructor does not find a half-deleted renderer here. Passing the
// present renderer again keeps it.
void QWindow::SetRenderer(VirtRenderer* renderer) {
  VirtRenderer* old = renderer_;
  const bool owned = renderer_owned_;
  renderer_ = renderer;
  renderer_owned_ = renderer != nullptr;
  if (owned && old && old != renderer) delete old;
}

bool QWindow::SetRendererKind(QWindow* window, uint32_t kind, ErrorX* error) {
  return window ? window->SwitchRenderer(kind, error) : false;
}

// The old renderer is deleted before the new one is created. If the wanted kind fails, the
// previous kind is tried and then any kind, so true means that some renderer is in place, possibly
// with an error reported.
bool QWindow::SwitchRenderer(uint32_t kind, ErrorX* error) {
  bool recorded = false;
  auto record = [&](const ErrorX& e) {
    // Only the first error is kept, so a failing fallback does not hide why the wanted kind
    // failed.
    if (error && !recorded) *error = e;
    recorded = true;
  };
  try {
    if (renderer_ && renderer_->GetType() == kind) return true;
    ClearClipRect();
  } catch (const ErrorX& e) {
    record(e);
  } catch (...) {
    record(MemErrorX("malloc failed", 0));
  }

  struct Saved {
    // Without an old renderer this default stays, so the second attempt below already asks for any
    // kind; the third is needed only when there was an old one.
    uint32_t kind = kAnyRendererKind;
    bool depth_test = false, lighting = false, two_sided = false;
    int fill_mode = 0, cull_mode = 0;
    int x = 0, y = 0, w = 0, h = 0;
  } saved;
  const bool had_old = renderer_ != nullptr;
  if (had_old) {
    try {
      saved.kind = renderer_->GetType();
      saved.depth_test = renderer_->IsDepthTestEnabled();
      saved.lighting = renderer_->IsLightingEnabled();
      saved.fill_mode = renderer_->GetFillMode();
      saved.two_sided = renderer_->IsTwoSidedLighting();
      saved.cull_mode = renderer_->GetCullMode();
      renderer_->GetViewport(&saved.x, &saved.y, &saved.w, &saved.h);
    } catch (...) {
      // A renderer that cannot even report its state; the new one starts with its own.
    }
    try {
      SetRenderer(nullptr);
    } catch (...) {
      renderer_ = nullptr;
      renderer_owned_ = false;
    }
  }

  RendererContext context;
  context.suspended = 0;
  context.window = this;
  context.device_context = nullptr;
  context.double_buffer = double_buffering_ ? 1 : 0;
  RendererRegistry& registry = RendererRegistry::Global();
  VirtRenderer* renderer = nullptr;
  try {
    renderer = registry.Create(kind, &context);
  } catch (const ErrorX& e) {
    record(e);
  } catch (...) {
    record(MemErrorX("malloc failed", 0));
  }
  if (!renderer) {
    try {
      renderer = registry.Create(saved.kind, &context);
    } catch (...) {
    }
  }
  if (!renderer && had_old) {
    try {
      renderer = registry.Create(kAnyRendererKind, &context);
    } catch (...) {
    }
  }
  SetRenderer(renderer);
  if (!renderer) return false;

  try {
    SetCurrentRenderer(renderer);
    renderer->BeginScene();
    if (had_old) {
      if (saved.depth_test) renderer->EnableDepthTest();
      else renderer->DisableDepthTest();
      if (saved.lighting) renderer->EnableLighting();
      else renderer->DisableLighting();
      renderer->SetFillMode(saved.fill_mode);
      if (saved.two_sided) renderer->EnableTwoSidedLighting();
      else renderer->DisableTwoSidedLighting();
      renderer->SetCullMode(saved.cull_mode);
      renderer->SetViewport(saved.x, saved.y, saved.w, saved.h);
    }
    // The new renderer has drawn nothing yet, so a repaint is requested.
    Invalidate(this, false);
  } catch (const ErrorX& e) {
    record(e);
  } catch (...) {
    record(MemErrorX("malloc failed", 0));
  }
  return true;
}

void QWindow::SetUpNewRenderer(uint32_t flags) {
  if (!renderer_) return;
  if (flags & kClearBlack) {
    renderer_->SetColorPacked(0);
    renderer_->ClearAll();
  }
  // When both flags are given, the 3D setup wins.
  if (flags & kSetup3D) Setup3D(renderer_);
  else if (flags & kSetup2D) Setup2D(renderer_);
}

// ---------------------------------------------------------------------------------------
// Window helpers

void QWindow::Invalidate(QWindow* window, bool update_now) {
  if (window && !window->dead_) window->backend_->Invalidate(nullptr, update_now);
}

void QWindow::InvalidateRect(QWindow* window, const Rect& rect, bool update_now) {
  if (!window || window->dead_) return;
  // Callers give rows in the renderer's direction and the backend expects the opposite one. The
  // flip uses the height last stored by OnSize.
  const Rect rows = FlipRows(rect, window->height_);
  window->backend_->Invalidate(&rows, update_now);
}

void QWindow::AddClipRect(const Rect& rect) {
  if (!dead_) backend_->AddClipRect(FlipRows(rect, height_));
}

void QWindow::ClearClipRect() {
  if (!dead_) backend_->ClearClipRect();
}

void QWindow::GetSize(QWindow* window, int32_t* width, int32_t* height) {
  if (width) *width = window ? window->width_ : 0;
  if (height) *height = window ? window->height_ : 0;
}

NativeHandle QWindow::GetHandle(QWindow* window) { return window && !window->dead_ ? window->backend_->Handle() : nullptr; }

NativeHandle QWindow::GetDeviceContext(QWindow* window) {
  return window && !window->dead_ ? window->backend_->DeviceContext() : nullptr;
}

void QWindow::Move(QWindow* window, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (window && !window->dead_) window->backend_->Move(x, y, width, height);
}

void QWindow::SetTitle(QWindow* window, const char* text) {
  if (window && !window->dead_) window->backend_->SetTitle(text ? text : "");
}

void QWindow::SetCursor(QWindow* window, NativeHandle cursor) {
  if (window && !window->dead_) window->backend_->SetCursor(cursor);
}

// Packs the first component into the lowest byte. For example {1.0, 0.5, 0} gives channels 255,
// 127 and 0, so the result is 0x007FFF.
uint32_t QWindow::ColorFromFloats(const float* rgb) noexcept {
  uint32_t color = 0;
  for (int i = 0; i < 3; ++i) {
    const float scaled = rgb[i] * 255.0f;
    // Truncated toward zero, then kept in range; NaN counts as 0.
    int32_t channel = scaled >= 255.0f ? 255 : scaled > 0.0f ? int32_t(scaled) : 0;
    color |= uint32_t(channel) << (8 * i);
  }
  return color;
}

void QWindow::FloatsFromColor(uint32_t color, float* rgb) noexcept {
  // The factor is about 1/255. Because packing truncates, a round trip may lose a little: 0.5 is
  // packed as 127 and comes back as about 0.498.
  for (int i = 0; i < 3; ++i) rgb[i] = float((color >> (8 * i)) & 0xFF) * 0.003921569f;
}

void QWindow::GetNearestColor(QWindow* window, const float* rgb_in, float* rgb_out) {
  if (!window || window->dead_ || !rgb_in || !rgb_out) return;
  FloatsFromColor(window->backend_->NearestColor(ColorFromFloats(rgb_in)), rgb_out);
}

void QWindow::CaptureMouse(QWindow* window) {
  if (!window) return;
  // Captures nest: only the first one reaches the backend, and the matching last ReleaseMouse ends
  // it.
  if (window->capture_count_++ == 0 && !window->dead_) window->backend_->BeginCapture();
}

void QWindow::ReleaseMouse(QWindow* window) {
  if (!window) return;
  if (--window->capture_count_ <= 0) {
    // A release without a capture would leave -1, and the next CaptureMouse would then not start
    // one.
    window->capture_count_ = 0;
    if (!window->dead_) window->backend_->EndCapture();
  }
}

IPoint QWindow::GetCursorPos(QWindow* window) {
  return window && !window->dead_ ? window->backend_->CursorPos() : IPoint();
}

bool QWindow::IsCursorInside() {
  if (dead_) return false;
  const IPoint cursor = backend_->CursorPos();
  if (renderer_ && renderer_->HasClipRect()) {
    int x = 0, y = 0, w = 0, h = 0;
    renderer_->GetClipRect(&x, &y, &w, &h);
    // The clip rectangle counts rows from the bottom; the cursor from the top.
    const int64_t up = int64_t(height_) - cursor.y;
    // The sums are made in 64 bits so that x + w and y + h cannot overflow. The far edges count as
    // outside.
    return x <= cursor.x && int64_t(cursor.x) < int64_t(x) + w && y <= up && up < int64_t(y) + h;
  }
  return 0 <= cursor.x && cursor.x < width_ && 0 <= cursor.y && cursor.y < height_;
}

CursorHider::CursorHider(QWindow* window, bool enabled) {
  if (!enabled || !window || !window->IsCursorInside()) return;
  WindowSystem::Current().ShowCursor(false);
  // Remembers that the cursor really was hidden, so the destructor shows it exactly when this
  // object hid it, even if the cursor has left the window since.
  hid_ = true;
}

CursorHider::~CursorHider() {
  if (hid_) WindowSystem::Current().ShowCursor(true);
}

// ---------------------------------------------------------------------------------------
// Messages

const char* QWindow::KeyEventName(uint32_t key) noexcept {
  // Key 65 gives index 17, the string "A". Handlers for letter keys must therefore be added under
  // the capital letter.
  if (key >= 48 && key <= 90) return g_key_names.one_char[key - 48];
  // 112 gives "F1" and 123, index 11, gives "F12".
  if (key >= 112 && key <= 123) return kFunctionKeyNames[key - 112];
  switch (key) {
    case 36: return NameOf(kHome);
    case 35: return NameOf(kEnd);
    case 33: return NameOf(kPageUp);
    case 34: return NameOf(kPageDown);
    case 37: return NameOf(kLeft);
    case 38: return NameOf(kUp);
    case 39: return NameOf(kRight);
    case 40: return NameOf(kDown);
    case 32: return NameOf(kSpace);
    case 27: return NameOf(kEscape);
    // Null makes OnKeyDown report the key as not handled.
    default: return nullptr;
  }
}

void QWindow::OnSize(int32_t width, int32_t height) {
  // The size is stored even without a renderer, since GetSize, the row flips and the first paint
  // rely on it.
  width_ = width;
  height_ = height;
  if (!renderer_) return;
  Pin pin(this);
  MakeCurrent(this);
  // The renderer adapts first, so "resize" handlers already work with the new size.
  renderer_->OnResize();
  Fire(NameOf(kResize));
}

void QWindow::OnMove() {
  if (renderer_) renderer_->OnMove();
}

bool QWindow::OnPaint() {
  if (!renderer_) {
    // Nothing draws; marking the area painted keeps the paint requests from repeating.
    backend_->Validate();
    return false;
  }
  Pin pin(this);
  MakeCurrent(this);
  if (!first_paint_done_) {
    first_paint_done_ = true;
    renderer_->SetViewport(0, 0, width_, height_);
    Fire(NameOf(kResize));
    // A "resize" handler may have destroyed the window, and with it the renderer; the backend must
    // not be asked for anything more.
    if (dead_) return true;
  }
  // Read before Validate, which marks the area as painted.
  dirty_ = FlipRows(backend_->UpdateRect(), height_);
  // Validated before the handlers run, so an area that a "redraw" handler invalidates stays
  // pending and is painted next time.
  backend_->Validate();
  // dirty_ holds the painted area only while "redraw" fires; the guard resets it on an exception
  // too.
  struct Reset {
    Rect& dirty;
    ~Reset() { dirty = Rect(); }
  } reset{dirty_};
  Fire(NameOf(kRedraw));
  return true;
}

bool QWindow::OnKeyDown(uint32_t key) {
  const char* name = KeyEventName(key);
  if (!name) return false;
  Pin pin(this);
  MakeCurrent(this);
  return Fire(name);
}

bool QWindow::OnInput(Event event) {
  Pin pin(this);
  MakeCurrent(this);
  return Fire(NameOf(event));
}

bool QWindow::OnSetCursor() {
  Pin pin(this);
  return Fire(NameOf(kSetCursor));
}

void QWindow::OnDestroy() {
  Pin pin(this);
  // The window goes whatever a "destroy" handler does; its failure is passed on after.
  std::exception_ptr failure;
  try {
    MakeCurrent(this);
    Fire(NameOf(kDestroy));
  } catch (...) {
    failure = std::current_exception();
  }
  // Comes after the handlers, which may still draw or query the renderer, and while dead_ is still
  // false.
  SetRenderer(nullptr);
  Array<PostedEvent> dropped;
  {
    std::lock_guard<std::recursive_mutex> hold(queue_lock_);
    // From here PostEvent returns false. Setting this under the same lock as the swap means no
    // event can slip in behind the emptied queue.
    queue_closed_ = true;
    dropped.Swap(queue_);
  }
  // These events will never be fired, so their periodic runs are completed here, outside the lock.
  for (const PostedEvent& event : dropped) PeriodicServer::CompleteRun(event.run);
  dead_ = true;
  if (failure) std::rethrow_exception(failure);
}

// ---------------------------------------------------------------------------------------
// Process-wide helpers

uint32_t GetInputState() { return WindowSystem::Current().InputState(); }

IPoint GetCursorScreenPos() { return WindowSystem::Current().CursorScreenPos(); }

uint32_t GetEventTimeMs() { return WindowSystem::Current().MessageTimeMs(); }

double GetEventTime() {
  const uint32_t ms = GetEventTimeMs();
  std::lock_guard<std::mutex> hold(g_event_time_lock);
  // Milliseconds to seconds: a count of 1500 gives 1.5.
  return double(g_event_time.Extend(ms)) * 0.001;
}

int32_t GetScreenDepth() { return WindowSystem::Current().ScreenDepth(); }

void SetModuleInstance(NativeHandle module) noexcept { g_module_instance.store(module, std::memory_order_release); }

NativeHandle GetModuleInstance() noexcept { return g_module_instance.load(std::memory_order_acquire); }

// Turns the wrapping 32-bit millisecond clock into a 64-bit count. From 4294967290 to 4 the
// difference is 10, so the count goes on to 4294967300. Two calls in a row must lie less than 2^31
// ms, about 24.8 days, apart, or the step is taken as a backward one.
int64_t EventTimeUnwrapper::Extend(uint32_t ms) noexcept {
  if (!started_) {
    started_ = true;
    extended_ = ms;
  } else {
    // The signed difference: a message handled after a later one moves the count back a
    // little instead of forward by almost 2^32.
    extended_ += int32_t(ms - last_);
  }
  last_ = ms;
  return extended_;
}

}  // namespace kor
