#include "core/threads/callback_list.h"

namespace kor {

bool CallbackList::Remove(Callback::Function function, void* context) {
  for (int32_t i = 0; i < entries_.Count(); ++i) {
    if (entries_[i].function == function && entries_[i].context == context) {
      entries_.RemoveAt(i);
      return true;
    }
  }
  return false;
}

void CallbackList::Notify(void* sender) {
  // A callback may add or remove entries, which can move the storage: call a copy.
  for (int32_t i = 0; i < entries_.Count(); ++i) {
    const Callback entry = entries_[i];
    entry.Call(sender);
  }
}

}  // namespace kor
