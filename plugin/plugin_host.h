// The host of one viewer instance: what the instance asks of the browser or the control
// that embeds it.
#pragma once

#include <cstdint>

namespace kor {

// Implemented by the Netscape host's instance record and by the ActiveX control; the
// instance reaches its page only through it. Every operation runs on the host's
// user-interface thread; a host that has lost its browser throws ErrorX. Texts are
// borrowed for the call.
//
// The declaration order is the slot order; keep it.
class PluginHost {
 public:
  PluginHost() = default;
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // Opens url in the named target frame; a null target delivers the URL to this instance
  // as a new stream. mailto tells that the URL is a "mailto:" link. Returns the host's
  // result code (0 on success, or when nothing could be asked).
  virtual int32_t GetURL(const char* url, const char* target, bool mailto) = 0;
  // Shows text in the host's status line.
  virtual void ShowStatus(const char* text) = 0;
  // Asked before every frame: 0 from the Netscape host, 1 from the control. Nothing in
  // the instance depends on the answer.
  virtual int32_t BeforeFrame() = 0;
  // True when the browser is not Microsoft's (the control answers false).
  virtual bool IsNonMicrosoftBrowser() = 0;
  virtual ~PluginHost() = default;
};

}  // namespace kor
