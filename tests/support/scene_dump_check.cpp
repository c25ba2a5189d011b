/*
 * Checks the JSON that DumpScene makes from a scene file against a description of what the file
 * should hold. The scene is dumped and parsed twice, at level 0 and at the finest level, and each
 * document is compared from the outside in: result, errors, box, then each object's fields, faces
 * and positions. One problem string is passed by reference through these steps; the first mismatch
 * fills it and the comparison stops there. The two describe functions build the expected side from
 * the generator's own meshes, renumbering vertices where the dump uses other ids.
 */
#include "tests/support/scene_dump_check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "core/mesh/du_triang.h"
#include "tests/support/scene_dump.h"

namespace kor {
namespace test {

// Linear search in document order, so the first of several equal names wins. The pointer refers
// into members and is lost when that vector changes.
const JsonValue* JsonValue::Find(const std::string& name) const {
  for (const auto& m : members) {
    if (m.first == name) return &m.second;
  }
  return nullptr;
}

namespace {

// Recursive descent over the text with one read position, at_. Each method starts at at_ and
// leaves it just after what it consumed; errors leave through Fail as std::runtime_error.
class JsonParser {
 public:
  explicit JsonParser(const std::string& text) : s_(text) {}

  JsonValue Document() {
    JsonValue v = Value(0);
    Space();
    if (at_ != s_.size()) Fail("text after the document");
    return v;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("JSON at offset " + std::to_string(at_) + ": " + what);
  }
  void Space() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) ++at_;
  }
  // Skips white space even when c does not follow; c itself is consumed only on a match.
  bool Eat(char c) {
    Space();
    if (at_ < s_.size() && s_[at_] == c) return ++at_, true;
    return false;
  }
  void Expect(char c) {
    if (!Eat(c)) Fail(std::string("expected '") + c + "'");
  }
  bool Word(const char* w) {
    const std::string word(w);
    if (s_.compare(at_, word.size(), word) != 0) return false;
    at_ += word.size();
    return true;
  }

  JsonValue Value(int depth) {
    // Bounds the recursion, and so the stack: depth starts at 0, so 201 nested values pass and the
    // next one fails.
    if (depth > 200) Fail("nested too deeply");
    Space();
    if (at_ >= s_.size()) Fail("unexpected end");
    JsonValue v;
    const char c = s_[at_];
    if (c == '{') {
      ++at_;
      v.kind = JsonValue::Kind::Object;
      // The empty object has to be caught first, because the loop demands a member. For the same
      // reason a comma before the closing brace is an error.
      if (Eat('}')) return v;
      do {
        Space();
        // String() skips one byte without looking at it, so the quote is verified here.
        if (at_ >= s_.size() || s_[at_] != '"') Fail("expected a member name");
        std::string name = String();
        Expect(':');
        v.members.emplace_back(std::move(name), Value(depth + 1));
      } while (Eat(','));
      Expect('}');
    } else if (c == '[') {
      ++at_;
      v.kind = JsonValue::Kind::Array;
      if (Eat(']')) return v;
      do {
        v.items.push_back(Value(depth + 1));
      } while (Eat(','));
      Expect(']');
    } else if (c == '"') {
      v.kind = JsonValue::Kind::String;
      v.text = String();
    } else if (Word("null")) {
    } else if (Word("true")) {
      v.kind = JsonValue::Kind::Bool;
      v.boolean = true;
    } else if (Word("false")) {
      v.kind = JsonValue::Kind::Bool;
    } else {
      // Whatever matched nothing above is tried as a number, so a stray character is reported as
      // "expected a digit".
      v.kind = JsonValue::Kind::Number;
      v.number = Number();
    }
    return v;
  }

  // Checks the JSON grammar by hand and gives strtod only the accepted span, which keeps out forms
  // that strtod alone would take, such as hex or "inf".
  double Number() {
    const size_t start = at_;
    auto digits = [&] {
      const size_t from = at_;
      while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
      if (at_ == from) Fail("expected a digit");
    };
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    // A leading zero stands alone: "012" yields 0 and the caller then fails on the "1".
    if (at_ < s_.size() && s_[at_] == '0') {
      ++at_;
    } else {
      digits();
    }
    if (at_ < s_.size() && s_[at_] == '.') ++at_, digits();
    if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
      ++at_;
      if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
      digits();
    }
    return std::strtod(s_.substr(start, at_ - start).c_str(), nullptr);
  }

