// Runs the np_host test browser on the module and reads what it leaves: its log and its
// PNG screenshots (stored, uncompressed blocks).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/png_writer.h"
#include "tests/support/win32/process_run.h"

namespace kor::test {

using HostRun = ProcessRun;

inline std::string Quote(const std::string& arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Runs np_host on the module with the commands and collects everything it and the
// module print (the module's reports go to the same output).
inline HostRun RunHost(const std::vector<std::string>& commands) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string log_path = std::string(KOR_TEST_OUTPUT_DIR) + "/np_host_" + test->test_suite_name() + "_" +
                         test->name() + ".log";
  // Nobody answers boxes here: reports without an instance are only logged.
  SetEnvironmentVariableA("TRELLUM_UNATTENDED", "1");
  std::string line = Quote(KOR_NP_HOST) + " --dll " + Quote(KOR_NPKOR_MODULE) + " --timeout 60";
  for (const auto& command : commands) line += " " + Quote(command);
  return RunLogged(line, log_path, 90000, false);
}

inline bool Has(const HostRun& run, const std::string& text) { return run.output.find(text) != std::string::npos; }

// The run ended with every expectation met and without a fault in the module.
inline void ExpectClean(const HostRun& run) {
  EXPECT_EQ(run.exit_code, 0u) << run.output;
  EXPECT_TRUE(Has(run, "np_host: 0 failures")) << run.output;
}

inline std::string OutputPath(const char* name) { return std::string(KOR_TEST_OUTPUT_DIR) + "/" + name; }

// A file of size bytes for streams too long for a command line.
inline std::string DataFile(const char* name, size_t size) {
  std::string path = OutputPath(name);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  EXPECT_NE(file, nullptr) << path;
  if (file) {
    for (size_t i = 0; i < size; ++i) std::fputc(int('a' + i % 26), file);
    std::fclose(file);
  }
  return path;
}

inline uint32_t BigEndian32(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

// Reads the chunks of the encoder's output: IHDR's size, then IDAT's stored blocks, each
// with its length and complement, checked against the Adler-32 and the chunk CRCs.
inline std::vector<uint8_t> DecodeStoredPng(const std::vector<uint8_t>& png, int32_t& width, int32_t& height) {
  std::vector<uint8_t> rgb;
  if (png.size() < 8 + 25 + 12 + 12) {
    ADD_FAILURE() << "too short for a PNG";
    return rgb;
  }
  width = int32_t(BigEndian32(png, 16));
  height = int32_t(BigEndian32(png, 20));
  EXPECT_EQ(BigEndian32(png, 29), kor::test::PngCrc32(&png[12], 17));
  size_t idat = 8 + 12 + 13;
  uint32_t length = BigEndian32(png, idat);
  EXPECT_EQ(std::memcmp(&png[idat + 4], "IDAT", 4), 0);
  std::vector<uint8_t> raw;
  size_t at = idat + 8 + 2;
  for (bool last = false; !last;) {
    last = png[at] & 1;
    uint32_t n = png[at + 1] | uint32_t(png[at + 2]) << 8;
    uint32_t complement = png[at + 3] | uint32_t(png[at + 4]) << 8;
    EXPECT_EQ(n ^ 0xFFFF, complement);
    raw.insert(raw.end(), png.begin() + long(at + 5), png.begin() + long(at + 5 + n));
    at += 5 + n;
  }
  EXPECT_EQ(BigEndian32(png, at), kor::test::ZlibAdler32(raw.data(), raw.size()));
  EXPECT_EQ(at + 4, idat + 8 + length);
  EXPECT_EQ(BigEndian32(png, at + 4), kor::test::PngCrc32(&png[idat + 4], length + 4));
  size_t row = size_t(width) * 3 + 1;
  if (raw.size() != size_t(height) * row) {
    ADD_FAILURE() << "image data of " << raw.size() << " bytes for " << width << "x" << height;
    return rgb;
  }
  for (int32_t y = 0; y < height; ++y) {
    EXPECT_EQ(raw[size_t(y) * row], 0) << "filter of row " << y;
    rgb.insert(rgb.end(), raw.begin() + long(size_t(y) * row + 1), raw.begin() + long(size_t(y + 1) * row));
  }
  return rgb;
}

inline std::vector<uint8_t> ReadStoredPng(const std::string& path, int32_t& width, int32_t& height) {
  std::vector<uint8_t> png;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    ADD_FAILURE() << "cannot read " << path;
    return png;
  }
  int c;
  while ((c = std::fgetc(file)) != EOF) png.push_back(uint8_t(c));
  std::fclose(file);
  return DecodeStoredPng(png, width, height);
}


}  // namespace kor::test
