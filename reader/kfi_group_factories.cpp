/*
 * Binds the three group tags to factories for their plug classes;
 * KFIHistFile::RegisterTagFactories calls this while registering the scene's tags, before the
 * reader starts.
 */
#include "reader/kfi_group_factories.h"

#include "reader/kfi_gp_plug.h"
#include "reader/kfi_group_plug.h"
#include "reader/kfi_par_group_plug.h"
#include "reader/kfi_plug_factory.h"
#include "reader/kfi_tag_registry.h"

namespace kor {

void RegisterGroupFactories(KFITagRegistry& registry) {
  registry.Register("gp", new KFIPlugFactoryTmpl<KFIGpPlug>());
  registry.Register("grp", new KFIPlugFactoryTmpl<KFIGroupPlug>());
  registry.Register("pargrp", new KFIPlugFactoryTmpl<KFIParGroupPlug>());
}

}  // namespace kor