  uint32_t Hex4() {
    if (at_ + 4 > s_.size()) Fail("short \\u escape");
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_[at_++];
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= uint32_t(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= uint32_t(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= uint32_t(c - 'A' + 10);
      } else {
        Fail("bad \\u escape");
      }
    }
    return v;
  }

  // Expects a code point up to 0x10FFFF that is not a surrogate, as String() ensures. For 0xE9 the
  // two-byte branch gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9. A byte that JsonString wrote
  // as an escape of its value therefore comes back as two bytes if it was 0x80 or above.
  static void PutUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | (cp >> 18));
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }

  std::string String() {
    ++at_;  // the opening quote
    std::string out;
    for (;;) {
      if (at_ >= s_.size()) Fail("unterminated string");
      const uint8_t c = uint8_t(s_[at_++]);
      if (c == '"') return out;
      if (c < 0x20) Fail("control byte in a string");
      // Bytes from 0x80 up are copied as they stand, without a UTF-8 check.
      if (c != '\\') {
        out += char(c);
        continue;
      }
      if (at_ >= s_.size()) Fail("unterminated escape");
      const char e = s_[at_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp = Hex4();
          if (cp >= 0xDC00 && cp <= 0xDFFF) Fail("lone low surrogate");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (!Word("\\u")) Fail("lone high surrogate");
            const uint32_t low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF) Fail("lone high surrogate");
            // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          PutUtf8(out, cp);
          break;
        }
        default: Fail("bad escape");
      }
    }
  }

  // A reference, so the text must outlive the parser.
  const std::string& s_;
  size_t at_ = 0;
};

// Turns the smallest id to the front and keeps the cyclic order, so the starting corner no longer
// matters but the winding does: (5, 2, 7) becomes (2, 7, 5), while the mirrored (5, 7, 2) becomes
// (2, 5, 7).
std::array<int32_t, 3> Rotated(const std::array<int32_t, 3>& t) {
  const size_t k = t[0] <= t[1] && t[0] <= t[2] ? 0 : t[1] <= t[2] ? 1 : 2;
  return {t[k], t[(k + 1) % 3], t[(k + 2) % 3]};
}

// Makes face lists comparable whatever their order. Repeated faces stay, so a face listed twice
// differs from one listed once.
std::vector<std::array<int32_t, 3>> Canonical(std::vector<std::array<int32_t, 3>> faces) {
  for (auto& f : faces) f = Rotated(f);
  std::sort(faces.begin(), faces.end());
  return faces;
}

// Member access that reports what is missing instead of crashing on a malformed dump.
struct Fields {
  const JsonValue& v;
  // Shared with the caller. It is written only while empty, so several Get calls can run in a row
  // and be tested once, with the first failure kept.
  std::string& problem;
  const std::string where;

  const JsonValue* Get(const std::string& name, JsonValue::Kind kind) const {
    const JsonValue* m = v.Find(name);
    if (!m || m->kind != kind) {
      if (problem.empty()) problem = where + ": no " + name + " of the right type";
      return nullptr;
    }
    return m;
  }
  bool Int(const std::string& name, int64_t want) const {
    const JsonValue* m = Get(name, JsonValue::Kind::Number);
    if (!m) return false;
    if (m->number != double(want)) {
      if (problem.empty()) {
        problem = where + ": " + name + " is " + JsonNumber(m->number) + ", expected " + std::to_string(want);
      }
      return false;
    }
    return true;
  }
};

std::string FaceText(const std::array<int32_t, 3>& f) {
  return "[" + std::to_string(f[0]) + " " + std::to_string(f[1]) + " " + std::to_string(f[2]) + "]";
}

