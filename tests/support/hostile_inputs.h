// Test-only scene streams made to cost the reader as much as their size lets them: each
// kind aims at one way a small input could make the reader take memory or time out of
// proportion to its bytes (wide coder alphabets, records that ask for many vertices,
// large JPEG pictures, JPEG scans that code nothing, records around a hub vertex, empty
// objects, parallel groups of empty sub-streams). The acceptance tests read small
// versions; bench/hostile_input_bench.cpp reads full-size ones and prints the cost per
// input byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kor::test {

// "umf" objects of one triangle whose coder headers declare alphabets near the largest a
// coder accepts (the coders stay unused).
std::vector<uint8_t> WideAlphabetScene(int32_t objects);

// One "umf" object: a triangle, then records that each ask for extra_per_record extra
// vertices and add no face; its header announces the most vertices an object may have.
std::vector<uint8_t> ExtraVertexScene(int32_t records, int32_t extra_per_record);

// "jpeg" tags of progressive pictures of side x side pixels in components (1 or 3)
// components, whose first scan is cut after a few bytes: headers that claim large
// pictures for a few hundred bytes each.
std::vector<uint8_t> LargeJpegScene(int32_t pictures, int32_t side, int32_t components);

// A grey progressive JPEG of side x side pixels: a complete first scan of one bit per
// block, then scans of the whole band 1..63 that each code nothing in a few dozen bytes
// (runs of empty blocks). Valid; the picture is uniform grey.
std::vector<uint8_t> EmptyScansJpeg(int32_t side, int32_t empty_scans);
// A scene of one "jpeg" tag holding EmptyScansJpeg.
std::vector<uint8_t> EmptyScansScene(int32_t side, int32_t empty_scans);
// "jpeg" tags of grey pictures of side x side pixels with nothing but their first scan, at
// a bit per block the cheapest first scan there is: the pictures whose whole-picture
// buffers are made, each paid for with an eighth of a byte per block.
std::vector<uint8_t> FirstScanJpegScene(int32_t pictures, int32_t side);

// One "umf" object: a fan of hub_faces triangles around vertex 0 whose rim ids fall
// along the hub's ring, then records that split the hub without adding faces: each
// record makes the reader gather the hub's whole ring for its palette.
std::vector<uint8_t> HubScene(int32_t hub_faces, int32_t records);

// tags "umf" tags with empty bodies.
std::vector<uint8_t> EmptyObjectsScene(int32_t tags);

// A "pargrp" of sub_streams empty sub-streams.
std::vector<uint8_t> ManySubStreamsScene(int32_t sub_streams);

struct HostileInput {
  std::string name;
  std::vector<uint8_t> bytes;
};

// Every kind above, at the sizes of the table when full is set (from about 650
// bytes to 1.6 MB), else small versions that the sanitizer builds read in a moment.
std::vector<HostileInput> HostileInputs(bool full);

}  // namespace kor::test
