// The window's portable core over a fake backend: named events and the handler table,
// key names, paints and the dirty rectangle, mouse capture, the posted-event queue, the
// cursor test, colours, event times and the renderer switch.
#include "viewer/q_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "core/base/error.h"
#include "tests/support/fake_window_backend.h"
#include "tests/support/recording_renderer.h"
#include "viewer/renderer_registry.h"
#include "viewer/virt_renderer.h"

namespace kor {
namespace {

using test::FakeWindowBackend;
using test::FakeWindowSystem;
using test::RecordingRenderer;

// A trace of handler calls: each handler appends its tag.
struct Trace {
  // Calls are stored in the order they happen, so comparing the whole vector checks which handlers
  // ran, how often and in what order at once.
  std::vector<std::string> calls;
};
// The context passed to Record, which lets one function stand for several listeners told apart by
// their tag. The table is given the address of this object, so it must outlive any firing that can
// reach it.
struct Tagged {
  Trace* trace;
  const char* tag;
};
void Record(QWindow*, void* context) {
  auto* tagged = static_cast<Tagged*>(context);
  tagged->trace->calls.push_back(tagged->tag);
}

// Each test gets a window with a 200 x 100 client area. The height matters for the expected
// numbers below, because y-up coordinates are turned into platform rows by subtracting from 100.
class QWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { window = FakeWindowBackend::MakeWindow(&backend, 200, 100); }
  void TearDown() override {
    // A test that ends the window itself must set the pointer to null afterwards, or this would
    // destroy it a second time.
    if (window) QWindow::Destroy(window);
  }

