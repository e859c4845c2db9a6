/*
 * Linear searches of kCatalogueModels by name id, display name or MDL. Each returns the first
 * matching row in table order, or null when none matches.
 */
#include "status/shared/catalogue.h"

namespace qzstatus {

const CatalogueModel* CatalogueByNameId(uint32_t nameId) {
  for (const CatalogueModel& m : kCatalogueModels) {
    if (m.nameId == nameId) return &m;
  }
  return nullptr;
}

const CatalogueModel* CatalogueByDisplayName(std::string_view displayName) {
  for (const CatalogueModel& m : kCatalogueModels) {
    if (displayName == m.displayName) return &m;
  }
  return nullptr;
}

const CatalogueModel* CatalogueByMdl(std::string_view mdl) {
  for (const CatalogueModel& m : kCatalogueModels) {
    if (mdl == m.mdl) return &m;
  }
  return nullptr;
}

}  // namespace qzstatus
