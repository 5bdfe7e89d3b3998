#include "book/eco.h"

namespace ostrel {

EcoClassifier::EcoClassifier() : EcoClassifier(EcoTable) {}

EcoClassifier::EcoClassifier(const EcoRecord* table) {
  // emplace keeps the first record of a position: where two codes share a
  // position, the earlier code in table order names it.
  for (const EcoRecord* r = table; r->code; ++r) byHash.emplace(r->hashCode, r);
}

const EcoRecord* EcoClassifier::find(std::uint64_t hashCode) const {
  const auto it = byHash.find(hashCode);
  return it == byHash.end() ? nullptr : it->second;
}

}  // namespace ostrel
