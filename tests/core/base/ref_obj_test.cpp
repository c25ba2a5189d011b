/*
 * Exercises two families of reference-counted objects and the smart pointers that hold them: one
 * whose base keeps a count, and one whose plain interface counts nothing unless a deleting wrapper
 * is put around the class. The helper types write to an int owned by the test, which stays
 * readable after the object is gone, so a missing or repeated destruction shows up as a wrong
 * number. The tests cover counting, copying, moving, self-assignment, assignment from an object
 * owned by the old target, and copies made on several threads.
 */
#include "core/base/ref_obj.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Counts how it dies, so a test can see a double or a missing destruction.
struct Tracked : kor::refobj {
  explicit Tracked(int* destroyed) : destroyed(destroyed) {}
  void Destroy() override {
    ++*destroyed;
    delete this;
  }
  int* destroyed;
};

// An object that keeps another one alive: the shape that breaks release-before-add.
struct Parent : kor::refobj {
  kor::RefPtr<Parent> child;
};

// A class whose refobj base is not its first base.
struct OtherBase {
  virtual ~OtherBase() = default;
  int filler = 7;
};
struct Plug : OtherBase, kor::refobj {
  explicit Plug(int* destroyed) : destroyed(destroyed) {}
  // The tally sits in the destructor rather than in an override of Destroy, so it also shows that
  // the inherited Destroy reaches the full object from a base that is not at its start.
  ~Plug() override { ++*destroyed; }
  int* destroyed;
};

TEST(RefObj, NewObjectStartsUncountedAndDiesOnceThroughDestroy) {
  int destroyed = 0;
  auto* obj = new Tracked(&destroyed);
  // A new object has no reference yet; the first holder brings the count to 1. Calling Release
  // before an AddRef would therefore be unbalanced.
  EXPECT_EQ(obj->RefCount(), 0);
  EXPECT_EQ(obj->AddRef(), 1);
  EXPECT_EQ(obj->AddRef(), 2);
  EXPECT_EQ(obj->Release(), 1);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(obj->Release(), 0);
  EXPECT_EQ(destroyed, 1);
}

TEST(RefPtr, HoldersShareOneCountAndTheLastOneDestroys) {
  int destroyed = 0;
  {
    kor::RefPtr<Tracked> a(new Tracked(&destroyed));
    EXPECT_EQ(a->RefCount(), 1);
    kor::RefPtr<Tracked> b = a;
    kor::RefPtr<Tracked> c;
    c = b;
    EXPECT_EQ(a->RefCount(), 3);
    // The move hands over the reference that b held: b becomes empty and the count stays at 3, now
    // for a, c and moved.
    kor::RefPtr<Tracked> moved(std::move(b));
    EXPECT_FALSE(b);
    EXPECT_EQ(a->RefCount(), 3);
    a = a;  // same object: no change
    EXPECT_EQ(c->RefCount(), 3);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(RefPtr, ReleaseAlwaysEmptiesTheHolder) {
  int destroyed = 0;
  kor::RefPtr<Tracked> a(new Tracked(&destroyed));
  kor::RefPtr<Tracked> b = a;
  b.Release();
  EXPECT_FALSE(b);
  EXPECT_EQ(a->RefCount(), 1);
  b.Release();  // empty: nothing
  a.Release();
  EXPECT_FALSE(a);
  EXPECT_EQ(destroyed, 1);
}

TEST(RefPtr, AssigningAnObjectKeptAliveByTheOldOneIsSafe) {
  kor::RefPtr<Parent> p(new Parent);
  p->child = new Parent;
  p->child->child = new Parent;
  // The old object holds the only reference to the new one.
  p = p->child;
  ASSERT_TRUE(p);
  EXPECT_EQ(p->RefCount(), 1);
  // This time the source is a raw pointer, so no second holder protects the object. The new object
  // must gain its reference before the old one is released, because releasing the old one destroys
  // its child holder too.
  p = p->child.Get();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->RefCount(), 1);
  EXPECT_FALSE(p->child);
}

TEST(RefPtr, CountsThroughARefobjBaseThatIsNotTheFirst) {
  int destroyed = 0;
  {
    kor::RefPtr<Plug> a(new Plug(&destroyed));
    kor::RefPtr<Plug> b = a;
    EXPECT_EQ(a->RefCount(), 2);
    EXPECT_EQ(b->filler, 7);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(RefPtr, CopiesOnManyThreadsLeaveTheCountExact) {
  int destroyed = 0;
  kor::RefPtr<Tracked> shared(new Tracked(&destroyed));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < 20000; ++i) {
        kor::RefPtr<Tracked> copy = shared;
        kor::RefPtr<Tracked> other;
        other = copy;
      }
    });
  }
  for (auto& t : threads) t.join();
  // Both holders in the loop body end with each pass, so after the joins only shared is left. A
  // lost increment or decrement would leave another number here or destroy the object early.
  EXPECT_EQ(shared->RefCount(), 1);
  shared.Release();
  EXPECT_EQ(destroyed, 1);
}

