#include "core/base/block_pool.h"

#include <cstdlib>

#include "core/base/error.h"

namespace kor {

namespace {

constexpr std::size_t kWord = sizeof(void*);

std::size_t RoundToWord(std::size_t size) {
  if (size < kWord) return kWord;
  return CheckedAdd(size, kWord - 1) / kWord * kWord;
}

}  // namespace

BlockPool::BlockPool(std::size_t item_size, std::size_t items_per_block, std::size_t alignment)
    : item_size_(RoundToWord(item_size)),
      items_per_block_(items_per_block ? items_per_block : 1),
      largest_items_(items_per_block_),
      alignment_(alignment > kWord && (alignment & (alignment - 1)) == 0 ? alignment : kWord),
      blocks_(nullptr),
      free_(nullptr),
      end_(nullptr),
      next_(nullptr) {
  // Refuse at construction a block size that AddBlock could not compute.
  CheckedAdd(alignment_, CheckedMul(item_size_, items_per_block_));
}

BlockPool::BlockPool(BlockPool&& other) noexcept
    : item_size_(other.item_size_),
      items_per_block_(other.items_per_block_),
      largest_items_(other.largest_items_),
      alignment_(other.alignment_),
      carved_(other.carved_),
      block_count_(other.block_count_),
      expected_(other.expected_),
      blocks_(other.blocks_),
      free_(other.free_),
      end_(other.end_),
      next_(other.next_) {
  other.blocks_ = other.free_ = nullptr;
  other.end_ = other.next_ = nullptr;
  other.carved_ = other.block_count_ = 0;
}

BlockPool& BlockPool::operator=(BlockPool&& other) noexcept {
  if (this != &other) {
    FreeAll();
    item_size_ = other.item_size_;
    items_per_block_ = other.items_per_block_;
    largest_items_ = other.largest_items_;
    alignment_ = other.alignment_;
    carved_ = other.carved_;
    block_count_ = other.block_count_;
    expected_ = other.expected_;
    blocks_ = other.blocks_;
    free_ = other.free_;
    end_ = other.end_;
    next_ = other.next_;
    other.blocks_ = other.free_ = nullptr;
    other.end_ = other.next_ = nullptr;
    other.carved_ = other.block_count_ = 0;
  }
  return *this;
}

void BlockPool::AddBlock() {
  // The link word, then the items from the first aligned address after it (malloc gives
  // at least pointer alignment, so alignment_ bytes of head room always suffice).
  const std::size_t count = NextBlockItems();
  // No overflow: count <= largest_items_, whose block size was checked when it was set.
  const std::size_t items = item_size_ * count;
  char* block = static_cast<char*>(MallocOrThrow(alignment_ + items));
  *reinterpret_cast<void**>(block) = blocks_;
  blocks_ = block;
  const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + kWord + alignment_ - 1) & ~uintptr_t(alignment_ - 1);
  next_ = reinterpret_cast<char*>(first);
  end_ = next_ + items;
  carved_ += count;
  ++block_count_;
}

void BlockPool::SetGrowth(std::size_t largest_items) {
  largest_items -= largest_items % items_per_block_;
  if (largest_items < items_per_block_) largest_items = items_per_block_;
  CheckedAdd(alignment_, CheckedMul(item_size_, largest_items));
  largest_items_ = largest_items;
}

void BlockPool::FreeAll() noexcept {
  void* block = blocks_;
  while (block) {
    void* previous = *static_cast<void**>(block);
    std::free(block);
    block = previous;
  }
  blocks_ = free_ = nullptr;
  end_ = next_ = nullptr;
  carved_ = block_count_ = 0;
}

}  // namespace kor
