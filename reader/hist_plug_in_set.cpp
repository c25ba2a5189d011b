#include "reader/hist_plug_in_set.h"

#include "reader/hist_io.h"
#include "reader/hist_io_plug_in.h"

namespace kor {

HistPlugInSet::~HistPlugInSet() {
  for (int32_t i = plug_ins_.Count() - 1; i >= 0; --i) delete plug_ins_[i];
}

void HistPlugInSet::Add(HistIOPlugIn* plug_in, const char* name) {
  if (!plug_in) return;
  try {
    plug_ins_.ReserveMore(1);
    names_.ReserveMore(1);
  } catch (...) {
    delete plug_in;
    throw;
  }
  plug_ins_.PushBack(plug_in);
  names_.PushBack(name);
}

void HistPlugInSet::RegisterAll(HistIO& reader) const {
  for (int32_t i = 0; i < plug_ins_.Count(); ++i) reader.Register(plug_ins_[i], names_[i]);
}

void MakeHistPlugIns(HistPlugInSet&, const HistPlugInContext&) {
  // The attribute plug-ins are added here, in registration order, as they are written.
}

}  // namespace kor
