/*
 * Checks a built ontology for things the loader refuses: references to expressions that do not
 * exist, malformed numeric literals, individual axioms that mix named and blank members,
 * blank-node chains that are cyclic or too long, and facets that do not suit their datatype. The
 * ontology is only read, and each check stops at the first problem it meets. The axiom check
 * drives the class expression walk, which hands data ranges and values to the data expression
 * walk, which in turn tests the literals. Both walks and the chain search use explicit stacks, so
 * deep nesting does not use up the call stack.
 */
#include "parser/validate.hpp"

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <vector>

namespace kavrendil::parser {

using core::CeId;
using core::ClassExpr;
using core::DataExpr;
using core::DeId;
using core::DlAxiom;
using core::EntityId;

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{{{:x}}}", c);
        else out += ch;
    }
  }
  out += '"';
  return out;
}

namespace {

std::expected<void, LoadError> dangling_ce(CeId id) {
  return std::unexpected(LoadError::parse(fmt::format("dangling DL class expression reference: {}", core::ce_id_debug(id))));
}

// An id that is not recognised as blank, even one without a record, counts as named. Lists with
// fewer than two members cannot mix.
bool has_blank_and_named(const core::CoreOntology& ontology, const std::vector<EntityId>& members) {
  bool blank = false, named = false;
  for (EntityId id : members) {
    if (is_blank_node_iri(ontology, id)) blank = true;
    else named = true;
  }
  return blank && named;
}

std::expected<void, LoadError> mix_error() {
  return std::unexpected(LoadError::parse("same/different individuals cannot mix named and blank nodes"));
}

// Optional single sign, then one or more ASCII digits.
bool is_integer_form(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Signed decimal in [min, max]: optional single sign, then ASCII digits only.
bool decimal_in_range(std::string_view text, __int128 min, __int128 max) {
  std::size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  // Refuses an empty text and a lone sign.
  if (i == text.size()) return false;
  __int128 value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    // Keeps long digit strings from overflowing. With max 32767, a value of 32768 is left alone,
    // since negated it is the valid minimum -32768; 32769 and above become 32769, which is out of
    // range with either sign. Further digits multiply it past the bound again, so it stays there.
    // This relies on min being no lower than -max - 1.
    if (value > max + 1) value = max + 2;  // saturate; already out of range
  }
  if (negative) value = -value;
  return value >= min && value <= max;
}

// Iterative walk over class expressions: the operands of Not, And and Or are
// tested and followed one after the other, in list order.
std::expected<void, LoadError> walk_class_expr(const core::CoreOntology& ontology, const ClassExpr& root) {
  const auto& store = ontology.dl_store();
  // One expression on the current path and the index of its next operand. The pointer stays valid
  // because the store is not changed during the walk.
  struct Frame {
    const ClassExpr* expr;
    std::size_t next;
  };
  auto operands = [](const ClassExpr& e, std::size_t i, CeId* out) {
    if (auto n = e.get_if<ClassExpr::Not>()) {
      if (i == 0) *out = n->operand;
      return i == 0;
    }
    const std::vector<CeId>* ops = nullptr;
    if (auto a = e.get_if<ClassExpr::And>()) ops = &a->operands;
    if (auto o = e.get_if<ClassExpr::Or>()) ops = &o->operands;
    if (!ops || i >= ops->size()) return false;
    *out = (*ops)[i];
    return true;
  };
  auto data_refs = [&](const ClassExpr& e) -> std::expected<void, LoadError> {
    if (auto d = e.get_if<ClassExpr::DataAll>()) return check_data_expr_refs(ontology, d->range);
    if (auto d = e.get_if<ClassExpr::DataSome>()) return check_data_expr_refs(ontology, d->range);
    if (auto d = e.get_if<ClassExpr::DataHasValue>()) return check_data_expr_refs(ontology, d->value);
    return {};
  };
  // The root is tested here because the loop tests an expression only when it is reached as an
  // operand.
  if (auto r = data_refs(root); !r) return r;
  std::vector<Frame> stack{{&root, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    CeId id;
    // The index moves on before the child is pushed: push_back may reallocate the stack and leave
    // f dangling, so f must not be used after it.
    if (!operands(*f.expr, f.next++, &id)) {
      stack.pop_back();
      continue;
    }
    if (id >= store.expressions.size()) return dangling_ce(id);
    const ClassExpr& child = store.expressions[id];
    if (auto r = data_refs(child); !r) return r;
    stack.push_back({&child, 0});
  }
  return {};
}

}  // namespace

// Judges by the text of the IRI alone; an id whose record or text cannot be found counts as not
// blank.
bool is_blank_node_iri(const core::CoreOntology& ontology, EntityId id) {
  auto record = core::entity_at(ontology, id);
  if (!record) return false;
  auto text = core::iri_text(ontology, record->iri);
  if (!text) return false;
  std::string_view t = *text;
  for (std::string_view marker : {"#_", "anon", "/.genid-", "urn:kavrendil:anon:"}) {
    if (t.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

std::expected<void, LoadError> check_numeric_literal(std::string_view datatype_iri, std::string_view lexical) {
  // Only these XSD datatypes are checked; other IRIs (a user's "shortName"
  // datatype, say) carry literals of their own.
  constexpr std::string_view kXsd = "http://www.w3.org/2001/XMLSchema#";
  if (!datatype_iri.starts_with(kXsd)) return {};
  const std::string_view local = datatype_iri.substr(kXsd.size());
  // xsd:integer has no bounds: only its lexical form is checked here.
  bool bad_integer = local == "integer" ? !is_integer_form(lexical)
                                        : local == "int" && !decimal_in_range(lexical, INT64_MIN, INT64_MAX);
  if (bad_integer) {
    return std::unexpected(LoadError::parse(fmt::format("invalid xsd:integer literal {}", quoted(lexical))));
  }
  // The range includes both ends: "-32768" and "+7" pass, while "32768", "7.0" and " 7" fail.
  if (local == "short" && !decimal_in_range(lexical, -32768, 32767)) {
    return std::unexpected(LoadError::parse(fmt::format("invalid xsd:short literal {}", quoted(lexical))));
  }
  return {};
}

std::expected<void, LoadError> check_data_expr_refs(const core::CoreOntology& ontology, DeId root) {
  const auto& store = ontology.dl_store();
  auto dangling = [](DeId id) {
    return std::unexpected(LoadError::parse(fmt::format("dangling DL data expression reference: {}", core::de_id_debug(id))));
  };
  auto literal_check = [&](const DataExpr::Literal& lit) -> std::expected<void, LoadError> {
    // Stays empty when the datatype cannot be resolved; check_numeric_literal then finds no XSD
    // prefix and accepts the literal.
    std::string_view iri;
    if (auto record = core::entity_at(ontology, lit.datatype)) {
      if (auto text = core::iri_text(ontology, record->iri)) iri = *text;
    }
    return check_numeric_literal(iri, lit.lexical);
  };
  std::vector<DeId> stack{root};
  while (!stack.empty()) {
    DeId id = stack.back();
    stack.pop_back();
    // Testing on removal from the stack covers the root and the operands with one check, before
    // the id is used as an index.
    if (id >= store.data_exprs.size()) return dangling(id);
    const DataExpr& e = store.data_exprs[id];
    if (auto f = e.get_if<DataExpr::Facet>()) {
      stack.push_back(f->base);
    } else if (auto lit = e.get_if<DataExpr::Literal>()) {
      if (auto r = literal_check(*lit); !r) return r;
    } else if (auto n = e.get_if<DataExpr::Not>()) {
      stack.push_back(n->operand);
    } else {
      const std::vector<DeId>* ops = nullptr;
      if (auto a = e.get_if<DataExpr::And>()) ops = &a->operands;
      if (auto o = e.get_if<DataExpr::Or>()) ops = &o->operands;
      if (ops) {
        // Pushed in reverse so that operands are popped in list order and the first faulty one is
        // the one reported.
        for (auto it = ops->rbegin(); it != ops->rend(); ++it) stack.push_back(*it);
      }
    }
  }
  return {};
}

// The expression itself need not be in the store, but its operand ids are looked up in this
// ontology's store.
std::expected<void, LoadError> check_class_expr_refs(const core::CoreOntology& ontology, const ClassExpr& expr) {
  return walk_class_expr(ontology, expr);
}

// Covers more than individuals: both sides of subclass axioms and the ranges of datatype
// definitions are followed too. The rule against mixing members is applied to the DL store and the
// told axioms separately, as either may hold such an axiom.
std::expected<void, LoadError> check_individual_axioms(const core::CoreOntology& ontology) {
  const auto& store = ontology.dl_store();
  for (const DlAxiom& axiom : store.axioms) {
    if (auto s = axiom.get_if<DlAxiom::SubClassOf>()) {
      for (CeId id : {s->sub, s->sup}) {
        if (id >= store.expressions.size()) return dangling_ce(id);
        if (auto r = check_class_expr_refs(ontology, store.expressions[id]); !r) return r;
      }
    } else if (auto d = axiom.get_if<DlAxiom::DatatypeDefinition>()) {
      if (auto r = check_data_expr_refs(ontology, d->range); !r) return r;
    } else if (auto same = axiom.get_if<DlAxiom::SameIndividual>()) {
      if (has_blank_and_named(ontology, same->members)) return mix_error();
    } else if (auto diff = axiom.get_if<DlAxiom::DifferentIndividuals>()) {
      if (has_blank_and_named(ontology, diff->members)) return mix_error();
    }
  }
  const auto& told = ontology.axiom_store();
  for (core::AxiomId id = 0; id < told.size(); ++id) {
    // Ids also cover axioms that are no longer live, and those must not cause an error.
    if (!told.is_live(id)) continue;
    const core::CoreAxiom& axiom = told.axioms()[id];
    if (auto same = axiom.get_if<core::CoreAxiom::SameIndividual>()) {
      if (has_blank_and_named(ontology, same->members)) return mix_error();
    } else if (auto diff = axiom.get_if<core::CoreAxiom::DifferentIndividuals>()) {
      if (has_blank_and_named(ontology, diff->members)) return mix_error();
    }
  }
  return {};
}

// Builds one graph from the object property assertions of both stores, then searches it for cycles
// and for its longest chain. An edge counts only when both ends are blank, so a named individual
// ends a chain.
std::expected<void, LoadError> check_blank_property_chains(const core::CoreOntology& ontology) {
  // Successor lists over blank individuals; subjects kept in first-seen order.
  absl::flat_hash_map<EntityId, std::uint32_t> slot_of;
  std::vector<std::vector<std::uint32_t>> successors;
  absl::flat_hash_map<EntityId, bool> blank_cache;
  auto blank = [&](EntityId id) {
    auto [it, fresh] = blank_cache.try_emplace(id, false);
    if (fresh) it->second = is_blank_node_iri(ontology, id);
    return it->second;
  };
  auto slot = [&](EntityId id) {
    // The size is read before the new list is added, so an individual's slot equals the index of
    // its list.
    auto [it, fresh] = slot_of.try_emplace(id, static_cast<std::uint32_t>(successors.size()));
    if (fresh) successors.emplace_back();
    return it->second;
  };
  auto edge = [&](EntityId s, EntityId o) {
    if (!blank(s) || !blank(o)) return;
    // Both slots are fetched before successors is indexed, because creating one can reallocate the
    // outer vector.
    std::uint32_t from = slot(s);
    std::uint32_t to = slot(o);
    successors[from].push_back(to);
  };
  for (const DlAxiom& axiom : ontology.dl_store().axioms) {
    if (auto a = axiom.get_if<DlAxiom::ObjectPropertyAssertion>()) edge(a->subject, a->object);
  }
  const auto& told = ontology.axiom_store();
  for (core::AxiomId id = 0; id < told.size(); ++id) {
    if (!told.is_live(id)) continue;
    if (auto a = told.axioms()[id].get_if<core::CoreAxiom::ObjectPropertyAssertion>()) edge(a->subject, a->object);
  }

  // Depth-first walk with an explicit stack. A finished node keeps the length
  // of its longest chain, so each node is walked once: no cycle passes below
  // a finished node, and the deepest path through it is known.
  enum : std::uint8_t { kNew = 0, kOnPath = 1, kDone = 2 };
  const std::size_t n = successors.size();
  std::vector<std::uint8_t> state(n, kNew);
  std::vector<std::uint32_t> longest(n, 0);  // nodes on the longest chain from here
  struct Frame {
    std::uint32_t node;
    std::uint32_t next;
  };
  auto too_long = [] {
    return std::unexpected(LoadError::parse(fmt::format("blank-node object property chain exceeds limit of {}", kMaxBlankChainLength)));
  };
  std::vector<Frame> stack;
  for (std::uint32_t start = 0; start < n; ++start) {
    // A node without successors is no useful start. It stays kNew, so it is still walked and given
    // length 1 when a predecessor reaches it.
    if (state[start] != kNew || successors[start].empty()) continue;
    stack.push_back({start, 0});
    state[start] = kOnPath;
    if (stack.size() > kMaxBlankChainLength) return too_long();
    while (!stack.empty()) {
      Frame& f = stack.back();
      const auto& succ = successors[f.node];
      if (f.next < succ.size()) {
        std::uint32_t s = succ[f.next++];
        // Meeting a node of the current path closes a cycle; an individual linked to itself is
        // caught here too.
        if (state[s] == kOnPath) return std::unexpected(LoadError::parse("cyclic blank-node object property chain"));
        // The stack does not yet include s, while longest[s] does: three nodes on the path and a
        // known chain of two make five.
        if (state[s] == kDone) {
          // The path so far plus the known chain below s.
          if (stack.size() + longest[s] > kMaxBlankChainLength) return too_long();
          continue;
        }
        state[s] = kOnPath;
        stack.push_back({s, 0});
        if (stack.size() > kMaxBlankChainLength) return too_long();
        continue;
      }
      std::uint32_t best = 0;
      // By now the successors are finished, so their lengths are final. For a -> b -> c the walk
      // sets c to 1, b to 2 and a to 3.
      for (std::uint32_t s : succ) best = std::max(best, longest[s]);
      longest[f.node] = best + 1;
      state[f.node] = kDone;
      stack.pop_back();
    }
  }
  return {};
}

// Returns the message rather than an error, leaving the consequence to the caller; no value means
// that neither test found a facet to report.
std::optional<std::string> unknown_facet_message(const core::CoreOntology& ontology) {
  const auto& store = ontology.dl_store();
  auto datatype_of = [&](DeId id) { return core::facet_base_datatype_iri(ontology, id).value_or("?"); };
  // Facets unknown to every datatype are reported first, even when a misfitting one has a lower
  // id.
  if (auto id = core::find_unknown_facet(store)) {
    return fmt::format("unsupported facet <{}> restricting <{}>: no OWL 2 datatype has it",
                       store.data_exprs[*id].as<DataExpr::Facet>().facet_iri, datatype_of(*id));
  }
  for (DeId id = 0; id < store.data_exprs.size(); ++id) {
    const auto* facet = store.data_exprs[id].get_if<DataExpr::Facet>();
    if (facet == nullptr) continue;
    const std::string_view datatype = datatype_of(id);
    if (core::facet_misfits_datatype(facet->facet_iri, datatype))
      return fmt::format("unsupported facet <{}> restricting <{}>: not a facet of that datatype", facet->facet_iri,
                         datatype);
  }
  return std::nullopt;
}

}  // namespace kavrendil::parser
