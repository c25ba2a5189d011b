/*
 * Implements a copy-on-write text: a string points at characters that sit right behind a header
 * with a reference count, a length and a capacity. Copies share a block by raising its count, and
 * writers first make sure that they are its only holder or build a new block and adopt it. A
 * negative count marks a locked block, which copies duplicate instead of sharing. The empty text
 * is one static block that counting and freeing skip, so code tests for it before touching a
 * header.
 */
#include "core/base/string.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "core/base/error.h"

namespace kor {

// The one static empty text: its count is never touched and it is never freed.
struct StringEmptyBlock {
  String::Header header;
  char text[1];
};

namespace {

static_assert(sizeof(std::atomic<int32_t>) == 4, "the block header is three 32-bit fields");

StringEmptyBlock g_empty = {{{1}, 0, 0}, {0}};

// The 64 spare bytes keep header, text and terminator together within the int32_t range: 12 +
// 2147483583 + 1 is still below 2147483647.
constexpr int32_t kMaxLength = std::numeric_limits<int32_t>::max() - 64;

int32_t CheckedLength(std::size_t n) {
  if (n > std::size_t(kMaxLength)) throw MemErrorX("malloc failed", n);
  return int32_t(n);
}

}  // namespace

const char* String::EmptyText() noexcept { return g_empty.text; }

// Returns the text, not the block's start, with a count of 1 that belongs to the caller. Capacity
// leaves out the terminator, so n = 5 takes 12 + 1 + 5 = 18 bytes; the n characters are left for
// the caller to fill.
char* String::NewBlock(int32_t n) {
  if (n < 0 || n > kMaxLength) throw MemErrorX("malloc failed", std::size_t(n < 0 ? 0 : n));
  void* memory = MallocOrThrow(CheckedAdd(sizeof(Header) + 1, std::size_t(n)));
  Header* h = new (memory) Header{{1}, n, n};
  char* text = reinterpret_cast<char*>(h + 1);
  text[n] = 0;
  return text;
}

String::String() noexcept : text_(g_empty.text) {}

String::String(const char* text) : text_(g_empty.text) {
  if (text && *text) {
    int32_t n = CheckedLength(std::strlen(text));
    text_ = NewBlock(n);
    std::memcpy(text_, text, std::size_t(n));
  }
}

String::String(const String& other) : text_(g_empty.text) {
  if (other.IsEmptyText()) return;
  Header* h = Head(other.text_);
  // A locked block's holder may be writing through its raw buffer, so sharing it would let the
  // copy change too.
  if (h->refs.load(std::memory_order_relaxed) < 0) {
    text_ = NewBlock(h->length);
    std::memcpy(text_, other.text_, std::size_t(h->length));
  } else {
    h->refs.fetch_add(1, std::memory_order_relaxed);
    text_ = other.text_;
  }
}

String::String(String&& other) noexcept : text_(other.text_) { other.text_ = g_empty.text; }

String::~String() {
  if (IsEmptyText()) return;
  Header* h = Head(text_);
  // Below 1 covers both last holders: an ordinary count going from 1 to 0 and a locked one going
  // from -1 to -2.
  if (h->refs.fetch_sub(1, std::memory_order_acq_rel) - 1 < 1) {
    h->~Header();
    std::free(h);
  }
}

void String::Release() noexcept {
  if (IsEmptyText()) return;
  char* old = text_;
  text_ = g_empty.text;
  Header* h = Head(old);
  if (h->refs.fetch_sub(1, std::memory_order_acq_rel) - 1 < 1) {
    h->~Header();
    std::free(h);
  }
}

void String::Adopt(char* block) noexcept {
  Release();
  text_ = block;
}

String& String::operator=(const String& other) {
  if (text_ == other.text_) return *this;
  bool mine_locked = !IsEmptyText() && Head(text_)->refs.load(std::memory_order_relaxed) < 0;
  bool theirs_locked = !other.IsEmptyText() && Head(other.text_)->refs.load(std::memory_order_relaxed) < 0;
  // With a lock on either side the characters are copied; a locked target with enough capacity
  // keeps its block, so the pointer from LockBuffer stays valid.
  if (mine_locked || theirs_locked) {
    AssignChars(other.Length(), other.text_);
    return *this;
  }
  if (!other.IsEmptyText()) Head(other.text_)->refs.fetch_add(1, std::memory_order_relaxed);
  Adopt(other.text_);
  return *this;
}

String& String::operator=(String&& other) noexcept {
  if (this != &other) {
    Release();
    text_ = other.text_;
    other.text_ = g_empty.text;
  }
  return *this;
}

String& String::operator=(const char* text) {
  AssignChars(text ? CheckedLength(std::strlen(text)) : 0, text);
  return *this;
}

String& String::operator+=(const char* text) {
  if (text) AppendChars(CheckedLength(std::strlen(text)), text);
  return *this;
}

String& String::operator+=(const String& text) {
  // Copy the holder first: appending a string to itself must not lose its block.
  String keep(text);
  AppendChars(keep.Length(), keep.text_);
  return *this;
}

void String::Allocate(int32_t n) {
  if (n == 0) {
    Release();
    return;
  }
  Adopt(NewBlock(n));
}

void String::Unshare() {
  if (IsEmptyText()) return;
  Header* h = Head(text_);
  // A locked block (-1) counts as unshared and stays in place.
  if (h->refs.load(std::memory_order_acquire) > 1) {
    char* copy = NewBlock(h->length);
    std::memcpy(copy, text_, std::size_t(h->length));
    Adopt(copy);
  }
}

void String::AssignChars(int32_t n, const char* chars) {
  if (n < 0) throw MemErrorX("malloc failed", 0);
  if (!IsEmptyText()) {
    Header* h = Head(text_);
    // A sole or locked holder with room writes in place and keeps its capacity: 3 characters put
    // into a block of 10 leave length 3, capacity 10. The move allows for chars that point into
    // this very text.
    if (h->refs.load(std::memory_order_acquire) < 2 && h->capacity >= n) {
      if (n) std::memmove(text_, chars, std::size_t(n));
      h->length = n;
      text_[n] = 0;
      return;
    }
  }
  if (n == 0) {
    Release();
    return;
  }
  char* block = NewBlock(n);
  std::memcpy(block, chars, std::size_t(n));
  Adopt(block);  // after the copy: chars may lie in the old block
}

void String::AppendChars(int32_t n, const char* chars) {
  if (n < 0) throw MemErrorX("malloc failed", 0);
  if (n == 0) return;
  int32_t length = Length();
  int32_t total = CheckedLength(std::size_t(length) + std::size_t(n));
  if (!IsEmptyText()) {
    Header* h = Head(text_);
    if (h->refs.load(std::memory_order_acquire) < 2 && h->capacity >= total) {
      std::memmove(text_ + length, chars, std::size_t(n));
      h->length = total;
      text_[total] = 0;
      return;
    }
  }
  char* block = NewBlock(total);
  std::memcpy(block, text_, std::size_t(length));
  std::memcpy(block + length, chars, std::size_t(n));
  Adopt(block);
}

char* String::GetBuffer(int32_t n) {
  if (n < 0) throw MemErrorX("malloc failed", 0);
  Unshare();
  int32_t length = Length();
  // The static empty text must not be written, so any n above 0 needs a block of its own. Growing
  // keeps the old text and length: "abc" in a block of 3 with n = 10 gets capacity 10 and length
  // 3.
  if (IsEmptyText() ? n > 0 : Capacity() < n) {
    char* block = NewBlock(n > length ? n : length);
    std::memcpy(block, text_, std::size_t(length));
    Head(block)->length = length;
    block[length] = 0;
    Adopt(block);
  }
  return text_;
}

void String::ReleaseBuffer(int32_t n) {
  Unshare();
  if (IsEmptyText()) return;
  Header* h = Head(text_);
  if (n < 0) {
    // Without a terminator inside the capacity, the whole capacity becomes the text.
    const void* end = std::memchr(text_, 0, std::size_t(h->capacity));
    n = end ? int32_t(static_cast<const char*>(end) - text_) : h->capacity;
  }
  if (n > h->capacity) n = h->capacity;
  h->length = n;
  text_[n] = 0;
}

char* String::LockBuffer(int32_t n) {
  char* buffer = GetBuffer(n);
  if (!IsEmptyText()) Head(text_)->refs.store(-1, std::memory_order_relaxed);
  return buffer;
}

void String::UnlockBuffer() noexcept {
  if (IsEmptyText()) return;
  Header* h = Head(text_);
  // GetBuffer left the block with one holder and locked blocks are not shared, so 1 is the right
  // count.
  if (h->refs.load(std::memory_order_relaxed) < 0) h->refs.store(1, std::memory_order_relaxed);
}

void String::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    FormatArgs(format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
}

void String::FormatArgs(const char* format, va_list args) {
  // Measure exactly: any estimate from the format alone misses size modifiers and huge
  // floating-point values, and the formatter would then write past the block.
  va_list measure;
  va_copy(measure, args);
  int n = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (n <= 0) {
    Release();
    return;
  }
  // A fresh block: the arguments may point into the current text.
  char* block = NewBlock(CheckedLength(std::size_t(n)));
  int written = std::vsnprintf(block, std::size_t(n) + 1, format, args);
  Header* h = Head(block);
  // A zero character printed by %c ends the text early, so the length can be below n.
  h->length = written < 0 ? 0 : int32_t(std::strlen(block));
  block[h->length] = 0;
  Adopt(block);
}

String operator+(const String& a, const char* b) {
  String result;
  int32_t extra = b ? CheckedLength(std::strlen(b)) : 0;
  int32_t total = CheckedLength(std::size_t(a.Length()) + std::size_t(extra));
  char* buffer = result.GetBuffer(total);
  std::memcpy(buffer, a.CStr(), std::size_t(a.Length()));
  if (extra) std::memcpy(buffer + a.Length(), b, std::size_t(extra));
  // Sets the length, which GetBuffer left at 0; with both parts empty it returns at once and the
  // static text stays untouched.
  result.ReleaseBuffer(total);
  return result;
}

bool operator==(const String& a, const char* b) noexcept {
  return std::strcmp(a.CStr(), b ? b : "") == 0;
}

}  // namespace kor
