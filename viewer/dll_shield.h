// Keeps the module and a dying instance's outer object alive across the unwinding of a
// modal loop that the instance opened (Windows builds; viewer/win32/dll_shield.cpp).
#pragma once

#include <cstdint>

#include "core/threads/event.h"

namespace kor {

// Use around a modal loop (dialog, popup menu) run from the instance's window events:
//   1. construct the shield on the stack and publish its address to the instance;
//   2. run the loop;
//   3. withdraw the address and call Check.
// When the browser destroys the instance during step 2, the instance's destruction calls
// Arm. Check then throws DLLShieldX, which unwinds the stack out of the dead instance's
// frames up to the window procedure (which catches it and returns 0). Meanwhile a short
// release thread holds an extra reference on this module (and on opengl32.dll when it is
// loaded) so the module's code stays mapped while frames of it are still on the stack;
// 150 ms later it has the window thread release the target and then drops the module
// reference with a call that does not return into the module.
//
// Window thread only (the thread that runs the modal loop). Not copyable; lives on the
// stack.
class DLLShield {
 public:
  // The object kept alive across the unwinding (the ActiveX control): its reference count.
  class DLLShieldTarget {
   public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

   protected:
    ~DLLShieldTarget() = default;
  };

  // Thrown by value by Check, caught by reference in the window procedures.
  class DLLShieldX {};

  DLLShield() = default;
  ~DLLShield() = default;
  DLLShield(const DLLShield&) = delete;
  DLLShield& operator=(const DLLShield&) = delete;

  // Takes a reference on target (when not null), on this module and on opengl32.dll when
  // it is loaded. Called by the instance's destruction while the modal loop runs; a second
  // Arm adds nothing.
  void Arm(DLLShieldTarget* target);
  // Right after the modal loop: returns when not armed; when armed, hands the references
  // to the release thread and throws DLLShieldX (also when the thread cannot start; the
  // references are then kept for good, which only costs the module staying loaded).
  void Check();

  // Windows builds: unregisters the release window's class (engine stop), so that a
  // module loaded again does not find a class whose procedure lay in the old image.
  static bool UnregisterWindowClass() noexcept;

  bool IsArmed() const noexcept { return armed_; }
  bool HoldsOpenGL() const noexcept { return opengl_ != nullptr; }

 private:
  struct ReleaseThreadStart;  // the release thread's side (viewer/win32/dll_shield.cpp)
  friend struct ReleaseThreadStart;

  Event released_;                     // auto-reset: the release thread has copied the fields
  bool armed_ = false;
  void* module_ = nullptr;             // HMODULE: the extra reference on this module
  DLLShieldTarget* target_ = nullptr;  // holds one reference when armed
  void* opengl_ = nullptr;             // HMODULE: the extra reference on opengl32.dll, or null
  void* ui_window_ = nullptr;          // HWND: where the release thread asks for the target's release
};

}  // namespace kor
