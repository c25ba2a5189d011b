#include "core/base/block_pool.h"

#include <cstdlib>

#include "core/base/error.h"
#include "core/base/record_space.h"

namespace kor {

namespace {

constexpr std::size_t kWord = sizeof(void*);

// A record-space block keeps its size after the link, for giving it back.
std::size_t HeadBytes(bool in_record_space) { return in_record_space ? 2 * kWord : kWord; }

std::size_t AlignmentFor(std::size_t alignment) {
  return alignment > kWord && (alignment & (alignment - 1)) == 0 ? alignment : kWord;
}

}  // namespace

// Items of the record space are rounded to its references' 4 bytes; the free list's link
// is copied in and out, so it needs no alignment.
std::size_t BlockPool::RoundedItemSize(std::size_t item_size, bool in_record_space) {
  if (item_size < kWord) return kWord;
  const std::size_t granule = in_record_space ? 4 : kWord;
  return CheckedAdd(item_size, granule - 1) / granule * granule;
}

// malloc gives at least pointer alignment, so alignment bytes of room past a one-word
// head always suffice; the record space's blocks take the whole head and the room.
std::size_t BlockPool::BlockOverhead(std::size_t alignment, bool in_record_space) {
  const std::size_t align = AlignmentFor(alignment);
  return in_record_space ? HeadBytes(true) + align : align;
}

BlockPool::BlockPool(std::size_t item_size, std::size_t items_per_block, std::size_t alignment,
                     bool in_record_space)
    : item_size_(RoundedItemSize(item_size, in_record_space)),
      items_per_block_(items_per_block ? items_per_block : 1),
      largest_items_(items_per_block_),
      alignment_(AlignmentFor(alignment)),
      blocks_(nullptr),
      free_(nullptr),
      end_(nullptr),
      next_(nullptr) {
  in_record_space_ = in_record_space;
  // Refuse at construction a block size that AddBlock could not compute.
  CheckedAdd(2 * kWord + alignment_, CheckedMul(item_size_, items_per_block_));
}

BlockPool::BlockPool(BlockPool&& other) noexcept
    : item_size_(other.item_size_),
      items_per_block_(other.items_per_block_),
      largest_items_(other.largest_items_),
      alignment_(other.alignment_),
      carved_(other.carved_),
      block_count_(other.block_count_),
      expected_(other.expected_),
      in_record_space_(other.in_record_space_),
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
    in_record_space_ = other.in_record_space_;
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
  // The head, then the items from the first aligned address after it.
  std::size_t count = NextBlockItems();
  // No overflow: count <= largest_items_, whose block size was checked when it was set.
  std::size_t items = item_size_ * count;
  const std::size_t head = HeadBytes(in_record_space_);
  std::size_t bytes = BlockOverhead(alignment_, in_record_space_) + items;
  if (in_record_space_) {
    // The record space hands out whole pages: the rest of the last one takes more items,
    // in whole runs of items-per-block.
    // The count hint still ends the last block where the items end.
    std::size_t more = (record_space::BlockRoom(bytes) - bytes) / item_size_;
    more -= more % items_per_block_;
    if (expected_ > carved_) {
      const std::size_t left = expected_ - carved_ > count ? expected_ - carved_ - count : 0;
      if (more > left) more = left;
    }
    count += more;
    items += more * item_size_;
    bytes += more * item_size_;
  }
  char* block = static_cast<char*>(in_record_space_ ? record_space::AllocBlock(bytes) : MallocOrThrow(bytes));
  *reinterpret_cast<void**>(block) = blocks_;
  if (in_record_space_) *reinterpret_cast<std::size_t*>(block + kWord) = bytes;
  blocks_ = block;
  const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + head + alignment_ - 1) & ~uintptr_t(alignment_ - 1);
  next_ = reinterpret_cast<char*>(first);
  end_ = next_ + items;
  carved_ += count;
  ++block_count_;
}

void BlockPool::SetGrowth(std::size_t largest_items) {
  largest_items -= largest_items % items_per_block_;
  if (largest_items < items_per_block_) largest_items = items_per_block_;
  CheckedAdd(2 * kWord + alignment_, CheckedMul(item_size_, largest_items));
  largest_items_ = largest_items;
}

void BlockPool::FreeAll() noexcept {
  void* block = blocks_;
  while (block) {
    void* previous = *static_cast<void**>(block);
    if (in_record_space_) {
      record_space::FreeBlock(block, *reinterpret_cast<std::size_t*>(static_cast<char*>(block) + kWord));
    } else {
      std::free(block);
    }
    block = previous;
  }
  blocks_ = free_ = nullptr;
  end_ = next_ = nullptr;
  carved_ = block_count_ = 0;
}

}  // namespace kor
