// The plug-in instance: its life, its streams, its frame and its message box.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/object/du_trans.h"
#include "core/texture/image.h"
#include "core/threads/clock.h"
#include "plugin/auto_res_controller.h"
#include "plugin/modal_thread.h"
#include "plugin/plug_inst.h"
#include "plugin/plugin_module.h"
#include "plugin/rotation_constraint.h"
#include "plugin/settings_store.h"
#include "plugin/user_interface.h"
#include "reader/groups/kfi_group_base.h"
#include "reader/texture/kf_txt_load_manager.h"
#include "resources/resource_ids.h"
#include "viewer/dll_shield.h"
#include "viewer/draw_settings.h"
#include "viewer/q_periodic_event_host.h"
#include "viewer/q_trackball.h"
#include "viewer/q_window.h"
#include "viewer/render_trans.h"
#include "viewer/virt_renderer.h"
#include "viewer/virt_txt_cache.h"

namespace kor {

namespace {

constexpr double kPeriodicUpdatePeriod = 0.5;
// The draw flag that asks the software renderer for its own edge antialiasing.
constexpr uint32_t kFastAntialiasDrawFlag = 0x1;
constexpr const char* kSettingsSection = "Settings";

// A box the camera can be fitted to: finite corners, not empty.
bool FittableBox(const FBox& box) {
  const float values[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
  for (float v : values) {
    if (!std::isfinite(v) || std::fabs(v) >= 3.4e38f) return false;
  }
  return !box.IsEmpty();
}

}  // namespace

// The trackball's callbacks: it asks the instance to draw, and its drags go through the
// instance's rotation locks.
class PlugInst::TbCallbacks final : public QTrackballCallbacks {
 public:
  TbCallbacks(PlugInst* owner, QTrackball* trackball) noexcept : owner_(owner), trackball_(trackball) {}
  void OnDestroy() override {}
  void RequestRedraw() override { trackball_->GetDefaultCallbacks()->RequestRedraw(); }
  void Redraw() override {
    if (owner_->host_) owner_->host_->BeforeFrame();
    owner_->DrawFrame();
  }
  void Drag(IPoint start, IPoint last, IPoint current) override {
    trackball_->GetDefaultCallbacks()->Drag(start, last, current);
  }
  void OnDragBegin(IPoint /*start*/) override {
    owner_->align_axis_ = 0;
    owner_->trackball_dragging_.store(true, std::memory_order_release);
  }
  void OnDragEnd(IPoint /*end*/) override {
    owner_->align_axis_ = 0;
    owner_->trackball_dragging_.store(false, std::memory_order_release);
  }
  void ConstrainAxis(Quat* rotation) override { owner_->ConstrainRotationAxis(rotation); }

 private:
  PlugInst* owner_;
  QTrackball* trackball_;
};

// Textures of the scene load only while the camera is not being dragged.
class PlugInst::TxtLoadHook final : public KFTxtLoadManager::TxtLoadHook {
 public:
  explicit TxtLoadHook(PlugInst* owner) noexcept : owner_(owner) {}
  bool CanLoad() override { return CanLoadNow(); }
  bool CanLoadNow() override { return !owner_->trackball_ || !owner_->trackball_->IsDragging(); }

