#include "tests/support/scene_dump.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

#include "core/base/array.h"
#include "core/stream/bit_stream.h"
#include "core/stream/byte_pipe.h"
#include "core/shading/crease_norm_set.h"
#include "core/shading/crease_txt_set.h"
#include "core/object/du_trans.h"
#include "core/mesh/du_triang.h"
#include "core/base/error.h"
#include "core/texture/multi_txt_set.h"
#include "core/texture/txt_cache.h"
#include "core/texture/txt_info.h"
#include "reader/container/kfi_du_trans_plug.h"
#include "reader/groups/kfi_gp_plug.h"
#include "reader/groups/kfi_group_plug.h"
#include "reader/scene/kfi_hist_file.h"
#include "reader/hist/kfi_hist_plug.h"
#include "reader/groups/kfi_par_group_plug.h"
#include "reader/container/kfi_plug_factory.h"
#include "reader/container/kfi_tag_registry.h"
#include "reader/texture/kfi_vtxt_plug.h"

namespace kor {
namespace test {

namespace {

// Keeps every plug its factory makes, so that the dump can tell which tag built which
// object: the scene walk hands out bare objects.
class RecordingFactory : public KFIPlugFactory {
 public:
  explicit RecordingFactory(KFIPlugFactory* inner) : inner_(inner) {}
  KFIPlug* Create() override {
    KFIPlug* plug = inner_->Create();
    if (plug) {
      std::lock_guard<std::mutex> hold(lock_);
      made_.push_back(KFIPlugRef(plug));
    }
    return plug;
  }
  std::vector<KFIPlugRef> Take() {
    std::lock_guard<std::mutex> hold(lock_);
    return std::move(made_);
  }

 private:
  RefPtr<KFIPlugFactory> inner_;
  std::mutex lock_;  // sub-streams of parallel groups may make plugs on threads of their own
  std::vector<KFIPlugRef> made_;
};

// The scene file with every tag of the format that the reader has a plug for: what the
// scene file registers itself, plus whatever it leaves to others so far.
class DumpFile : public KFIHistFile {
 public:
  using KFIHistFile::KFIHistFile;
  ~DumpFile() {
    // The plugs point into the scene lock that the base destroys.
    for (RecordingFactory* f : recorders_) f->Take();
  }

  // Tag name of the plug that built each object still held by a plug.
  std::map<const DuTrans*, std::string> ObjectTags() {
    std::map<const DuTrans*, std::string> tags;
    for (RecordingFactory* f : recorders_) {
      for (KFIPlugRef& plug : f->Take()) {
        auto* mesh = dynamic_cast<KFIDuTransPlug*>(plug.Get());
        if (!mesh) continue;
        if (DuTrans* object = mesh->LockDuTrans(false)) {
          tags[object] = plug->Name();
          mesh->UnlockDuTrans();
        }
      }
    }
    return tags;
  }

 protected:
  void RegisterTagFactories(KFITagRegistry& registry) override {
    KFIHistFile::RegisterTagFactories(registry);
    if (!registry.Find("gp")) registry.Register("gp", new KFIPlugFactoryTmpl<KFIGpPlug>());
    if (!registry.Find("grp")) registry.Register("grp", new KFIPlugFactoryTmpl<KFIGroupPlug>());
    if (!registry.Find("pargrp")) registry.Register("pargrp", new KFIPlugFactoryTmpl<KFIParGroupPlug>());
    if (!registry.Find("jpeg") && !registry.Find("txt") && !registry.Find("txm")) {
      RegisterTextureTagFactories(registry, SceneLock());
    }
    if (!registry.Find("hist")) registry.Register("hist", new KFIHistPlugFactory(SceneLock(), this));
    for (const char* name : {"umf", "hist"}) {
      if (KFIPlugFactory* inner = registry.Find(name)) {
        auto* recorder = new RecordingFactory(inner);
        registry.Register(name, recorder);  // holds inner, so the swap keeps it alive
        recorders_.push_back(recorder);
      }
    }
  }

