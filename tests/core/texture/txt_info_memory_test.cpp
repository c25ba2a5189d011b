// A texture record's images on the budget it was given: charged before the allocation,
// a refused one leaves the record as it was, a reservation is used once, and freeing the
// record gives everything back.
#include "core/texture/txt_info.h"

#include <gtest/gtest.h>

#include "core/base/memory_budget.h"

namespace kor {
namespace {

TEST(TxtInfoMemory, ImagesFollowTheRecordsBudget) {
  MemoryBudgetRef budget = new MemoryBudget(100000);
  {
    RefPtr<TxtInfo> record = new TxtInfo();
    record->SetBudget(budget.Get());
    // 40 x 30 grows to 64 x 32: 6144 bytes.
    Image* small = record->CreateImage(40, 30, 3);
    EXPECT_EQ(budget->Used(), 6144);
    // 200 x 200 grows to 256 x 256 x 3, past the limit: nothing changes.
    EXPECT_THROW(record->CreateImage(200, 200, 3), MemoryBudgetX);
    EXPECT_EQ(record->GetImage(), small);
    EXPECT_EQ(record->requested_width, 40);
    EXPECT_FLOAT_EQ(record->u_scale, 40.0f / 64.0f);
    EXPECT_EQ(budget->Used(), 6144);
    EXPECT_THROW(record->ReserveImage(200, 200, 3), MemoryBudgetX);
    EXPECT_EQ(budget->Used(), 6144);

    // A reservation (a grey 100 x 10 square: 128 x 128) is taken over by the image, and
    // the replaced image gives its bytes back.
    record->square = true;
    record->ReserveImage(100, 10, 1);
    EXPECT_EQ(budget->Used(), 6144 + 16384);
    record->CreateImage(100, 10, 1);
    EXPECT_EQ(budget->Used(), 16384);
    EXPECT_EQ(record->ChargedBytes(), 16384);
    // An image handed in is its giver's to account for.
    Image* given = new Image(8, 8, 0, 1);
    record->SetImage(given, true);
    EXPECT_EQ(budget->Used(), 0);
    record->CreateImage(5, 5, 3);  // 8 x 8 x 3, rows of 24
    EXPECT_EQ(budget->Used(), 192);
  }
  EXPECT_EQ(budget->Used(), 0);
}

}  // namespace
}  // namespace kor
