// The control's COM module: the lock count that keeps the module loaded and the engine
// running, the class factory, the type library, and the registration of the control.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>

namespace kor {

// One per process. Every live control, every live download and every LockServer(TRUE)
// holds one lock; the first lock starts the engine (an error there is shown without an
// instance and the count stays taken), the last unlock stops it. Any thread.
class KorModule {
 public:
  static KorModule& Instance() noexcept;

  long Lock() noexcept;
  long Unlock() noexcept;
  long LockCount() const noexcept;

  // The type information of ITrellum's vtable interface (the dual interface's
  // TKIND_INTERFACE half), loaded from this module's TYPELIB resource on first use and
  // kept until the last unlock; null when it cannot be loaded. Borrowed.
  ITypeInfo* TrellumTypeInfo() noexcept;
  // The class's type information (for IProvideClassInfo). Borrowed; null on failure.
  ITypeInfo* ClassTypeInfo() noexcept;

  // The module's file name.
  static bool ModulePath(wchar_t* path, DWORD size) noexcept;

 private:
  KorModule() = default;
  bool LoadTypeInfo() noexcept;
};

// The registry entries of the control (the REGISTRY 153 script and the two component
// categories): written with do_register, else removed. Returns the script's result;
// category failures do not change it.
HRESULT UpdateTrellumRegistry(bool do_register) noexcept;

// The default browser's open command with "%1" appended quoted, or what of it was found
// (possibly empty).
std::wstring DefaultBrowserOpenCommand();

}  // namespace kor