 private:
  std::vector<RecordingFactory*> recorders_;  // held by the registry
};

std::string Text(const char* s) { return JsonString(s ? std::string(s) : std::string()); }

void AppendError(std::string& out, bool& first, const char* where, const char* what) {
  out += first ? "" : ", ";
  first = false;
  out += "{\"where\": " + Text(where) + ", \"what\": " + Text(what) + "}";
}

// The file's own ids of the textures an object draws with, in the order its sets hold them.
std::vector<int32_t> TextureIds(DuTrans& object, int32_t offset) {
  std::vector<int32_t> ids;
  auto add = [&](const TxtInfo* t) {
    if (t) ids.push_back(t->Id() < 0 ? -1 : t->Id() - offset);
  };
  add(object.Texture());
  if (const MultiTxtSet* set = object.GetMultiTxtSet()) {
    for (int32_t i = 0; i < set->TextureCount(); ++i) add(set->Texture(i));
  }
  if (const CreaseTxtSet* set = object.GetCreaseTxtSet()) {
    for (const CreaseTxtSet::Material& m : set->Materials()) add(m.Texture());
  }
  return ids;
}

std::string Int(int64_t v) { return std::to_string(v); }

void AppendObject(std::string& out, DuTrans& object, const std::string& tag, int32_t offset,
                  const SceneDumpOptions& options) {
  int32_t minFaces, curFaces, maxFaces;
  object.GetFaceRange(minFaces, curFaces, maxFaces);
  out += "{\"tag\": " + JsonString(tag) + ", \"name\": " + Text(object.Name().CStr());
  out += ", \"vertices\": " + Int(object.CurVertices()) + ", \"faces\": " + Int(curFaces);
  out += ", \"records\": " + Int(object.MaxRecord()) + ", \"level\": " + Int(object.CurRecord());
  out += ", \"min_faces\": " + Int(minFaces) + ", \"max_faces\": " + Int(maxFaces);
  const DuTriang* mesh = object.Triang();
  if (options.faces) {
    out += ", \"faces_list\": [";
    bool first = true;
    for (const DuTriang::Face* f = mesh ? mesh->FirstFace() : nullptr; f; f = f->next) {
      out += first ? "[" : ", [";
      first = false;
      for (int c = 0; c < 3; ++c) out += (c ? ", " : "") + Int(f->vtx[c] ? f->vtx[c]->id : -1);
      out += "]";
    }
    out += "]";
  }
  if (options.positions) {
    // Ids of the current vertices; ids the level does not show (only in meshes whose ids
    // do not follow the refinement order) and ids without a position print as null.
    std::vector<bool> shown;
    for (const DuTriang::Vertex* v = mesh ? mesh->FirstVertex() : nullptr; v; v = v->next) {
      if (v->id < 0) continue;
      if (size_t(v->id) >= shown.size()) shown.resize(size_t(v->id) + 1, false);
      shown[size_t(v->id)] = true;
    }
    out += ", \"positions\": [";
    for (size_t id = 0; id < shown.size(); ++id) {
      out += id ? ", " : "";
      if (!shown[id] || id >= size_t(object.Positions().Count())) {
        out += "null";
        continue;
      }
      const FVector& p = object.Positions()[int32_t(id)];
      out += "[" + JsonNumber(p.x) + ", " + JsonNumber(p.y) + ", " + JsonNumber(p.z) + "]";
    }
    out += "]";
  }
  out += ", \"textures\": [";
  const std::vector<int32_t> ids = TextureIds(object, offset);
  for (size_t i = 0; i < ids.size(); ++i) out += (i ? ", " : "") + Int(ids[i]);
  out += "], \"normals\": ";
  if (object.HasFlags(DuTrans::NoNormals)) {
    out += "\"none\"";
  } else if (object.GetCreaseNormSet()) {
    out += "\"crease\"";
  } else {
    out += "\"smooth\"";
  }
  out += "}";
}

// Releases the scene's objects before the scene file (their textures live in its cache).
struct OwnedObjects {
  Array<DuTrans*> list;
  ~OwnedObjects() {
    for (DuTrans* d : list) delete d;
  }
};

}  // namespace

std::string JsonString(const char* bytes, size_t n) {
  auto hex = [](unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", v);
    return std::string(buf);
  };
  auto cont = [&](size_t i) { return i < n && (uint8_t(bytes[i]) & 0xC0) == 0x80; };
  std::string out = "\"";
  for (size_t i = 0; i < n;) {
    const uint8_t b = uint8_t(bytes[i]);
    if (b < 0x80) {
      switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += (b < 0x20 || b == 0x7F) ? hex(b) : std::string(1, char(b));
      }
      ++i;
      continue;
    }
    // The length of a well-formed sequence starting here, or 0: no overlong forms, no
    // surrogates, nothing above U+10FFFF.
    size_t len = 0;
    const uint8_t b1 = i + 1 < n ? uint8_t(bytes[i + 1]) : 0;
    if (b >= 0xC2 && b <= 0xDF) {
      len = cont(i + 1) ? 2 : 0;
    } else if (b >= 0xE0 && b <= 0xEF) {
      const bool second = b == 0xE0 ? (b1 >= 0xA0 && b1 <= 0xBF) : b == 0xED ? (b1 >= 0x80 && b1 <= 0x9F) : cont(i + 1);
      len = second && cont(i + 2) ? 3 : 0;
    } else if (b >= 0xF0 && b <= 0xF4) {
      const bool second = b == 0xF0 ? (b1 >= 0x90 && b1 <= 0xBF) : b == 0xF4 ? (b1 >= 0x80 && b1 <= 0x8F) : cont(i + 1);
      len = second && cont(i + 2) && cont(i + 3) ? 4 : 0;
    }
    if (len) {
      out.append(bytes + i, len);
      i += len;
    } else {
      out += hex(b);
      ++i;
    }
  }
  out += "\"";
  return out;
}

std::string JsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.9g", value);
  return buf;
}

