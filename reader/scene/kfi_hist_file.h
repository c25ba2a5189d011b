// The scene file object: the reader of one scene stream and the per-frame scene walk.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/array.h"
#include "core/base/error.h"
#include "reader/container/kfi_file.h"
#include "reader/container/kfi_tag_registry.h"

namespace kor {

class BitStream;
class BytePipe;
class DuTrans;
class KFIDuTransPlug;
class KFIGroupBase;
class KFTxtLoadManager;
class TxtCache;
class TxtCacheAccess;

// The container reader of a scene stream: skips an optional DirectX .x wrapper ("xof "
// magic, then everything up to "Trellum" ... "BINARY_RESOURCE "), then reads the container.
// Every error, a refusal included, ends up in the error list (and the result code), so its
// reader thread never ends with a captured error. Reader thread only.
class KFIHistFileReader : public KFIFile {
 public:
  void Read(BitStream& stream) override;
};

// What the plug-in instance holds for one scene stream. It starts the reader thread and,
// once per frame on the window thread, walks the tag tree read so far: finished mesh
// objects are handed over (the caller owns them), still-loading ones are lent locked for
// the frame, and the first bounding box is kept. All operations belong to the host
// (window) thread. The stream is not owned. Destruction closes the stream's pipe with
// discard and waits for the reader, so it never hangs on a stream that is still open.
class KFIHistFile {
 public:
  explicit KFIHistFile(BitStream* stream);
  KFIHistFile(const KFIHistFile&) = delete;
  KFIHistFile& operator=(const KFIHistFile&) = delete;
  virtual ~KFIHistFile();

  // Uses the instance's cache (not owned; an owned earlier cache is deleted) and makes a
  // new owned scene lock over it. Call before StartRead.
  void SetTextureCache(TxtCache* cache);

  // Registers the tag factories, resets the stream to reading and starts the reader:
  // threaded on a reader thread, else (or when no thread starts and allow_in_place) in
  // place. With neither, completion is signalled and KFINoThreadX thrown.
  void StartRead(bool threaded, bool allow_in_place);

  // Once per frame: empties in_progress, appends the mesh objects that finished since the
  // last frame to finished (the caller owns them; each comes exactly once), appends the
  // objects still streaming to in_progress with their mesh locks held, picks up the first
  // bounding box, and takes the scene lock. Both stay held until ReleaseScene.
  void CollectScene(Array<DuTrans*>& finished, Array<DuTrans*>& in_progress);
  // After the frame's drawing: the scene lock is left first, then the mesh locks.
  void ReleaseScene();

  // True while the texture-load scheduler exists and still has textures queued; the
  // instance ends the stream only when this is false. Window thread.
  bool HasPendingTextures() const;

  // The texture-load scheduler, made on first use and owned by this file. The instance
  // installs its load hook on it before starting. Window thread.
  KFTxtLoadManager* GetTxtLoadManager();

  // When a "bbox" tag has been walked, copies min x, y, z, max x, y, z and returns true.
  bool GetBoundingBox(float out[6]) const;

  // Ends the stream's data (closing its pipe, so nothing still unread is lost but no more
  // is awaited) and waits for the reader. A frame still held is released first (its lent
  // objects must not be used afterwards). Without rethrow it never throws.
  void WaitRead(bool rethrow);
  // 0, 1 (bad root name) or 2 (version too new); read it after WaitRead.
  int32_t GetResultCode() const noexcept { return reader_.ResultCode(); }
  // The errors of the stream so far (a copy).
  std::vector<ErrorX> Errors() const { return reader_.Errors(); }
  // The most bytes the read may hold at once (kDefaultReadBudget unless set): what it
  // builds beyond them is refused with ("Reader", "Not enough memory") in the tag's place.
  // Set before StartRead; the objects read keep their share until they are freed.
  void SetMemoryLimit(int64_t bytes) { reader_.Budget()->SetLimit(bytes); }
  MemoryBudget& Budget() { return *reader_.Budget(); }

  // The scene's root group, once the root tag's nested tag has been read and is a group;
  // else null (the search is repeated at the next call). Not referenced.
  KFIGroupBase* GetRootGroup();

  KFIHistFileReader& Reader() noexcept { return reader_; }
  KFITagRegistry& Registry() noexcept { return registry_; }
  // The lock and texture-id view shared by this file's texture and mesh plugs; made by
  // SetTextureCache or, at the latest, by StartRead.
  TxtCacheAccess* SceneLock() const noexcept { return scene_lock_; }

 protected:
  // Makes sure a scene lock exists, then registers every tag factory of the scene format.
  // Subclasses that add tags call this first.
  virtual void RegisterTagFactories(KFITagRegistry& registry);

 private:
  void Walk(KFIGroupBase* group, Array<DuTrans*>& finished, Array<DuTrans*>& in_progress);
  BytePipe* StreamPipe() const;

  KFIGroupBase* root_group_ = nullptr;
  Array<KFIDuTransPlug*> locked_plugs_;  // each holds a reference until ReleaseScene
  bool scene_lock_held_ = false;
  BitStream* stream_;
  KFIHistFileReader reader_;
  KFITagRegistry registry_;
  TxtCacheAccess* scene_lock_ = nullptr;
  bool owns_scene_lock_ = false;
  TxtCache* cache_ = nullptr;
  bool owns_cache_ = false;
  KFTxtLoadManager* txt_loads_ = nullptr;  // owned; made on first use
  float box_[6];
  bool box_valid_ = false;
};

}  // namespace kor
