// One embedded viewer as its hosts see it: creation with the page parameters, the
// browser's window and its procedure, the 3D window and its renderer, the scene and
// background streams it consumes, the frame it draws and the reports it shows.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/base/array.h"
#include "core/base/ref_obj.h"
#include "core/base/string.h"
#include "core/math/fvector.h"
#include "core/math/quat.h"
#include "core/math/rect.h"
#include "core/object/du_trans_coll.h"
#include "plugin/antialias_check_client.h"
#include "plugin/bound_value.h"
#include "plugin/plug_anim_agent.h"
#include "plugin/plug_data_eater.h"
#include "plugin/plug_params.h"
#include "plugin/plug_pipe.h"
#include "plugin/plugin_host.h"
#include "viewer/dll_shield.h"
#include "viewer/periodic_server.h"

namespace kor {

class AutoResController;
class DuTrans;
class Image;
class KFIHistFile;
class MT_Msg;
class QPeriodicEventHost;
class QTrackball;
class QWindow;
class UserInterface;
class VirtRenderer;
class VirtTxtCache;
class VirtViewPoint;

// The About picture's link area under point (dialog client pixels): its id, 0 for none.
int32_t HitTestAboutLink(IPoint point);

// Native handles cross this header untyped: a window is an HWND, the message arguments
// and the result are the window procedure's WPARAM, LPARAM and LRESULT.
using NativeWindow = void*;

// One page element's viewer (Windows builds). Created with new by the Netscape host
// (embedded by the control), which stores itself as host before any other call and
// deletes the instance when the element goes. Everything runs on the host's user-
// interface thread, except what the periodic server's worker reads for the repaint
// tick (the window pointer, under the server's lock) and the reader thread's work on
// the scene pipe. Errors are thrown as ErrorX to the host callback, which reports them.
class PlugInst : public PlugPipeTlmHost, public PlugParamTarget, public PlugAnimInstance, public AntialiasCheckOwner {
 public:
  // Loading reasons of the periodic repaint.
  static constexpr uint32_t kLoadingScene = 1;
  static constexpr uint32_t kLoadingBackground = 2;

  PlugInst();
  virtual ~PlugInst();
  PlugInst(const PlugInst&) = delete;
  PlugInst& operator=(const PlugInst&) = delete;

  // The host, not owned; set right after construction.
  void SetHost(PluginHost* host) noexcept { host_ = host; }
  PluginHost* Host() const noexcept { return host_; }

  // Parses the page parameters once: count name/value pairs, C strings, borrowed for
  // the call; null arrays or entries are ignored (ApplyPageParams over this instance).
  void SetParams(int32_t count, const char* const* names, const char* const* values);

  // --- What the page parameters and the control's properties set ---
  // Texts: a copy is kept (null gives the empty text).
  void SetSource(const char* text);
  const String& GetSource() const noexcept { return data_source_; }
  void SetLink(const char* text) override;
  const String& GetLink() const noexcept { return link_url_; }
  void SetLinkName(const char* text) override;
  const String& GetLinkName() const noexcept { return link_name_; }
  void SetLinkTarget(const char* text) override;
  const String& GetLinkTarget() const noexcept { return link_target_; }
  // Opens a link through the host: "_this" and an empty target deliver the URL to this
  // instance as a stream, a "mailto:" URL opens in "_self". Nothing for a null or empty
  // URL or without a host.
  void NavigateLink(const char* url, const char* target);

  // 0 wire frame, 1 flat shading, 2 smooth shading; other values are refused.
  void SetShadingMode(int32_t mode) override;
  int32_t GetShadingMode() const noexcept { return shading_mode_; }
  void SetCulling(bool on) override;
  bool GetCulling() const noexcept { return back_face_culling_; }
  void SetTexturing(bool on);
  bool GetTexturing() const noexcept { return texturing_; }
  // 1 texture shading off, 2 on, anything else the default (neither).
  void SetTextureShadingMode(int32_t mode);
  // 1 off, else 2 on, else 0.
  int32_t GetTextureShading() const noexcept { return texture_shading_off_ ? 1 : texture_shading_on_ ? 2 : 0; }
  void SetTextureShading(bool on, bool off) override;

  // The idle antialiasing: n not 0 asks for it with 2^n' passes (AntiAliasExponent),
  // 0 switches it off. GetAntiAlias answers the passes, 0 when off.
  void SetAntiAlias(int32_t n) override;
  int32_t GetAntiAlias() const noexcept { return antialias_passes_; }
  // "AntiAlias" "fast": the software renderer's own edge antialiasing.
  void SetFastAntiAlias(bool on) override { fast_antialias_ = on; }
  bool GetFastAntiAlias() const noexcept { return fast_antialias_; }