  QWindow* window = nullptr;
  // Filled in by MakeWindow and gone once the window is gone, so it must not be used after the
  // window's destruction. Tests that need to see that moment pass a flag of their own to
  // SetDestroyedFlag.
  FakeWindowBackend* backend = nullptr;
  Trace trace;
};

// ---------------------------------------------------------------------------------------
// Names

TEST(QWindowNames, EventTableHoldsTheTwentyNineNamesInOrderEndedByMinusOne) {
  const char* expected[] = {"m:ldown", "m:mdown", "m:rdown", "m:lup", "m:mup", "m:rup", "m:move", "redraw",
                            "resize", "timer", "destroy", "home", "left", "up", "right", "down", "pageup",
                            "pagedown", "end", "begin", "m:ldblclk", "m:mdblclk", "m:rdblclk", "cancelmode",
                            "setcursor", "callhook", "escape", "space", "context_menu"};
  // This is an assertion that stops the test, because the loop below indexes the table up to 28
  // and the checks after it read entry 29, the terminator that is not part of the count.
  ASSERT_EQ(QWindow::kEventCount, 29);
  for (int i = 0; i < 29; ++i) {
    EXPECT_EQ(QWindow::kEventNames[i].id, i);
    EXPECT_STREQ(QWindow::kEventNames[i].name, expected[i]) << i;
  }
  EXPECT_EQ(QWindow::kEventNames[29].id, -1);
  EXPECT_EQ(QWindow::kEventNames[29].name, nullptr);
}

TEST(QWindowNames, KeysMapToTheirEventNames) {
  // The cases sit on both sides of the range edges: 48 to 90 have names while 47 and 91 do not,
  // and 112 to 123 are F1 to F12 while 111 and 124 are nothing. Codes 58 and 64 lie between the
  // digits and the letters and still get their character as a name.
  struct Case {
    uint32_t key;
    const char* name;  // null: the key has no name
  } cases[] = {
      {48, "0"},      {57, "9"},        {58, ":"},     {64, "@"},    {65, "A"},      {90, "Z"},
      {47, nullptr},  {91, nullptr},    {112, "F1"},   {120, "F9"},  {121, "F10"},   {123, "F12"},
      {111, nullptr}, {124, nullptr},   {36, "home"},  {35, "end"},  {33, "pageup"}, {34, "pagedown"},
      {37, "left"},   {38, "up"},       {39, "right"}, {40, "down"}, {32, "space"},  {27, "escape"},
      {186, nullptr}, {13, nullptr},    {0, nullptr},  {0xFFFFFFFFu, nullptr},
  };
  for (const Case& c : cases) {
    const char* name = QWindow::KeyEventName(c.key);
    if (c.name) {
      // The string comparison also copes with a null result: it reports a failure for the key
      // instead of reading through the pointer.
      EXPECT_STREQ(name, c.name) << c.key;
    } else {
      EXPECT_EQ(name, nullptr) << c.key;
    }
  }
}

TEST_F(QWindowTest, KeyDownFiresTheKeysNameAndReportsWhetherAnyoneListened) {
  Tagged f10{&trace, "F10"}, a{&trace, "A"};
  QWindow::AddHandler(window, "F10", Record, &f10);
  QWindow::AddHandler(window, "A", Record, &a);
  // 121 is the code of "F10" and 65 that of "A", so these two find a listener and return true,
  // which tells the caller that the key was used.
  EXPECT_TRUE(window->OnKeyDown(121));
  EXPECT_TRUE(window->OnKeyDown(65));
  EXPECT_FALSE(window->OnKeyDown(120));  // F9: a name, but nobody listens
  EXPECT_FALSE(window->OnKeyDown(186));  // no name: goes to the default procedure
  EXPECT_EQ(trace.calls, (std::vector<std::string>{"F10", "A"}));
}

// ---------------------------------------------------------------------------------------
// Handler table

TEST_F(QWindowTest, HandlersRunInListOrderAndTheSamePairTwiceRunsTwice) {
  Tagged one{&trace, "1"}, two{&trace, "2"};
  QWindow::AddHandler(window, "m:move", Record, &one);
  QWindow::AddHandler(window, "m:move", Record, &two);
  QWindow::AddHandler(window, "m:move", Record, &one);
  EXPECT_TRUE(QWindow::FireEvent(window, "m:move"));
  EXPECT_EQ(trace.calls, (std::vector<std::string>{"1", "2", "1"}));
  // The result is false when the name has no handlers, and a null name or null window is treated
  // the same way, so callers need no checks of their own.
  EXPECT_FALSE(QWindow::FireEvent(window, "m:lup"));
  EXPECT_FALSE(QWindow::FireEvent(window, nullptr));
  EXPECT_FALSE(QWindow::FireEvent(nullptr, "m:move"));
}

void Other(QWindow*, void*) {}

TEST_F(QWindowTest, RemoveHandlerMatchesFunctionAndContextAsAsked) {
  Tagged a{&trace, "a"}, b{&trace, "b"}, c{&trace, "c"};
  // Clears the trace, fires once and returns a copy, which shows the Record handlers still in the
  // table. Other writes nothing, so its presence cannot be seen here.
  auto fire = [&] {
    trace.calls.clear();
    QWindow::FireEvent(window, "redraw");
    return trace.calls;
  };
  QWindow::AddHandler(window, "redraw", Record, &a);
  // This entry shares its context with the Record entry after it, and the other entries share
  // their function, so a comparison of just one half of the pair could take out the wrong entry.
  QWindow::AddHandler(window, "redraw", Other, &b);
  QWindow::AddHandler(window, "redraw", Record, &b);
  QWindow::AddHandler(window, "redraw", Record, &c);

  QWindow::RemoveHandler(window, "redraw", Record, &c);  // both must be equal
  EXPECT_EQ(fire(), (std::vector<std::string>{"a", "b"}));
  QWindow::RemoveHandler(window, "redraw", Record, nullptr);  // the first with that function, any context
  EXPECT_EQ(fire(), (std::vector<std::string>{"b"}));
  // The Record entry with context b is still in the list here. A removal that fell back to the
  // function alone would take it, and the next check would then find an empty trace.
  QWindow::RemoveHandler(window, "redraw", Record, &a);  // no such pair: nothing
  EXPECT_EQ(fire(), (std::vector<std::string>{"b"}));
  QWindow::RemoveHandler(window, "absent", nullptr, nullptr);  // a name without handlers: nothing
  QWindow::RemoveHandler(window, "redraw", nullptr, nullptr);  // every handler of the name
  EXPECT_TRUE(fire().empty());
  // The empty trace alone would not prove that Other is gone, since it leaves no tag; asking for
  // the name's handlers does.
  EXPECT_FALSE(QWindow::HasHandlers(window, "redraw"));
}

TEST_F(QWindowTest, RemovingTheLastHandlerTakesTheNameOutAndTheMessageGoesOn) {
  Tagged a{&trace, "a"};
  QWindow::AddHandler(window, "m:move", Record, &a);
  EXPECT_TRUE(window->OnInput(QWindow::kMouseMove));
  QWindow::RemoveHandler(window, "m:move", Record, &a);
  EXPECT_FALSE(QWindow::HasHandlers(window, "m:move"));
  EXPECT_FALSE(window->OnInput(QWindow::kMouseMove));  // no handler: the default procedure's
  QWindow::AddHandler(window, "m:move", Record, &a);   // the name comes back as new
  EXPECT_TRUE(window->OnInput(QWindow::kMouseMove));
}

TEST_F(QWindowTest, NullNameRemovesEveryHandlerOfEveryName) {
  Tagged a{&trace, "a"};
  // "x" is not one of the built-in event names. The table takes any string as a name, and the
  // removal with a null name has to reach such names too.
  for (const char* name : {"m:ldown", "m:lup", "home", "x"}) QWindow::AddHandler(window, name, Record, &a);
  QWindow::RemoveHandler(window, nullptr, nullptr, nullptr);
  for (const char* name : {"m:ldown", "m:lup", "home", "x"}) EXPECT_FALSE(QWindow::FireEvent(window, name)) << name;
  EXPECT_TRUE(trace.calls.empty());
}

// What a handler does to the table while its own event fires.
struct Mutator {
  enum Action { kRemoveSelf, kRemoveNext, kRemovePrevious, kAddOne, kRemoveAll, kRemoveName };
  Action action;
  Trace* trace;
  Tagged* other = nullptr;
  int runs = 0;
};
void Mutate(QWindow* window, void* context) {
  auto* m = static_cast<Mutator*>(context);
  ++m->runs;
  m->trace->calls.push_back("mutator");
  switch (m->action) {
    case Mutator::kRemoveSelf: QWindow::RemoveHandler(window, "ev", Mutate, m); break;
    case Mutator::kRemoveNext:
    // Both actions make the same call. Whether the removed handler comes after or before the
    // mutator depends on the order of registration, which the test case chooses with
    // mutator_first.
    case Mutator::kRemovePrevious: QWindow::RemoveHandler(window, "ev", Record, m->other); break;
    case Mutator::kAddOne: QWindow::AddHandler(window, "ev", Record, m->other); break;
    case Mutator::kRemoveAll: QWindow::RemoveHandler(window, nullptr, nullptr, nullptr); break;
    case Mutator::kRemoveName: QWindow::RemoveHandler(window, "ev", nullptr, nullptr); break;
  }
}

TEST_F(QWindowTest, HandlersChangedDuringTheirFiringAreNeverCalledAfterRemoval) {
  struct Case {
    Mutator::Action action;
    bool mutator_first;
    // The two lists show when a change takes effect. A removed handler that has not had its turn
    // is skipped at once, so kRemoveNext logs just "mutator". An added one waits for the next
    // firing: with kAddOne the list grows from 2 to 3 entries during the first firing, which still
    // makes 2 calls, and the second firing makes 3 while adding a fourth entry.
    std::vector<std::string> first_firing, second_firing;
    bool has_handlers_after;
  } cases[] = {
      {Mutator::kRemoveSelf, true, {"mutator", "other"}, {"other"}, true},
      {Mutator::kRemoveNext, true, {"mutator"}, {"mutator"}, true},
      {Mutator::kRemovePrevious, false, {"other", "mutator"}, {"mutator"}, true},
      {Mutator::kAddOne, true, {"mutator", "other"}, {"mutator", "other", "other"}, true},
      {Mutator::kRemoveAll, true, {"mutator"}, {}, false},
      {Mutator::kRemoveName, false, {"other", "mutator"}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.action));
    Trace local;
    Tagged other{&local, "other"};
    Mutator mutator{c.action, &local, &other};
    // The contexts are locals of one loop pass, so entries left by the previous case would point
    // at dead objects. They have to be dropped before "ev" fires again.
    QWindow::RemoveHandler(window, nullptr, nullptr, nullptr);
    if (c.mutator_first) QWindow::AddHandler(window, "ev", Mutate, &mutator);
    QWindow::AddHandler(window, "ev", Record, &other);
    if (!c.mutator_first) QWindow::AddHandler(window, "ev", Mutate, &mutator);
    QWindow::FireEvent(window, "ev");
    EXPECT_EQ(local.calls, c.first_firing);
    local.calls.clear();
    // The result is compared with has_handlers_after: it is false for the two cases in which the
    // first firing emptied the list, and true for the others.
    const bool has = QWindow::FireEvent(window, "ev");
    EXPECT_EQ(local.calls, c.second_firing);
    EXPECT_EQ(has, c.has_handlers_after);
  }
}

