/*
 * Counts bytes against a limit without taking locks. A MemoryBudgetScope sets the thread's current
 * budget, and a MemoryCharge that has none picks it up in Set. From then on only differences in
 * its amount are charged or released.
 */
#include "core/base/memory_budget.h"

#include <utility>

namespace kor {

namespace {
thread_local MemoryBudget* current_budget = nullptr;
}  // namespace

bool MemoryBudget::TryCharge(int64_t bytes) noexcept {
  if (bytes <= 0) return true;
  const int64_t limit = Limit();
  // A failed exchange reloads used, so the limit is tested again against other threads' charges.
  // With limit 100 and used 90, a request of 20 exceeds the remaining 10 and is refused.
  int64_t used = used_.load(std::memory_order_relaxed);
  do {
    // Written as a difference so that a huge request cannot overflow the sum.
    if (bytes > limit - used) return false;
  } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
  const int64_t now = used + bytes;
  int64_t peak = peak_.load(std::memory_order_relaxed);
  while (now > peak && !peak_.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return true;
}

void MemoryBudget::Release(int64_t bytes) noexcept {
  if (bytes > 0) used_.fetch_sub(bytes, std::memory_order_relaxed);
}

MemoryBudget* MemoryBudget::Current() noexcept { return current_budget; }

MemoryBudgetScope::MemoryBudgetScope(MemoryBudget* budget) noexcept : previous_(current_budget) {
  current_budget = budget;
}

MemoryBudgetScope::~MemoryBudgetScope() { current_budget = previous_; }

MemoryCharge::MemoryCharge(MemoryCharge&& other) noexcept
    : budget_(std::move(other.budget_)), bytes_(other.bytes_) {
  other.bytes_ = 0;
}

MemoryCharge& MemoryCharge::operator=(MemoryCharge&& other) noexcept {
  if (this != &other) {
    // The old bytes must go back to the old budget before budget_ is replaced.
    Clear();
    budget_ = std::move(other.budget_);
    bytes_ = other.bytes_;
    other.bytes_ = 0;
  }
  return *this;
}

void MemoryCharge::Set(int64_t bytes) {
  if (bytes < 0) bytes = 0;
  Bind();
  // Bytes without a budget are only recorded; while non-zero, they keep Bind from attaching a
  // budget that never charged them.
  if (!budget_) {
    bytes_ = bytes;
    return;
  }
  if (bytes > bytes_) {
    budget_->Charge(bytes - bytes_);
  } else {
    budget_->Release(bytes_ - bytes);
  }
  bytes_ = bytes;
}

void MemoryCharge::Clear() noexcept {
  if (budget_) budget_->Release(bytes_);
  bytes_ = 0;
}

}  // namespace kor
