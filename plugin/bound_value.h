// Observable values: a value that tells its dependents when it changes and may compute
// itself from its sources (the platter's running condition from the instance's flags),
// and the owner link of the fields that are such values.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/base/array.h"
#include "core/math/fvector.h"

namespace kor {

// One observable value of type T with its dependents (told after each change) and its
// sources (the values it depends on). Connections are made only between values of one T.
// A value may be destroyed before or after any value it is connected to: its destructor
// leaves every source and every dependent, so no list ever keeps a dead pointer. Not
// thread-safe: a web of connected values is used on one thread (the window thread).
// Connect throws MemErrorX when a list cannot grow (nothing is connected then).
template <typename T>
class BoundValue {
 public:
  BoundValue() = default;
  explicit BoundValue(const T& initial) : value_(initial) {}
  BoundValue(const BoundValue&) = delete;
  BoundValue& operator=(const BoundValue&) = delete;

  // Runs with the base behaviour only (the derived part is gone): no hook of a derived
  // field runs for this value. Its dependents do hear SourceRemoved, so a computed
  // dependent re-evaluates without it.
  virtual ~BoundValue() {
    while (!sources_.Empty()) {
      BoundValue* source = sources_.Back();
      source->Disconnect(this);
      // A source whose Disconnect kept the link must still lose it.
      if (!sources_.Empty() && sources_.Back() == source) {
        RemoveFrom(source->dependents_, this);
        sources_.RemoveAt(sources_.Count() - 1);
      }
    }
    while (!dependents_.Empty()) {
      BoundValue* dependent = dependents_.Back();
      dependents_.RemoveAt(dependents_.Count() - 1);
      RemoveFrom(dependent->sources_, this);
      dependent->SourceRemoved(this);
    }
  }

  virtual void SourceAdded(BoundValue* /*source*/) {}
  virtual void SourceRemoved(BoundValue* /*source*/) {}

  // Stores *value when it differs from the stored value (floats by floating comparison,
  // so NaN always counts as a change), then OnChanged, then every dependent's
  // SourceChanged in order. An equal value does nothing. Null is ignored.
  virtual void Set(const T* value) {
    if (value == nullptr || Same(*value, value_)) return;
    value_ = *value;
    OnChanged();
    // A dependent may disconnect itself (or others) while it is told: the list is
    // re-read at every step, and no more dependents are told than there were.
    int32_t budget = dependents_.Count();
    for (int32_t i = 0; i < dependents_.Count() && budget > 0; --budget) {
      BoundValue* dependent = dependents_[i];
      dependent->SourceChanged(this);
      if (i < dependents_.Count() && dependents_[i] == dependent) ++i;
    }
  }

  // Appends dependent (once) and makes this value one of its sources; the dependent then
  // hears SourceAdded. Connecting a value to itself is refused (it would compute from its
  // own value forever).
  virtual void Connect(BoundValue* dependent) {
    if (dependent == nullptr || dependent == this || Contains(dependents_, dependent)) return;
    dependents_.PushBack(dependent);
    try {
      if (!Contains(dependent->sources_, this)) dependent->sources_.PushBack(this);
    } catch (...) {
      dependents_.RemoveAt(dependents_.Count() - 1);
      throw;
    }
    dependent->SourceAdded(this);
  }

  // Undoes Connect; the dependent then hears SourceRemoved. Nothing for a value that is
  // not a dependent.
  virtual void Disconnect(BoundValue* dependent) {
    if (dependent == nullptr || !RemoveFrom(dependents_, dependent)) return;
    RemoveFrom(dependent->sources_, this);
    dependent->SourceRemoved(this);
  }

  virtual T* ValuePtr() { return &value_; }
  virtual void OnChanged() {}
  virtual void SourceChanged(BoundValue* /*source*/) {}

  // Conveniences over the virtual operations.
  void SetValue(const T& value) { Set(&value); }
  const T& Value() const noexcept { return value_; }

  int32_t SourceCount() const noexcept { return sources_.Count(); }
  BoundValue* Source(int32_t i) const noexcept { return sources_[i]; }
  int32_t DependentCount() const noexcept { return dependents_.Count(); }
  BoundValue* Dependent(int32_t i) const noexcept { return dependents_[i]; }

 protected:
  // For a derived Set that adjusts the value before storing it through the base.
  static bool Same(const T& a, const T& b) noexcept {
    if constexpr (std::is_same_v<T, FVector>) {
      return a.x == b.x && a.y == b.y && a.z == b.z;
    } else {
      return a == b;
    }
  }

 private:
  static bool Contains(const Array<BoundValue*>& list, const BoundValue* value) noexcept {
    for (const BoundValue* entry : list) {
      if (entry == value) return true;
    }
    return false;
  }
  static bool RemoveFrom(Array<BoundValue*>& list, const BoundValue* value) noexcept {
    for (int32_t i = 0; i < list.Count(); ++i) {
      if (list[i] == value) {
        list.RemoveAt(i);
        return true;
      }
    }
    return false;
  }

  T value_{};
  Array<BoundValue*> dependents_;
  Array<BoundValue*> sources_;
};

// The second base of a field class: the owner the field reports to, and the hook that
// runs when an owner is given. The owner is not owned and must outlive the field's use.
template <typename Owner>
class BoundField {
 public:
  BoundField() = default;
  virtual ~BoundField() = default;

  // Stores owner; a non-null owner then hears OnOwnerSet.
  void SetOwner(Owner* owner) {
    owner_ = owner;
    if (owner_ != nullptr) OnOwnerSet();
  }
  Owner* GetOwner() const noexcept { return owner_; }

 protected:
  virtual void OnOwnerSet() {}

 private:
  Owner* owner_ = nullptr;
};

// A field with no reaction of its own: a value of type T that belongs to an Owner (the
// instance's bound flags, most of the agent's settings).
template <typename T, typename Owner>
class BoundMember : public BoundValue<T>, public BoundField<Owner> {
 public:
  explicit BoundMember(const T& initial = T{}) : BoundValue<T>(initial) {}
};

}  // namespace kor