std::string DumpScene(const std::vector<uint8_t>& scene, const SceneDumpOptions& options) {
  BytePipe pipe(5120);
  PipeBitStream stream(&pipe, 4096);
  TxtCache cache;
  DumpFile file(&stream);
  pipe.SetWaitAll(false);
  file.SetTextureCache(&cache);
  // The whole file goes into the pipe before reading, so the in-place read never waits.
  constexpr size_t kPiece = size_t(1) << 20;
  for (size_t at = 0; at < scene.size(); at += kPiece) {
    pipe.Write(scene.data() + at, int32_t(std::min(kPiece, scene.size() - at)));
  }
  pipe.Close();
  file.StartRead(false, true);
  file.WaitRead(false);

  const std::map<const DuTrans*, std::string> tags = file.ObjectTags();
  OwnedObjects finished;
  Array<DuTrans*> loading;
  file.CollectScene(finished.list, loading);
  std::vector<DuTrans*> objects(finished.list.begin(), finished.list.end());
  objects.insert(objects.end(), loading.begin(), loading.end());

  std::string levelErrors;
  bool firstLevelError = true;
  for (DuTrans* object : objects) {
    try {
      object->SetRecord(options.level == kDumpMaxLevel ? object->MaxRecord() : options.level);
    } catch (const ErrorX& e) {
      const std::string what = std::string(e.Where() ? e.Where() : "") + ": " + (e.What() ? e.What() : "");
      AppendError(levelErrors, firstLevelError, "tlmdump", what.c_str());
    }
  }

  std::string out = "{\"result\": " + Int(file.GetResultCode()) + ", \"errors\": [";
  bool first = true;
  for (const ErrorX& e : file.Errors()) AppendError(out, first, e.Where(), e.What());
  if (!levelErrors.empty()) out += (first ? "" : ", ") + levelErrors;
  out += "], \"bbox\": ";
  float box[6];
  if (file.GetBoundingBox(box)) {
    out += "[";
    for (int i = 0; i < 6; ++i) out += (i ? ", " : "") + JsonNumber(box[i]);
    out += "]";
  } else {
    out += "null";
  }
  out += ", \"objects\": [";
  const int32_t offset = file.SceneLock() ? file.SceneLock()->Offset() : 0;
  for (size_t i = 0; i < objects.size(); ++i) {
    out += i ? ",\n" : "\n";
    auto tag = tags.find(objects[i]);
    AppendObject(out, *objects[i], tag == tags.end() ? std::string() : tag->second, offset, options);
  }
  out += "]}\n";
  file.ReleaseScene();
  return out;
}

}  // namespace test
}  // namespace kor