// A handler that fires its own event again (a paint inside a handler) and, at the
// innermost level, removes every handler of the name.
struct Reentrant {
  // Counts the firings now on the stack and goes back down as they return, while calls keeps the
  // total.
  int depth = 0;
  int calls = 0;
};
void FireAgain(QWindow* window, void* context) {
  auto* r = static_cast<Reentrant*>(context);
  ++r->calls;
  // The depth becomes 1 and then 2, and each time the event fires again; at 3 the handlers are
  // removed instead. All three levels then return through a list that is already empty, which is
  // the state the firing loop has to survive.
  if (++r->depth < 3) QWindow::FireEvent(window, "ev");
  else QWindow::RemoveHandler(window, "ev", nullptr, nullptr);
  --r->depth;
}

TEST_F(QWindowTest, ReentrantFiringThatEmptiesTheListUnwindsCleanly) {
  Reentrant first, second;
  QWindow::AddHandler(window, "ev", FireAgain, &first);
  QWindow::AddHandler(window, "ev", FireAgain, &second);
  // The result is false although a handler ran three times, because the name has no handlers left
  // when the outer firing ends.
  EXPECT_FALSE(QWindow::FireEvent(window, "ev"));
  // Three nested firings of the first handler; the innermost removed everything, so
  // the second handler never ran at any level.
  EXPECT_EQ(first.calls, 3);
  // The second handler has its own Reentrant, so a single call at any of the three levels would
  // show up here.
  EXPECT_EQ(second.calls, 0);
  EXPECT_FALSE(QWindow::HasHandlers(window, "ev"));
}

struct DestroyerState {
  bool destroyed_event = false;
  bool after_destroy_called = false;
};
void DestroyWindowHandler(QWindow* window, void*) { QWindow::Destroy(window); }
void NoteDestroyed(QWindow*, void* context) { static_cast<DestroyerState*>(context)->destroyed_event = true; }
void AfterDestroy(QWindow*, void* context) { static_cast<DestroyerState*>(context)->after_destroy_called = true; }

TEST_F(QWindowTest, HandlerThatDestroysItsWindowLeavesTheObjectAliveUntilTheEventReturns) {
  DestroyerState state;
  bool backend_gone = false;
  // The flag lives in the test and not in the backend, so it can still be read after the backend
  // has been deleted.
  backend->SetDestroyedFlag(&backend_gone);
  QWindow::AddHandler(window, "destroy", NoteDestroyed, &state);
  // Registered before AfterDestroy, so the window is already dead when that handler's turn comes.
  // Destroying the window differs from removing its handlers in the middle of a firing, where
  // later handlers are skipped.
  QWindow::AddHandler(window, "m:ldown", DestroyWindowHandler, nullptr);
  QWindow::AddHandler(window, "m:ldown", AfterDestroy, &state);
  {
    QWindow::Pin pin(window);  // the window procedure's hold around the message
    window->OnInput(QWindow::kLButtonDown);
    EXPECT_TRUE(state.destroyed_event);
    EXPECT_TRUE(window->IsDead());
    EXPECT_FALSE(backend_gone);
    // The handlers after the destroying one still belong to a dead window's firing;
    // they are called (they were registered when it began) on an object still alive.
    EXPECT_TRUE(state.after_destroy_called);
  }
  // The end of the pin's scope is what lets the object go. Until then Destroy has marked the
  // window dead and fired "destroy", but the backend still exists.
  EXPECT_TRUE(backend_gone);
  window = nullptr;
}

TEST_F(QWindowTest, WindowEndedWithoutItsPlatformWindowStillFiresDestroy) {
  DestroyerState state;
  QWindow::AddHandler(window, "destroy", NoteDestroyed, &state);
  // Deleting the object directly goes around QWindow::Destroy, so the "destroy" event has to come
  // from the object's own end.
  delete window;
  window = nullptr;
  EXPECT_TRUE(state.destroyed_event);
}

// ---------------------------------------------------------------------------------------
// Paints

struct PaintLog {
  // The renderer may be null when just LogRedraw is registered, since that handler does not touch
  // it. LogResize reads the viewport through it and needs a real one.
  PaintLog(QWindow* window, RecordingRenderer* renderer) : window(window), renderer(renderer) {}
  QWindow* window;
  RecordingRenderer* renderer;
  std::vector<std::string> events;
  std::vector<Rect> dirty;
  std::vector<int> viewport_width;
};
void LogResize(QWindow* window, void* context) {
  auto* log = static_cast<PaintLog*>(context);
  log->events.push_back("resize");
  // Element 2 of the viewport is its width. It is read inside the handler, so the logged value
  // shows what was already set when "resize" fired and not what was set afterwards.
  log->viewport_width.push_back(log->renderer->viewport()[2]);
  log->dirty.push_back(window->GetDirtyRect());
}
void LogRedraw(QWindow* window, void* context) {
  auto* log = static_cast<PaintLog*>(context);
  log->events.push_back("redraw");
  log->dirty.push_back(window->GetDirtyRect());
}

TEST_F(QWindowTest, FirstPaintFiresResizeWithTheFullViewportThenRedraw) {
  auto* renderer = new RecordingRenderer;  // viewport 640 x 480 at start
  // The window takes ownership of the renderer and deletes it when it is replaced or when the
  // window ends, so the tests never delete it themselves.
  window->SetRenderer(renderer);
  PaintLog log{window, renderer};
  QWindow::AddHandler(window, "resize", LogResize, &log);
  QWindow::AddHandler(window, "redraw", LogRedraw, &log);
  backend->Expose(Rect(0, 0, 200, 100));
  EXPECT_TRUE(window->OnPaint());
  EXPECT_EQ(log.events, (std::vector<std::string>{"resize", "redraw"}));
  EXPECT_EQ(log.viewport_width, std::vector<int>{200});
  EXPECT_EQ(renderer->viewport()[3], 100);
  log.events.clear();
  // The size has been delivered by the first paint and has not changed since, so this paint must
  // not fire "resize" again.
  backend->Expose(Rect(0, 0, 10, 10));
  window->OnPaint();
  EXPECT_EQ(log.events, std::vector<std::string>{"redraw"});
}

