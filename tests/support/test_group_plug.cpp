/*
 * Reads a counted run of nested tags into plugs and prints the resulting tree as text. Read
 * publishes a plug as current_ before its body is read and moves it to children_ afterwards; the
 * child queries take the same lock_, so they can run while Read is at work. DumpTree recurses
 * through nested roots and group children.
 */
#include "tests/support/test_group_plug.h"

#include <cstdio>

#include "reader/container/kfi_bbox_plug.h"
#include "reader/container/kfi_file.h"
#include "reader/container/kfi_plug_factory.h"
#include "reader/container/kfi_tag_registry.h"
#include "reader/container/kfi_vers_plug.h"

namespace kor::test {

// Children handed out by TakeChildren have left children_, so their references are not dropped
// here.
TestGroupPlug::~TestGroupPlug() {
  for (KFIPlug* child : children_) static_cast<refobj*>(child)->Release();
  if (current_) static_cast<refobj*>(current_)->Release();
}

void TestGroupPlug::Read(BitStream& stream, KFIFile& file) {
  uint32_t n = ReadBoundedUInt(stream);
  for (uint32_t i = 0; i < n; ++i) {
    KFIPlugRef plug = ReadTag(stream, file.Registry());
    {
      std::lock_guard<std::mutex> hold(lock_);
      // The local plug reference ends with this loop pass; the extra one keeps the raw pointer
      // valid in current_ and later in children_.
      plug.AddRef();
      current_ = plug.Get();
    }
    // Pointer and reference move in one locked step, so a query finds the plug in exactly one of
    // the two places.
    auto finish = [&] {
      std::lock_guard<std::mutex> hold(lock_);
      children_.PushBack(current_);
      current_ = nullptr;
    };
    try {
      ReadBody(stream, plug.Get(), file, nullptr);
    } catch (ErrorX&) {
      // A child whose body failed stays in the tree as finished; the rethrow then ends the loop,
      // and later tags are not read.
      finish();
      throw;
    }
    finish();
  }
}

void TestGroupPlug::GetChildren(Array<KFIPlug*>& finished, Array<KFIPlug*>* in_progress) {
  std::lock_guard<std::mutex> hold(lock_);
  if (in_progress) {
    in_progress->Clear();
    if (current_) in_progress->PushBack(current_);
  }
  finished = children_;
}

void TestGroupPlug::TakeChildren(Array<KFIPlug*>& finished, Array<KFIPlug*>* in_progress) {
  std::lock_guard<std::mutex> hold(lock_);
  if (in_progress) {
    in_progress->Clear();
    if (current_) in_progress->PushBack(current_);
  }
  // Appends to the caller's list, where GetChildren replaces it. The references move along with
  // the pointers.
  for (KFIPlug* child : children_) finished.PushBack(child);
  children_.Clear();
}

void TestGroupPlug::GetAllChildren(Array<KFIPlug*>& all) {
  std::lock_guard<std::mutex> hold(lock_);
  all = children_;
  if (current_) all.PushBack(current_);
}

void RegisterTestGroup(KFITagRegistry& registry) { registry.Register("grp", new KFIPlugFactoryTmpl<TestGroupPlug>()); }

namespace {

void Dump(KFIPlug* plug, int depth, std::string& out) {
  out.append(size_t(depth) * 2, ' ');
  if (!plug) {
    out += "(null)\n";
    return;
  }
  char line[256];
  std::snprintf(line, sizeof line, "%s:%d", plug->Name(), int(plug->BodyBits()));
  out += line;
  if (auto* root = dynamic_cast<KFIRootPlug*>(plug)) {
    std::snprintf(line, sizeof line, " v%d f%u%s", int(root->Version()), unsigned(root->Flags()),
                  root->Accepted() ? "" : " refused");
    out += line;
  }
  float box[6];
  // The box is printed only when GetBox succeeds, because the array starts out unset.
  if (auto* bbox = dynamic_cast<KFIBBoxPlug*>(plug); bbox && bbox->GetBox(box)) {
    std::snprintf(line, sizeof line, " [%g %g %g %g %g %g]", box[0], box[1], box[2], box[3], box[4], box[5]);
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

std::string DumpTree(KFIPlug* root) {
  std::string out;
  Dump(root, 0, out);
  return out;
}

}  // namespace kor::test