// Records the calls on its slots; counts nothing itself.
struct Recorder : kor::irefobj {
  int32_t AddRef() override {
    ++adds;
    return kor::irefobj::AddRef();
  }
  int32_t Release() override {
    ++releases;
    return kor::irefobj::Release();
  }
  int adds = 0;
  int releases = 0;
};

// Has a destructor tally but no deletion of its own; wrapping it in irefobj_del is what makes the
// last Release delete it.
struct Doomed : kor::irefobj {
  explicit Doomed(int* destroyed) : destroyed(destroyed) {}
  ~Doomed() override { ++*destroyed; }
  int* destroyed;
  kor::IRefPtr next;
};

TEST(IRefObj, PlainInterfaceCountsNothingAndNeverDeletes) {
  kor::irefobj plain;  // on the stack: a delete through the interface would crash
  // The results are constants, not a count: AddRef gives 2 and Release gives 1 however often they
  // are called, so a caller never sees the zero that would mean the object is gone.
  EXPECT_EQ(plain.AddRef(), 2);
  EXPECT_EQ(plain.Release(), 1);
  EXPECT_EQ(plain.Release(), 1);
  {
    kor::IRefPtr holder(&plain);
    kor::IRefPtr copy = holder;
  }
}

TEST(IRefObj, DeletingFormCountsAndDeletesAtZero) {
  int destroyed = 0;
  auto* obj = new kor::irefobj_del<Doomed>(&destroyed);
  EXPECT_EQ(obj->AddRef(), 1);
  EXPECT_EQ(obj->AddRef(), 2);
  EXPECT_EQ(obj->Release(), 1);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(obj->Release(), 0);
  EXPECT_EQ(destroyed, 1);
}

TEST(IRefPtr, AssigningTheHeldObjectCallsNeitherSlot) {
  Recorder r;
  kor::IRefPtr p(&r);
  EXPECT_EQ(r.adds, 1);
  // Assigning the held object, first as a raw pointer and then through an alias of the holder,
  // must leave both tallies alone.
  p = &r;
  kor::IRefPtr& alias = p;
  p = alias;
  EXPECT_EQ(r.adds, 1);
  EXPECT_EQ(r.releases, 0);
  p.Release();
  EXPECT_FALSE(p);
  EXPECT_EQ(r.releases, 1);
}

TEST(IRefPtr, AssigningAnObjectKeptAliveByTheOldOneIsSafe) {
  int destroyed = 0;
  auto* first = new kor::irefobj_del<Doomed>(&destroyed);
  kor::IRefPtr p(first);
  first->next = new kor::irefobj_del<Doomed>(&destroyed);
  p = first->next;
  // Only the first object has died. Its next member dropped a reference to the second one on the
  // way, but p had already taken its own.
  EXPECT_EQ(destroyed, 1);
  ASSERT_TRUE(p);
  EXPECT_EQ(p.As<Doomed>()->destroyed, &destroyed);
  p.Release();
  EXPECT_EQ(destroyed, 2);
}

TEST(SafeDelete, DeletesThroughTheVirtualDestructorAndIgnoresNull) {
  int destroyed = 0;
  OtherBase* obj = new Plug(&destroyed);
  kor::SafeDelete(obj);
  EXPECT_EQ(destroyed, 1);
  kor::SafeDelete(static_cast<OtherBase*>(nullptr));
}

}  // namespace