TEST_F(QWindowTest, DirtyRectangleIsTheUpdateAreaInYUpRowsDuringRedrawOnly) {
  window->OnSize(200, 100);
  window->SetRenderer(new RecordingRenderer);
  PaintLog log{window, nullptr};
  // This paint is made before the logger is added, so the log holds a single rectangle, the one
  // from the exposure below.
  window->OnPaint();  // the first paint
  QWindow::AddHandler(window, "redraw", LogRedraw, &log);
  backend->Expose(Rect(10, 20, 50, 60));  // platform rows, y down
  window->OnPaint();
  ASSERT_EQ(log.dirty.size(), 1u);
  // The height is 100, so platform rows 20 to 60 become bottom 100 - 60 = 40 and top 100 - 20 =
  // 80. The x values do not change.
  EXPECT_EQ(log.dirty[0], Rect(10, 40, 50, 80));  // left, bottom, right, top
  EXPECT_EQ(window->GetDirtyRect(), Rect());
  EXPECT_FALSE(backend->HasUpdate());  // validated before the handlers ran
}

TEST_F(QWindowTest, PaintWithoutRendererValidatesAndFiresNothing) {
  Tagged a{&trace, "redraw"};
  QWindow::AddHandler(window, "redraw", Record, &a);
  QWindow::AddHandler(window, "resize", Record, &a);
  backend->Expose(Rect(0, 0, 5, 5));
  // The update area must be validated even though nothing is drawn, because Win32 keeps sending
  // paint messages while an update region remains. The false result says that no handlers ran.
  EXPECT_FALSE(window->OnPaint());
  EXPECT_FALSE(backend->HasUpdate());
  EXPECT_TRUE(trace.calls.empty());
  window->OnSize(300, 200);  // stored, but no "resize" without a renderer
  int32_t w = 0, h = 0;
  QWindow::GetSize(window, &w, &h);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 200);
  EXPECT_TRUE(trace.calls.empty());
}

TEST_F(QWindowTest, InvalidationsConvertYUpRectanglesToRowsAndMayPaintAtOnce) {
  window->SetRenderer(new RecordingRenderer);
  PaintLog log{window, nullptr};
  QWindow::AddHandler(window, "redraw", LogRedraw, &log);
  // The conversion runs the other way here: y-up 40 to 80 becomes rows 100 - 80 = 20 to 100 - 40 =
  // 60. With false as the last argument the area is marked and no paint happens yet.
  QWindow::InvalidateRect(window, Rect(10, 40, 50, 80), false);
  ASSERT_EQ(backend->Invalidations().size(), 1u);
  EXPECT_EQ(backend->Invalidations()[0].rows, Rect(10, 20, 50, 60));
  EXPECT_TRUE(log.events.empty());
  // With true the paint happens inside the call, so "redraw" is in the log although the test never
  // calls OnPaint.
  QWindow::Invalidate(window, true);
  EXPECT_TRUE(backend->Invalidations()[1].whole);
  EXPECT_EQ(log.events, std::vector<std::string>{"redraw"});
  window->AddClipRect(Rect(0, 0, 20, 10));
  ASSERT_EQ(backend->ClipRects().size(), 1u);
  // Bottom 0 and top 10 become rows 100 - 10 = 90 to 100 - 0 = 100, the lowest ten rows of the
  // client area.
  EXPECT_EQ(backend->ClipRects()[0], Rect(0, 90, 20, 100));
}

// ---------------------------------------------------------------------------------------
// Capture, cursor, colours

TEST_F(QWindowTest, CaptureCountNestsAndAnExtraReleaseStaysAtZero) {
  QWindow::CaptureMouse(window);
  QWindow::CaptureMouse(window);
  // The backend is asked when the count goes from 0 to 1, not on the second call. The capture is
  // likewise given up when the count returns to 0, which is why one release leaves it in place.
  EXPECT_EQ(backend->CaptureBegins(), 1);
  QWindow::ReleaseMouse(window);
  EXPECT_TRUE(backend->Captured());
  QWindow::ReleaseMouse(window);
  EXPECT_FALSE(backend->Captured());
  QWindow::ReleaseMouse(window);
  EXPECT_EQ(window->CaptureCount(), 0);
  QWindow::CaptureMouse(window);
  EXPECT_EQ(backend->CaptureBegins(), 2);  // from 0 again, not from -1
  QWindow::ReleaseMouse(window);
}

TEST_F(QWindowTest, CursorInsideTestsTheClipRectangleRowsFromTheBottom) {
  // Client area 200 x 100.
  struct Case {
    // Both areas are half-open: without a clip rectangle, (199, 99) is inside while x 200 and y
    // 100 are not. With one, x runs from 10 to 39, row 70 gives 100 - 70 = 30 and is just above
    // the area, and row 81 gives 19 and is just below it.
    bool clip;
    IPoint cursor;
    bool inside;
  } cases[] = {
      {false, {0, 0}, true},     {false, {199, 99}, true},  {false, {200, 0}, false},
      {false, {-1, 5}, false},   {false, {5, 100}, false},
      // Clip rectangle x 10, y 20, w 30, h 10 (y up): rows 100 - y in [20, 30) are 71..80.
      {true, {10, 71}, true},    {true, {39, 80}, true},    {true, {40, 75}, false},
      {true, {9, 75}, false},    {true, {20, 70}, false},   {true, {20, 81}, false},
  };
  auto* renderer = new RecordingRenderer;
  window->SetRenderer(renderer);
  for (const Case& c : cases) {
    if (c.clip) renderer->SetClipRect(10, 20, 30, 10);
    else renderer->ClearClipRect();
    backend->SetCursor(c.cursor);
    EXPECT_EQ(window->IsCursorInside(), c.inside) << c.clip << " " << c.cursor.x << "," << c.cursor.y;
  }
}

