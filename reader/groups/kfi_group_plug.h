// "grp": the group whose children are read one after the other.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/base/array.h"
#include "reader/groups/kfi_group_base.h"

namespace kor {

// Reads a count, then that many complete tags, and keeps the child plugs in the order their
// tags ended. The child being read is reported in progress; the others finished, and each
// finished child is handed out once by TakeChildren. Read runs on the file's reader thread;
// the reports on any thread under the group lock. An error inside a child's body costs
// that child only; one that ends the group (a bad tag header, the stream's end) still
// counts the partly read child as finished and passes on to the group's own tag. The count
// needs no check: every child must arrive in the body.
class KFIGroupPlug : public KFIGroupBase {
 public:
  KFIGroupPlug() { SetName("grp", false); }
  ~KFIGroupPlug() override;

  void Read(BitStream& stream, KFIFile& file) override;
  void GetChildren(Array<KFIPlug*>& finished, Array<KFIPlug*>* in_progress) override;
  void TakeChildren(Array<KFIPlug*>& finished, Array<KFIPlug*>* in_progress) override;
  void GetAllChildren(Array<KFIPlug*>& all) override;

 private:
  Array<KFIPlug*> children_;    // each holds a reference
  KFIPlug* current_ = nullptr;  // holds a reference while its body is read
  std::recursive_mutex lock_;
};

}  // namespace kor