  // The platter: speed in degrees per second (negative stores 0), the swing amplitude
  // in degrees and its mode, the axis as "x y z" (a usable axis also allows the
  // animation; anything else changes nothing).
  void SetPlatterSpeed(float degrees_per_second);
  float GetPlatterSpeed() const noexcept;
  void SetYawAngle(float degrees);
  float GetYawAngle() const noexcept;
  void SetYawMode(bool on);
  bool GetYawMode() const noexcept;
  void SetPlatterAxis(const char* text);
  String GetPlatterAxis() const;
  // The bound flags of the animation's running condition.
  void SetOverallAnimEnable(bool on) { overall_anim_enable_.SetValue(on); }
  bool GetOverallAnimEnable() const noexcept { return overall_anim_enable_.Value(); }
  void SetMouseOverMode(bool on) { mouse_over_mode_.SetValue(on); }
  bool GetMouseOverMode() const noexcept { return mouse_over_mode_.Value(); }
  void SetMenuAnimEnable(bool on) { menu_anim_enable_.SetValue(on); }
  bool GetMenuAnimEnable() const noexcept { return menu_anim_enable_.Value(); }
  bool GetMouseInWindow() const noexcept { return mouse_in_window_.Value(); }

  // Automatic resolution; switching it on or off forgets its samples.
  void AutoResOn() override;
  void AutoResOff();
  bool IsAutoRes() const noexcept;
  // The wanted frame rate (1 s per frame at 1 or less); the enabled flag stays.
  void SetMinFps(float fps) override;
  float GetMinFps() const noexcept;
  AutoResController* AutoRes() const noexcept { return auto_res_; }

  // The UI chrome's style and flags (UserInterface::kFancyStyle, kNoLogo,
  // kNoFaceCount, kMenuDisabled).
  void SetUIStyle(bool fancy) override;
  bool IsFancyUI() const noexcept { return (ui_flags_ & 1) != 0; }
  void AddUIFlags(uint32_t flags) override { ui_flags_ |= flags; }
  uint32_t UIFlags() const noexcept { return ui_flags_; }
  void SetShowLogo(bool on);
  bool GetShowLogo() const noexcept { return (ui_flags_ & 8) == 0; }
  void SetShowFaceCount(bool on);
  bool GetShowFaceCount() const noexcept { return (ui_flags_ & 16) == 0; }
  void SetMenuEnabled(bool on);
  bool GetMenuEnabled() const noexcept { return (ui_flags_ & 32) == 0; }
  // The chrome over the view, owned; null while there is none.
  UserInterface* UI() const noexcept { return ui_; }

  // The minimum face count the scene shows (negative counts as 0).
  void SetMinFaces(int32_t faces) override;
  int32_t GetMinFaces() const noexcept { return min_faces_; }
  void SetSizeLimit(int32_t bytes) override { size_limit_ = bytes; }
  int32_t GetSizeLimit() const noexcept { return size_limit_; }
  void SetBaudRate(int32_t bytes_per_second) override { baud_rate_ = bytes_per_second; }

  // Colours: red, green, blue in 0..1.
  void SetBackground(const FVector& colour) override;
  FVector GetBackground() const noexcept;
  void SetMouseOverBackground(const FVector& colour) override;
  FVector GetMouseOverBackground() const noexcept;
  void SetMouseOverColorActive(bool active) override;
  bool GetMouseOverColorActive() const noexcept { return mouse_over_colour_active_; }
  // The chrome's and the trackball's background colour, then a redraw.
  void ApplyBackgroundColor(const FVector& colour);

  // The trackball's permissions and modes (also kept for the next window).
  void SetMouseInteraction(bool on) override;
  bool GetMouseInteraction() const noexcept { return mouse_interaction_; }
  void SetMouseResolution(bool on) override { mouse_resolution_ = on; }
  bool GetMouseResolution() const noexcept { return mouse_resolution_; }
  void SetZoom(bool on) override;
  bool GetZoom() const noexcept { return zoom_; }
  void SetPan(bool on) override;
  bool GetPan() const noexcept { return pan_; }
  // 'x', 'y', 'z'; other letters change nothing.
  void LockAxis(char letter) override;
  void UnlockAxis(char letter) override;
  // 'x', 'y', 'z': the lock is clear; another character c: (locks & c) is 0.
  bool IsAxisFree(char letter) const noexcept;
  int32_t AxisLocks() const noexcept { return axis_locks_; }
  // 0 free, 1 align, 2 platter.
  void SetRotationMode(int32_t mode) override;
  int32_t GetRotationMode() const noexcept { return rotation_mode_; }
  // Neither negative nor NaN (others are refused).
  void SetScale2D(float scale) override;
  float GetScale2D() const noexcept { return scale_2d_; }
  // Stored as it stands, without the screen-depth rule of SetRenderer.
  void SetRendererKind(uint32_t kind) override { renderer_kind_ = kind; }

