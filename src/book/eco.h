#pragma once
// Opening classification: positions (by hash code) named with an ECO code and
// an opening name. Matching by position lets transpositions classify alike.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>

namespace ostrel {

struct EcoRecord {
  const char* code;  // "A00".."E99"; nullptr ends the table
  std::uint64_t hashCode;
  const char* name;  // may be empty
};

// Generated at build time from data/eco by tools/ecogen; sorted by code.
extern const EcoRecord EcoTable[];

struct EcoClassification {
  std::string code;  // empty when no listed position was reached
  std::string name;
};

class EcoClassifier {
 public:
  EcoClassifier();  // builds the map from EcoTable
  explicit EcoClassifier(const EcoRecord* table);

  // nullptr when the position is not listed.
  const EcoRecord* find(std::uint64_t hashCode) const;
  std::size_t size() const { return byHash.size(); }

  // The last listed position among the positions reached after each move, in
  // move order. `moves` holds hash codes or records with a `hashCode` field.
  template <class Moves>
  EcoClassification classify(const Moves& moves) const {
    EcoClassification result;
    for (const auto& m : moves) {
      const EcoRecord* r = find(hashOf(m));
      if (!r) continue;
      result.code = r->code;
      result.name = r->name;
    }
    return result;
  }

 private:
  template <class T>
  static std::uint64_t hashOf(const T& m) {
    if constexpr (std::is_integral_v<T>)
      return m;
    else
      return m.hashCode;
  }

  std::map<std::uint64_t, const EcoRecord*> byHash;
};

}  // namespace ostrel