TEST_F(QWindowTest, CursorHiderHidesOnlyAnInsideCursorAndShowsItAgain) {
  // Constructing the fake is enough to make it the current window system, so the cursor calls made
  // by CursorHider end up in its counter.
  FakeWindowSystem system;
  backend->SetCursor(IPoint(5, 5));
  {
    CursorHider hider(window, true);
    EXPECT_TRUE(hider.Hid());
    EXPECT_EQ(system.cursor_display_count, -1);
  }
  EXPECT_EQ(system.cursor_display_count, 0);
  {
    // The cursor is still at (5, 5) when this one is built, so the false argument is the sole
    // reason it hides nothing. The next one is enabled, but x 500 lies beyond the width of 200.
    CursorHider disabled(window, false);
    backend->SetCursor(IPoint(500, 5));
    CursorHider outside(window, true);
    CursorHider no_window(nullptr, true);
    EXPECT_EQ(system.cursor_display_count, 0);
  }
  // Hiders that hid nothing must not show the cursor when they end. If they did, the count would
  // rise above 0 here and a later hide would not make the cursor disappear.
  EXPECT_EQ(system.cursor_display_count, 0);
}

TEST(QWindowColors, FloatChannelsAreTruncatedClampedAndScaledBack) {
  const float in[3] = {0.0f, 0.5f, 1.0f};
  // Red is in the lowest byte and blue in the third, so red 0, green 0.5 and blue 1 give 00, 7F
  // and FF, which reads 0xFF7F00.
  EXPECT_EQ(QWindow::ColorFromFloats(in), 0xFF7F00u);  // 127.5 truncates to 127
  // The three channels come out as 0, 255 and 0. The NaN has to be caught before the conversion,
  // because converting it to an integer is undefined in C++.
  const float wild[3] = {-0.2f, 1.5f, std::nanf("")};
  EXPECT_EQ(QWindow::ColorFromFloats(wild), 0x00FF00u);
  float out[3];
  QWindow::FloatsFromColor(0x00FF7F01u, out);
  // The factor is 1/255, so the bytes 1, 127 and 255 turn back into fractions of the full range.
  EXPECT_FLOAT_EQ(out[0], 0.003921569f);
  EXPECT_FLOAT_EQ(out[1], 127 * 0.003921569f);
  EXPECT_FLOAT_EQ(out[2], 255 * 0.003921569f);
}

TEST_F(QWindowTest, NearestColorGoesThroughTheDeviceContext) {
  const float in[3] = {1.0f, 0.5f, 0.02f};  // 255, 127, 5
  // Starts outside the range of a colour channel, so a channel left unwritten would fail the
  // checks.
  float out[3] = {-1, -1, -1};
  QWindow::GetNearestColor(window, in, out);  // the fake clears the low three bits
  // Clearing the low three bits turns 255 into 248, 127 into 120 and 5 into 0. These values can
  // come out only if the colour was packed, sent through the device context and unpacked again.
  EXPECT_FLOAT_EQ(out[0], 248 * 0.003921569f);
  EXPECT_FLOAT_EQ(out[1], 120 * 0.003921569f);
  EXPECT_FLOAT_EQ(out[2], 0.0f);
}

TEST_F(QWindowTest, NullWindowOperationsDoNothing) {
  // The sizes start at 7 so that the test can tell a written 0 from an output left alone: a null
  // window still sets both values.
  int32_t w = 7, h = 7;
  QWindow::GetSize(nullptr, &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(QWindow::GetRenderer(nullptr), nullptr);
  EXPECT_EQ(QWindow::GetHandle(nullptr), nullptr);
  EXPECT_FALSE(QWindow::PostEvent(nullptr, "x"));
  EXPECT_FALSE(QWindow::SetRendererKind(nullptr, kSoftwareRendererKind, nullptr));
  QWindow::AddHandler(nullptr, "x", Record, nullptr);
  QWindow::RemoveHandler(nullptr, nullptr, nullptr, nullptr);
  QWindow::Invalidate(nullptr, true);
  QWindow::CaptureMouse(nullptr);
  QWindow::ReleaseMouse(nullptr);
  QWindow::Destroy(nullptr);
  // A live window returns its backend as the handle, which shows that the null result above comes
  // from the null window.
  EXPECT_EQ(QWindow::GetHandle(window), backend);
}

// ---------------------------------------------------------------------------------------
// Posted events

TEST_F(QWindowTest, PostedEventsFireInOrderWhenTheWindowThreadTakesThem) {
  Tagged a{&trace, "a"}, b{&trace, "b"};
  QWindow::AddHandler(window, "ev_a", Record, &a);
  QWindow::AddHandler(window, "ev_b", Record, &b);
  EXPECT_TRUE(QWindow::PostEvent(window, "ev_a"));
  EXPECT_TRUE(QWindow::PostEvent(window, "ev_b"));
  EXPECT_TRUE(QWindow::PostEvent(window, "ev_a"));
  EXPECT_TRUE(trace.calls.empty());
  EXPECT_EQ(window->QueuedEventCount(), 3);
  // Each post sent one wake, and each wake takes one event from the queue, so three wakes fire
  // three events. Until then the posts have queued their names and called nothing.
  EXPECT_EQ(backend->PumpWakes(), 3);
  EXPECT_EQ(trace.calls, (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(window->QueuedEventCount(), 0);
}

TEST_F(QWindowTest, UnknownTokensAreIgnoredAndAFailedPostLeavesNothingQueued) {
  Tagged a{&trace, "a"};
  QWindow::AddHandler(window, "ev", Record, &a);
  EXPECT_FALSE(QWindow::PostEvent(window, nullptr));
  backend->InjectWake(12345);  // as another process could post the message
  backend->InjectWake(0);
  backend->PumpWakes();
  EXPECT_TRUE(trace.calls.empty());
  // The backend now refuses the wake. The event must then be taken out of the queue again, because
  // without a wake nothing would come to fire it, and the caller has been told that the post
  // failed.
  backend->FailPosts(true);
  EXPECT_FALSE(QWindow::PostEvent(window, "ev"));
  EXPECT_EQ(window->QueuedEventCount(), 0);
  backend->FailPosts(false);
  ASSERT_TRUE(QWindow::PostEvent(window, "ev"));
  // The token travels with the wake and names the queued event. Handing it to OnPostedWake
  // directly lets the test deliver it twice; the first delivery uses up the entry, so the second
  // finds none.
  const uint32_t token = backend->PendingWakes().at(0);
  EXPECT_TRUE(window->OnPostedWake(token));
  EXPECT_FALSE(window->OnPostedWake(token));  // the same token twice fires once
  EXPECT_EQ(trace.calls, std::vector<std::string>{"a"});
}

TEST_F(QWindowTest, EventsPostedFromOtherThreadsFireOnTheThreadThatPumps) {
  // Needs no lock although four threads post, because the handlers run on the pumping thread and
  // it alone appends to the vector.
  std::vector<std::thread::id> fired_on;
  struct Context {
    std::vector<std::thread::id>* ids;
  } context{&fired_on};
  QWindow::AddHandler(
      window, "tick", [](QWindow*, void* c) { static_cast<Context*>(c)->ids->push_back(std::this_thread::get_id()); },
      &context);
  std::vector<std::thread> posters;
  std::atomic<int> posted{0};
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < 50; ++i) posted += QWindow::PostEvent(window, "tick") ? 1 : 0;
    });
  }
  // Pumping starts while the posters are still at work, so posting and taking overlap. The loop
  // ends at 4 x 50 = 200 wakes and so relies on every post succeeding.
  int pumped = 0;
  while (pumped < 200) pumped += backend->PumpWakes();
  // The joins must come before the assertion below: returning from the test with threads not yet
  // joined would end the process through std::terminate.
  for (std::thread& poster : posters) poster.join();
  EXPECT_EQ(posted.load(), 200);
  ASSERT_EQ(fired_on.size(), 200u);
  for (std::thread::id id : fired_on) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(QWindowTest, DestroyDropsTheWholeQueueAndRefusesLaterPosts) {
  Tagged a{&trace, "a"};
  QWindow::AddHandler(window, "ev", Record, &a);
  for (int i = 0; i < 5; ++i) QWindow::PostEvent(window, "ev");
  bool backend_gone = false;
  backend->SetDestroyedFlag(&backend_gone);
  {
    // Keeps the object alive past Destroy, so the emptied queue and the refused post can still be
    // checked on it.
    QWindow::Pin pin(window);
    QWindow::Destroy(window);
    EXPECT_EQ(window->QueuedEventCount(), 0);
    EXPECT_FALSE(QWindow::PostEvent(window, "ev"));
  }
  EXPECT_TRUE(backend_gone);
  EXPECT_TRUE(trace.calls.empty());
  window = nullptr;
}

