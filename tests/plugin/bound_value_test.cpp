// Bound values: change notification, connections kept once each way, and destruction
// in any order leaving no list pointing at a dead value (run under ASan).
#include "plugin/bound_value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

namespace {

using kor::BoundValue;
using kor::FVector;

// Counts every hook it hears.
template <typename T>
class Counting : public BoundValue<T> {
 public:
  explicit Counting(const T& initial = T{}) : BoundValue<T>(initial) {}
  void SourceAdded(BoundValue<T>*) override { ++added; }
  void SourceRemoved(BoundValue<T>*) override { ++removed; }
  void OnChanged() override { ++changed; }
  void SourceChanged(BoundValue<T>* source) override {
    ++source_changes;
    last_source = source;
  }
  int added = 0, removed = 0, changed = 0, source_changes = 0;
  BoundValue<T>* last_source = nullptr;
};

TEST(BoundValue, ChangeNotifiesOwnHookThenEveryDependent) {
  Counting<bool> source(false);
  Counting<bool> first, second;
  source.Connect(&first);
  source.Connect(&second);
  source.SetValue(true);
  EXPECT_TRUE(source.Value());
  EXPECT_EQ(source.changed, 1);
  EXPECT_EQ(first.source_changes, 1);
  EXPECT_EQ(second.source_changes, 1);
  EXPECT_EQ(first.last_source, &source);

  // An equal value calls nothing.
  source.SetValue(true);
  EXPECT_EQ(source.changed, 1);
  EXPECT_EQ(first.source_changes, 1);
  source.Set(nullptr);
  EXPECT_EQ(source.changed, 1);
}

TEST(BoundValue, EqualityPerType) {
  Counting<float> f(1.5f);
  f.SetValue(1.5f);
  f.SetValue(-0.0f);
  f.SetValue(0.0f);  // equal to -0 as floats
  EXPECT_EQ(f.changed, 1);
  f.SetValue(std::nanf(""));
  f.SetValue(std::nanf(""));  // NaN never equals itself
  EXPECT_EQ(f.changed, 3);

  Counting<FVector> v(FVector(0, 1, 0));
  v.SetValue(FVector(0, 1, 0));
  v.SetValue(FVector(0, 1, 1e-7f));
  EXPECT_EQ(v.changed, 1);

  int a = 0, b = 0;
  Counting<int*> p(&a);
  p.SetValue(&a);
  p.SetValue(&b);
  EXPECT_EQ(p.changed, 1);
  EXPECT_EQ(*p.ValuePtr(), &b);
}

TEST(BoundValue, ConnectOnceAndDisconnectOnlyWhatIsConnected) {
  Counting<bool> source, dependent, stranger;
  source.Connect(&dependent);
  source.Connect(&dependent);
  EXPECT_EQ(source.DependentCount(), 1);
  EXPECT_EQ(dependent.SourceCount(), 1);
  EXPECT_EQ(dependent.added, 1);

  source.Disconnect(&stranger);
  source.Disconnect(nullptr);
  EXPECT_EQ(stranger.removed, 0);
  EXPECT_EQ(source.DependentCount(), 1);

  source.Disconnect(&dependent);
  source.Disconnect(&dependent);
  EXPECT_EQ(source.DependentCount(), 0);
  EXPECT_EQ(dependent.SourceCount(), 0);
  EXPECT_EQ(dependent.removed, 1);

  source.Connect(&source);  // refused: it would depend on itself
  EXPECT_EQ(source.DependentCount(), 0);
}

TEST(BoundValue, DestroyedValueLeavesItsThreeSources) {
  Counting<bool> a, b, c;
  {
    Counting<bool> dependent;
    a.Connect(&dependent);
    b.Connect(&dependent);
    c.Connect(&dependent);
    EXPECT_EQ(dependent.SourceCount(), 3);
  }
  EXPECT_EQ(a.DependentCount(), 0);
  EXPECT_EQ(b.DependentCount(), 0);
  EXPECT_EQ(c.DependentCount(), 0);
  a.SetValue(true);  // would touch the dead dependent if it were still listed
}

TEST(BoundValue, SourceDestroyedBeforeItsDependentsLeavesThem) {
  Counting<bool> first, second;
  {
    BoundValue<bool> source(true);
    source.Connect(&first);
    source.Connect(&second);
  }
  EXPECT_EQ(first.SourceCount(), 0);
  EXPECT_EQ(second.SourceCount(), 0);
  EXPECT_EQ(first.removed, 1);
  EXPECT_EQ(second.removed, 1);
}

// A web of values destroyed in every order of a few seeds: ASan finds any dead pointer.
TEST(BoundValue, DestructionInAnyOrderIsClean) {
  const int kValues = 6;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::vector<std::unique_ptr<Counting<bool>>> values;
    for (int i = 0; i < kValues; ++i) values.push_back(std::make_unique<Counting<bool>>(false));
    unsigned state = seed;
    auto next = [&state] {
      state = state * 1103515245u + 12345u;
      return (state >> 16) & 0x7FFF;
    };
    for (int i = 0; i < kValues; ++i) {
      for (int j = 0; j < kValues; ++j) {
        if (i != j && next() % 3 == 0) values[i]->Connect(values[j].get());
      }
    }
    std::vector<int> order(kValues);
    std::iota(order.begin(), order.end(), 0);
    for (int i = kValues - 1; i > 0; --i) std::swap(order[i], order[next() % (i + 1)]);
    for (int index : order) {
      values[index].reset();
      // The survivors still notify each other without touching the dead.
      for (auto& value : values) {
        if (value) value->SetValue(!value->Value());
      }
    }
  }
}

// A dependent that disconnects itself while it is told does not derail the others.
TEST(BoundValue, DependentMayLeaveWhileNotified) {
  struct Leaving : BoundValue<bool> {
    void SourceChanged(BoundValue<bool>* source) override { source->Disconnect(this); }
  };
  BoundValue<bool> source(false);
  Leaving leaving;
  Counting<bool> staying;
  source.Connect(&leaving);
  source.Connect(&staying);
  source.SetValue(true);
  EXPECT_EQ(source.DependentCount(), 1);
  source.SetValue(false);
  EXPECT_EQ(staying.source_changes, 1 + 1);
}

TEST(BoundField, OwnerHookRunsOnlyForAnOwner) {
  struct Owner {};
  struct Field : kor::BoundMember<bool, Owner> {
    void OnOwnerSet() override { ++hooks; }
    int hooks = 0;
  };
  Field field;
  Owner owner;
  field.SetOwner(nullptr);
  EXPECT_EQ(field.hooks, 0);
  field.SetOwner(&owner);
  EXPECT_EQ(field.hooks, 1);
  EXPECT_EQ(field.GetOwner(), &owner);
}

}  // namespace
