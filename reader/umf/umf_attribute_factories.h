// The attribute plug factories of UMF bodies, in the order every object registers them.
#pragma once

namespace kor {

class UMFPlugFactoryList;

// Appends, owned: coordinates, quality curves, face colours, texture coordinates, crease
// textures, crease normals, per-object settings ("vc" is the UMF tag plug's own). Call
// once while the list is filled; MemErrorX passes with the factories added so far.
void AddUMFAttributeFactories(UMFPlugFactoryList& list);

}  // namespace kor
