// The engine's text type: one pointer wide, shared copy-on-write, printf-style formatting.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>

namespace kor {

// A zero-terminated text in a heap block preceded by {reference count, length, capacity}.
// Copies share the block (counted atomically, so copies may live and die on different
// threads); the first write to a shared block makes a private copy. All empty strings
// share one static text that is never counted or freed. One String object is written by
// one thread at a time. Allocation failures throw MemErrorX; lengths beyond 32-bit counts
// are refused the same way.
class String {
 public:
  String() noexcept;
  // A null or empty C string gives the shared empty text.
  String(const char* text);  // NOLINT: implicit, texts pass as C strings
  // Shares the block, or copies the characters when the source's block is locked.
  String(const String& other);
  String(String&& other) noexcept;
  ~String();

  String& operator=(const String& other);
  String& operator=(String&& other) noexcept;
  String& operator=(const char* text);  // null assigns the empty text
  String& operator+=(const char* text);  // null appends nothing
  String& operator+=(const String& text);

  // Replaces the text by a new block of n characters with count 1 (contents undefined but
  // terminated); 0 gives the empty text.
  void Allocate(int32_t n);
  // Drops this string's reference and leaves it empty.
  void Release() noexcept;
  // Gives this string a private copy of a shared block before a write.
  void Unshare();

  // Sets the text to n characters at chars, which may point into this string's own text.
  void AssignChars(int32_t n, const char* chars);
  // Appends n characters at chars, which may point into this string's own text.
  void AppendChars(int32_t n, const char* chars);

  // Room for at least n characters in a private block, the text kept; returns the buffer
  // for direct writing (n + 1 bytes with the terminator). End with ReleaseBuffer. For
  // n = 0 on an empty string the returned text must not be written.
  char* GetBuffer(int32_t n);
  // Sets the length to n, or with -1 to the length of the zero-terminated text in the
  // buffer, and writes the terminator; n is cut to the capacity.
  void ReleaseBuffer(int32_t n = -1);
  // Marks the private block as unshareable while its buffer is held for writing: copies
  // of the string then copy the characters. UnlockBuffer makes it shareable again.
  char* LockBuffer(int32_t n);
  void UnlockBuffer() noexcept;

  // printf-style formatting into this string, measured exactly before it is written; the
  // arguments may point into this string's own text. A format the C library rejects
  // leaves the empty text.
  void Format(const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));
  void FormatArgs(const char* format, va_list args) __attribute__((format(gnu_printf, 2, 0)));

  const char* CStr() const noexcept { return text_; }
  int32_t Length() const noexcept { return Head(text_)->length; }
  int32_t Capacity() const noexcept { return Head(text_)->capacity; }
  bool IsEmpty() const noexcept { return Length() == 0; }
  char operator[](int32_t i) const noexcept { return text_[i]; }

 private:
  struct Header {
    std::atomic<int32_t> refs;
    int32_t length;
    int32_t capacity;
  };
  friend struct StringEmptyBlock;

  static Header* Head(const char* text) noexcept {
    return reinterpret_cast<Header*>(const_cast<char*>(text) - sizeof(Header));
  }
  static char* NewBlock(int32_t n);
  static const char* EmptyText() noexcept;
  bool IsEmptyText() const noexcept { return text_ == EmptyText(); }
  void Adopt(char* block) noexcept;

  char* text_;
};

// A new string holding both texts (a null C string adds nothing).
String operator+(const String& a, const char* b);

bool operator==(const String& a, const char* b) noexcept;
inline bool operator!=(const String& a, const char* b) noexcept { return !(a == b); }

}  // namespace kor
