// The derivation records of a traced run: each fact with its rule and
// premises, the facts the rules use only implicitly (through the property
// closure or a renamed told axiom) recorded once so that every premise has
// a derivation of its own.
#include "el/engine_internal.hpp"

#include <utility>

namespace kavrendil::el::detail {

void Engine::trace(std::string_view rule, std::vector<ElFact>&& premises, ElFact conclusion) {
  traces_.push_back({rule, std::move(premises), conclusion});
}

void Engine::trace_extra_exist(Cid x, Pid p, Cid filler, std::string_view rule,
                               std::vector<ElFact>&& premises) {
  if (has_link_key(x, *ctx_[x], p, filler)) return;
  ElFact concl = exist_fact(x, p, filler);
  if (!extra_facts_.insert(concl).second) return;
  trace(rule, std::move(premises), concl);
}

void Engine::trace_sup_exist(Cid x, Pid p, Pid q, Cid k) {
  trace_extra_exist(x, q, k, rules::kExSubProp,
                    {exist_fact(x, p, k), ElFact::sub_property(props_[p].ext, props_[q].ext)});
}

ElFact Engine::sup_exist_fact(Cid x, Pid p, Pid q, Cid k) {
  if (q != p) trace_sup_exist(x, p, q, k);
  return exist_fact(x, q, k);
}

ElFact Engine::told_origin(const std::vector<std::pair<Cid, ElFact>>& told, Cid d) {
  for (const auto& [c, origin] : told)
    if (c == d) return origin;
  return ElFact{};
}

std::vector<ElFact> Engine::chain_premises(std::size_t k, ElFact first, ElFact second) const {
  if (k < chains_.size()) return {first, second, chain_origins_[k]};
  return with_trans_origin({first, second}, trans_chains_[k - chains_.size()].first);
}

// The self-link of a reflexive property rests on the axiom that made it so
// (none for owl:topObjectProperty, reflexive by itself).
std::vector<ElFact> Engine::reflexive_premises(Pid p) const {
  if (props_[p].reflexive_origin) return {*props_[p].reflexive_origin};
  return {};
}

std::vector<ElFact> Engine::with_trans_origin(std::vector<ElFact>&& premises, Pid t) const {
  if (props_[t].trans_origin) premises.push_back(*props_[t].trans_origin);
  return std::move(premises);
}

// Facts that the rules use only through the property closure, recorded so
// that every premise of a trace has a derivation of its own.
void Engine::trace_link_extras(Cid x, const Link& link) {
  const Pid p = link.p;
  const Cid t = link.target;
  for (Pid q : props_[p].sup_plus) {
    trace_sup_exist(x, p, q, t);
    if (link.filler != t) trace_sup_exist(x, p, q, link.filler);
  }
  if (info_[link.filler].kind != ConceptKind::Individual)
    for (const auto& [d, owner] : props_[p].range_star)
      trace_extra_exist(x, owner, d, rules::kPropertyRange,
                        {exist_fact(x, owner, link.filler), told_origin(props_[owner].ranges, d)});
}

void Engine::told_as_written(const ElFact& written, const ElFact& used) {
  if (written != used) renamed_told_.push_back({written, used});
}

void Engine::emit_renamed_told() {
  for (; renamed_emitted_ < renamed_told_.size(); ++renamed_emitted_) {
    const auto& [written, used] = renamed_told_[renamed_emitted_];
    if (extra_facts_.insert(used).second) trace(rules::kOneOf, {written}, used);
  }
}

}  // namespace kavrendil::el::detail