// Expects problem to be empty on entry; otherwise it returns before comparing anything.
void CheckObject(const JsonValue& got, const DumpObjectWant& want, bool top, const std::string& where,
                 std::string& problem) {
  const Fields f{got, problem, where};
  const DumpLevelWant& level = top ? want.top : want.base;
  const JsonValue* tag = f.Get("tag", JsonValue::Kind::String);
  const JsonValue* name = f.Get("name", JsonValue::Kind::String);
  const JsonValue* normals = f.Get("normals", JsonValue::Kind::String);
  const JsonValue* textures = f.Get("textures", JsonValue::Kind::Array);
  // The four pointers may be null if a Get failed, so this return has to precede their use.
  if (!problem.empty()) return;
  if (tag->text != want.tag) problem = where + ": tag " + tag->text + ", expected " + want.tag;
  else if (name->text != want.name) problem = where + ": name " + name->text + ", expected " + want.name;
  else if (normals->text != want.normals) problem = where + ": normals " + normals->text + ", expected " + want.normals;
  if (!problem.empty()) return;
  std::vector<int32_t> ids;
  for (const JsonValue& t : textures->items) ids.push_back(int32_t(t.number));
  // Compared as a sequence, so the order of the texture ids counts.
  if (ids != want.textures) return void(problem = where + ": other textures");
  // min_faces and max_faces are the same at both levels, so each dump is tested against both ends
  // of the range; only vertices and faces follow the level. The chain stops at the first field
  // that differs.
  if (!f.Int("records", want.records) || !f.Int("level", top ? want.records : 0) ||
      !f.Int("min_faces", want.base.faces) || !f.Int("max_faces", want.top.faces) ||
      !f.Int("vertices", level.vertices) || !f.Int("faces", level.faces)) {
    return;
  }
  const JsonValue* faces = f.Get("faces_list", JsonValue::Kind::Array);
  const JsonValue* positions = f.Get("positions", JsonValue::Kind::Array);
  if (!problem.empty()) return;
  if (faces->items.size() != size_t(level.faces)) return void(problem = where + ": faces_list length");
  if (level.checkFaces) {
    std::vector<std::array<int32_t, 3>> listed;
    for (const JsonValue& face : faces->items) {
      if (face.items.size() != 3) return void(problem = where + ": a face without three corners");
      listed.push_back({int32_t(face.items[0].number), int32_t(face.items[1].number), int32_t(face.items[2].number)});
    }
    // Both sides are put in canonical form, since the reader need not list faces in the writer's
    // order.
    const auto a = Canonical(listed), b = Canonical(level.faceList);
    if (a != b) {
      // The expected list may have another length than the dumped one, so either iterator can
      // reach its end; that side is then printed as "none".
      auto diff = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
      return void(problem = where + ": faces differ, first " +
                            (diff.first != a.end() ? FaceText(*diff.first) : "none") + " where the writer has " +
                            (diff.second != b.end() ? FaceText(*diff.second) : "none"));
    }
  }
  // DumpScene prints one entry per id up to the highest, so this also demands ids without gaps:
  // ids 0, 1, 3 would give four entries for three vertices.
  if (positions->items.size() != size_t(level.vertices)) return void(problem = where + ": positions length");
  // Only the positions given in the description are compared, none if it has none. There must be
  // no more of them than level.vertices.
  for (size_t id = 0; id < level.positions.size(); ++id) {
    const JsonValue& p = positions->items[id];
    if (p.items.size() != 3) return void(problem = where + ": vertex " + std::to_string(id) + " without a position");
    for (size_t k = 0; k < 3; ++k) {
      // The tolerance holds for each coordinate separately, not for the distance. A null stands
      // for a coordinate that was not finite.
      if (p.items[k].IsNull() || std::fabs(p.items[k].number - double(level.positions[id][k])) > double(want.step)) {
        return void(problem = where + ": vertex " + std::to_string(id) + " off by more than the step");
      }
    }
  }
}

std::string CheckOneDump(const std::vector<uint8_t>& scene, const DumpSceneWant& want, bool top) {
  SceneDumpOptions options;
  options.level = top ? kDumpMaxLevel : 0;
  // Both lists are needed, as CheckObject treats a missing one as a mismatch.
  options.faces = options.positions = true;
  const std::string where = top ? "level max" : "level 0";
  JsonValue doc;
  try {
    doc = ParseJson(DumpScene(scene, options));
  } catch (const std::runtime_error& e) {
    return where + ": " + e.what();
  }
  std::string problem;
  const Fields f{doc, problem, where};
  const JsonValue* errors = f.Get("errors", JsonValue::Kind::Array);
  const JsonValue* objects = f.Get("objects", JsonValue::Kind::Array);
  // Looked up without a kind, because both null and an array are valid here.
  const JsonValue* box = doc.Find("bbox");
  if (!problem.empty() || !f.Int("result", want.result)) return problem;
  std::vector<std::pair<std::string, std::string>> texts;
  for (const JsonValue& e : errors->items) {
    const JsonValue* w = e.Find("where");
    const JsonValue* t = e.Find("what");
    texts.emplace_back(w ? w->text : "?", t ? t->text : "?");
  }
  if (texts != want.errors) {
    return where + ": errors differ" + (texts.empty() ? "" : ", first " + texts[0].first + ": " + texts[0].second);
  }
  if (!box) return where + ": no bbox";
  if (!want.hasBox) {
    if (!box->IsNull()) return where + ": a bbox where the writer wrote none";
  } else {
    if (box->items.size() != 6) return where + ": no bbox of six numbers";
    for (size_t i = 0; i < 6; ++i) {
      // Exact comparison works because the dump prints nine significant digits, enough to restore
      // a float after the cast.
      if (box->items[i].IsNull() || float(box->items[i].number) != want.box[i]) return where + ": bbox differs";
    }
  }
  if (objects->items.size() != want.objects.size()) {
    return where + ": " + std::to_string(objects->items.size()) + " objects, expected " +
           std::to_string(want.objects.size());
  }
  for (size_t i = 0; i < want.objects.size() && problem.empty(); ++i) {
    CheckObject(objects->items[i], want.objects[i], top, where + ", object " + std::to_string(i), problem);
  }
  return problem;
}

}  // namespace