// Periodic runs whose posted events cannot be answered are completed by the window.
bool PostFromCallback(void* client, void* context, const Callback*) {
  // PostEvent is given no client, so the link between the queued event and the run that posted it
  // has to be made inside the window. The run stays open after this callback returns.
  QWindow::PostEvent(static_cast<QWindow*>(context), "work");
  (void)client;
  return true;
}
// The clock of the periodic server, moved by hand. The test sets it back to 0 at its end, so a
// repeated run in the same process starts from the same time.
double g_fake_now = 0;
double FakeNow(void*) { return g_fake_now; }

TEST_F(QWindowTest, PostedRunsAreCompletedWhenDroppedOrUnanswered) {
  PeriodicServer server(FakeNow, nullptr, false);
  PeriodicClient client;
  client.SetCallback(Callback{PostFromCallback, window});
  client.Schedule(&server, 1.0);

  // No handler for "work": firing it completes the run.
  ASSERT_EQ(server.RunPassForTesting().ran, &client);
  EXPECT_TRUE(client.IsRunning());
  backend->PumpWakes();
  EXPECT_FALSE(client.IsRunning());
  server.EndRunForTesting(&client);

  // A handler that completes the run later: firing leaves the run open.
  struct Later {
    PeriodicClient* client;
  } later{&client};
  // The handler does nothing, yet its presence is enough: once somebody listens, completing the
  // run is that listener's job, and the window leaves it open until Done is called.
  QWindow::AddHandler(window, "work", [](QWindow*, void*) {}, &later);
  g_fake_now = 1.0;
  ASSERT_EQ(server.RunPassForTesting().ran, &client);
  backend->PumpWakes();
  EXPECT_TRUE(client.IsRunning());
  client.Done();
  server.EndRunForTesting(&client);

  // The window dies with the run's event still queued.
  g_fake_now = 2.0;
  ASSERT_EQ(server.RunPassForTesting().ran, &client);
  EXPECT_EQ(window->QueuedEventCount(), 1);
  // Dropping the queue has to complete the run as well, or the client would stay marked as running
  // with no event left to end it.
  QWindow::Destroy(window);
  window = nullptr;
  EXPECT_FALSE(client.IsRunning());
  g_fake_now = 0;
}

// ---------------------------------------------------------------------------------------
// Event time and the window system

TEST(EventTime, UnwrappedCountMovesBySignedDifferencesAcrossTheWrap) {
  // Keeps a 64-bit count and adds the signed 32-bit difference to the last value. From 0x100 to
  // 0xF0 that is -16, so the count steps back a little and does not jump ahead by almost a whole
  // range. A gap of 2^31 ms or more, about 24.9 days, would look like a step back.
  EventTimeUnwrapper unwrap;
  EXPECT_EQ(unwrap.Extend(0xFFFFFF00u), 0xFFFFFF00ll);
  EXPECT_EQ(unwrap.Extend(0x00000100u), 0x100000100ll);  // 512 ms later, past the wrap
  EXPECT_EQ(unwrap.Extend(0x000000F0u), 0x1000000F0ll);  // a message a little older
  EXPECT_EQ(unwrap.Extend(0x700000F0u), 0x1700000F0ll);  // a long gap, still under half the range
}

TEST(EventTime, SecondsStayRightWhenTheSignedMessageTimeTurnsNegative) {
  FakeWindowSystem system;
  system.message_time_ms = 0x7FFFFF00u;  // 24.9 days: the last positive LONG values
  const double before = GetEventTime();
  system.message_time_ms = 0x80000100u;  // 512 ms later, negative as a LONG
  // Compares the difference and not the two times, so the test does not depend on where the count
  // of seconds starts.
  EXPECT_NEAR(GetEventTime() - before, 0.512, 1e-9);
  EXPECT_EQ(GetEventTimeMs(), 0x80000100u);
}