  // The "Camera" text: eleven numbers make the view point, fewer clear it, a zero or
  // non-finite axis keeps the previous one.
  void SetCamera(const char* text) override;
  VirtViewPoint* GetViewPoint() const noexcept;

  // PlugParamTarget's access to the platter and the bound flags.
  PlugAnimAgent* AnimAgent() override { return anim_agent_.Get(); }
  BoundValue<bool>* OverallAnimEnable() override { return &overall_anim_enable_; }
  BoundValue<bool>* MouseOverMode() override { return &mouse_over_mode_; }

  // PlugAnimInstance: the user holds the view (a trackball drag runs).
  bool IsDragging() const override;

  // Gives the instance the host's window: the 3D window is made over its client area
  // with a renderer (the requested kind, then every registered kind), or with null (or
  // a handle that is no window any more) the old one only goes. Throws
  // ErrorX("Plugin", "#E9000 Cannot open window") when no renderer starts.
  void SetWindow(NativeWindow window, int32_t width, int32_t height);
  // The host window keeps its handle but changed its size.
  void Resize(int32_t width, int32_t height);
  // The whole procedure of the host's window while the instance owns it: input the
  // 3D window wants is sent on to it, the rest goes to the default procedure.
  intptr_t HostWndProc(NativeWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam);

  // The kind for the next window; below 15 bits per pixel the software renderer's. With
  // a window and a kind, the window switches to it (not remembered).
  void SetRenderer(uint32_t kind);
  // Switches the window's renderer (falling back as the window does); with remember, the
  // kind that started becomes the user's "DefaultRenderer". The requested kind's failure
  // is shown after the fallback. ErrorX("Unknown", "No Window") without a window.
  void SwitchRenderer(uint32_t kind, bool remember);

  // Consumers of a new host stream, by kind. The host keeps a counted reference for as
  // long as the stream is open. A scene stream replaces the scene being shown; an image
  // stream replaces the background picture; a script stream is taken and ignored.
  PlugDataEater* StartSceneStream();
  PlugDataEater* StartBackgroundImageStream();
  PlugDataEater* StartScriptStream();
  void EndSceneStream();
  void EndBackgroundImageStream();
  // Ends the scene stream and drops every mesh and texture of the scene.
  void ResetScene();
  void ClearBackgroundImage(bool redraw);

  // PlugPipeTlmHost: the scene stream's URL, and its progress (host thread).
  void SetURL(const char* name) override;
  void OnProgress() override;

  void ShowStatus(const char* text);
  // Asks the host to stream url to this instance.
  void RequestURL(const char* url) override;
  // The link name, else the link URL, else the data source.
  const String& GetStatusText() const noexcept;

  // One frame, from the trackball's redraw: background, meshes still loading (under the
  // scene lock), finished meshes, camera fitting, the end of a finished stream.
  // ErrorX("Unknown", "No Window") without a window.
  void DrawFrame();
  // One mesh with the frame's flags; returns the faces drawn.
  int32_t DrawMesh(VirtRenderer* renderer, DuTrans* mesh, uint32_t flags);
  // Every finished mesh; true when no mouse button is held.
  bool DrawFinishedMeshes();
  // The antialiased still frame of params on window's renderer, cleared to clear_colour
  // between passes: true once its average (or an ordinary frame in its place) stands.
  bool RenderAntialiased(const AntialiasParams& params, QWindow* window, const float* clear_colour);
  // AntialiasCheckOwner: the view is at rest when nothing animates, streams, flies,
  // adjusts its resolution, is dragged or has a mouse button held.
  bool IsIdleForAntialias() override;
  QWindow* AntialiasWindow() override;
  QTrackball* AntialiasTrackball() override;
  void FitCameraToScene();
  // The trackball's hook on every rotation step of a drag.
  void ConstrainRotationAxis(Quat* rotation) noexcept;

  // Makes box this instance's message box: the previous one is closed first, then box is
  // started on its own thread. Nothing is shown when it cannot start.
  void ShowMessageBox(MT_Msg* box);