JsonValue ParseJson(const std::string& text) { return JsonParser(text).Document(); }

std::string CheckSceneDump(const std::vector<uint8_t>& scene, const DumpSceneWant& want) {
  std::string problem = CheckOneDump(scene, want, false);
  if (problem.empty()) problem = CheckOneDump(scene, want, true);
  return problem;
}

DumpSceneWant DescribeProgressiveScene(const TriMesh& mesh, const ProgressiveMesh& pm, const SceneOptions& options) {
  DumpSceneWant want;
  want.hasBox = true;
  want.box = Bounds(mesh);
  DumpObjectWant object;
  object.records = int32_t(pm.scenario.records.size());
  // The inverse of pm.inputVertex, from mesh vertex to dumped id. With inputVertex {2, 0, 1} it
  // becomes {1, 2, 0}, so the mesh face (0, 1, 2) is expected as (1, 2, 0). A mesh vertex that
  // inputVertex does not name stays -1.
  std::vector<int32_t> decoderVertex(mesh.positions.size(), -1);
  for (size_t id = 0; id < pm.inputVertex.size(); ++id) decoderVertex[size_t(pm.inputVertex[id])] = int32_t(id);
  std::vector<std::array<float, 3>> positions;
  for (int32_t input : pm.inputVertex) positions.push_back(mesh.positions[size_t(input)]);

  object.base.vertices = pm.scenario.base.vertexCount;
  object.base.faces = pm.facesAfter.front();
  object.base.checkFaces = true;
  object.base.faceList = pm.scenario.base.triangles;
  // Takes the first vertexCount positions, which relies on the base vertices having the lowest
  // ids.
  object.base.positions.assign(positions.begin(), positions.begin() + pm.scenario.base.vertexCount);
  object.top.vertices = mesh.VertexCount();
  object.top.faces = mesh.FaceCount();
  object.top.checkFaces = true;
  for (const auto& face : mesh.faces) {
    object.top.faceList.push_back(
        {decoderVertex[size_t(face[0])], decoderVertex[size_t(face[1])], decoderVertex[size_t(face[2])]});
  }
  object.top.positions = positions;

  const float extent = std::max({want.box[3] - want.box[0], want.box[4] - want.box[1], want.box[5] - want.box[2]});
  // The largest side of the box divided into 2^gridPower steps: an extent of 8 with gridPower 10
  // allows 8 / 1024 = 0.0078125 per coordinate. The shift is done in int, so gridPower must lie
  // within 0..30.
  object.step = extent / float(1 << options.gridPower);
  if (options.texture && !mesh.uvs.empty()) object.textures = {options.textureId};
  // An angle of 0 already counts as crease; only negative values mean smooth.
  object.normals = options.creaseAngle >= 0 ? "crease" : "smooth";
  want.objects.push_back(object);
  return want;
}

// Fills in records, counts and faces only. Positions stay unset, so CheckObject compares just
// their number; other fields keep their defaults unless the caller sets them.
DumpObjectWant DescribeGeneratedUMF(const IndexedMesh& base, const UMFGeneratedBody& body) {
  DumpObjectWant object;
  object.records = body.header.records;
  object.base.vertices = base.vertexCount;
  object.base.faces = int32_t(base.triangles.size());
  object.base.checkFaces = true;
  object.base.faceList = base.triangles;
  // The finest level is read from the mirror as it stands, so it must be at its last record when
  // this is called.
  const DuTriang* mirror = body.mirror->Mesh();
  object.top.vertices = mirror->VertexCount();
  object.top.faces = mirror->FaceCount();
  object.top.checkFaces = true;
  for (const DuTriang::Face* f = mirror->FirstFace(); f; f = f->next) {
    object.top.faceList.push_back({f->vtx[0]->id, f->vtx[1]->id, f->vtx[2]->id});
  }
  return object;
}

}  // namespace test
}  // namespace kor
