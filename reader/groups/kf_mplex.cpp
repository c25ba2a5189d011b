#include "reader/groups/kf_mplex.h"

#include <new>

#include "core/base/error.h"

namespace kor {

// ---------------------------------------------------------------------------------------
// Round robin

void KFMplexNonStretch::Add(KFParContext* context) {
  if (!context) return;
  contexts_.PushBack(context);
  ++live_;
}

KFParContext* KFMplexNonStretch::Current() const { return live_ ? contexts_[current_] : nullptr; }

void KFMplexNonStretch::Advance() {
  if (live_ == 0) return;
  if (contexts_[current_]->Remaining() == 0) {
    contexts_[current_] = nullptr;
    --live_;
  }
  // The next live context after the current one, or the first after a wrap: what moving
  // the later contexts down one place would give, without the move.
  do {
    ++current_;
  } while (current_ < contexts_.Count() && !contexts_[current_]);
  if (current_ >= contexts_.Count()) {
    Compact();
    current_ = 0;
  }
}

void KFMplexNonStretch::Compact() {
  int32_t kept = 0;
  for (int32_t i = 0; i < contexts_.Count(); ++i) {
    if (contexts_[i]) contexts_[kept++] = contexts_[i];
  }
  contexts_.SetSize(kept);  // shrinking never reallocates
}

// ---------------------------------------------------------------------------------------
// Least delivered first

KFMplexStretch::KFMplexStretch() { heap_.Reserve(8); }

KFMplexStretch::~KFMplexStretch() {
  for (Record* record : heap_) delete record;
}

void KFMplexStretch::Add(KFParContext* context) {
  heap_.ReserveMore(1);  // so that the new record cannot be lost to a failed append
  Record* record = new (std::nothrow) Record{KeyOf(context), 0, -1, context};
  if (!record) throw MemErrorX("malloc failed", sizeof(Record));
  heap_.PushBack(record);
  record->index = heap_.Count() - 1;
  SiftUp(record->index);
}

KFParContext* KFMplexStretch::Current() const { return heap_.Empty() ? nullptr : heap_[0]->context; }

void KFMplexStretch::Advance() {
  if (heap_.Empty()) return;
  Record* root = heap_[0];
  if (root->context->Remaining() == 0) {
    Record* last = heap_.Back();
    heap_.RemoveAt(heap_.Count() - 1);
    root->index = -1;
    delete root;
    if (last != root) {
      Place(last, 0);
      SiftDown(0);
    }
    return;
  }
  root->key = KeyOf(root->context);
  SiftDown(0);
}

void KFMplexStretch::SiftUp(int32_t i) {
  Record* record = heap_[i];
  while (i > 0) {
    int32_t parent = (i - 1) / 2;
    if (!Before(*record, *heap_[parent])) break;
    Place(heap_[parent], i);
    i = parent;
  }
  Place(record, i);
}

void KFMplexStretch::SiftDown(int32_t i) {
  Record* record = heap_[i];
  const int32_t count = heap_.Count();
  for (;;) {
    int32_t child = 2 * i + 1;
    if (child >= count) break;
    // The right child only when it is strictly before the left one.
    if (child + 1 < count && Before(*heap_[child + 1], *heap_[child])) ++child;
    if (!Before(*heap_[child], *record)) break;
    Place(heap_[child], i);
    i = child;
  }
  Place(record, i);
}

}  // namespace kor
