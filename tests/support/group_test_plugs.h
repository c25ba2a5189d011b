// Test-only plugs and helpers for reading trees of groups: a plug that records its body, a
// plug that takes pushed bytes, a failing plug, registration and a tree dump that shows
// what every plug received.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "reader/container/kfi_plug.h"

namespace kor {
class KFITagRegistry;
}

namespace kor::test {

// "rec": keeps every whole byte of its body (as a real plug reads, one field at a time).
class RecordPlug : public KFIPlug {
 public:
  void Read(BitStream& stream, KFIFile& file) override;
  std::vector<uint8_t> Bytes() const;
  bool Done() const { return done_.load(); }

 private:
  mutable std::mutex lock_;
  std::vector<uint8_t> bytes_;
  std::atomic<bool> done_{false};
};

// "push": takes its body as bytes pushed by a multiplexed group (BeginData says yes); the
// PutData call number fail_at (1-based, 0 = never) throws. Read records like "rec".
class PushPlug : public KFIPlug {
 public:
  void Read(BitStream& stream, KFIFile& file) override;
  bool BeginData(KFIFile& file) override;
  void PutData(const uint8_t* data, int32_t n) override;
  void EndData() override;

  std::vector<uint8_t> Bytes() const;
  std::vector<int32_t> Calls() const;  // the n of every PutData call
  int EndCount() const { return ends_.load(); }
  bool Began() const { return began_.load(); }
  // Makes the next PushPlugs made throw at their PutData call number n.
  static void FailAt(int n) { fail_at_.store(n); }

 private:
  mutable std::mutex lock_;
  std::vector<uint8_t> bytes_;
  std::vector<int32_t> calls_;
  std::atomic<int> ends_{0};
  std::atomic<bool> began_{false};
  int fail_at_this_ = fail_at_.load();
  static std::atomic<int> fail_at_;
};

// "boom": reads one bit and throws ("boom", "bang").
class BoomPlug : public KFIPlug {
 public:
  void Read(BitStream& stream, KFIFile& file) override;
};

// "probe": records when it was read (a sequence number over all probes) and how many
// sub-stream reader threads were alive then; its body is skipped.
class ProbePlug : public KFIPlug {
 public:
  void Read(BitStream& stream, KFIFile& file) override;
  int Order() const { return order_.load(); }
  int ThreadsSeen() const { return threads_.load(); }
  // Probes read since the last Reset.
  static int Count() { return next_.load(); }
  static void Reset() { next_.store(0); }

 private:
  std::atomic<int> order_{-1};
  std::atomic<int> threads_{-1};
  static std::atomic<int> next_;
};

// Registers the real groups "gp", "grp" and "pargrp".
void RegisterGroups(KFITagRegistry& registry);
// Registers the groups and "rec", "push", "boom" and "probe".
void RegisterGroupTestPlugs(KFITagRegistry& registry);

// One line per plug, depth-first: indentation, name, declared bits, the bytes a "rec" or
// "push" plug received (as a length and a checksum) and a root's version; the nested root
// of "kor"/"tlm" and every group child (GetAllChildren) follow indented.
std::string DumpGroupTree(KFIPlug* root);

// What reading one container gave: the tree, the error list (and the error that ended the
// read, as a last entry prefixed "ended "), read by a KFIFile without accepted names over
// a registry with RegisterGroupTestPlugs.
struct TreeRead {
  std::string tree;
  std::vector<std::string> errors;
};
// In place, from a pipe that already holds the whole stream and is closed.
TreeRead ReadTreeInPlace(const std::vector<uint8_t>& bytes);
// On a reader thread while a producer feeds the pipe in random chunks of 1 to max_chunk
// bytes (seeded).
TreeRead ReadTreeThreaded(const std::vector<uint8_t>& bytes, uint32_t seed, int32_t max_chunk = 65536);

// where: what, for comparing error lists.
std::string ErrorText(const ErrorX& e);
std::vector<std::string> ErrorTexts(const std::vector<ErrorX>& errors);

}  // namespace kor::test
