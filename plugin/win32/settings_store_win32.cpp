// The settings store over the Win32 registry.
#include <windows.h>

#include <vector>

#include "plugin/settings_store.h"

namespace kor {

namespace {

// Reads and writes registry values through key handles that live for one call. An access walks
// from root_ over "Software", company_ and product_ to the section, and the levels below
// "Software" are created on the way, so even a read can leave empty keys behind. OpenProductKey
// and OpenSection return a handle the caller must close, or null; the callers here give it to a
// KeyHolder. A failed lookup yields the caller's default, a failed write false.
constexpr REGSAM kAccess = KEY_READ | KEY_WRITE;  // 0x2001F

HKEY CreateKey(HKEY parent, const char* name) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, kAccess, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return nullptr;
  }
  return key;
}

// Closes the key when the scope ends.
struct KeyHolder {
  HKEY key;
  explicit KeyHolder(void* k) noexcept : key(static_cast<HKEY>(k)) {}
  ~KeyHolder() {
    if (key) RegCloseKey(key);
  }
  KeyHolder(const KeyHolder&) = delete;
  KeyHolder& operator=(const KeyHolder&) = delete;
};

}  // namespace

void* SettingsStore::OpenProductKey() const {
  HKEY software = nullptr;
  // "Software" must be there already; the two levels below it are made when missing.
  if (RegOpenKeyExA(reinterpret_cast<HKEY>(root_), "Software", 0, kAccess, &software) != ERROR_SUCCESS) {
    return nullptr;
  }
  HKEY company = CreateKey(software, company_.CStr());
  // An open subkey does not depend on its parent's handle, so the parent can be closed before the
  // result is checked, which covers both outcomes.
  RegCloseKey(software);
  if (!company) return nullptr;
  HKEY product = CreateKey(company, product_.CStr());
  RegCloseKey(company);
  return product;
}

void* SettingsStore::OpenSection(const char* section) const {
  KeyHolder product(OpenProductKey());
  if (!product.key || !section) return nullptr;
  return CreateKey(product.key, section);
}

uint32_t SettingsStore::GetDword(const char* section, const char* name, uint32_t default_value) const {
  KeyHolder key(OpenSection(section));
  if (!key.key) return default_value;
  // Zeroed first, and only a value of exactly four bytes counts: a shorter value of
  // another type would leave bytes of nothing in the result.
  uint32_t value = 0;
  DWORD size = sizeof value;
  // The type is not asked for, so four bytes of REG_BINARY count too. An eight-byte value fails
  // with ERROR_MORE_DATA and gives the default.
  if (RegQueryValueExA(key.key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      size != sizeof value) {
    return default_value;
  }
  return value;
}

String SettingsStore::GetString(const char* section, const char* name, const char* default_value) const {
  try {
    KeyHolder key(OpenSection(section));
    if (!key.key) return String(default_value);
    DWORD size = 0;
    if (RegQueryValueExA(key.key, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return String(default_value);
    // Registry strings may be stored without their terminator, hence the extra byte: "abc" kept as
    // three bytes gets a buffer of four, and data[3] ends it.
    std::vector<char> data(size_t(size) + 1, 0);
    if (RegQueryValueExA(key.key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &size) !=
        ERROR_SUCCESS) {
      return String(default_value);
    }
    data[size < data.size() ? size : data.size() - 1] = 0;
    return String(data.data());
  } catch (...) {
    return String();
  }
}

bool SettingsStore::SetDword(const char* section, const char* name, uint32_t value) const {
  KeyHolder key(OpenSection(section));
  if (!key.key) return false;
  return RegSetValueExA(key.key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
         ERROR_SUCCESS;
}

bool SettingsStore::SetString(const char* section, const char* name, const char* text) const {
  // A null name deletes the whole section. It goes through the product key, since OpenSection
  // would first create a missing section. RegDeleteKeyA refuses a key that has subkeys.
  if (!name) {
    KeyHolder product(OpenProductKey());
    return product.key && section && RegDeleteKeyA(product.key, section) == ERROR_SUCCESS;
  }
  KeyHolder key(OpenSection(section));
  if (!key.key) return false;
  // A null text deletes the value; false also means that it was not there.
  if (!text) return RegDeleteValueA(key.key, name) == ERROR_SUCCESS;
  return RegSetValueExA(key.key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        DWORD(lstrlenA(text) + 1)) == ERROR_SUCCESS;
}

}  // namespace kor