TEST(WindowSystemTest, ProcessHelpersReadTheCurrentSystem) {
  FakeWindowSystem system;
  system.input_state = kInputShift | kInputRightButton;
  system.cursor_screen = IPoint(3, 4);
  system.screen_depth = 16;
  // The result pins the numeric values of the two input bits, not just that the state is passed
  // through.
  EXPECT_EQ(GetInputState(), 0x21u);
  EXPECT_EQ(GetCursorScreenPos(), IPoint(3, 4));
  EXPECT_EQ(GetScreenDepth(), 16);
  SetModuleInstance(&system);
  EXPECT_EQ(GetModuleInstance(), &system);
  // The module instance is process-wide and points at a local of this test, so it must be reset
  // before that object goes away.
  SetModuleInstance(nullptr);
}

// ---------------------------------------------------------------------------------------
// Renderer switch

std::vector<std::string> g_factory_calls;
// A factory receives nothing but the context, so its kind is fixed as a template argument and its
// call is noted in a global log. Failing factories add "!" to the name.
template <uint32_t Kind>
VirtRenderer* MakeRecording(const RendererContext* context) {
  // Four characters and the terminating zero.
  char name[5];
  FourCCToString(Kind, name);
  g_factory_calls.push_back(name);
  auto* renderer = new RecordingRenderer(Kind);
  renderer->Init(context);
  return renderer;
}
template <uint32_t Kind>
VirtRenderer* Fail(const RendererContext*) {
  char name[5];
  FourCCToString(Kind, name);
  g_factory_calls.push_back(std::string(name) + "!");
  // The place name differs by kind, so a test can tell from the reported error which factory's
  // failure was kept.
  throw ErrorX(Kind == kD3dRendererKind ? "d3d" : "other", "cannot start", false);
}

// The registry is global to the process, so it is emptied before and after each test; otherwise
// factories from one test would take part in the fallbacks of another. The window is destroyed
// before the last clearing.
class RendererSwitchTest : public QWindowTest {
 protected:
  void SetUp() override {
    QWindowTest::SetUp();
    g_factory_calls.clear();
    RendererRegistry::Global().Clear();
  }
  void TearDown() override {
    QWindowTest::TearDown();
    RendererRegistry::Global().Clear();
  }
  static void Register(uint32_t kind, RendererFactory factory) { RendererRegistry::Global().Register(kind, factory); }
  // The cast holds because every factory registered here that succeeds returns a
  // RecordingRenderer. The result is null while the window has no renderer.
  RecordingRenderer* Current() { return static_cast<RecordingRenderer*>(QWindow::GetRenderer(window)); }
};

TEST_F(RendererSwitchTest, SwitchToTheKindItHasDoesNothing) {
  Register(kSoftwareRendererKind, MakeRecording<kSoftwareRendererKind>);
  ASSERT_TRUE(QWindow::SetRendererKind(window, kSoftwareRendererKind, nullptr));
  RecordingRenderer* first = Current();
  // Drops the calls made by the first switch, so the log shows just what the second one does: a
  // single question for the type, after which it returns true.
  first->ClearLog();
  const size_t invalidations = backend->Invalidations().size();
  EXPECT_TRUE(QWindow::SetRendererKind(window, kSoftwareRendererKind, nullptr));
  EXPECT_EQ(Current(), first);
  EXPECT_EQ(first->Calls(), std::vector<std::string>{"GetType"});  // no state saved
  EXPECT_EQ(backend->Invalidations().size(), invalidations);
}

TEST_F(RendererSwitchTest, StateAndViewportCarryOverToTheNewKind) {
  Register(kSoftwareRendererKind, MakeRecording<kSoftwareRendererKind>);
  Register(kOpenGLRendererKind, MakeRecording<kOpenGLRendererKind>);
  ASSERT_TRUE(QWindow::SetRendererKind(window, kSoftwareRendererKind, nullptr));
  bool old_deleted = false;
  RecordingRenderer* old = Current();
  old->SetDestroyedFlag(&old_deleted);
  old->EnableDepthTest();
  old->DisableLighting();
  old->SetFillMode(2);
  old->EnableTwoSidedLighting();
  old->SetCullMode(2);
  // Differs from the client area of 200 x 100, so the values found later must have been copied
  // from the old renderer and not taken from the window's size.
  old->SetViewport(1, 2, 150, 90);
  const int clears = backend->ClipClears();
  const size_t invalidations = backend->Invalidations().size();

  ErrorX error("untouched");
  ASSERT_TRUE(QWindow::SetRendererKind(window, kOpenGLRendererKind, &error));
  EXPECT_TRUE(old_deleted);
  RecordingRenderer* fresh = Current();
  EXPECT_EQ(fresh->GetType(), kOpenGLRendererKind);
  EXPECT_TRUE(fresh->depth_test());
  EXPECT_FALSE(fresh->lighting());
  EXPECT_EQ(fresh->fill_mode(), 2);
  EXPECT_TRUE(fresh->two_sided_lighting());
  EXPECT_EQ(fresh->cull_mode(), 2);
  EXPECT_EQ(std::vector<int>(fresh->viewport(), fresh->viewport() + 4), (std::vector<int>{1, 2, 150, 90}));
  EXPECT_EQ(GetCurrentRenderer(), fresh);
  // Made current and its scene begun before the state arrives, in the fixed order.
  const std::vector<std::string> expected = {"MakeCurrent", "BeginScene", "EnableDepthTest", "DisableLighting",
                                             "SetFillMode", "EnableTwoSidedLighting", "SetCullMode", "SetViewport"};
  std::vector<std::string> calls = fresh->StateCalls();
  // Keeps the last eight calls, since creating the renderer may have logged others before them.
  // The check is therefore that the state transfer is the final thing done to the new renderer,
  // with nothing after "SetViewport".
  calls.erase(calls.begin(), calls.begin() + (calls.size() - expected.size()));
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(fresh->init_context().window, window);
  // A successful switch leaves the caller's error object as it was, so its content means nothing
  // unless something failed.
  EXPECT_STREQ(error.What(), "untouched");
  EXPECT_EQ(backend->ClipClears(), clears + 1);
  EXPECT_EQ(backend->Invalidations().size(), invalidations + 1);
}

