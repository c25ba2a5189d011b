/*
 * Carries out registry operations on the Win32 registry, addressed by a root key's name and a
 * UTF-8 path. The methods share no state: each one resolves the root, converts the path to UTF-16,
 * and closes whatever handle it opened before returning. Failures come back only as false, without
 * the system's error code.
 */
#include "plugin/activex/registry_win32.h"

#include <windows.h>

#include <string>

namespace kor {

namespace {

// The match is exact and case-sensitive, so a short form such as "HKCR" gives null, which callers
// turn into failure.
HKEY RootKey(const std::string& root) {
  if (root == "HKEY_CLASSES_ROOT") return HKEY_CLASSES_ROOT;
  if (root == "HKEY_CURRENT_USER") return HKEY_CURRENT_USER;
  if (root == "HKEY_LOCAL_MACHINE") return HKEY_LOCAL_MACHINE;
  if (root == "HKEY_USERS") return HKEY_USERS;
  if (root == "HKEY_CURRENT_CONFIG") return HKEY_CURRENT_CONFIG;
  return nullptr;
}

std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  // The first call only measures. Because the length is passed explicitly, no terminator is
  // counted: the two UTF-8 bytes of "é" give size 1.
  int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0);
  std::wstring out(size_t(size > 0 ? size : 0), L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), int(text.size()), &out[0], size);
  return out;
}

// The key opened with access, or null.
HKEY Open(const std::string& root, const std::string& path, REGSAM access) {
  HKEY base = RootKey(root);
  HKEY key = nullptr;
  if (!base || RegOpenKeyExW(base, Wide(path).c_str(), 0, access, &key) != ERROR_SUCCESS) return nullptr;
  return key;
}

}  // namespace

bool Win32Registry::KeyExists(const std::string& root, const std::string& path) {
  HKEY key = Open(root, path, KEY_READ);
  if (!key) return false;
  RegCloseKey(key);
  return true;
}

// RegCreateKeyExW also creates missing parent keys and opens a key that already exists, so
// repeating the call succeeds.
bool Win32Registry::CreateKey(const std::string& root, const std::string& path) {
  HKEY base = RootKey(root);
  HKEY key = nullptr;
  if (!base || RegCreateKeyExW(base, Wide(path).c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                               nullptr) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

// The key must already exist, since Open never creates one; call CreateKey first.
bool Win32Registry::SetValue(const std::string& root, const std::string& path, const RegScriptValue& value) {
  HKEY key = Open(root, path, KEY_SET_VALUE);
  if (!key) return false;
  std::wstring name = Wide(value.name);
  // A null name addresses the key's default value.
  const wchar_t* value_name = name.empty() ? nullptr : name.c_str();
  // Stays the result, and so reports failure, if the kind matches no case.
  LONG result = ERROR_INVALID_DATA;
  switch (value.kind) {
    case RegScriptValue::Kind::kString: {
      std::wstring text = Wide(value.text);
      // REG_SZ data includes its terminator, counted in bytes: "ab" is stored as (2 + 1) * 2 = 6.
      result = RegSetValueExW(key, value_name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              DWORD((text.size() + 1) * sizeof(wchar_t)));
      break;
    }
    case RegScriptValue::Kind::kDword: {
      DWORD number = value.number;
      result = RegSetValueExW(key, value_name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
      break;
    }
    case RegScriptValue::Kind::kBinary:
      result = RegSetValueExW(key, value_name, 0, REG_BINARY, value.bytes.data(), DWORD(value.bytes.size()));
      break;
  }
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

bool Win32Registry::DeleteValue(const std::string& root, const std::string& path, const std::string& name) {
  HKEY key = Open(root, path, KEY_SET_VALUE);
  // With no key there is no value left to delete, which counts as success; a key that KeyExists
  // can still open means failure.
  if (!key) return !KeyExists(root, path);
  LONG result = RegDeleteValueW(key, Wide(name).c_str());
  RegCloseKey(key);
  return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

bool Win32Registry::DeleteTree(const std::string& root, const std::string& path) {
  HKEY base = RootKey(root);
  // An empty path would name the root itself, so it is refused before anything is deleted.
  if (!base || path.empty()) return false;
  LONG result = RegDeleteTreeW(base, Wide(path).c_str());
  return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

// Counts direct children only; a key that cannot be opened answers false, just like one without
// subkeys.
bool Win32Registry::HasSubkeys(const std::string& root, const std::string& path) {
  HKEY key = Open(root, path, KEY_READ);
  if (!key) return false;
  DWORD subkeys = 0;
  LONG result = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr);
  RegCloseKey(key);
  return result == ERROR_SUCCESS && subkeys > 0;
}

}  // namespace kor
