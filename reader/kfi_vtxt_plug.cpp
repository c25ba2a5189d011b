/*
 * Registers the texture tags' factories; those of "txt" and "txm" carry the caller's access, which
 * KFIHistFile creates beforehand, while "jpeg" is given none.
 */
#include "reader/kfi_vtxt_plug.h"

#include "reader/kfi_jpeg_plug.h"
#include "reader/kfi_tag_registry.h"
#include "reader/kfi_txm_plug.h"
#include "reader/kfi_txt_plug.h"

namespace kor {

void RegisterTextureTagFactories(KFITagRegistry& registry, TxtCacheAccess* access) {
  registry.Register("jpeg", new KFIPlugFactoryTmpl<KFIJpegPlug>());
  registry.Register("txt", new KFIVtxtPlugFactory<KFITxtPlug>(access));
  registry.Register("txm", new KFIVtxtPlugFactory<KFITxmPlug>(access));
}

}  // namespace kor
