// Test-only "grp" plug and helpers that look at a read tag tree.
#pragma once

#include <mutex>
#include <string>

#include "core/base/array.h"
#include "reader/groups/kfi_group_base.h"

namespace kor {
class KFITagRegistry;
}

namespace kor::test {

// Reads a "grp" body (a count, then that many tags one after the other) and reports its
// children like the scene's groups do: the child being read is in progress, the others
// finished; TakeChildren hands each finished child out once. Stands in for the real group
// plug where a test needs a tree of groups.
class TestGroupPlug : public KFIGroupBase {
 public:
  TestGroupPlug() { SetName("grp", false); }
  ~TestGroupPlug() override;
  void Read(BitStream& stream, KFIFile& file) override;
  void GetChildren(Array<KFIPlug*>& finished, Array<KFIPlug*>* in_progress) override;
  void TakeChildren(Array<KFIPlug*>& finished, Array<KFIPlug*>* in_progress) override;
  void GetAllChildren(Array<KFIPlug*>& all) override;

 private:
  std::mutex lock_;
  Array<KFIPlug*> children_;  // each holds a reference
  KFIPlug* current_ = nullptr;  // holds a reference
};

// Registers TestGroupPlug under "grp".
void RegisterTestGroup(KFITagRegistry& registry);

// One line per plug, depth-first: indentation, name, declared bits, and what the plug
// read (a root's version block, a box's floats); the nested root of "kor"/"tlm" and a
// group's children (GetAllChildren) follow indented. Used to compare two reads.
std::string DumpTree(KFIPlug* root);

}  // namespace kor::test
