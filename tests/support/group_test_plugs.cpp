/*
 * Test plugs that log what a group delivers to them, and two ways of reading a whole container
 * into comparable text. Both readers set up a TreeReader, run the file to its end or its error,
 * and turn the root plug and error list into a TreeRead, so a threaded read can be compared with
 * one in place. The plugs guard their byte logs with a mutex because a test may look at them while
 * a reader thread is still appending.
 */
#include "tests/support/group_test_plugs.h"

#include <cstdio>

#include "core/stream/bit_stream.h"
#include "core/stream/byte_pipe.h"
#include "reader/container/kfi_file.h"
#include "reader/groups/kfi_gp_plug.h"
#include "reader/groups/kfi_group_base.h"
#include "reader/groups/kfi_group_plug.h"
#include "reader/groups/kfi_par_context.h"
#include "reader/groups/kfi_par_group_plug.h"
#include "reader/container/kfi_plug_factory.h"
#include "reader/container/kfi_tag_registry.h"
#include "reader/container/kfi_vers_plug.h"
#include "tests/support/chunked_producer.h"

namespace kor::test {

// Zero lets new PushPlugs run without failing; each one copies the value when it is made, so a
// later change does not reach existing plugs.
std::atomic<int> PushPlug::fail_at_{0};
std::atomic<int> ProbePlug::next_{0};

namespace {

// Stops when fewer than 8 bits are left before the limit, so a 20-bit body gives 2 bytes and
// leaves 4 bits unread. The lock is taken only for the append, not during ReadBits, so Bytes()
// need not wait while the stream waits for data.
void ReadAllBytes(BitStream& stream, std::mutex& lock, std::vector<uint8_t>& bytes) {
  while (BitsBeforeLimit(stream) >= 8) {
    uint8_t b = uint8_t(stream.ReadBits(8));
    std::lock_guard<std::mutex> hold(lock);
    bytes.push_back(b);
  }
}

// 32-bit FNV-1a, which depends on byte order, so swapped pieces change the dump even when the
// length is the same; no bytes give 811c9dc5.
uint32_t Checksum(const std::vector<uint8_t>& bytes) {
  uint32_t h = 2166136261u;
  for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
  return h;
}

// Recurses one level deeper for a nested root and for each group child; a null plug still gets its
// own line, so a missing child shows up in the comparison.
void Dump(KFIPlug* plug, int depth, std::string& out) {
  out.append(size_t(depth) * 2, ' ');
  if (!plug) {
    out += "(null)\n";
    return;
  }
  char line[256];
  std::snprintf(line, sizeof line, "%s:%d", plug->Name(), int(plug->BodyBits()));
  out += line;
  std::vector<uint8_t> bytes;
  bool has_bytes = false;
  if (auto* rec = dynamic_cast<RecordPlug*>(plug)) {
    bytes = rec->Bytes();
    has_bytes = true;
  } else if (auto* push = dynamic_cast<PushPlug*>(plug)) {
    bytes = push->Bytes();
    has_bytes = true;
  }
  if (has_bytes) {
    std::snprintf(line, sizeof line, " [%zu bytes %08x]", bytes.size(), unsigned(Checksum(bytes)));
    out += line;
  }
  if (auto* root = dynamic_cast<KFIRootPlug*>(plug)) {
    std::snprintf(line, sizeof line, " v%d f%u", int(root->Version()), unsigned(root->Flags()));
    out += line;
  }
  out += "\n";
  if (auto* root = dynamic_cast<KFIRootPlug*>(plug)) {
    if (root->NestedRoot()) Dump(root->NestedRoot(), depth + 1, out);
  }
  if (auto* group = dynamic_cast<KFIGroupBase*>(plug)) {
    Array<KFIPlug*> all;
    group->GetAllChildren(all);
    for (KFIPlug* child : all) Dump(child, depth + 1, out);
  }
}

}  // namespace

void RecordPlug::Read(BitStream& stream, KFIFile&) {
  ReadAllBytes(stream, lock_, bytes_);
  done_ = true;
}

std::vector<uint8_t> RecordPlug::Bytes() const {
  std::lock_guard<std::mutex> hold(lock_);
  return bytes_;
}

void PushPlug::Read(BitStream& stream, KFIFile&) { ReadAllBytes(stream, lock_, bytes_); }

bool PushPlug::BeginData(KFIFile&) {
  began_ = true;
  return true;
}

void PushPlug::PutData(const uint8_t* data, int32_t n) {
  std::lock_guard<std::mutex> hold(lock_);
  calls_.push_back(n);
  // The call is already logged when this is tested: with a limit of 2, the first call's bytes are
  // kept, and the second throws with its length in calls_ but none of its bytes stored.
  if (fail_at_this_ > 0 && int(calls_.size()) == fail_at_this_) throw ErrorX("push", "refused", false);
  bytes_.insert(bytes_.end(), data, data + n);
}

void PushPlug::EndData() { ++ends_; }

std::vector<uint8_t> PushPlug::Bytes() const {
  std::lock_guard<std::mutex> hold(lock_);
  return bytes_;
}

std::vector<int32_t> PushPlug::Calls() const {
  std::lock_guard<std::mutex> hold(lock_);
  return calls_;
}

void BoomPlug::Read(BitStream& stream, KFIFile&) {
  RequireBits(stream, 1);
  stream.ReadBits(1);
  // Thrown after one bit, so the rest of a longer body is left unread when the error leaves the
  // plug.
  throw ErrorX("boom", "bang", false);
}

void ProbePlug::Read(BitStream&, KFIFile&) {
  threads_ = SubStreamThreadsInUse();
  // The atomic increment gives probes read on different threads distinct numbers, starting at 0
  // after a Reset.
  order_ = next_++;
}

void RegisterGroups(KFITagRegistry& registry) {
  registry.Register("gp", new KFIPlugFactoryTmpl<KFIGpPlug>());
  registry.Register("grp", new KFIPlugFactoryTmpl<KFIGroupPlug>());
  registry.Register("pargrp", new KFIPlugFactoryTmpl<KFIParGroupPlug>());
}

void RegisterGroupTestPlugs(KFITagRegistry& registry) {
  RegisterGroups(registry);
  registry.Register("rec", new KFIPlugFactoryTmpl<RecordPlug>());
  registry.Register("push", new KFIPlugFactoryTmpl<PushPlug>());
  registry.Register("boom", new KFIPlugFactoryTmpl<BoomPlug>());
  registry.Register("probe", new KFIPlugFactoryTmpl<ProbePlug>());
}

namespace {

// Members are destroyed in reverse order, so file goes before the stream, pipe and registry it
// uses; keep it declared last.
struct TreeReader {
  KFITagRegistry registry;
  BytePipe pipe{5120};
  PipeBitStream stream{&pipe, 256};
  KFIFile file;
  TreeReader() {
    RegisterGroupTestPlugs(registry);
    file.SetRegistry(&registry);
    pipe.SetWaitAll(false);
    stream.Reset(BitStream::kRead);
  }
  // ended is the text of the error that stopped the read, or null when the read returned normally;
  // it is added after the file's own errors.
  TreeRead Result(const char* ended) {
    TreeRead r{DumpGroupTree(file.RootPlug()), ErrorTexts(file.Errors())};
    if (ended) r.errors.push_back(std::string("ended ") + ended);
    return r;
  }
};

}  // namespace

TreeRead ReadTreeInPlace(const std::vector<uint8_t>& bytes) {
  TreeReader r;
  if (!bytes.empty()) r.pipe.Write(bytes.data(), int32_t(bytes.size()));
  // The read below runs on this same thread, so the end of the stream has to be marked before it
  // starts.
  r.pipe.Close();
  try {
    r.file.Start(r.stream, false, true);
  } catch (ErrorX& e) {
    return r.Result(ErrorText(e).c_str());
  }
  return r.Result(nullptr);
}

TreeRead ReadTreeThreaded(const std::vector<uint8_t>& bytes, uint32_t seed, int32_t max_chunk) {
  TreeReader r;
  r.file.Start(r.stream, true, false);
  {
    // The reader is already running when the first chunk arrives, and the inner block destroys the
    // producer before Wait is called.
    ChunkedProducer producer(r.pipe, bytes, seed, max_chunk);
  }
  try {
    r.file.Wait(true);
  } catch (ErrorX& e) {
    return r.Result(ErrorText(e).c_str());
  }
  return r.Result(nullptr);
}

std::string DumpGroupTree(KFIPlug* root) {
  std::string out;
  Dump(root, 0, out);
  return out;
}

// Null parts become empty text, since a std::string cannot be built from a null pointer; ("boom",
// "bang") gives "boom: bang".
std::string ErrorText(const ErrorX& e) {
  return std::string(e.Where() ? e.Where() : "") + ": " + (e.What() ? e.What() : "");
}

std::vector<std::string> ErrorTexts(const std::vector<ErrorX>& errors) {
  std::vector<std::string> out;
  for (const ErrorX& e : errors) out.push_back(ErrorText(e));
  return out;
}

}  // namespace kor::test
