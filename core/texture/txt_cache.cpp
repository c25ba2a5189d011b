#include "core/texture/txt_cache.h"

#include <new>

#include "core/base/error.h"

namespace kor {

namespace {

const char kWhere[] = "TxtCache";
const char kBadId[] = "texture id out of range";

// A reference to a record found in the table, taken under the cache's lock. A count that
// was 0 means the last holder is dropping it right now and its Destroy waits for the
// lock: the revival tells that Destroy to leave the record alive for the new holder.
RefPtr<TxtInfo> ReferenceLocked(TxtInfo* record, std::atomic<int32_t>& revivals) noexcept {
  if (record->AddRef() == 1) revivals.fetch_add(1);
  RefPtr<TxtInfo> held(record);
  record->Release();  // the holder's reference keeps the count above 0
  return held;
}

}  // namespace

TxtCache::TxtCache() noexcept : power_of_two_(false), square_(false) {}

TxtCache::~TxtCache() { TxtCache::Clear(); }

void TxtCache::UnlinkLocked(TxtInfo* record) noexcept {
  int32_t id = record->id_;
  if (id < 0 || id >= table_.Count() || table_[id] != record) return;
  table_[id] = nullptr;
  // Never reallocates: the free list's capacity is kept at least the table size, and an
  // id is on the list at most once.
  free_ids_.PushBack(id);
}

void TxtCache::OnTextureReleased(TxtInfo* record) {
  if (!record) return;
  std::lock_guard<std::mutex> guard(lock_);
  UnlinkLocked(record);
}

void TxtCache::OnTextureChanged(TxtInfo*) {}

void TxtCache::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  for (TxtInfo* record : table_) {
    if (!record) continue;
    // Only cut records that still name this cache; one that is moving to another cache
    // keeps its new owner.
    TxtCache* expected = this;
    record->cache_.compare_exchange_strong(expected, nullptr);
  }
  table_.Free();
  free_ids_.Free();
}

RefPtr<TxtInfo> TxtCache::GetOrCreate(int32_t id) {
  if (id < 0) return RefPtr<TxtInfo>();
  if (id >= kTxtIdLimit) throw ErrorX(kWhere, kBadId, false);
  std::lock_guard<std::mutex> guard(lock_);
  int32_t size = table_.Count();
  if (id < size && table_[id]) return ReferenceLocked(table_[id], table_[id]->revivals_);

  TxtInfo* record = new (std::nothrow) TxtInfo();
  if (!record) throw MemErrorX("malloc failed", sizeof(TxtInfo));
  record->power_of_two = power_of_two_;
  record->square = square_;
  record->id_ = id;
  if (id >= size) {
    try {
      // Doubling growth: ids usually arrive one above the other.
      table_.Reserve(int64_t(id) + 1);
      free_ids_.Reserve(table_.Capacity());
    } catch (...) {
      delete record;  // belongs to no cache yet: reports to nobody
      throw;
    }
    table_.SetSize(id + 1);
    for (int32_t i = size; i < id; ++i) {
      table_[i] = nullptr;
      free_ids_.PushBack(i);
    }
  } else {
    for (int32_t i = 0; i < free_ids_.Count(); ++i) {
      if (free_ids_[i] == id) {
        free_ids_.RemoveAt(i);
        break;
      }
    }
  }
  table_[id] = record;
  record->cache_.store(this);
  return RefPtr<TxtInfo>(record);
}

RefPtr<TxtInfo> TxtCache::Find(int32_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  if (id < 0 || id >= table_.Count() || !table_[id]) return RefPtr<TxtInfo>();
  return ReferenceLocked(table_[id], table_[id]->revivals_);
}

int32_t TxtCache::TableSize() const {
  std::lock_guard<std::mutex> guard(lock_);
  return table_.Count();
}

Array<int32_t> TxtCache::FreeIds() const {
  std::lock_guard<std::mutex> guard(lock_);
  return free_ids_;
}

TxtCacheAccess::TxtCacheAccess(TxtCache* cache)
    : cache_(cache), offset_(cache ? cache->TableSize() : 0) {}

RefPtr<TxtInfo> TxtCacheAccess::Get(int32_t id) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (id < 0 || !cache_) return RefPtr<TxtInfo>();
  int64_t cache_id = int64_t(id) + offset_;
  if (cache_id >= kTxtIdLimit) throw ErrorX(kWhere, kBadId, false);
  return cache_->GetOrCreate(int32_t(cache_id));
}

}  // namespace kor
