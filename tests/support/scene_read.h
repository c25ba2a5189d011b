// A scene stream as the tests read it: the pipe its bytes arrive in, the stream over the
// pipe, a texture cache and the scene file, with the objects the scene walk hands out.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/array.h"
#include "core/base/ref_obj.h"
#include "core/object/du_trans.h"
#include "core/stream/bit_stream.h"
#include "core/stream/byte_pipe.h"
#include "core/texture/txt_cache.h"
#include "reader/container/kfi_tag_registry.h"
#include "reader/groups/kfi_group_base.h"
#include "reader/scene/kfi_hist_file.h"
#include "reader/texture/kfi_vtxt_plug.h"

namespace kor {
namespace test {

// The bytes of a scene the build wrote into the tests' output folder (name starts with
// '/'), or none when this build has not made it; each scene found adds one to *found.
std::vector<uint8_t> ReadBuildTimeScene(const std::string& name, int32_t* found);

// The scene file with test tags registered beside its own: Register adds them (stand-in
// groups and meshes, plugs that fail on purpose) before each read starts.
template <void (*Register)(KFITagRegistry&)>
class SceneFileWith : public KFIHistFile {
 public:
  using KFIHistFile::KFIHistFile;

 protected:
  void RegisterTagFactories(KFITagRegistry& registry) override {
    KFIHistFile::RegisterTagFactories(registry);
    Register(registry);
  }
};

// One scene stream and the File (a KFIHistFile, or one that registers more tags) reading
// it. The bytes are written into the pipe by the test (or a producer on its thread); each
// Walk is one frame of the scene walk. The objects in finished are deleted with the
// fixture unless they are stand-ins that cannot be (FakeMeshObject): then clear
// owns_objects. The destructor first waits for the reader, so no thread outlives it.
template <class File = KFIHistFile>
struct SceneRead {
  BytePipe pipe;
  PipeBitStream stream{&pipe, 256};
  TxtCache cache;
  File file{&stream};
  Array<DuTrans*> finished;  // every object the walks handed out, in that order
  Array<DuTrans*> loading;   // the objects still streaming at the last walk
  bool owns_objects = true;

  explicit SceneRead(int32_t pipe_bytes = 5120) : pipe(pipe_bytes) {
    pipe.SetWaitAll(false);
    file.SetTextureCache(&cache);
  }
  // Reads the whole of bytes in place and takes the objects in one walk.
  explicit SceneRead(const std::vector<uint8_t>& bytes) : SceneRead() {
    ReadInPlace(bytes);
    Walk();
  }
  ~SceneRead() {
    file.WaitRead(false);
    if (owns_objects) {
      for (DuTrans* object : finished) delete object;
    }
  }
  SceneRead(const SceneRead&) = delete;
  SceneRead& operator=(const SceneRead&) = delete;

  // Bytes [from, to) of bytes (to at most the end) into the pipe.
  void Write(const std::vector<uint8_t>& bytes, size_t from = 0, size_t to = SIZE_MAX) {
    if (to > bytes.size()) to = bytes.size();
    if (to > from) pipe.Write(bytes.data() + from, int32_t(to - from));
  }
  // All of bytes into the pipe, which then closes; the file reads them in place. No walk
  // yet: the groups still hold every child.
  void ReadInPlace(const std::vector<uint8_t>& bytes) {
    Write(bytes);
    pipe.Close();
    file.StartRead(false, true);
    file.WaitRead(false);
  }
  // One frame's walk: the objects finished since the last one join finished, loading is
  // replaced, and the scene is released again.
  void Walk() {
    file.CollectScene(finished, loading);
    file.ReleaseScene();
  }
};

// Walks the scene frame by frame, a millisecond apart, until pred() holds; pred is asked
// after each walk while the scene is still held, so it may look at the objects in loading.
// False when it never held within max_frames frames.
template <class Pred>
bool WalkUntil(KFIHistFile& file, Array<DuTrans*>& finished, Array<DuTrans*>& loading, Pred pred,
               int max_frames = 5000) {
  for (int frame = 0; frame < max_frames; ++frame) {
    file.CollectScene(finished, loading);
    const bool held = pred();
    file.ReleaseScene();
    if (held) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}
template <class File, class Pred>
bool WalkUntil(SceneRead<File>& scene, Pred pred, int max_frames = 5000) {
  return WalkUntil(scene.file, scene.finished, scene.loading, pred, max_frames);
}

// Starts a threaded read of the scene, gives it bytes [0, first) of bytes, and walks it
// frame by frame, pausing a millisecond while nothing is drawable yet, until an object has
// finished and the scene's root group holds a texture tag whose texture record exists;
// returns that tag's plug. After max_frames frames the test fails and the result is null.
// For streams whose texture tag follows its mesh: the rest is the test's to send.
template <class File>
RefPtr<KFIVtxtPlug> StreamUntilDrawable(SceneRead<File>& scene, const std::vector<uint8_t>& bytes, size_t first,
                                        int max_frames = 20000) {
  scene.file.StartRead(true, false);
  scene.Write(bytes, 0, first);
  RefPtr<KFIVtxtPlug> texture;
  for (int frame = 0; scene.finished.Count() == 0 || !texture || !texture->GetTexture(); ++frame) {
    if (frame >= max_frames) {
      ADD_FAILURE() << "nothing became drawable in " << max_frames << " frames";
      return RefPtr<KFIVtxtPlug>();
    }
    if (KFIGroupBase* group = scene.file.GetRootGroup()) {
      Array<KFIPlug*> all;
      group->GetAllChildren(all);
      for (KFIPlug* plug : all) {
        if (auto* t = dynamic_cast<KFIVtxtPlug*>(plug)) texture = t;
      }
    }
    scene.Walk();
    if (scene.finished.Count() == 0 || !texture) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return texture;
}

}  // namespace test
}  // namespace kor
