/*
 * Ties the three image and texture tag names to the factories of their plugs; the two texture
 * factories also carry the cache view given to each new plug.
 */
#include "reader/texture/kfi_vtxt_plug.h"

#include "reader/texture/kfi_jpeg_plug.h"
#include "reader/container/kfi_tag_registry.h"
#include "reader/texture/kfi_txm_plug.h"
#include "reader/texture/kfi_txt_plug.h"

namespace kor {

void RegisterTextureTagFactories(KFITagRegistry& registry, TxtCacheAccess* access) {
  registry.Register("jpeg", new KFIPlugFactoryTmpl<KFIJpegPlug>());
  registry.Register("txt", new KFIVtxtPlugFactory<KFITxtPlug>(access));
  registry.Register("txm", new KFIVtxtPlugFactory<KFITxmPlug>(access));
}

}  // namespace kor
