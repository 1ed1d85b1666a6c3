#include <algorithm>

#include "core/entity.hpp"
#include "core/iri.hpp"
#include "tableau/engine.hpp"

namespace kavrendil::tableau::detail {

namespace {

// Decides only what is certain without value reasoning: data values are
// needed only where a restriction asks for them, and a value can always be
// found when nothing constrains the properties that carry it.
class PlainOracle : public DataOracle {
 public:
  DataVerdict check(const Kb& kb, const std::vector<Concept>& concepts) override {
    std::vector<const CNode*> needs;
    std::vector<const CNode*> limits;
    for (Concept c : concepts) {
      const CNode& k = kb.nodes[c];
      if (k.kind == CK::DataSome || k.kind == CK::DataMin) needs.push_back(&k);
      else limits.push_back(&k);
    }
    if (needs.empty()) return DataVerdict::Ok;
    for (const CNode* need : needs) {
      if (need->b != kDataTop && !unbounded_datatype(kb, need->b)) return DataVerdict::Unknown;
      const auto& supers = need->a < kb.data_supers.size() ? kb.data_supers[need->a] : std::vector<EntityId>{};
      for (const CNode* lim : limits) {
        if (std::find(supers.begin(), supers.end(), lim->a) != supers.end() || lim->a == need->a) {
          if (lim->kind == CK::DataAll && lim->b == kDataTop) continue;
          return DataVerdict::Unknown;
        }
      }
      for (auto [p, q] : kb.disjoint_data) {
        if (std::find(supers.begin(), supers.end(), p) != supers.end() ||
            std::find(supers.begin(), supers.end(), q) != supers.end())
          return DataVerdict::Unknown;
      }
    }
    return DataVerdict::Ok;
  }

 private:
  static bool unbounded_datatype(const Kb& kb, std::uint32_t range) {
    if ((range & 1u) != 0) return false;
    const auto& exprs = kb.onto.dl_store().data_exprs;
    const core::DeId d = range >> 1;
    if (d >= exprs.size()) return false;
    const auto* dt = exprs[d].get_if<core::DataExpr::Datatype>();
    if (dt == nullptr) return false;
    auto rec = core::entity_at(kb.onto, dt->datatype);
    if (!rec) return false;
    auto text = core::iri_text(kb.onto, rec->iri);
    if (!text) return false;
    static constexpr std::string_view kInfinite[] = {
        "http://www.w3.org/2000/01/rdf-schema#Literal",
        "http://www.w3.org/2001/XMLSchema#string",
        "http://www.w3.org/2001/XMLSchema#integer",
        "http://www.w3.org/2001/XMLSchema#decimal",
        "http://www.w3.org/2002/07/owl#real",
        "http://www.w3.org/2002/07/owl#rational",
        "http://www.w3.org/1999/02/22-rdf-syntax-ns#PlainLiteral",
    };
    return std::find(std::begin(kInfinite), std::end(kInfinite), *text) != std::end(kInfinite);
  }
};

}  // namespace

std::unique_ptr<DataOracle> make_data_oracle(const Kb&) { return std::make_unique<PlainOracle>(); }

}  // namespace kavrendil::tableau::detail
