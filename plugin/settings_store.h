// The viewer's per-user settings: values in a section of the product's key under the
// user's part of the system registry.
#pragma once

#include <cstdint>

#include "core/base/string.h"

namespace kor {

// One product's settings below root\"Software"\company\product\section. Every key is
// opened (created when missing) for reading and writing and closed again before an
// operation returns. No operation throws: a key that cannot be opened makes a read give
// its default and a write false. The registry is the Windows builds' (plugin/win32/);
// elsewhere every read gives its default and every write false. Any thread.
class SettingsStore {
 public:
  // root: a predefined registry key (an HKEY value); kCurrentUser for the user's own.
  static constexpr uintptr_t kCurrentUser = 0x80000001u;

  SettingsStore(const char* company, const char* product, uintptr_t root);
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // A 32-bit value stored as exactly 4 bytes (REG_DWORD, or 4 bytes of another type);
  // anything else, or no value, gives the default.
  uint32_t GetDword(const char* section, const char* name, uint32_t default_value) const;
  // The text of the value (its bytes up to the first zero); default_value when the value
  // is missing or cannot be read.
  String GetString(const char* section, const char* name, const char* default_value) const;
  bool SetDword(const char* section, const char* name, uint32_t value) const;
  // With a text: a REG_SZ with its terminating zero. A null text deletes the value; a
  // null name deletes the section key itself (which must have no subkeys).
  bool SetString(const char* section, const char* name, const char* text) const;

  const String& Company() const noexcept { return company_; }
  const String& Product() const noexcept { return product_; }

 private:
  // Both return an open key (an HKEY) or null; the caller closes it.
  void* OpenProductKey() const;
  void* OpenSection(const char* section) const;

  String company_;
  String product_;
  uintptr_t root_;
};

// The viewer's store: company "Corvanta", product "Trellum", the current user.
extern SettingsStore g_Settings;

}  // namespace kor
