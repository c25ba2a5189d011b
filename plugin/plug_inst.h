// One embedded viewer as its hosts see it: creation with the page parameters, the
// browser's window and its procedure, the 3D window and its renderer, the scene and
// background streams it consumes, the frame it draws and the reports it shows.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/base/ref_obj.h"
#include "core/base/string.h"
#include "core/math/fvector.h"
#include "core/math/quat.h"
#include "core/object/du_trans_coll.h"
#include "plugin/plug_data_eater.h"
#include "plugin/plug_pipe.h"
#include "plugin/plugin_host.h"
#include "viewer/periodic_server.h"

namespace kor {

class DuTrans;
class Image;
class KFIHistFile;
class MT_Msg;
class QPeriodicEventHost;
class QTrackball;
class QWindow;
class VirtRenderer;
class VirtTxtCache;

// Native handles cross this header untyped: a window is an HWND, the message arguments
// and the result are the window procedure's WPARAM, LPARAM and LRESULT.
using NativeWindow = void*;

// One page element's viewer (Windows builds). Created with new by the Netscape host
// (embedded by the control), which stores itself as host before any other call and
// deletes the instance when the element goes. Everything runs on the host's user-
// interface thread, except what the periodic server's worker reads for the repaint
// tick (the window pointer, under the server's lock) and the reader thread's work on
// the scene pipe. Errors are thrown as ErrorX to the host callback, which reports them.
class PlugInst : public PlugPipeTlmHost {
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
  // the call; null arrays or entries are ignored. Read here: "Baud" (bits per second,
  // at least 300), "Renderer" (a four-character kind, tried first), "LinkName", "Link"
  // and "LinkTarget".
  void SetParams(int32_t count, const char* const* names, const char* const* values);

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
  void RequestURL(const char* url);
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
  void FitCameraToScene();
  // The trackball's hook on every rotation step of a drag.
  void ConstrainRotationAxis(Quat* rotation) noexcept;

  // Makes box this instance's message box: the previous one is closed first, then box is
  // started on its own thread. Nothing is shown when it cannot start.
  void ShowMessageBox(MT_Msg* box);

  // The periodic repaint while anything loads (every 0.5 s).
  void StartPeriodicUpdate(uint32_t reason);
  void StopPeriodicUpdate(uint32_t reason);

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
  static void OnPeriodicUpdateEvent(QWindow* window, void* context);
  static void OnSetCursorEvent(QWindow* window, void* context);
  static bool PeriodicUpdateTick(void* client, void* context, const Callback* record);
  static bool PostTickRedraw(void* sender, void* context, const Callback* record);
  void OnWindowDestroyed();
  void SetupTrackball();
  // The window member, written under the periodic server's lock so the repaint tick
  // never reads a window being destroyed.
  void StoreWindow(QWindow* window) noexcept;
  void FitToBox(const FBox& box);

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
};

}  // namespace kor