 private:
  PlugInst* owner_;
};

PlugInst::PlugInst() {
  auto* event_host = new QPeriodicEventHost;
  event_host_ = event_host;
  event_host->SetServer(&PeriodicServer::Global());
  HINSTANCE module = static_cast<HINSTANCE>(PluginModuleHandle());
  if (module) menu_ = LoadMenuA(module, MAKEINTRESOURCEA(IDR_CONTEXT_MENU));
  if (menu_) popup_menu_ = GetSubMenu(static_cast<HMENU>(menu_), 0);
  back_face_culling_ = g_Settings.GetDword(kSettingsSection, "BackFaceCulling", 1) != 0;
  texture_cache_ = new VirtTxtCache;
  periodic_update_.SetCallback(Callback{&PeriodicUpdateTick, this});
  blur_client_.SetCallback(Callback{&BlurTick, this});
  mouse_in_window_.SetOwner(this);
  overall_anim_enable_.SetOwner(this);
  menu_anim_enable_.SetOwner(this);
  anim_agent_ = new PlugAnimAgent;
  anim_agent_->Attach(event_host_, true);
  anim_agent_->Plug().SetValue(this);
  overall_anim_enable_.Connect(&anim_agent_->AnimEnable());
  menu_anim_enable_.Connect(&anim_agent_->AnimEnable());
  mouse_over_mode_.Bind(&mouse_in_window_, &anim_agent_->AnimEnable());
  auto_res_ = new AutoResController;
  auto_res_->SetEnabled(false);
  QTrackball* trackball = QTrackballImpl::Create(nullptr);
  trackball->AddRef();
  trackball_ = trackball;
  trackball_callbacks_ = new TbCallbacks(this, trackball);
  trackball->SetCallbacks(trackball_callbacks_);
  trackball->SetEventHost(event_host_);
}

PlugInst::~PlugInst() {
  try {
    EndSceneStream();
  } catch (...) {
  }
  EndBackgroundImageStream();
  StopPeriodicUpdate(kLoadingBackground);
  StopPeriodicUpdate(kLoadingScene);
  if (window_) {
    try {
      QWindow::Destroy(window_);
    } catch (...) {
    }
    StoreWindow(nullptr);
  }
  overall_anim_enable_.SetValue(false);
  if (message_box_) message_box_->Close();
  if (menu_) DestroyMenu(static_cast<HMENU>(menu_));
  menu_ = nullptr;
  popup_menu_ = nullptr;
  // A menu or dialog of this instance still runs its loop: it returns later into an
  // instance that is gone, and its shield then unwinds it.
  if (modal_shield_) {
    modal_shield_->Arm(shield_target_);
    // The loop ends now rather than when its owner goes: a dialog is closed, a menu
    // cancelled. Its return then meets the armed shield.
    if (modal_dialog_) {
      EndDialog(static_cast<HWND>(modal_dialog_), 0);
    } else {
      EndMenu();
    }
  }
  modal_shield_ = nullptr;
  modal_dialog_ = nullptr;
  delete antialias_;
  antialias_ = nullptr;
  delete auto_res_;
  auto_res_ = nullptr;
  anim_agent_->TrackballValue().SetValue(nullptr);
  anim_agent_->Plug().SetValue(nullptr);
  anim_agent_->Unregister();
  anim_agent_ = nullptr;
  UserInterface* chrome = ui_;
  ui_ = nullptr;  // before the chrome's children go, which the host hears of
  delete chrome;
  blur_client_.Cancel();
  background_pipe_ = nullptr;
  if (owns_background_image_) delete background_image_;
  background_image_ = nullptr;
  delete texture_cache_;
  texture_cache_ = nullptr;
  finished_meshes_.Clear(true);
  scene_pipe_ = nullptr;
  message_box_ = nullptr;
  if (trackball_) {
    trackball_->SetCallbacks(nullptr);
    trackball_->SetEventHost(nullptr);
    trackball_->Release();
    trackball_ = nullptr;
  }
  delete trackball_callbacks_;
  periodic_update_.Cancel();
  delete event_host_;
}

// Host requests

void PlugInst::SetURL(const char* name) { data_source_ = name; }

void PlugInst::OnProgress() {
  // The progress display belongs to the UI chrome; the frame reads the pipe's count.
}

void PlugInst::ShowStatus(const char* text) {
  if (host_ && text && *text) host_->ShowStatus(text);
}

void PlugInst::RequestURL(const char* url) {
  if (host_) host_->GetURL(url, nullptr, false);
}

const String& PlugInst::GetStatusText() const noexcept {
  if (!link_name_.IsEmpty()) return link_name_;
  if (!link_url_.IsEmpty()) return link_url_;
  return data_source_;
}

void PlugInst::ConstrainRotationAxis(Quat* rotation) noexcept {
  if (rotation) ConstrainRotation(*rotation, axis_locks_, rotation_mode_ == 1, align_axis_);
}

void PlugInst::ShowMessageBox(MT_Msg* box) {
  if (message_box_) message_box_->Close();
  message_box_ = box;
  if (box && !box->Start()) message_box_ = nullptr;
}

// Streams

PlugDataEater* PlugInst::StartSceneStream() {
  ResetScene();
  RefPtr<PlugPipeTlm> pipe;
  if (baud_rate_ != 0) {
    auto* delayed = new PlugPipeTlmDelayedImpl;
    pipe = delayed;
    delayed->SetRate(&PeriodicServer::Global(), baud_rate_);
  } else {
    pipe = new PlugPipeTlm;
  }
  pipe->SetHost(this);
  scene_pipe_ = pipe;
  scene_file_ = &pipe->File();
  scene_file_->SetTextureCache(texture_cache_);
  scene_file_->GetTxtLoadManager()->SetHook(new TxtLoadHook(this), true);
  StartPeriodicUpdate(kLoadingScene);
  for (int32_t& value : resolution_range_) value = 0;
  most_meshes_ = 0;
  try {
    scene_file_->StartRead(true, false);
    if (ui_) ui_->SetStreaming(true);
  } catch (const ErrorX&) {
    // Without a reader the pipe takes the data and nothing is drawn.
  }
  return pipe.Get();
}

void PlugInst::EndSceneStream() {
  if (!scene_pipe_) return;
  StopPeriodicUpdate(kLoadingScene);
  RefPtr<PlugPipeTlm> pipe = scene_pipe_;
  pipe->Pipe().CloseDiscard();
  pipe->File().WaitRead(false);
  pipe->SetHost(nullptr);
  last_stream_status_ = scene_file_ ? scene_file_->GetResultCode() : 0;
  scene_file_ = nullptr;
  scene_pipe_ = nullptr;
  UpdateResolutionRange();
}

void PlugInst::ResetScene() {
  EndSceneStream();
  finished_meshes_.Clear(true);
  box_from_file_ = false;
  fitted_position_count_ = -1;
  texture_cache_->Clear();
}

PlugDataEater* PlugInst::StartBackgroundImageStream() {
  ClearBackgroundImage(false);
  background_pipe_ = new PlugPipeBgImg;
  StartPeriodicUpdate(kLoadingBackground);
  return background_pipe_.Get();
}

void PlugInst::EndBackgroundImageStream() {
  if (!background_pipe_) return;
  background_pipe_->EndOfData();
  background_pipe_ = nullptr;
  StopPeriodicUpdate(kLoadingBackground);
}

void PlugInst::ClearBackgroundImage(bool redraw) {
  EndBackgroundImageStream();
  if (owns_background_image_) delete background_image_;
  background_image_ = nullptr;
  owns_background_image_ = false;
  VirtRenderer* renderer = QWindow::GetRenderer(window_);
  if (redraw && renderer) {
    renderer->SetBackgroundImage(nullptr);
    trackball_->RedrawAll(false);
  }
}

PlugDataEater* PlugInst::StartScriptStream() { return new PlugPipeScript; }

// Periodic repaint

void PlugInst::StartPeriodicUpdate(uint32_t reason) {
  periodic_update_.Schedule(&PeriodicServer::Global(), kPeriodicUpdatePeriod);
  loading_reasons_ |= reason;
}

void PlugInst::StopPeriodicUpdate(uint32_t reason) {
  loading_reasons_ &= ~reason;
  if (loading_reasons_ == 0) periodic_update_.Cancel();
}

void PlugInst::StoreWindow(QWindow* window) noexcept {
  std::lock_guard<std::recursive_mutex> hold(PeriodicServer::Global().Mutex());
  window_ = window;
}

// The worker's tick: the window pointer is read under the server's lock, which the
// window thread holds while it changes the pointer, so a window being destroyed is never
// posted to; the window itself completes runs of events it drops.
bool PlugInst::PeriodicUpdateTick(void* /*client*/, void* context, const Callback* /*record*/) {
  auto* self = static_cast<PlugInst*>(context);
  if (!self->window_ || !QWindow::PostEvent(self->window_, "PeriodicUpdate")) self->periodic_update_.Done();
  return true;
}

void PlugInst::OnPeriodicUpdateEvent(QWindow* /*window*/, void* context) {
  static_cast<PlugInst*>(context)->OnPeriodicUpdate();
}

// Frame

int32_t PlugInst::DrawMesh(VirtRenderer* renderer, DuTrans* mesh, uint32_t flags) {
  renderer->EnableLighting();
  renderer->SetColorPacked(0xCCCCCC);
  DrawSettings settings(nullptr);
  RenderDuTrans(renderer, mesh, &settings, flags);
  return settings.faceCount;
}

bool PlugInst::DrawFinishedMeshes() {
  VirtRenderer* renderer = QWindow::GetRenderer(window_);
  if (!renderer) return false;
  int32_t sum = 0;
  for (DuTrans* mesh : finished_meshes_.Members()) {
    if (mesh) sum += DrawMesh(renderer, mesh, draw_flags_);
  }
  if (faces_drawn_ == 0) faces_drawn_ = sum;
  return (GetInputState() & (kInputLeftButton | kInputMiddleButton | kInputRightButton)) == 0;
}

void PlugInst::DrawFrame() {
  if (!window_) throw ErrorX("Unknown", "No Window", false);
  VirtRenderer* renderer = QWindow::GetRenderer(window_);
  if (!renderer) return;
  const bool stream_done = scene_file_ && scene_file_->Reader().IsDone();

  if (background_pipe_) {
    const bool finished = background_pipe_->IsFinished();
    if (background_pipe_->NewPass()) {
      Image* image = background_pipe_->TakeImage();
      if (owns_background_image_ && background_image_ != image) delete background_image_;
      background_image_ = image;
      owns_background_image_ = true;
      renderer->SetBackgroundImage(image);
    }
    if (finished) EndBackgroundImageStream();
  }

  renderer->SetColor3fv(trackball_->GetBackgroundColor());
  renderer->ClearAll();
  if (back_face_culling_) {
    renderer->DisableTwoSidedLighting();
  } else {
    renderer->EnableTwoSidedLighting();
  }
  uint32_t flags = 0;
  if (fast_antialias_ && renderer->GetType() == kSoftwareRendererKind) flags |= kFastAntialiasDrawFlag;
  if (shading_mode_ == 1) flags |= RenderFlags::FlatShade;
  if (!texturing_ || shading_mode_ == 0) flags |= RenderFlags::NoTextures;
  if (texture_shading_off_) {
    flags |= RenderFlags::TextureDecal;
  } else if (texture_shading_on_) {
    flags |= RenderFlags::ShadeTextures;
  }
  renderer->SetFillMode(shading_mode_ == 0 ? 2 : 1);

  if (!scene_file_ && auto_res_->IsEnabled()) {
    if (ui_ && ui_->IsSliderDragging()) {
      AutoResOff();
    } else {
      int32_t record = 0;
      if (auto_res_->Evaluate(finished_meshes_, record) && ui_) ui_->SetSliderPos(record);
    }
  }

  draw_flags_ = flags;
  faces_drawn_ = 0;

  int32_t loading_count = 0;
  if (scene_file_) {
    scene_file_->CollectScene(finished_meshes_.Members(), loading_meshes_);
    // The scene lock and the mesh locks are left whatever the drawing throws.
    struct SceneRelease {
      KFIHistFile* file;
      ~SceneRelease() { file->ReleaseScene(); }
    } release{scene_file_};
    FitCameraToScene();
    // The chrome's progress: the bytes so far of the root group's declared length. Shown
    // from the frame, on the window thread, not from the pipe's progress reports, which
    // the throttle makes on its worker thread.
    if (ui_) {
      const KFIGroupBase* root = scene_file_->GetRootGroup();
      const int64_t expected = root ? root->BodyBits() : 0;
      const uint64_t bits = scene_pipe_ ? scene_pipe_->ByteCount() * 8 : 0;
      ui_->SetSliderRange(0, expected > 0 ? int32_t(expected) : 1);
      ui_->SetSliderPos(expected > 0 ? int32_t(std::min<uint64_t>(bits, uint64_t(expected))) : 0);
    }
    for (DuTrans* mesh : loading_meshes_) {
      if (mesh) faces_drawn_ += DrawMesh(renderer, mesh, flags);
    }
    loading_count = loading_meshes_.Count();
  } else {
    FitCameraToScene();
  }
  loading_meshes_.Clear();

  const double start = Clock::Seconds();
  int32_t finished_faces = 0;
  if (!DrawStillFrameIfDue()) {
    for (DuTrans* mesh : finished_meshes_.Members()) {
      if (mesh) finished_faces += DrawMesh(renderer, mesh, flags);
    }
  }
  const double elapsed = Clock::Seconds() - start;
  faces_drawn_ += finished_faces;
  most_meshes_ = std::max(most_meshes_, loading_count + finished_meshes_.Members().Count());
  last_frame_time_ = Clock::Seconds();
  // A frame too quick for the clock gives no rate rather than an infinite one, and such
  // a frame is no sample for the automatic resolution either.
  if (finished_faces > 0 && elapsed > 0) {
    last_face_rate_ = double(finished_faces) / elapsed;
    if (faces_drawn_ > 0) {
      const double rate = double(faces_drawn_) / elapsed;
      if (std::isfinite(rate)) RecordFrameSample(last_frame_time_, trackball_->GetFrameTime(), rate);
    }
  }

  if (faces_drawn_ != logged_faces_) {
    // Diagnostics: how the picture refines, for whoever keeps the error output.
    logged_faces_ = faces_drawn_;
    std::fprintf(stderr, "frame: %d faces\n", int(faces_drawn_));
    std::fflush(stderr);
  }

  if (ui_) ui_->SetFaceCount(faces_drawn_);
  if (stream_done && scene_file_ && !scene_file_->HasPendingTextures()) EndSceneStream();
}

void PlugInst::FitToBox(const FBox& box) {
  const FVector centre = (box.min + box.max) * 0.5f;
  const FVector extent = box.max - box.min;
  trackball_->SetSceneSphere(centre, extent.Length() * 0.5f);
  const float largest = std::max(extent.x, std::max(extent.y, extent.z));
  trackball_->SetFitSphere(centre, largest * 0.5f);
  // A page's view point keeps the eye where it put it.
  if (!view_point_) {
    trackball_->SetEyeDirection(FVector(0, 0, -3.46f));
    trackball_->GetCamera()->UpdateDerived();
  }
  trackball_->SetRotationCentre(centre);
}

void PlugInst::FitCameraToScene() {
  bool changed = false;
  float file_box[6];
  if (scene_file_ && !box_from_file_ && scene_file_->GetBoundingBox(file_box)) {
    box_from_file_ = true;
    FBox box;
    box.min.Set(file_box[0], file_box[1], file_box[2]);
    box.max.Set(file_box[3], file_box[4], file_box[5]);
    // A box of nothing (or of infinities) from the file fits nothing.
    if (FittableBox(box)) {
      scene_box_ = box;
      FitToBox(scene_box_);
      changed = true;
    }
  }
  if (!changed && !box_from_file_ && (loading_meshes_.Count() + finished_meshes_.Members().Count()) > 0) {
    int64_t positions = 0;
    for (DuTrans* mesh : loading_meshes_) {
      if (mesh) positions += mesh->Positions().Count();
    }
    for (DuTrans* mesh : finished_meshes_.Members()) {
      if (mesh) positions += mesh->Positions().Count();
    }
    if (positions != fitted_position_count_) {
      fitted_position_count_ = int32_t(std::min<int64_t>(positions, 0x7FFFFFFF));
      scene_box_.SetEmpty();
      for (DuTrans* mesh : loading_meshes_) {
        if (mesh) mesh->ExtendBounds(scene_box_);
      }
      for (DuTrans* mesh : finished_meshes_.Members()) {
        if (mesh) mesh->ExtendBounds(scene_box_);
      }
      // Meshes without positions yet leave the box empty: fitting it would put the
      // camera at the far ends of the float range.
      if (FittableBox(scene_box_)) {
        FitToBox(scene_box_);
        changed = true;
      }
    }
  }
  trackball_->ApplyView();
  if (trackball_->IsRegionRedraw() && FittableBox(scene_box_)) {
    trackball_->UpdateRedrawRegion(scene_box_.min, scene_box_.max);
  }
  if (changed) anim_agent_->BBoxComputed().SetValue(true);
}

}  // namespace kor
