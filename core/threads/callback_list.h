// Function-and-context callbacks and the list that notifies them in order.
#pragma once

#include <cstdint>

#include "core/base/array.h"

namespace kor {

// A callback record {function, context}. The function is called as function(sender,
// context, record): the sender is the calling object, the record lets a function tell which
// registration it is. Callers that have no use for the result ignore it. Plain data: copy freely.
struct Callback {
  using Function = bool (*)(void* sender, void* context, const Callback* record);

  Function function = nullptr;
  void* context = nullptr;

  // Calls the function; a record without one returns false.
  bool Call(void* sender) const { return function ? function(sender, context, this) : false; }
};

// An ordered list of callbacks. Notify calls every entry in array order; an entry that a
// callback adds or removes during Notify is seen or skipped by index, never by a stale
// pointer. Not thread-safe: the owner calls it on one thread or under its own lock.
class CallbackList {
 public:
  void Add(const Callback& callback) { entries_.PushBack(callback); }
  void Add(Callback::Function function, void* context) { Add(Callback{function, context}); }
  // Removes the first entry with this function and context; false when there is none.
  bool Remove(Callback::Function function, void* context);
  void Notify(void* sender);
  int32_t Count() const noexcept { return entries_.Count(); }
  const Callback& operator[](int32_t i) const noexcept { return entries_[i]; }
  void Clear() noexcept { entries_.Clear(); }

 private:
  Array<Callback> entries_;
};

}  // namespace kor
