// What the scene reader builds from a scene file, as one JSON document: the result code,
// the error list, the scene's bounding box and every mesh object the scene walk hands
// out, at a chosen level of detail. The library side of the tlmdump tool, callable
// in-process by tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kor {
namespace test {

// The level that means "the finest record" (each object's own maximum).
constexpr int32_t kDumpMaxLevel = -1;

struct SceneDumpOptions {
  int32_t level = kDumpMaxLevel;  // every object's record before dumping (0: base mesh)
  bool faces = false;             // add "faces_list": current faces as vertex ids
  bool positions = false;         // add "positions": current vertices by id
};

// Reads scene (the bytes of a whole scene file) in place with the scene file object and
// every tag the reader knows registered, walks the result once as a frame does, moves
// each object to the requested level and returns the document:
//   {"result": R, "errors": [{"where": W, "what": T}...], "bbox": [6 numbers] or null,
//    "objects": [{"tag", "name", "vertices", "faces", "records", "level", "min_faces",
//                 "max_faces", ["faces_list"], ["positions"], "textures", "normals"}...]}
// An object's counts are those of its current level ("records" is its finest record,
// "level" the current one); "textures" are the file's texture ids that it draws with;
// the objects come in the order the walk hands them out, finished ones first. "tag" is
// the name of the tag whose plug built the object.
// Hostile bytes are fine: the reader's errors go into "errors", and a level change that
// fails is reported there with where-text "tlmdump" (and the history's error as the
// what-text). Only allocation failures throw.
std::string DumpScene(const std::vector<uint8_t>& scene, const SceneDumpOptions& options = SceneDumpOptions());

// A JSON string literal of n bytes: quotes, backslashes and control bytes escaped, valid
// UTF-8 sequences kept, every other byte as the code point \u00XX of its value.
std::string JsonString(const char* bytes, size_t n);
inline std::string JsonString(const std::string& text) { return JsonString(text.data(), text.size()); }
// A number with 9 significant digits (enough to give back every float exactly); NaN and
// infinities, which JSON cannot hold, become null.
std::string JsonNumber(double value);

}  // namespace test
}  // namespace kor
