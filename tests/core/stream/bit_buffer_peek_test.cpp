// The 16-bit peek of a bit buffer: its one-comparison limit follows every change of fill and
// storage, and what it reads is the field at the position.
#include "core/stream/bit_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace kor {
namespace {

// Every position from before the start to past the end: the limit agrees with the plain
// check, and an allowed peek gives the 16 bits there.
::testing::AssertionResult PeekAgreesEverywhere(const BitBuffer& buffer) {
  const int64_t end = (buffer.StorageBytes() + 2) * 8;
  for (int64_t p = 0; p < end; ++p) {
    const bool allowed = buffer.CanPeekWord(p, 16);
    if (buffer.CanPeekWord16(p) != allowed)
      return ::testing::AssertionFailure() << "position " << p << " fill " << buffer.Fill() << " storage "
                                           << buffer.StorageBytes();
    if (allowed && (buffer.PeekWord(p) & 0xFFFF) != GetBits(buffer.Bytes(), p, 16))
      return ::testing::AssertionFailure() << "bits at " << p;
  }
  return ::testing::AssertionSuccess();
}

TEST(BitBufferPeek, LimitFollowsFillAndStorageThroughEveryChange) {
  std::vector<uint8_t> memory(13);
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = uint8_t(0x9D * (i + 1));
  const struct {
    const char* name;
    std::function<void(BitBuffer&)> change;
  } cases[] = {
      {"empty", [](BitBuffer&) {}},
      {"owned, filled", [](BitBuffer& b) { b.Resize(100); b.SetFill(100); }},
      {"fill short of a peek", [](BitBuffer& b) { b.Resize(100); b.SetFill(15); }},
      {"resized below the fill", [](BitBuffer& b) { b.Resize(200); b.SetFill(200); b.Resize(37); }},
      {"borrowed, exact size", [&](BitBuffer& b) { b.Attach(memory.data(), 101); }},
      {"borrowed, fill cut", [&](BitBuffer& b) { b.Attach(memory.data(), 104); b.SetFill(60); }},
      {"bits removed", [](BitBuffer& b) { b.Resize(160); b.SetFill(160); b.Remove(10, 70); }},
      {"cleared", [](BitBuffer& b) { b.Resize(160); b.SetFill(160); b.Clear(); }},
      {"copied", [](BitBuffer& b) { BitBuffer source(90); source.SetFill(77); b = source; }},
      {"written", [](BitBuffer& b) { for (int i = 0; i < 9; ++i) b.WriteBits(0xA5A5u + i, 13); b.SetFill(b.Cursor()); }},
  };
  for (const auto& c : cases) {
    BitBuffer buffer;
    c.change(buffer);
    EXPECT_TRUE(PeekAgreesEverywhere(buffer)) << c.name;
    const BitBuffer copy(buffer);
    EXPECT_TRUE(PeekAgreesEverywhere(copy)) << c.name << " (copy)";
  }
}

}  // namespace
}  // namespace kor
