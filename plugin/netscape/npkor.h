// The Netscape host: the module's face to a Netscape-style browser. The three exported
// entry points, the plug-in callbacks handed to the browser, thin wrappers over the
// browser's functions, and one InstanceData record per embedded scene, which owns the
// element's PlugInst, subclasses the browser's plug-in window and turns the browser's
// window and stream callbacks into calls on the instance. Everything runs on the
// browser's user-interface thread; no exception leaves a callback or an entry point.
#pragma once

#include <windows.h>

#include "core/base/array.h"
#include "plugin/netscape/np_api.h"
#include "plugin/plug_inst.h"
#include "plugin/plugin_host.h"

extern "C" {
// Exported undecorated (npkor.def). The browser calls NP_GetEntryPoints first, then
// NP_Initialize; NP_Shutdown after the last instance has gone.
NPError KOR_NP_ENTRY NP_GetEntryPoints(NPPluginFuncs* plugin_funcs);
NPError KOR_NP_ENTRY NP_Initialize(NPNetscapeFuncs* browser_funcs);
NPError KOR_NP_ENTRY NP_Shutdown(void);
}

namespace kor {

// One browser instance: allocated with the browser's allocator and constructed in
// place by NPP_New, destroyed in place and freed by NPP_Destroy (or by a failed
// NPP_New). Stored as the instance's private data.
class InstanceData : public PluginHost {
 public:
  InstanceData() noexcept = default;
  // Gives the window back to the browser and deletes an owned instance; streams still
  // open lose their consumers.
  ~InstanceData() override;

  int32_t GetURL(const char* url, const char* target, bool mailto) override;
  void ShowStatus(const char* text) override;
  int32_t BeforeFrame() override { return 0; }
  bool IsNonMicrosoftBrowser() override { return not_microsoft_; }

  // Takes the NPP_New arguments: reads the browser's user agent, creates the owned
  // PlugInst and hands it the page parameters. Throws ErrorX; the PlugInst made so far
  // stays held (the caller destroys the record).
  void Init(NPP instance, uint16_t mode, int16_t argc, char* argn[], char* argv[]);
  // The browser gives, changes (same handle: a new size) or takes away its window.
  void SetWindow(NPWindow* window);
  // Chooses the consumer of a new stream by MIME type and URL extension and makes the
  // stream record hold a reference to it. Throws ErrorX("Unknown", "Unknown stream
  // type") for streams the viewer does not read.
  void NewStream(const char* type, const char* url, NPStream* stream, uint32_t length);
  // Ends the stream's consumer (complete or not alike) and drops the stream's reference.
  void DestroyStream(NPStream* stream);
  // NPP_Destroy: window back to the browser, open streams ended, instance deleted.
  void Detach();

  PlugInst* Instance() const noexcept { return plug_; }

 private:
  void Subclass(NPWindow* record);
  void Unsubclass() noexcept;
  // Ends every stream still open, as the browser does before it destroys an instance;
  // for a browser that destroys first, so no consumer outlives the record.
  void EndOpenStreams() noexcept;
  void ForgetStream(NPStream* stream) noexcept;
  void DeleteInstance() noexcept;

  HWND window_ = nullptr;
  WNDPROC previous_procedure_ = nullptr;
  NPP instance_ = nullptr;
  // Non-null exactly while the window is subclassed.
  NPWindow* window_record_ = nullptr;
  uint16_t mode_ = 0;
  bool not_microsoft_ = false;
  PlugInst* plug_ = nullptr;
  bool owns_plug_ = false;
  // Streams whose private data holds a reference to a consumer.
  Array<NPStream*> open_streams_;
};

// The procedure of the browser's plug-in window while an instance holds it: the
// instance's HostWndProc, found through the window property "instance->pdata".
LRESULT CALLBACK HostSubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace kor
