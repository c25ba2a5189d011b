// The instance's pointer handlers: entering and leaving the window (mouse-over colour,
// the platter under the pointer, the status text), right-button drags over the level of
// detail, short right clicks, the slider of the chrome; and the two periodic clients
// that notice the pointer leaving and repaint while streams load.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/base/error.h"
#include "plugin/auto_res_controller.h"
#include "plugin/menu_state.h"
#include "plugin/plug_inst.h"
#include "plugin/user_interface.h"
#include "viewer/q_trackball.h"
#include "viewer/q_window.h"

namespace kor {

namespace {

constexpr double kBlurPeriod = 0.1;
// A right click whose drag moved the level of detail this far is no click.
constexpr int32_t kClickDistance = 4;

// The cursor over the client area of hwnd; plain system calls, safe on any thread.
bool CursorInClientArea(HWND hwnd) {
  POINT at{};
  RECT client{};
  if (!hwnd || !GetCursorPos(&at) || !ScreenToClient(hwnd, &at) || !GetClientRect(hwnd, &client)) return false;
  return at.x >= 0 && at.y >= 0 && at.x < client.right && at.y < client.bottom;
}

int32_t SaturatingAdd(int32_t a, int64_t b) {
  const int64_t sum = int64_t(a) + b;
  return sum > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(sum);
}

}  // namespace

bool PlugInst::IsCursorInWindow() const {
  if (!window_) throw ErrorX("Unknown", "No Window", false);
  int32_t width = 0, height = 0;
  QWindow::GetSize(window_, &width, &height);
  const IPoint at = QWindow::GetCursorPos(window_);
  return at.x >= 0 && at.y >= 0 && at.x < width && at.y < height;
}

void PlugInst::OnMouseEnter() {
  mouse_in_window_.SetValue(true);
  pointer_inside_.store(true, std::memory_order_release);
  if (mouse_over_colour_active_) ApplyBackgroundColor(GetMouseOverBackground());
  blur_client_.Schedule(&PeriodicServer::Global(), kBlurPeriod);
  ShowStatus(GetStatusText().CStr());
}

void PlugInst::OnBlur() {
  pointer_inside_.store(false, std::memory_order_release);
  mouse_in_window_.SetValue(false);
  if (mouse_over_colour_active_) ApplyBackgroundColor(GetBackground());
  blur_client_.Cancel();
}

// The worker's tick: the window pointer is read under the server's lock (the window
// thread changes it under that lock), the pointer and drag state through atomics.
bool PlugInst::BlurTick(void* /*client*/, void* context, const Callback* /*record*/) {
  auto* self = static_cast<PlugInst*>(context);
  QWindow* window = self->window_;
  if (window && self->pointer_inside_.load(std::memory_order_acquire) &&
      !self->trackball_dragging_.load(std::memory_order_acquire) &&
      !CursorInClientArea(static_cast<HWND>(QWindow::GetHandle(window)))) {
    // The handler cancels the client; a dropped event completes the run.
    if (QWindow::PostEvent(window, "Blur")) return true;
  }
  self->blur_client_.Done();
  return true;
}

void PlugInst::OnMouseMove() {
  if (!window_) return;
  if (!mouse_in_window_.Value() && IsCursorInWindow()) OnMouseEnter();
  if (!right_drag_active_) return;
  const IPoint at = GetCursorScreenPos();
  int32_t width = 0, height = 0;
  QWindow::GetSize(window_, &width, &height);
  const int32_t dx = at.x - right_drag_start_.x;
  const int32_t delta = ResolutionDragStep(resolution_range_[0], resolution_range_[1], dx, width);
  if (delta == 0) return;
  const int32_t current = finished_meshes_.CurRecord();
  right_drag_distance_ = SaturatingAdd(right_drag_distance_, std::llabs(int64_t(dx)) +
                                                                 std::llabs(int64_t(at.y) - right_drag_start_.y));
  const int64_t wanted = std::max<int64_t>(int64_t(current) + delta, resolution_range_[0]);
  const int32_t reached = finished_meshes_.SetRecord(int32_t(std::min<int64_t>(wanted, 0x7FFFFFFF)));
  if (reached == current) return;
  if (auto_res_->IsEnabled()) AutoResOff();
  if (ui_) ui_->SetSliderPos(reached);
  right_drag_start_ = at;
  std::fprintf(stderr, "resolution: record %d\n", int(reached));
  std::fflush(stderr);
  if (trackball_) trackball_->RequestRedraw(false);
}

void PlugInst::OnRightDown() {
  if (!window_) throw ErrorX("Unknown", "No Window", false);
  if (mouse_resolution_ && resolution_range_[0] != resolution_range_[1]) {
    right_drag_start_ = GetCursorScreenPos();
    if (!right_drag_active_) QWindow::CaptureMouse(window_);
    right_drag_active_ = true;
  }
  right_drag_distance_ = 0;
}

void PlugInst::EndRightDrag() {
  if (right_drag_active_) QWindow::ReleaseMouse(window_);
  right_drag_active_ = false;
}

void PlugInst::OnRightUp() {
  if (!window_) throw ErrorX("Unknown", "No Window", false);
  EndRightDrag();
  if (right_drag_distance_ >= kClickDistance || (ui_flags_ & UserInterface::kMenuDisabled) != 0) return;
  const uint32_t all = kInputShift | kInputCtrl | kInputAlt;
  if (trackball_ && (GetInputState() & all) == all) {
    CopyViewToClipboard();
  } else {
    menu_at_cursor_ = true;
    QWindow::FireEvent(window_, "context_menu");
  }
}

void PlugInst::OnCancelMode() {
  // A cancelled drag is no click: the capture goes and nothing opens.
  if (!window_) return;
  EndRightDrag();
  right_drag_distance_ = kClickDistance;
}

void PlugInst::OnChangeResolutionUI() {
  const int32_t wanted = ui_ ? ui_->GetSliderPos() : -1;
  const int32_t current = finished_meshes_.CurRecord();
  if (wanted < 0 || wanted == current) return;
  const int32_t reached = finished_meshes_.SetRecord(wanted);
  if (reached != current && trackball_) trackball_->RequestRedraw(false);
  if (reached != wanted && ui_) ui_->SetSliderPos(reached);
}

void PlugInst::OnPeriodicUpdate() {
  periodic_update_.Done();
  if (trackball_) trackball_->RequestRedraw(true);
}

}  // namespace kor
