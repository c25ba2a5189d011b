// One embedded viewer as its hosts see it: creation with the page parameters, the
// browser's window, the window procedure of that window and the streams it consumes.
#pragma once

#include <cstdint>

#include "core/base/ref_obj.h"
#include "plugin/plug_data_eater.h"
#include "plugin/plugin_host.h"

namespace kor {

// Native handles cross this header untyped: a window is an HWND, the message arguments
// and the result are the window procedure's WPARAM, LPARAM and LRESULT.
using NativeWindow = void*;

// One page element's viewer. Created with new by the Netscape host (embedded by the
// control), which stores itself as host before any other call and deletes the instance
// when the element goes. Everything runs on the host's user-interface thread. Errors are
// thrown as ErrorX to the host callback, which reports them.
class PlugInst {
 public:
  PlugInst();
  ~PlugInst();
  PlugInst(const PlugInst&) = delete;
  PlugInst& operator=(const PlugInst&) = delete;

  // The host, not owned; set right after construction.
  void SetHost(PluginHost* host) noexcept { host_ = host; }
  PluginHost* Host() const noexcept { return host_; }

  // Parses the page parameters once: count name/value pairs, C strings, borrowed for
  // the call; null arrays or entries are ignored.
  void SetParams(int32_t count, const char* const* names, const char* const* values);

  // Gives the instance the host's window (drawn into over its whole client area), or
  // with null (or a handle that is no window any more) takes its drawing away. A new
  // window always replaces the old one; the size is the host's view of it.
  void SetWindow(NativeWindow window, int32_t width, int32_t height);
  // The host window keeps its handle but changed its size.
  void Resize(int32_t width, int32_t height);
  // The whole procedure of the host's window while the instance owns it: messages the
  // instance does not use go to the default procedure, never to the host's own.
  intptr_t HostWndProc(NativeWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam);

  // Consumers of a new host stream, by kind. The host keeps a counted reference for as
  // long as the stream is open. A scene stream replaces the scene being shown; an image
  // stream replaces the background picture; a script stream is taken and ignored.
  PlugDataEater* StartSceneStream();
  PlugDataEater* StartBackgroundImageStream();
  PlugDataEater* StartScriptStream();

 private:
  PluginHost* host_ = nullptr;
  // The stand-in instance's own state (see plug_inst_placeholder.cpp): the last scene
  // stream and the host window it paints.
  RefPtr<PlugDataEater> scene_stream_;
  NativeWindow window_ = nullptr;
};

}  // namespace kor
