// Texts between the control's UTF-16 strings and the engine's 8-bit strings, through
// the ANSI code page.
#pragma once

#include <windows.h>

#include <string>

namespace kor {

// Null gives the empty text.
std::wstring AnsiToWide(const char* text);
std::string WideToAnsi(const wchar_t* text);

// A BSTR as an 8-bit text that keeps a null BSTR null.
class AnsiText {
 public:
  explicit AnsiText(const wchar_t* text) : null_(text == nullptr), text_(WideToAnsi(text)) {}
  const char* Get() const noexcept { return null_ ? nullptr : text_.c_str(); }

 private:
  bool null_;
  std::string text_;
};

// A new BSTR of the 8-bit text (null gives an empty string); E_OUTOFMEMORY when it
// cannot be made. out must not be null.
HRESULT NewBstrFromAnsi(const char* text, BSTR* out) noexcept;

}  // namespace kor
