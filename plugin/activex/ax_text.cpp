/*
 * Converts between the ANSI code page and UTF-16 by asking the Win32 call for the size first, then
 * converting into a string of that size.
 */
#include "plugin/activex/ax_text.h"

#include <oleauto.h>

namespace kor {

std::wstring AnsiToWide(const char* text) {
  if (!text || !*text) return std::wstring();
  int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (size <= 1) return std::wstring();
  // The size includes the terminating null, because the length is passed as -1: "abc" gives 4, and
  // the resize below cuts the string back to 3.
  std::wstring out(size_t(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, &out[0], size);
  out.resize(size_t(size - 1));
  return out;
}

std::string WideToAnsi(const wchar_t* text) {
  if (!text || !*text) return std::string();
  int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string out(size_t(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, &out[0], size, nullptr, nullptr);
  out.resize(size_t(size - 1));
  return out;
}

HRESULT NewBstrFromAnsi(const char* text, BSTR* out) noexcept {
  try {
    // Building the wide text can throw, and an exception must not leave a noexcept function.
    std::wstring wide = AnsiToWide(text);
    *out = SysAllocStringLen(wide.data(), UINT(wide.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
  } catch (...) {
    *out = nullptr;
    return E_OUTOFMEMORY;
  }
}

}  // namespace kor