TEST_F(RendererSwitchTest, CreationContextCarriesTheDoubleBufferingFlag) {
  // The window remembers the creation flag and puts it into the context of a renderer made later,
  // here through a switch.
  window->OnCreated(QWindow::kDoubleBuffer);
  Register(kSoftwareRendererKind, MakeRecording<kSoftwareRendererKind>);
  ASSERT_TRUE(QWindow::SetRendererKind(window, kSoftwareRendererKind, nullptr));
  EXPECT_EQ(Current()->init_context().double_buffer, 1u);
  EXPECT_EQ(Current()->init_context().suspended, 0);
  EXPECT_EQ(Current()->init_context().device_context, nullptr);
}

TEST_F(RendererSwitchTest, FallbackOrderAndOnlyTheFirstFailureIsReported) {
  struct Case {
    const char* what;
    bool start_with_old;  // the window has a 'lttr' renderer before the switch to 'd3d '
    bool old_kind_fails;  // 'lttr' cannot start again
    // The third case shows all the stages: the wanted 'd3d ' fails, the old 'lttr' fails, and then
    // a pass over all kinds starts from the beginning, trying both again before 'opgl' works.
    // Without an old renderer the middle stage is left out, so 'lttr' in the first case comes from
    // the pass.
    std::vector<std::string> calls;
    const char* result;  // kind of the renderer after the switch, or null
  } cases[] = {
      {"no old renderer: every kind in order", false, false, {"d3d !", "lttr"}, "lttr"},
      {"old kind comes back", true, false, {"d3d !", "lttr"}, "lttr"},
      {"old kind fails too: any kind", true, true, {"d3d !", "lttr!", "lttr!", "d3d !", "opgl"}, "opgl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RendererRegistry::Global().Clear();
    // Removes the renderer left by the previous case, without which the first stage would find an
    // old kind to go back to.
    window->SetRenderer(nullptr);
    Register(kSoftwareRendererKind, MakeRecording<kSoftwareRendererKind>);
    Register(kD3dRendererKind, Fail<kD3dRendererKind>);
    Register(kOpenGLRendererKind, MakeRecording<kOpenGLRendererKind>);
    if (c.start_with_old) {
      ASSERT_TRUE(QWindow::SetRendererKind(window, kSoftwareRendererKind, nullptr));
    }
    // The window's current renderer was made by a working factory. The registry is refilled just
    // now, so that same kind exists in the window but cannot be created again.
    if (c.old_kind_fails) {
      RendererRegistry::Global().Clear();
      Register(kSoftwareRendererKind, Fail<kSoftwareRendererKind>);
      Register(kD3dRendererKind, Fail<kD3dRendererKind>);
      Register(kOpenGLRendererKind, MakeRecording<kOpenGLRendererKind>);
    }
    // Forgets the factory call made while setting up the old renderer.
    g_factory_calls.clear();
    ErrorX error("none");
    const bool ok = QWindow::SetRendererKind(window, kD3dRendererKind, &error);
    EXPECT_EQ(g_factory_calls, c.calls);
    // The error is filled in even when a fallback succeeds, so it says why the wanted kind was not
    // used. In the third case the later 'lttr' failures carry "other" and must not replace it.
    EXPECT_STREQ(error.Where(), "d3d");
    ASSERT_EQ(ok, c.result != nullptr);
    char kind[5];
    FourCCToString(Current()->GetType(), kind);
    EXPECT_STREQ(kind, c.result);
  }
}

TEST_F(RendererSwitchTest, NothingStartsLeavesTheWindowWithoutRendererAndTheFirstError) {
  Register(kSoftwareRendererKind, Fail<kSoftwareRendererKind>);
  Register(kD3dRendererKind, Fail<kD3dRendererKind>);
  ErrorX error("none");
  EXPECT_FALSE(QWindow::SetRendererKind(window, kD3dRendererKind, &error));
  // There is no old renderer, so after the wanted kind the pass tries both registered kinds,
  // 'lttr' and then 'd3d ' a second time.
  EXPECT_EQ(g_factory_calls, (std::vector<std::string>{"d3d !", "lttr!", "d3d !"}));
  EXPECT_STREQ(error.Where(), "d3d");
  EXPECT_EQ(QWindow::GetRenderer(window), nullptr);
  // Without a renderer the window still fires mouse and posted events.
  Tagged a{&trace, "a"};
  QWindow::AddHandler(window, "m:ldown", Record, &a);
  EXPECT_TRUE(window->OnInput(QWindow::kLButtonDown));
  // Has no result to check; the call has to get by without a renderer.
  window->OnMove();
}

TEST_F(RendererSwitchTest, SetRendererDeletesOnlyAReplacedOwnedRenderer) {
  bool first_deleted = false, second_deleted = false;
  auto* first = new RecordingRenderer;
  first->SetDestroyedFlag(&first_deleted);
  window->SetRenderer(first);
  // Deleting before comparing the pointers would leave the window holding a dead renderer here.
  window->SetRenderer(first);  // the same one again: kept
  EXPECT_FALSE(first_deleted);
  auto* second = new RecordingRenderer;
  second->SetDestroyedFlag(&second_deleted);
  window->SetRenderer(second);
  EXPECT_TRUE(first_deleted);
  QWindow::Destroy(window);  // the window's end deletes its renderer, after "destroy"
  window = nullptr;
  EXPECT_TRUE(second_deleted);
}

TEST_F(RendererSwitchTest, CreationFlagsClearToBlackAndSetUp3DOr2D) {
  auto* renderer = new RecordingRenderer;
  window->SetRenderer(renderer);
  // When both set-up flags are given, 3D wins: lighting and the depth test are switched on and no
  // 2D projection follows. The clearing comes before either.
  window->SetUpNewRenderer(QWindow::kClearBlack | QWindow::kSetup3D | QWindow::kSetup2D);
  EXPECT_EQ(renderer->StateCalls(),
            (std::vector<std::string>{"SetColorPacked", "ClearAll", "EnableLighting", "EnableDepthTest"}));
  renderer->ClearLog();
  window->SetUpNewRenderer(QWindow::kSetup2D);
  EXPECT_EQ(renderer->StateCalls(), (std::vector<std::string>{"DisableLighting", "DisableDepthTest", "SetProjection"}));
  // The horizontal scale is 2 divided by the viewport width, which maps 640 units onto the range
  // -1 to 1. The width is the renderer's own starting viewport and not the window's 200, since no
  // paint has set it yet.
  EXPECT_FLOAT_EQ(renderer->projection()(0, 0), 2.0f / 640.0f);
}

}  // namespace
}  // namespace kor
