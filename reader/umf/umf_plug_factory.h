// The factories that make a UMF object's attribute plugs.
#pragma once

namespace kor {

class DuTrans;
class KFIUMFPlug;
class UMFOPlugList;
struct UMFWriterOptions;

// Makes one family of attribute plugs ("c", "t", ...) for each UMF object. Stateless and
// shared by every object of the process: RegisterReaders runs on reader threads (several
// at once), so a factory keeps no state of its own. Errors (MemErrorX, "no obj") pass to
// the caller, which reports them as the tag's error.
class UMFPlugFactory {
 public:
  virtual ~UMFPlugFactory();

  // Makes this factory's reading plugs for object, gives each the object
  // (UMFICommonPlug::SetObject) and registers each, owned, with
  // plug.RegisterPlug(new_plug, name, true). Called under the UMF plug's mesh lock when an
  // object starts, before the body's plug table is read.
  virtual void RegisterReaders(KFIUMFPlug& plug, DuTrans* object) = 0;
  // Makes the writing plugs that options and object call for and adds each, with its name,
  // to list (UMFOPlugList::Add). The system writes no UMF bodies; test writers call it.
  // The base adds nothing.
  virtual void CreateWriters(const UMFWriterOptions& options, DuTrans* object, UMFOPlugList& list);
};

}  // namespace kor
