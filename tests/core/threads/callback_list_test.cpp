/*
 * Runs callbacks that append to one shared string, so its text shows which entries Notify called
 * and in what order. The sender pointer carries the Log to every callback, and each entry's
 * context carries the letter it adds.
 */
#include "core/threads/callback_list.h"

#include <gtest/gtest.h>

#include <string>

namespace kor {
namespace {

struct Log {
  std::string calls;
  CallbackList* list = nullptr;
};

bool Record(void* sender, void* context, const Callback* record) {
  auto* log = static_cast<Log*>(sender);
  log->calls += static_cast<const char*>(context);
  EXPECT_EQ(record->context, context);
  return true;
}

bool AddMany(void* sender, void*, const Callback*) {
  // Growing the list from inside Notify moves its storage.
  auto* log = static_cast<Log*>(sender);
  for (int i = 0; i < 40; ++i) log->list->Add(&Record, const_cast<char*>("+"));
  log->calls += "A";
  return true;
}

TEST(CallbackList, NotifyCallsEveryEntryInOrderWithSenderAndContext) {
  CallbackList list;
  Log log;
  list.Add(&Record, const_cast<char*>("a"));
  list.Add(&Record, const_cast<char*>("b"));
  list.Add(Callback{&Record, const_cast<char*>("c")});
  list.Notify(&log);
  EXPECT_EQ(log.calls, "abc");
  EXPECT_TRUE(list.Remove(&Record, const_cast<char*>("b")));
  // Record is still listed here with other contexts; a function match alone does not remove an
  // entry.
  EXPECT_FALSE(list.Remove(&Record, const_cast<char*>("zz")));
  log.calls.clear();
  list.Notify(&log);
  EXPECT_EQ(log.calls, "ac");
}

TEST(CallbackList, EntriesAddedDuringNotifyAreSafeAndCalled) {
  CallbackList list;
  Log log;
  log.list = &list;
  list.Add(&Record, const_cast<char*>("a"));
  list.Add(&AddMany, nullptr);
  list.Add(&Record, const_cast<char*>("b"));
  list.Notify(&log);
  // The 40 entries added while the second one runs are called in the same pass, after b, which was
  // already listed.
  EXPECT_EQ(log.calls, "aAb" + std::string(40, '+'));
  EXPECT_EQ(list.Count(), 43);
}

TEST(CallbackList, RecordWithoutFunctionReturnsFalse) {
  Callback empty;
  EXPECT_FALSE(empty.Call(nullptr));
}

}  // namespace
}  // namespace kor