  // The periodic repaint while anything loads (every 0.5 s).
  void StartPeriodicUpdate(uint32_t reason);
  void StopPeriodicUpdate(uint32_t reason);

  // --- Context menu, dialogs, clipboard (window thread; modal loops pump messages) ---
  // Opens the popup at the chrome's menu point or at the cursor and runs the command
  // chosen; nothing when the menu is disabled or did not load. "No Window" without one.
  void ShowContextMenu();
  void OnMenuCommand(uint32_t id);
  void ShowHelp();
  void ShowAbout();
  // The view as the eleven numbers "Camera" reads, on the clipboard as text; failures
  // are cleaned up and not shown.
  void CopyViewToClipboard();
  // The popup's item states as they stand now.
  struct MenuStateInput MenuInput() const;

  // --- Pointer ---
  // "No Window" without a window.
  bool IsCursorInWindow() const;
  void OnMouseEnter();
  void OnBlur();
  void OnMouseMove();
  void OnRightDown();
  void OnRightUp();
  void OnChangeResolutionUI();
  void OnPeriodicUpdate();
  // The resolution slider's records (minimum, maximum) and the faces there.
  void UpdateResolutionRange();
  int32_t SliderMinimum() const noexcept { return resolution_range_[0]; }
  int32_t SliderMaximum() const noexcept { return resolution_range_[1]; }
  bool RightDragActive() const noexcept { return right_drag_active_; }
  int32_t RightDragDistance() const noexcept { return right_drag_distance_; }
  // The finished meshes (the level of detail the pointer and the controller move).
  DuTransColl& FinishedMeshes() noexcept { return finished_meshes_; }
  // A frame's sample for automatic resolution; rates that are not finite never reach it.
  void RecordFrameSample(double time, double frame_time, double faces_per_second);
  // The modal loop's shield while a menu or dialog runs, else null.
  DLLShield* ModalShield() const noexcept { return modal_shield_; }
  // What the shield keeps alive when the instance ends during a modal loop (the
  // control that embeds it); not owned, null for none.
  void SetShieldTarget(DLLShield::DLLShieldTarget* target) noexcept { shield_target_ = target; }

  // Inspection.
  QWindow* Window() const noexcept { return window_; }
  QTrackball* Trackball() const noexcept { return trackball_; }
  uint32_t RendererKind() const noexcept { return renderer_kind_; }
  int32_t BaudRate() const noexcept { return baud_rate_; }
  int32_t FacesDrawn() const noexcept { return faces_drawn_; }
  uint32_t LoadingReasons() const noexcept { return loading_reasons_; }
  uint32_t DrawFlags() const noexcept { return draw_flags_; }
  // Faces per second of the last frame that drew any, measured over the finished
  // meshes; 0 until one was measured.
  double LastFaceRate() const noexcept { return last_face_rate_; }
  const FBox& SceneBox() const noexcept { return scene_box_; }
  int32_t LastStreamStatus() const noexcept { return last_stream_status_; }
  MT_Msg* CurrentMessageBox() const noexcept { return message_box_.Get(); }

 private:
  class TbCallbacks;
  class TxtLoadHook;

  static void OnWindowDestroyedEvent(QWindow* window, void* context);
  // A named event's handler calling method on the instance in the context.
  template <void (PlugInst::*method)()>
  static void EventHandler(QWindow* /*window*/, void* context) {
    (static_cast<PlugInst*>(context)->*method)();
  }
  static bool BlurTick(void* client, void* context, const Callback* record);
  // The named events of the 3D window this instance handles.
  void AddWindowHandlers(QWindow* window);
  intptr_t RunModalDialog(bool about);
  static void LoadViewCursors();
  void OnDoubleClick();
  void OnCancelMode();
  void EndRightDrag();
  void ApplyViewPoint(bool animate);
  // Redraws when a trackball exists (RedrawAll without painting now).
  void Redraw();
  // The colour the view shows now: the mouse-over colour while it is active and the
  // pointer is inside, else the background.
  void ApplyCurrentBackground();
  static void OnPeriodicUpdateEvent(QWindow* window, void* context);
  static void OnSetCursorEvent(QWindow* window, void* context);
  static bool PeriodicUpdateTick(void* client, void* context, const Callback* record);
  static bool PostTickRedraw(void* sender, void* context, const Callback* record);
  void OnWindowDestroyed();
  void SetupTrackball();
  // Makes the UI chrome of the page's style for the window (black when a fancy one
  // cannot be made), taking over the previous chrome's state.
  void CreateUIChrome();
  // The window member, written under the periodic server's lock so the repaint tick
  // never reads a window being destroyed.
  void StoreWindow(QWindow* window) noexcept;
  void FitToBox(const FBox& box);
  // A new check client for "AntiAlias" requested_passes (none for 0), started when a
  // window exists; and the still frame in place of the finished meshes when it asks.
  void ResetAntialiasCheck(int32_t requested_passes);
  bool DrawStillFrameIfDue();

