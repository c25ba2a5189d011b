// The plug-in instance's 3D window: creation over the host's window with a renderer,
// the host window's procedure, resizing and renderer switches.
#include <windows.h>

#include <cstdio>

#include "core/base/error.h"
#include "plugin/plug_inst.h"
#include "plugin/plugin_module.h"
#include "plugin/report_error.h"
#include "plugin/settings_store.h"
#include "plugin/user_interface.h"
#include "resources/resource_ids.h"
#include "viewer/dll_shield.h"
#include "viewer/q_periodic_event_host.h"
#include "viewer/q_trackball.h"
#include "viewer/q_window.h"
#include "viewer/virt_renderer.h"
#include "viewer/virt_txt_cache.h"

namespace kor {

namespace {

// Ties the plug-in instance to a host window and keeps its 3D window going. SetWindow tears down
// the previous window, creates the next with its renderer, then attaches texture cache, handlers,
// trackball, chrome and event host. The shared state is window_, stored once the renderer and the
// "destroy" handler are in place; destruction runs through that handler into OnWindowDestroyed,
// which undoes the attachments. Host messages go to the chrome when there is one, otherwise to the
// 3D window or the default procedure. A renderer switch keeps the window and moves the texture
// cache across.
constexpr const char* kSettingsSection = "Settings";
// Double-buffered, set up for 3-D and cleared to black at creation.
constexpr uint32_t kWindowFlags = QWindow::kDoubleBuffer | QWindow::kSetup3D | QWindow::kClearBlack;

}  // namespace

// A null or dead handle takes the window away: the old one is destroyed and the call returns with
// window_ null. The size arguments are unused; the chrome measures the new window's client area
// instead.
void PlugInst::SetWindow(NativeWindow window, int32_t /*width*/, int32_t /*height*/) {
  if (window_) {
    QWindow::Destroy(window_);
    // The "destroy" handler clears the member; a window that did not fire it is lost.
    if (window_) {
      StoreWindow(nullptr);
      throw ErrorX("Unknown", "Window not closed properly", false);
    }
  }
  StoreWindow(nullptr);
  HWND host_window = static_cast<HWND>(window);
  if (!host_window || !IsWindow(host_window)) return;
  if (show_parent_) {
    if (HWND parent = GetParent(host_window)) ShowWindow(parent, SW_SHOW);
  }
  // Zero means that no kind was chosen yet. SetRenderer only records the stored kind here, because
  // window_ is still null. The trailing blank in "d3d " fills the fourth character of the code.
  if (renderer_kind_ == 0) {
    String kind = g_Settings.GetString(kSettingsSection, "DefaultRenderer", "d3d ");
    SetRenderer(FourCCFromString(kind.CStr()));
  }
  QWindow* created = QWindow::Create(host_window, renderer_kind_, kWindowFlags, nullptr);
  window_thread_ = GetCurrentThreadId();
  if (!created) throw ErrorX("Plugin", "#E9000 Cannot open window", false);
  VirtRenderer* renderer = QWindow::GetRenderer(created);
  if (!renderer) {
    QWindow::Destroy(created);
    StoreWindow(nullptr);
    throw ErrorX("Plugin", "#E9000 Cannot open window", false);
  }
  try {
    // The handler goes on before the window is stored, so window_ does not name a window whose
    // destruction would leave it dangling. Should adding it throw, no member owns the window yet,
    // so it is destroyed here.
    QWindow::AddHandler(created, "destroy", &OnWindowDestroyedEvent, this);
  } catch (...) {
    QWindow::Destroy(created);
    throw;
  }
  // The setup calls below read window_, not the local pointer, so it has to be stored before them.
  StoreWindow(created);
  {
    // Diagnostics for whoever keeps the process's error output (a test browser's log).
    char kind[5];
    FourCCToString(renderer->GetType(), kind);
    std::fprintf(stderr, "window: renderer '%s' %s\n", kind, renderer->GetName());
    std::fflush(stderr);
  }
  texture_cache_->AttachRenderer(renderer);
  texture_cache_->SetUploadChanged(true);

  String title;
  // The first text that is not empty wins: with both a data source and a link URL set, the title
  // shows the data source alone.
  if (!data_source_.IsEmpty()) {
    title = "DataSource: ";
    title += data_source_;
  } else if (!link_url_.IsEmpty()) {
    title = "LinkURL: ";
    title += link_url_;
  } else if (!link_target_.IsEmpty()) {
    title = "LinkTarget: ";
    title += link_target_;
  } else if (!link_name_.IsEmpty()) {
    title = "LinkName: ";
    title += link_name_;
  } else {
    title.Format("KOR plugin, Thread: %lx", static_cast<unsigned long>(GetCurrentThreadId()));
  }
  QWindow::SetTitle(created, title.CStr());
  QWindow::SetCursor(created, nullptr);

  renderer->SetBackgroundImage(background_image_);
  renderer->EnableDepthTest();
  renderer->EnableDither();

  AddWindowHandlers(created);
  // The trackball comes before the chrome, which reads its background colour from it.
  SetupTrackball();
  CreateUIChrome();
  event_host_->SetWindow(created);
  event_host_->SetPostTickCallback(Callback{&PostTickRedraw, this});
  LoadViewCursors();
  // Each colour is passed as source and as result, so the members end up with what the window can
  // show. SetupTrackball handed over the unadjusted background, hence the second
  // SetBackgroundColor.
  QWindow::GetNearestColor(created, background_colour_, background_colour_);
  QWindow::GetNearestColor(created, mouse_over_colour_, mouse_over_colour_);
  trackball_->SetBackgroundColor(background_colour_);
  ApplyViewPoint(false);
  // A stream that started before the window gets its repaints now.
  if (loading_reasons_) periodic_update_.Schedule(&PeriodicServer::Global(), 0.5);
  if (antialias_) antialias_->Start();
  QWindow::Invalidate(created, false);
}

// The current chrome is passed to the factory, which may hand it back; it is deleted only when the
// result differs. A fancy chrome that cannot be made falls back to the black one, and if that
// fails too the window runs without chrome.
void PlugInst::CreateUIChrome() {
  RECT area{};
  GetClientRect(static_cast<HWND>(QWindow::GetHandle(window_)), &area);
  const int32_t style = IsFancyUI() ? UserInterface::kFancy : UserInterface::kBlack;
  UserInterface* chrome = CreateUserInterface(window_, style, area.right, area.bottom, ui_flags_, ui_);
  if (!chrome && style == UserInterface::kFancy) {
    chrome = CreateUserInterface(window_, UserInterface::kBlack, area.right, area.bottom, ui_flags_, ui_);
  }
  if (chrome != ui_) {
    // The old chrome's children notify the host as they go: the host must not reach it.
    UserInterface* previous = ui_;
    ui_ = nullptr;
    delete previous;
    ui_ = chrome;
  }
  if (!ui_) return;
  const float* colour = trackball_->GetBackgroundColor();
  ui_->SetBackgroundColor(colour[0], colour[1], colour[2]);
  ui_->Layout();
  // A chrome made after the stream's end shows the records, not the progress.
  ui_->SetStreaming(bool(scene_pipe_));
  if (!scene_pipe_) {
    ui_->SetSliderRange(resolution_range_[0], resolution_range_[1]);
    ui_->SetSliderPos(finished_meshes_.CurRecord());
  }
}

// Hands the settings held in members to the trackball, so values set before there was a window
// take effect now. The animation agent gets the trackball as well, until OnWindowDestroyed sets
// that value back to null.
void PlugInst::SetupTrackball() {
  trackball_->AttachWindow(window_);
  // The frame clears with the background itself.
  trackball_->SetAutoClear(false);
  trackball_->SetBackgroundColor(background_colour_);
  trackball_->SetFlags(true, false);
  trackball_->SetRotationMode(rotation_mode_);
  trackball_->DisableRegionRedraw();
  trackball_->SetScale2D(scale_2d_);
  trackball_->SetZoomEnabled(zoom_);
  trackball_->SetPanEnabled(pan_);
  anim_agent_->TrackballValue().SetValue(trackball_);
  if (!mouse_interaction_) trackball_->DisableInteraction();
}

bool PlugInst::PostTickRedraw(void* /*sender*/, void* context, const Callback* /*record*/) {
  auto* self = static_cast<PlugInst*>(context);
  if (self->trackball_) self->trackball_->RequestRedraw(true);
  return true;
}

namespace {

// The module's cursors, loaded once with the first window.
HCURSOR g_view_pointer = nullptr;
HCURSOR g_view_dragging = nullptr;

}  // namespace

// Outside the unnamed namespace, unlike the two cursors above, so that other sources can link to
// it.
HCURSOR g_link_hand_cursor = nullptr;

// The handles are shared by all instances. One that failed to load stays null and is tried again
// with the next window; meanwhile OnSetCursorEvent shows the arrow in place of a missing view
// cursor.
void PlugInst::LoadViewCursors() {
  HINSTANCE module = static_cast<HINSTANCE>(PluginModuleHandle());
  if (!module) return;
  if (!g_view_pointer) g_view_pointer = LoadCursorA(module, MAKEINTRESOURCEA(IDC_VIEW_POINTER));
  if (!g_view_dragging) g_view_dragging = LoadCursorA(module, MAKEINTRESOURCEA(IDC_VIEW_DRAGGING));
  if (!g_link_hand_cursor) g_link_hand_cursor = LoadCursorA(module, MAKEINTRESOURCEA(IDC_LINK_HAND));
}

void PlugInst::OnSetCursorEvent(QWindow* /*window*/, void* /*context*/) {
  static HCURSOR arrow = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  const bool held = (GetInputState() & (kInputLeftButton | kInputRightButton)) != 0;
  HCURSOR cursor = held ? g_view_dragging : g_view_pointer;
  ::SetCursor(cursor ? cursor : arrow);
}

// The names must match the strings that are fired: BlurTick posts "Blur", OnRightUp fires
// "context_menu", and the menu commands fire "PluginHelp" and "PluginAbout". "destroy" is missing
// here because SetWindow adds it earlier.
void PlugInst::AddWindowHandlers(QWindow* window) {
  QWindow::AddHandler(window, "ChangeResolutionUI", &EventHandler<&PlugInst::OnChangeResolutionUI>, this);
  QWindow::AddHandler(window, "PluginAbout", &EventHandler<&PlugInst::ShowAbout>, this);
  QWindow::AddHandler(window, "PluginHelp", &EventHandler<&PlugInst::ShowHelp>, this);
  QWindow::AddHandler(window, "context_menu", &EventHandler<&PlugInst::ShowContextMenu>, this);
  QWindow::AddHandler(window, "Blur", &EventHandler<&PlugInst::OnBlur>, this);
  QWindow::AddHandler(window, "PeriodicUpdate", &OnPeriodicUpdateEvent, this);
  QWindow::AddHandler(window, "m:rdown", &EventHandler<&PlugInst::OnRightDown>, this);
  QWindow::AddHandler(window, "m:move", &EventHandler<&PlugInst::OnMouseMove>, this);
  QWindow::AddHandler(window, "m:rup", &EventHandler<&PlugInst::OnRightUp>, this);
  QWindow::AddHandler(window, "cancelmode", &EventHandler<&PlugInst::OnCancelMode>, this);
  QWindow::AddHandler(window, "m:ldblclk", &EventHandler<&PlugInst::OnDoubleClick>, this);
  QWindow::AddHandler(window, "setcursor", &OnSetCursorEvent, this);
}

void PlugInst::OnDoubleClick() { NavigateLink(link_url_.CStr(), link_target_.CStr()); }

void PlugInst::OnWindowDestroyedEvent(QWindow* /*window*/, void* context) {
  static_cast<PlugInst*>(context)->OnWindowDestroyed();
}

// The renderer is looked up through window_, so the cache is detached before the member is
// cleared. A blur tick that runs between the clearing and the Cancel finds no window and posts
// nothing.
void PlugInst::OnWindowDestroyed() {
  if (antialias_) antialias_->Stop();
  anim_agent_->TrackballValue().SetValue(nullptr);
  if (VirtRenderer* renderer = QWindow::GetRenderer(window_)) texture_cache_->DetachRenderer(renderer);
  event_host_->SetWindow(nullptr);
  UserInterface* chrome = ui_;
  ui_ = nullptr;  // before the chrome's children go, which the host hears of
  delete chrome;
  StoreWindow(nullptr);
  blur_client_.Cancel();
  periodic_update_.Cancel();
}

void PlugInst::Resize(int32_t width, int32_t height) {
  if (ui_) {
    ui_->Resize(width, height);
  } else if (window_) {
    QWindow::Move(window_, 0, 0, width, height);
  }
}

intptr_t PlugInst::HostWndProc(NativeWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  HWND hwnd = static_cast<HWND>(window);
  try {
    // With a chrome in place it gets every message, and the cases below serve only a window
    // without one.
    if (ui_ && window_) return ui_->WindowProc(window, message, wparam, lparam);
    switch (message) {
      case WM_MOVE:
      case WM_CANCELMODE:
      case WM_SETCURSOR:
      case WM_CONTEXTMENU:
      case WM_KEYDOWN:
        if (window_) {
          return SendMessageA(static_cast<HWND>(QWindow::GetHandle(window_)), message, WPARAM(wparam), LPARAM(lparam));
        }
        break;
      case WM_SIZE:
        // The new client size is packed in lparam: 0x01E00280 gives a width of 640 from the low
        // word and a height of 480 from the high word.
        if (window_) QWindow::Move(window_, 0, 0, LOWORD(lparam), HIWORD(lparam));
        break;
      case WM_ERASEBKGND:
        // Claims the background as erased, so the system does not fill it before the 3D window
        // draws.
        return 1;
      default:
        break;
    }
    return DefWindowProcA(hwnd, message, WPARAM(wparam), LPARAM(lparam));
  } catch (const DLLShield::DLLShieldX&) {
    // The instance may have ended inside a modal loop, as when the shield's Check unwinds from
    // ShowContextMenu, so no member is touched after this.
    return 0;
  }
}

void PlugInst::SetRenderer(uint32_t kind) {
  // A screen of fewer than 15 bits per pixel, such as an 8-bit palette mode, gets the software
  // kind whatever was asked for.
  renderer_kind_ = GetScreenDepth() >= 15 ? kind : kSoftwareRendererKind;
  if (window_ && kind != 0) SwitchRenderer(kind, false);
}

// The cache lets go of the old renderer before the window replaces it. Afterwards the renderer is
// read again, since the window may hold another kind than the one wanted, or none; whatever is
// there gets the cache and the background image.
void PlugInst::SwitchRenderer(uint32_t kind, bool remember) {
  if (!window_) throw ErrorX("Unknown", "No Window", false);
  VirtRenderer* current = QWindow::GetRenderer(window_);
  if (current && current->GetType() == kind) return;
  if (current) texture_cache_->DetachRenderer(current);
  ErrorX failure("Unknown", "Unknown", false);
  QWindow::SetRendererKind(window_, kind, &failure);
  VirtRenderer* renderer = QWindow::GetRenderer(window_);
  if (renderer) {
    texture_cache_->AttachRenderer(renderer);
    renderer->SetBackgroundImage(background_image_);
  }
  trackball_->RedrawAll(false);
  trackball_->DisableRegionRedraw();
  // Stores the kind that was reached, not the one requested, so the next start does not repeat a
  // choice that failed. Four characters and the terminator make the five bytes.
  if (remember && renderer) {
    char text[5];
    FourCCToString(renderer->GetType(), text);
    g_Settings.SetString(kSettingsSection, "DefaultRenderer", text);
  }
  if (!renderer || renderer->GetType() != kind) ReportErrorX(failure, this);
}

}  // namespace kor
