// Test-only well-formed inputs of every fuzz entry: the seed corpora of the fuzz targets
// and the fixtures that the truncation and mutation tests cut and damage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kor::test {

struct NamedInput {
  std::string name;
  std::vector<uint8_t> bytes;
};

// Whole scene streams, small ones first: bare UMF objects, groups of every kind, a
// bounding box, textures ("jpeg", "txt", "txm"), the .x wrapper, progressive scenes with
// colours, texture coordinates and crease normals. The last one (large set) adds a
// progressive scene of the scanned bunny read from dataDir.
std::vector<NamedInput> SceneInputs(bool large = false, const std::string& dataDir = "");

// "umf" tag bodies alone, of the same objects.
std::vector<NamedInput> UMFBodyInputs();

// Coder streams, each behind its selector byte (see FuzzCoders).
std::vector<NamedInput> CoderInputs();

// JPEG files: baseline, progressive, grey, many scans.
std::vector<NamedInput> JpegInputs();

// The inputs of a fuzz entry by its name (see FuzzEntries); empty for an unknown name.
std::vector<NamedInput> FuzzInputs(const std::string& entry);

}  // namespace kor::test
