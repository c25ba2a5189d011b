// Fixed-size record pool: records come from large blocks, one heap call per block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kor {

// Hands out fixed-size items carved from blocks of items-per-block items; a freed item
// goes onto a free list (its first word is the link) and is reused last-in first-out.
// All items die together in FreeAll. Items are not initialised; the first item of each
// block is aligned to the pool's alignment (at least a pointer), so items whose size is a
// multiple of it all are. Not thread-safe: the owner locks around it. A failed block
// allocation throws MemErrorX("malloc failed") and leaves the pool as it was.
class BlockPool {
 public:
  // The item size is rounded up to a multiple of the pointer size (at least one pointer);
  // an items-per-block of 0 is taken as 1. alignment is a power of two; smaller than a
  // pointer means a pointer. Sizes whose block would overflow throw MemErrorX.
  BlockPool(std::size_t item_size, std::size_t items_per_block, std::size_t alignment = sizeof(void*));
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
      free_ = *static_cast<void**>(item);
      return item;
    }
    if (next_ == end_) AddBlock();
    void* item = next_;
    next_ += item_size_;
    return item;
  }

  // Puts an item that came from Alloc back on the free list.
  void Free(void* item) noexcept {
    *static_cast<void**>(item) = free_;
    free_ = item;
  }

  // Chains one more block and makes its first item the next unused one.
  void AddBlock();

  // Frees every block; every item handed out dies at once.
  void FreeAll() noexcept;

  std::size_t ItemSize() const noexcept { return item_size_; }
  std::size_t ItemsPerBlock() const noexcept { return items_per_block_; }
  std::size_t Alignment() const noexcept { return alignment_; }

 private:
  std::size_t item_size_;
  std::size_t items_per_block_;
  std::size_t alignment_;
  void* blocks_;   // chain of blocks; each starts with the link to the previous head
  void* free_;     // free list, linked through the items' first words
  char* end_;      // where the current block is used up
  char* next_;     // next unused item of the current block
};

}  // namespace kor
