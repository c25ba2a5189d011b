/*
 * Drives one KFIFile read through a pipe that the test fills, either on a reader thread started in
 * the constructor or in place once everything is written.
 */
#include "tests/support/group_streaming.h"

#include "tests/support/group_test_plugs.h"

namespace kor::test {

StreamingGroupRead::StreamingGroupRead(bool threaded) : threaded(threaded) {
  RegisterGroupTestPlugs(registry);
  file.SetRegistry(&registry);
  pipe.SetWaitAll(false);
  stream.Reset(BitStream::kRead);
  if (threaded) file.Start(stream, true, false);
}

StreamingGroupRead::~StreamingGroupRead() {
  // Closing comes first so that a reader still waiting for bytes can end; waiting before it could
  // block forever.
  pipe.CloseDiscard();
  file.Wait(false);
}

void StreamingGroupRead::Write(const std::vector<uint8_t>& b, size_t from, size_t to) {
  if (to > from) pipe.Write(b.data() + from, int32_t(to - from));
}

void StreamingGroupRead::ReadAll(const std::vector<uint8_t>& b) {
  Write(b, 0, b.size());
  pipe.Close();
  // In place, this thread cannot feed the pipe while it reads, so the read starts only after
  // Close.
  if (!threaded) file.Start(stream, false, true);
  file.Wait(true);
}

KFIGroupBase* StreamingGroupRead::Group() { return dynamic_cast<KFIGroupBase*>(file.RootPlug()); }

void DropPlugs(Array<KFIPlug*>& list) {
  for (KFIPlug* p : list) {
    if (p) static_cast<refobj*>(p)->Release();
  }
  list.Clear();
}

}  // namespace kor::test
