// Where the mesh tag plugs get their new scene objects.
#pragma once

namespace kor {

class DuTrans;

// Makes the scene object a mesh plug fills, so that a host can hand out objects of its
// own DuTrans subclass. Create runs on reader threads; the caller owns the result. The
// base makes a plain DuTrans (MemErrorX when the heap is exhausted).
class DuTransFactory {
 public:
  virtual ~DuTransFactory();
  virtual DuTrans* Create();
};

}  // namespace kor
