/*
 * Releases a context in a fixed order: the module choice, the four caches, both lookup tables and
 * the hue engine, and last the context block itself, which every earlier step reads.
 */
#include "colour/context/closecontext.h"

#include "colour/kernels/modules.h"
#include "colour/lattice/hue.h"
#include "colour/tables/cache.h"
#include "colour/tables/lut3d.h"
#include "libbase/memblock.h"

namespace colour {

void CloseContext(WCContext* c) {
  if (c == nullptr) return;
  ForgetModuleChoice(c);
  FreeCorrectionCache(c);
  FreeConversionCache(c);
  FreeSixInkCache(c);
  FreeSevenInkCache(c);
  c->lutSelect = 0;
  CloseLut3d(c);
  c->lutSelect = 1;
  CloseLut3d(c);
  DestroyHueEngine(c->hueEngine, &c->hueEngineBlock);
  c->hueEngine = nullptr;
  libbase::FreeObject(c);
}

}  // namespace colour
