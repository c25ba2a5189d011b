// The plug-in instance's settings: the page parameters and the setters and getters the
// control's properties use, the links it opens and the view point it keeps.
#include <windows.h>

#include <cmath>
#include <cstdio>

#include "core/base/error.h"
#include "plugin/auto_res_controller.h"
#include "plugin/plug_anim_agent.h"
#include "plugin/plug_inst.h"
#include "plugin/plug_params.h"
#include "plugin/user_interface.h"
#include "plugin/view_point.h"
#include "viewer/q_trackball.h"
#include "viewer/q_window.h"

namespace kor {

// Turns page parameters and property calls into instance state, and hands the values on to the
// parts that act on them: the trackball, the chrome, the animation agent and the automatic
// resolution controller. The drawing-mode setters only store a value and ask for a redraw;
// DrawFrame later turns the stored modes into render flags. Trackball settings are stored here as
// well as passed on. The resolution range is worked out from the finished meshes, both when the
// face floor changes and when a scene stream ends, so it shares min_faces_ and the meshes' current
// record with the drawing code.
void PlugInst::SetParams(int32_t count, const char* const* names, const char* const* values) {
  show_parent_ = host_ && !host_->IsNonMicrosoftBrowser();
  ApplyPageParams(*this, count, names, values);
}

void PlugInst::Redraw() {
  if (trackball_) trackball_->RedrawAll(false);
}

// Texts

void PlugInst::SetSource(const char* text) { data_source_ = text ? text : ""; }
// Null is stored as empty text, which matters to GetStatusText: it skips an empty link name, then
// an empty link address, and falls back to the data source.
void PlugInst::SetLink(const char* text) { link_url_ = text ? text : ""; }
void PlugInst::SetLinkName(const char* text) { link_name_ = text ? text : ""; }
void PlugInst::SetLinkTarget(const char* text) { link_target_ = text ? text : ""; }

void PlugInst::NavigateLink(const char* url, const char* target) {
  const LinkRequest request = ResolveLink(url, target);
  // ResolveLink decides whether the pair leads anywhere; without a host there is nobody to open
  // it, so the request is dropped.
  if (!request.navigate || !host_) return;
  host_->GetURL(request.url, request.target, request.mail_link);
}

// Drawing modes

void PlugInst::SetShadingMode(int32_t mode) {
  // DrawFrame gives 0 fill mode 2 and no textures, 1 flat shading, and 2 neither of these. Other
  // values leave the current mode standing.
  if (mode < 0 || mode > 2) return;
  if (mode == shading_mode_) return;
  shading_mode_ = mode;
  Redraw();
}

void PlugInst::SetCulling(bool on) {
  if (on == back_face_culling_) return;
  back_face_culling_ = on;
  Redraw();
}

void PlugInst::SetTexturing(bool on) {
  if (on == texturing_) return;
  texturing_ = on;
  Redraw();
}

void PlugInst::SetTextureShading(bool on, bool off) {
  // At most one of the two holds; "off" wins a request for both.
  if (off) on = false;
  if (on == texture_shading_on_ && off == texture_shading_off_) return;
  texture_shading_on_ = on;
  texture_shading_off_ = off;
  Redraw();
}

// Mode 2 asks for shading on and mode 1 for off; any other number, such as 0, clears both, and
// DrawFrame then sets neither texture flag.
void PlugInst::SetTextureShadingMode(int32_t mode) { SetTextureShading(mode == 2, mode == 1); }

void PlugInst::SetAntiAlias(int32_t n) {
  // The still frame's checker reads the pass count when it is made for a window.
  antialias_passes_ = n == 0 ? 0 : (1 << AntiAliasExponent(n));
  // The requested n goes on, not the power of two stored above. Zero removes the check client; any
  // other value replaces it, even when n is unchanged, and the new one starts at once only if
  // there is a window.
  ResetAntialiasCheck(n);
}

// The platter

void PlugInst::SetPlatterSpeed(float degrees_per_second) { anim_agent_->Speed().SetValue(degrees_per_second); }
float PlugInst::GetPlatterSpeed() const noexcept { return anim_agent_->Speed().Value(); }
void PlugInst::SetYawAngle(float degrees) { anim_agent_->YawAmplitude().SetValue(degrees); }
float PlugInst::GetYawAngle() const noexcept { return anim_agent_->YawAmplitude().Value(); }
void PlugInst::SetYawMode(bool on) { anim_agent_->YawMode().SetValue(on); }
bool PlugInst::GetYawMode() const noexcept { return anim_agent_->YawMode().Value(); }

void PlugInst::SetPlatterAxis(const char* text) {
  ApplyPlatterAxisText(text, &overall_anim_enable_, anim_agent_.Get());
}

String PlugInst::GetPlatterAxis() const {
  const FVector& axis = anim_agent_->Axis().Value();
  String text;
  // %g keeps six significant digits, so the text can be rounded: 0.12345678 reads back as
  // 0.123457.
  text.Format("%g %g %g", double(axis.x), double(axis.y), double(axis.z));
  return text;
}

bool PlugInst::IsDragging() const { return trackball_ && trackball_->IsDragging(); }

// Automatic resolution

void PlugInst::AutoResOn() { auto_res_->SetEnabled(true); }
// DrawFrame also calls this when the user drags the slider, so that the controller does not fight
// the hand.
void PlugInst::AutoResOff() { auto_res_->SetEnabled(false); }
bool PlugInst::IsAutoRes() const noexcept { return auto_res_->IsEnabled(); }
void PlugInst::SetMinFps(float fps) { auto_res_->SetMinFps(fps); }
float PlugInst::GetMinFps() const noexcept { return auto_res_->MinFps(); }

void PlugInst::RecordFrameSample(double /*time*/, double frame_time, double faces_per_second) {
  // The controller refuses rates that are not finite (a draw too quick for the clock).
  auto_res_->RecordFrameSample(frame_time, faces_per_second);
}

// The chrome's flags

void PlugInst::SetUIStyle(bool fancy) {
  // Remembered so that asking for the style already in force does not rebuild the chrome.
  const uint32_t before = ui_flags_;
  if (fancy) {
    ui_flags_ |= UserInterface::kFancyStyle;
  } else {
    ui_flags_ &= ~UserInterface::kFancyStyle;
  }
  // A chrome already made for the window changes with the style.
  if (ui_ && window_ && ui_flags_ != before) CreateUIChrome();
}

namespace {

// The instance's flags and a live chrome's flags are separate words, so both are updated; without
// a chrome only the first changes. The bits mean "hide", which is why the callers negate:
// SetShowLogo(true) arrives as hide = false and clears kNoLogo.
void SetChromeFlag(uint32_t& flags, UserInterface* ui, uint32_t bit, bool hide) {
  if (hide) {
    flags |= bit;
  } else {
    flags &= ~bit;
  }
  if (ui) {
    ui->SetFlags(hide ? (ui->Flags() | bit) : (ui->Flags() & ~bit));
    ui->Layout();
  }
}

}  // namespace

void PlugInst::SetShowLogo(bool on) { SetChromeFlag(ui_flags_, ui_, UserInterface::kNoLogo, !on); }
void PlugInst::SetShowFaceCount(bool on) { SetChromeFlag(ui_flags_, ui_, UserInterface::kNoFaceCount, !on); }

void PlugInst::SetMenuEnabled(bool on) {
  if (on) {
    ui_flags_ &= ~UserInterface::kMenuDisabled;
  } else {
    ui_flags_ |= UserInterface::kMenuDisabled;
  }
}

// Level of detail

void PlugInst::SetMinFaces(int32_t faces) {
  min_faces_ = faces < 0 ? 0 : faces;
  // Acts only when the last frame drew fewer faces than the new floor, so lowering the floor does
  // not coarsen the picture here.
  if (faces_drawn_ < min_faces_ && finished_meshes_.Members().Count() > 0) {
    const int32_t before = finished_meshes_.CurFaces();
    if (finished_meshes_.SetFaceCount(min_faces_) != before && trackball_) trackball_->RequestRedraw(false);
  }
  // During a stream this is left to EndSceneStream, which drops the pipe and then updates the
  // range itself.
  if (!scene_pipe_) UpdateResolutionRange();
}

// Fills four slots: lowest and highest record, then the face counts belonging to the lowest record
// and to full detail. The middle part measures by really moving the meshes between records, so the
// order of its calls matters.
void PlugInst::UpdateResolutionRange() {
  int32_t minimum = 0, current = 0, maximum = 0;
  finished_meshes_.GetRecordRange(minimum, current, maximum);
  resolution_range_[0] = minimum;
  resolution_range_[1] = maximum;
  resolution_range_[3] = finished_meshes_.MaxFaces();
  if (finished_meshes_.Members().Count() > 0) {
    finished_meshes_.SetRecord(minimum);
    resolution_range_[2] = finished_meshes_.CurFaces();
    // The floor cannot lie below what the coarsest record holds: with min_faces_ 0 and 200 faces
    // at that record, it becomes 200.
    if (resolution_range_[2] > min_faces_) min_faces_ = resolution_range_[2];
    finished_meshes_.SetFaceCount(min_faces_);
    // The record reached for the face floor replaces the plain minimum, so the slider and the
    // controller share a lower bound that respects min_faces_.
    resolution_range_[0] = finished_meshes_.CurRecord();
    // Puts back the record found on entry; otherwise measuring would itself change the displayed
    // resolution.
    finished_meshes_.SetRecord(current);
  } else {
    resolution_range_[2] = 0;
  }
  auto_res_->SetMinimumRecord(resolution_range_[0]);
  if (finished_meshes_.Members().Count() > 0) {
    // Diagnostics for whoever keeps the process's error output (a test browser's log).
    std::fprintf(stderr, "resolution: records %d to %d\n", int(resolution_range_[0]), int(resolution_range_[1]));
    std::fflush(stderr);
  }
  // While a scene streams, DrawFrame uses the slider for loading progress, so it takes on the
  // record range only once the pipe is gone.
  if (ui_ && !scene_pipe_) {
    ui_->SetStreaming(false);
    ui_->SetSliderRange(resolution_range_[0], resolution_range_[1]);
    ui_->SetSliderPos(finished_meshes_.CurRecord());
  }
}

// Colours

namespace {

FVector ToVector(const float rgb[3]) noexcept { return FVector(rgb[0], rgb[1], rgb[2]); }

void Store(float rgb[3], const FVector& colour) noexcept {
  rgb[0] = colour.x;
  rgb[1] = colour.y;
  rgb[2] = colour.z;
}

}  // namespace

FVector PlugInst::GetBackground() const noexcept { return ToVector(background_colour_); }
FVector PlugInst::GetMouseOverBackground() const noexcept { return ToVector(mouse_over_colour_); }

void PlugInst::ApplyCurrentBackground() {
  const bool over = mouse_in_window_.Value() && mouse_over_colour_active_;
  ApplyBackgroundColor(over ? GetMouseOverBackground() : GetBackground());
}

void PlugInst::SetBackground(const FVector& colour) {
  Store(background_colour_, colour);
  // The colour is stored in either case, but not shown while the mouse-over colour is on display.
  if (!(mouse_in_window_.Value() && mouse_over_colour_active_)) ApplyBackgroundColor(colour);
}

void PlugInst::SetMouseOverBackground(const FVector& colour) {
  Store(mouse_over_colour_, colour);
  if (mouse_in_window_.Value() && mouse_over_colour_active_) ApplyBackgroundColor(colour);
}

void PlugInst::SetMouseOverColorActive(bool active) {
  mouse_over_colour_active_ = active;
  if (mouse_in_window_.Value() && active) ApplyBackgroundColor(GetMouseOverBackground());
}

// Leaves the two stored colours alone, so showing the mouse-over colour does not lose the page's
// own. DrawFrame clears with the trackball's colour, which is therefore set before the redraw.
void PlugInst::ApplyBackgroundColor(const FVector& colour) {
  const float rgb[3] = {colour.x, colour.y, colour.z};
  if (ui_) ui_->SetBackgroundColor(rgb[0], rgb[1], rgb[2]);
  if (trackball_) trackball_->SetBackgroundColor(rgb);
  Redraw();
}

// The trackball's permissions

void PlugInst::SetMouseInteraction(bool on) {
  mouse_interaction_ = on;
  if (!trackball_) return;
  if (on) {
    trackball_->EnableInteraction();
  } else {
    trackball_->DisableInteraction();
  }
}

void PlugInst::SetZoom(bool on) {
  zoom_ = on;
  if (trackball_) trackball_->SetZoomEnabled(on);
}

void PlugInst::SetPan(bool on) {
  pan_ = on;
  if (trackball_) trackball_->SetPanEnabled(on);
}

namespace {

// One bit per axis, so locks combine: x and z together give 5. Other characters, capitals
// included, give 0, and locking or unlocking them changes nothing.
int32_t AxisBit(char letter) noexcept {
  switch (letter) {
    case 'x':
      return 1;
    case 'y':
      return 2;
    case 'z':
      return 4;
    default:
      return 0;
  }
}

}  // namespace

void PlugInst::LockAxis(char letter) { axis_locks_ |= AxisBit(letter); }
void PlugInst::UnlockAxis(char letter) { axis_locks_ &= ~AxisBit(letter); }

bool PlugInst::IsAxisFree(char letter) const noexcept {
  const int32_t bit = AxisBit(letter);
  if (bit != 0) return (axis_locks_ & bit) == 0;
  return (axis_locks_ & static_cast<unsigned char>(letter)) == 0;
}

void PlugInst::SetRotationMode(int32_t mode) {
  // Kept here too because ConstrainRotationAxis tests it for 1 when it limits a rotation.
  rotation_mode_ = mode;
  if (trackball_) trackball_->SetRotationMode(mode);
}

void PlugInst::SetScale2D(float scale) {
  // Written as a negated comparison so that NaN is refused along with negatives; infinity needs
  // the second test, and zero is accepted.
  if (!(scale >= 0) || !std::isfinite(scale)) return;
  scale_2d_ = scale;
  if (trackball_) trackball_->SetScale2D(scale);
  Redraw();
}

// The view point

void PlugInst::SetCamera(const char* text) { ApplyCameraText(text, view_point_); }

// The cast is unchecked, so view_point_ must hold nothing but a VirtViewPoint; when it is empty
// the result is null, and ApplyViewPoint then does nothing.
VirtViewPoint* PlugInst::GetViewPoint() const noexcept { return static_cast<VirtViewPoint*>(view_point_.Get()); }

void PlugInst::ApplyViewPoint(bool animate) {
  if (VirtViewPoint* view = GetViewPoint()) view->Apply(trackball_, animate);
}

}  // namespace kor
