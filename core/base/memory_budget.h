// The memory budget of one scene read: the large allocations of everything the read
// builds (meshes and their pools, coder models, histories, builder tables, textures and
// JPEG decoders, group contexts, per-object bookkeeping) are charged to it before they are
// made and released back when they are freed, so that a small hostile stream cannot make
// the reader take more than the host allows.
//
// Ownership: the budget is reference counted. The scene file holds one reference, every
// live MemoryCharge another, so an object that outlives its read (a mesh handed to the
// viewer) still gives its bytes back to the right budget. Threads: Charge and Release are
// atomic and may be called from any thread (the sub-streams of a group charge one budget
// from several reader threads). Bad input: a charge that would pass the limit throws
// MemoryBudgetX, ("Reader", "Not enough memory"), and charges nothing; the reader stores
// it in the tag's place, as any other error of the tag.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/base/error.h"
#include "core/base/ref_obj.h"

namespace kor {

// What one scene read may hold at once unless the host says otherwise. A mesh object is
// charged about 115 bytes a face at its peak (records, history, builder tables and
// positions), so one at the mesh limits (2^24 faces) takes about 1.9 GB; the rest is room
// for its attributes and textures.
constexpr int64_t kDefaultReadBudget = int64_t(4) << 30;

// The error of a charge beyond the budget.
class MemoryBudgetX : public ErrorX {
 public:
  explicit MemoryBudgetX(int64_t requested) noexcept : ErrorX("Reader", "Not enough memory", false), requested_(requested) {}
  // The charge that was refused, in bytes.
  int64_t Requested() const noexcept { return requested_; }

 private:
  int64_t requested_;
};

class MemoryBudget : public refobj {
 public:
  // limit in bytes; a limit below 0 counts as 0 (nothing may be charged).
  explicit MemoryBudget(int64_t limit = kDefaultReadBudget) noexcept { SetLimit(limit); }

  // Changes the limit; what is charged already stays charged (a lower limit only refuses
  // later charges).
  void SetLimit(int64_t limit) noexcept { limit_.store(limit < 0 ? 0 : limit, std::memory_order_relaxed); }
  int64_t Limit() const noexcept { return limit_.load(std::memory_order_relaxed); }
  // Bytes charged now, and the most that were charged at once.
  int64_t Used() const noexcept { return used_.load(std::memory_order_relaxed); }
  int64_t Peak() const noexcept { return peak_.load(std::memory_order_relaxed); }

  // Charges bytes (0 or more) or, when Used() + bytes would pass the limit, charges
  // nothing and returns false. TryCharge never throws; Charge throws MemoryBudgetX.
  bool TryCharge(int64_t bytes) noexcept;
  void Charge(int64_t bytes) {
    if (!TryCharge(bytes)) throw MemoryBudgetX(bytes);
  }
  // Gives back bytes charged before (never more than is charged).
  void Release(int64_t bytes) noexcept;

  // The budget the calling thread's allocations are charged to: the innermost
  // MemoryBudgetScope's, null outside any (nothing is charged then). Not referenced.
  static MemoryBudget* Current() noexcept;

 private:
  std::atomic<int64_t> limit_{0};
  std::atomic<int64_t> used_{0};
  std::atomic<int64_t> peak_{0};
};

using MemoryBudgetRef = RefPtr<MemoryBudget>;

// Makes budget the calling thread's current budget for the scope's life (null: none),
// restoring the previous one at the end. Scopes nest; each thread has its own. The
// caller keeps the budget alive for the scope.
class MemoryBudgetScope {
 public:
  explicit MemoryBudgetScope(MemoryBudget* budget) noexcept;
  ~MemoryBudgetScope();
  MemoryBudgetScope(const MemoryBudgetScope&) = delete;
  MemoryBudgetScope& operator=(const MemoryBudgetScope&) = delete;

 private:
  MemoryBudget* previous_;
};

// The bytes one object holds on a budget: the budget current on the thread that made the
// charge (or the one given), referenced while anything is charged, and the amount. Set
// moves the amount to a new value, charging the growth before the caller allocates (a
// refused growth throws MemoryBudgetX and keeps the old amount) and releasing a shrink.
// The destructor releases everything. Without a budget every call is free and never
// throws. Used by the thread that owns the object; moves carry the charge along. A copy
// (of an object copied whole, as writers copy their coders) shares the budget and starts
// with nothing charged: the copy's owner charges what it grows.
class MemoryCharge {
 public:
  MemoryCharge() noexcept = default;
  explicit MemoryCharge(MemoryBudget* budget) noexcept : budget_(budget) {}
  MemoryCharge(const MemoryCharge& other) noexcept : budget_(other.budget_) {}
  MemoryCharge& operator=(const MemoryCharge& other) noexcept {
    if (this != &other) {
      Clear();
      budget_ = other.budget_;
    }
    return *this;
  }
  MemoryCharge(MemoryCharge&& other) noexcept;
  MemoryCharge& operator=(MemoryCharge&& other) noexcept;
  ~MemoryCharge() { Clear(); }

  // Charges to the calling thread's current budget from now on when nothing is charged
  // yet and no budget was given; otherwise keeps its budget.
  void Bind() noexcept {
    if (bytes_ == 0 && !budget_) budget_ = MemoryBudget::Current();
  }

  // The amount becomes bytes (negative counts as 0). Binds first (see Bind).
  void Set(int64_t bytes);
  // Set(Bytes() + bytes).
  void Add(int64_t bytes) { Set(bytes_ + bytes); }
  // Releases everything; the budget stays bound.
  void Clear() noexcept;

  int64_t Bytes() const noexcept { return bytes_; }
  MemoryBudget* Budget() const noexcept { return budget_.Get(); }

 private:
  MemoryBudgetRef budget_;
  int64_t bytes_ = 0;
};

}  // namespace kor