  uint32_t loading_reasons_ = 0;
  QPeriodicEventHost* event_host_ = nullptr;  // owned
  FBox scene_box_;
  int32_t fitted_position_count_ = -1;
  bool box_from_file_ = false;
  PeriodicClient periodic_update_{"Periodic Update Client"};
  QTrackball* trackball_ = nullptr;  // one reference
  TbCallbacks* trackball_callbacks_ = nullptr;
  QWindow* window_ = nullptr;
  void* menu_ = nullptr;  // HMENU of menu resource 101, or null
  double last_frame_time_ = 0;
  uint32_t draw_flags_ = 0;
  uint32_t window_thread_ = 0;
  uint32_t renderer_kind_ = 0;
  int32_t rotation_mode_ = 0;
  PluginHost* host_ = nullptr;
  bool show_parent_ = false;
  bool mouse_interaction_ = true;
  RefPtr<MT_Msg> message_box_;
  int32_t baud_rate_ = 0;
  RefPtr<PlugPipeTlm> scene_pipe_;
  KFIHistFile* scene_file_ = nullptr;
  int32_t last_stream_status_ = 0;
  String link_name_;
  String data_source_;
  String link_url_;
  String link_target_{"_self"};
  int32_t most_meshes_ = 0;
  int32_t faces_drawn_ = 0;
  double last_face_rate_ = 0;
  int32_t logged_faces_ = -1;
  Array<DuTrans*> loading_meshes_;
  DuTransColl finished_meshes_;
  VirtTxtCache* texture_cache_ = nullptr;  // owned
  int32_t axis_locks_ = 0;
  int32_t align_axis_ = 0;
  int32_t shading_mode_ = 2;
  bool back_face_culling_ = true;
  bool texturing_ = true;
  float background_colour_[3] = {0, 0, 0};
  Image* background_image_ = nullptr;
  bool owns_background_image_ = false;
  RefPtr<PlugPipeBgImg> background_pipe_;

  // Page and control settings.
  void* popup_menu_ = nullptr;  // HMENU: the first submenu of menu_
  uint32_t ui_flags_ = 1;
  UserInterface* ui_ = nullptr;  // owned
  int32_t size_limit_ = -1;
  int32_t min_faces_ = 0;
  float scale_2d_ = 1.0f;
  bool zoom_ = true;
  bool pan_ = true;
  bool texture_shading_on_ = false;
  bool texture_shading_off_ = false;
  float mouse_over_colour_[3] = {0, 0, 0};
  bool mouse_over_colour_active_ = false;
  bool fast_antialias_ = false;
  int32_t antialias_passes_ = 0;
  AntialiasCheckClient* antialias_ = nullptr;  // owned
  IRefPtr view_point_;
  // Pointer state.
  bool mouse_resolution_ = true;
  bool menu_at_cursor_ = false;
  bool right_drag_active_ = false;
  IPoint right_drag_start_;
  int32_t right_drag_distance_ = 0;
  // Slider minimum and maximum record, faces at the minimum and of the full mesh.
  int32_t resolution_range_[4] = {-1, -1, 0, 0};
  PeriodicClient blur_client_{"Blur Client"};
  // What the blur tick reads on the periodic worker: the pointer counts as inside, a
  // trackball drag runs.
  std::atomic<bool> pointer_inside_{false};
  std::atomic<bool> trackball_dragging_{false};
  DLLShield* modal_shield_ = nullptr;
  void* modal_dialog_ = nullptr;  // HWND of the dialog whose loop runs, or null
  DLLShield::DLLShieldTarget* shield_target_ = nullptr;
  // The platter and its running condition; the flags go before the agent (either order
  // is safe: a bound value leaves its sources and dependents when it ends).
  RefPtr<PlugAnimAgent> anim_agent_;
  BoundMember<bool, PlugInst> mouse_in_window_{false};
  MouseOverModeFlag mouse_over_mode_;
  BoundMember<bool, PlugInst> overall_anim_enable_{false};
  BoundMember<bool, PlugInst> menu_anim_enable_{true};
  AutoResController* auto_res_ = nullptr;  // owned
};

}  // namespace kor
