// The instance's side of the antialiased still frame: the check client it owns while
// "AntiAlias" asks for one, when the view counts as at rest, and the still frame its
// frame drawing puts in place of the finished meshes.
#include <cstdio>

#include "plugin/antialias_check_client.h"
#include "plugin/auto_res_controller.h"
#include "plugin/plug_anim_agent.h"
#include "plugin/plug_inst.h"
#include "viewer/q_periodic_event_host.h"
#include "viewer/q_trackball.h"
#include "viewer/q_window.h"
#include "viewer/virt_renderer.h"

namespace kor {

namespace {

// The still frame draws the scene through the instance's own drawing of its meshes.
bool DrawFinishedForStillFrame(void* /*params*/, void* context, const Callback* /*record*/) {
  return static_cast<PlugInst*>(context)->DrawFinishedMeshes();
}

}  // namespace

QWindow* PlugInst::AntialiasWindow() { return window_; }

QTrackball* PlugInst::AntialiasTrackball() { return trackball_; }

bool PlugInst::IsIdleForAntialias() {
  if (!antialias_) return false;
  if (anim_agent_ && anim_agent_->AnimEnable().Value()) return false;
  if (background_pipe_ || scene_pipe_) return false;
  if (event_host_ && event_host_->GetActiveCount() > 0) return false;
  if (IsAutoRes()) return false;
  if (GetInputState() & (kInputLeftButton | kInputMiddleButton | kInputRightButton)) return false;
  return !(trackball_ && trackball_->IsDragging());
}

void PlugInst::ResetAntialiasCheck(int32_t requested_passes) {
  delete antialias_;
  antialias_ = nullptr;
  if (requested_passes == 0) return;
  auto* client = new AntialiasCheckClient(this);
  client->Params() = AntialiasParams(requested_passes, Callback{&DrawFinishedForStillFrame, this});
  antialias_ = client;
  if (window_) client->Start();
}

bool PlugInst::DrawStillFrameIfDue() {
  if (!antialias_) return false;
  // Every frame clears the flag, so a new still frame follows the next ordinary one.
  antialias_->SetDone(false);
  if (!antialias_->RenderNow()) return false;
  if (RenderAntialiased(antialias_->Params(), window_, trackball_->GetBackgroundColor())) {
    antialias_->SetDone(true);
    // Diagnostics, as the frames' face counts: when a still frame stood.
    std::fprintf(stderr, "antialias: %d passes\n", int(ClampJitterGrid(antialias_->Params()).passes));
    std::fflush(stderr);
  }
  return true;
}

bool PlugInst::RenderAntialiased(const AntialiasParams& params, QWindow* window, const float* clear_colour) {
  int32_t width = 0, height = 0;
  QWindow::GetSize(window, &width, &height);
  return RenderAntialiasedFrame(params, QWindow::GetRenderer(window), width, height, clear_colour);
}

}  // namespace kor
