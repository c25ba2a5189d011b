// The table of textures by id, and the locked per-scene-file view that offsets ids.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/base/array.h"
#include "core/base/ref_obj.h"
#include "core/texture/txt_info.h"

namespace kor {

// Cache ids (a file's id plus its view's offset) must stay below this. Ids come from the
// scene stream; the table and the free-id list grow to the largest id asked for, so an
// unbounded id would be an unbounded allocation. 65536 ids leave every scene file room
// for thousands of textures.
constexpr int32_t kTxtIdLimit = 65536;

// The table from texture id to record, with a list of the ids whose entries are empty.
// The cache holds no reference to its records: a record lives while somebody holds one
// and leaves the table when it dies. Several scene files share one cache, each through a
// TxtCacheAccess; the cache also has a lock of its own, held only briefly around its
// table and never across the virtual callbacks, so records may be taken and dropped on
// any thread. The cache must outlive every thread that may still drop its records.
class TxtCache {
 public:
  TxtCache() noexcept;
  TxtCache(const TxtCache&) = delete;
  TxtCache& operator=(const TxtCache&) = delete;
  // Clear: records still held live on, cut loose.
  virtual ~TxtCache();

  // Called by a record that dies or leaves the cache, on the thread where that happens,
  // without the cache's lock held. The base clears the record's entry (when the entry is
  // still that record) and puts the id on the free list. Overrides must call the base.
  virtual void OnTextureReleased(TxtInfo* record);
  // Called by TxtInfo::NotifyChanged when a record's image changed; nothing here, the
  // renderer-aware cache re-uploads.
  virtual void OnTextureChanged(TxtInfo* record);
  // Cuts every record loose (their cache becomes null; they keep their images and their
  // holders), then empties the table and the free list.
  virtual void Clear();

  // A reference to the record of id, made (with the cache's two flags and the id) when
  // the id has none. Null for a negative id; an id at or above kTxtIdLimit throws
  // ErrorX("TxtCache", "texture id out of range") and changes nothing; an exhausted heap
  // throws MemErrorX and changes nothing. An id beyond the table grows it to id + 1
  // entries and puts the skipped ids on the free list; an empty entry inside it takes its
  // id off the free list. A record whose last reference is being dropped at that moment
  // is kept alive for the new holder. Any thread.
  RefPtr<TxtInfo> GetOrCreate(int32_t id);

  // A reference to the live record of id, or null; makes nothing. Any thread.
  RefPtr<TxtInfo> Find(int32_t id);

  // The number of table entries (the next scene file's id offset). Any thread.
  int32_t TableSize() const;
  // A copy of the free-id list, in list order. Any thread.
  Array<int32_t> FreeIds() const;

  // Copied into every record made from now on. The renderer-aware cache sets the
  // power-of-two flag; both are false in a new cache.
  void SetPowerOfTwo(bool on) noexcept { power_of_two_ = on; }
  void SetSquare(bool on) noexcept { square_ = on; }
  bool PowerOfTwo() const noexcept { return power_of_two_; }
  bool Square() const noexcept { return square_; }

 private:
  friend class TxtInfo;

  // Under lock_: empties record's entry when it is still record's, freeing the id.
  void UnlinkLocked(TxtInfo* record) noexcept;

  mutable std::mutex lock_;
  Array<TxtInfo*> table_;     // by id; null where no record exists
  Array<int32_t> free_ids_;   // capacity kept >= table size, so releasing never allocates
  bool power_of_two_;
  bool square_;
};

// The locked view through which one scene file creates and looks up its textures: ids
// are offset by the cache's table size at the time the view was made, so the ids of a
// second file never meet those of the first. Its lock is the scene lock: the reader
// thread takes it (inside Get) to create records, the window thread holds it (Lock,
// Unlock) from collecting the scene to releasing it. The cache is not owned.
class TxtCacheAccess {
 public:
  explicit TxtCacheAccess(TxtCache* cache);
  TxtCacheAccess(const TxtCacheAccess&) = delete;
  TxtCacheAccess& operator=(const TxtCacheAccess&) = delete;

  // Under the scene lock, the cache's record of id + offset (made when missing). Null
  // for a negative id or a view without a cache; an id whose cache id would reach
  // kTxtIdLimit throws ErrorX("TxtCache", "texture id out of range"). Any thread.
  RefPtr<TxtInfo> Get(int32_t id);

  // Enter and leave the scene lock (recursive: Get may be called while holding it).
  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }
  // The same, for std::lock_guard and friends.
  void lock() { Lock(); }
  void unlock() { Unlock(); }

  TxtCache* Cache() const noexcept { return cache_; }
  int32_t Offset() const noexcept { return offset_; }

 private:
  std::recursive_mutex lock_;
  TxtCache* cache_;
  int32_t offset_;
};

}  // namespace kor
