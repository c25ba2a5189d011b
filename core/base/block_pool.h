// Fixed-size record pool: records come from large blocks, one heap call per block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kor {

// Hands out fixed-size items carved from blocks of items-per-block items; a freed item
// goes onto a free list (its first word is the link) and is reused last-in first-out.
// All items die together in FreeAll. Items are not initialised; the first item of each
// block is aligned to the pool's alignment (at least a pointer), so items whose size is a
// multiple of it all are. With SetGrowth, a pool that holds many items takes larger
// blocks (see NextBlockItems); items still come in address order inside each block.
// A pool in the record space (see record_space.h) takes its blocks from there, so that
// its items have 32-bit references, and rounds item sizes to 4 bytes only.
// Not thread-safe: the owner locks around it. A failed block allocation throws
// MemErrorX("malloc failed") and leaves the pool as it was.
class BlockPool {
 public:
  // The item size is rounded up to a multiple of the pointer size (4 bytes in the record
  // space), at least one pointer; an items-per-block of 0 is taken as 1. alignment is a
  // power of two; smaller than a pointer means a pointer. Sizes whose block would
  // overflow throw MemErrorX.
  BlockPool(std::size_t item_size, std::size_t items_per_block, std::size_t alignment = sizeof(void*),
            bool in_record_space = false);
  BlockPool(BlockPool&& other) noexcept;
  BlockPool& operator=(BlockPool&& other) noexcept;
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;
  ~BlockPool() { FreeAll(); }

  // One item: the free-list head if there is one, else the next unused item of the
  // current block (a new block when it is used up).
  void* Alloc() {
    if (free_) {
      void* item = free_;
      std::memcpy(&free_, item, sizeof free_);
      return item;
    }
    if (next_ == end_) AddBlock();
    void* item = next_;
    next_ += item_size_;
    return item;
  }

  // Puts an item that came from Alloc back on the free list.
  void Free(void* item) noexcept {
    std::memcpy(item, &free_, sizeof free_);
    free_ = item;
  }

  // Chains one more block of NextBlockItems() items (in the record space, with as many
  // more whole runs of items-per-block as the rest of its last page holds, within the
  // count hint) and makes its first item the next unused one.
  void AddBlock();

  // Lets blocks grow up to largest_items items: a new block holds a sixteenth of the
  // items carved so far, never fewer than items-per-block nor more than largest_items,
  // so that a small pool keeps its small blocks and a large one needs few heap calls
  // while its last block leaves at most a sixteenth (and at most largest_items) unused.
  // Sizes are rounded down to whole multiples of items-per-block (largest_items too, and
  // never below it), so that until a block is cut short by Expect, every run of
  // items-per-block items carved one after the other lies in one block, back to back.
  // A size whose block would overflow throws MemErrorX and changes nothing.
  void SetGrowth(std::size_t largest_items);
  // A hint of how many items the pool will hold in all: no block is made larger than
  // what is still to come, so that the last block ends where the items do. Never makes a
  // block larger than it would be without the hint, so an untrue hint costs nothing.
  // 0 means unknown. Kept across FreeAll.
  void Expect(std::size_t items_in_all) noexcept { expected_ = items_in_all; }
  // The item count of the block AddBlock would make now.
  std::size_t NextBlockItems() const noexcept {
    std::size_t items = carved_ / kGrowthShare;
    items -= items % items_per_block_;
    if (items < items_per_block_) items = items_per_block_;
    if (items > largest_items_) items = largest_items_;
    if (expected_ > carved_ && expected_ - carved_ < items) items = expected_ - carved_;
    return items;
  }

  // The size an item of item_size bytes takes in a pool, and the bytes a block takes
  // besides its items (its head and the alignment's room), for owners that size blocks.
  static std::size_t RoundedItemSize(std::size_t item_size, bool in_record_space);
  static std::size_t BlockOverhead(std::size_t alignment, bool in_record_space);

  // Frees every block; every item handed out dies at once.
  void FreeAll() noexcept;

  std::size_t ItemSize() const noexcept { return item_size_; }
  std::size_t ItemsPerBlock() const noexcept { return items_per_block_; }
  std::size_t Alignment() const noexcept { return alignment_; }
  bool InRecordSpace() const noexcept { return in_record_space_; }
  std::size_t LargestBlockItems() const noexcept { return largest_items_; }
  std::size_t ExpectedItems() const noexcept { return expected_; }
  // Items in all blocks made so far, handed out or not, and the number of those blocks.
  std::size_t CarvedItems() const noexcept { return carved_; }
  std::size_t BlockCount() const noexcept { return block_count_; }

  // With growth, a new block holds this share (one in kGrowthShare) of what was carved.
  static constexpr std::size_t kGrowthShare = 16;

 private:
  std::size_t item_size_;
  std::size_t items_per_block_;
  std::size_t largest_items_;
  std::size_t alignment_;
  std::size_t carved_ = 0;
  std::size_t block_count_ = 0;
  std::size_t expected_ = 0;
  bool in_record_space_ = false;
  void* blocks_;   // chain of blocks; each starts with the link to the previous head
                   // (and, in the record space, its size in bytes)
  void* free_;     // free list, linked through the items' first words
  char* end_;      // where the current block is used up
  char* next_;     // next unused item of the current block
};

}  // namespace kor
