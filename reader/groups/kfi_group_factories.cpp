/*
 * Ties each group tag name to a new factory for its plug class, through which ReadTag can turn a
 * child's header into a nested group.
 */
#include "reader/groups/kfi_group_factories.h"

#include "reader/groups/kfi_gp_plug.h"
#include "reader/groups/kfi_group_plug.h"
#include "reader/groups/kfi_par_group_plug.h"
#include "reader/container/kfi_plug_factory.h"
#include "reader/container/kfi_tag_registry.h"

namespace kor {

void RegisterGroupFactories(KFITagRegistry& registry) {
  registry.Register("gp", new KFIPlugFactoryTmpl<KFIGpPlug>());
  registry.Register("grp", new KFIPlugFactoryTmpl<KFIGroupPlug>());
  registry.Register("pargrp", new KFIPlugFactoryTmpl<KFIParGroupPlug>());
}

}  // namespace kor
