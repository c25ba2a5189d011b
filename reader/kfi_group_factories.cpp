#include "reader/kfi_group_factories.h"

#include "reader/kfi_tag_registry.h"

namespace kor {

void RegisterGroupFactories(KFITagRegistry& registry) {
  // The group plugs register here, one line each, once they are part of the reader:
  //   registry.Register("gp", new KFIPlugFactoryTmpl<KFIGpPlug>());
  //   registry.Register("grp", new KFIPlugFactoryTmpl<KFIGroupPlug>());
  //   registry.Register("pargrp", new KFIPlugFactoryTmpl<KFIParGroupPlug>());
  (void)registry;
}

}  // namespace kor
