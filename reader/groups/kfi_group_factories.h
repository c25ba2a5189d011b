// Where the group tags of the scene format find their factories.
#pragma once

namespace kor {

class KFITagRegistry;

// Registers the factories of the group tags "gp", "grp" and "pargrp" (each a
// KFIPlugFactoryTmpl of its plug) in a scene file's registry. Called by the scene file
// on the host thread before reading starts; a group tag that registers nothing here is
// skipped like any unknown tag.
void RegisterGroupFactories(KFITagRegistry& registry);

}  // namespace kor
