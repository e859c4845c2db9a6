// Colour contexts for kernel tests: every byte drawn from the generator,
// then every pointer and owned block cleared, so a test attaches only the
// caches and tables it means to, and the lookup-table form set as a context
// created now would choose it.
#pragma once

#include <cstdint>
#include <memory>
#include <random>

#include "colour/kernels/lutbatch.h"
#include "colour/params/context.h"
#include "libbase/memblock.h"

namespace colourtest {

inline void Scramble(colour::WCContext* c, std::mt19937& rng) {
  auto* raw = reinterpret_cast<uint8_t*>(c);
  for (size_t i = 0; i < sizeof(colour::WCContext); ++i) raw[i] = static_cast<uint8_t>(rng());
  c->conversionCache = {libbase::kEmptyMemBlock, nullptr};
  c->correctionCache = {libbase::kEmptyMemBlock, nullptr};
  c->sixInkCache = {libbase::kEmptyMemBlock, nullptr};
  c->sevenInkCache = {libbase::kEmptyMemBlock, nullptr};
  c->hueEngine = nullptr;
  c->hueEngineBlock = libbase::kEmptyMemBlock;
  c->correctionLut = libbase::kEmptyMemBlock;
  c->conversionLut = libbase::kEmptyMemBlock;
  c->derivedParams.context = nullptr;
  c->wc4Derived.library = {};
  c->wc4Derived.params.tableDirectory = nullptr;
  c->lutKeys = colour::ChosenLutKeys();
}

// A scrambled context whose conversion method is `method`.
inline std::unique_ptr<colour::WCContext> RandomContext(std::mt19937& rng, int method) {
  auto c = std::make_unique<colour::WCContext>();
  Scramble(c.get(), rng);
  c->derivedParams.conversionMethod = static_cast<int16_t>(method);
  return c;
}

}  // namespace colourtest
