/*
 * Builds a CoreOntology from JSON snapshot text, moving from cheap checks on the raw text to
 * parsing, then to entities, told axioms, the DL store and the SWRL rules. Entities must go in
 * first, because axioms are resolved by IRI against them and DL and SWRL records refer to them by
 * array position. ReferenceCheck tests those positions before the store or the rules are moved
 * into the ontology, and the rules are tested against the store already moved there. The first
 * failure is returned at once, and the half-built ontology, a local, is dropped with it.
 */
#include <cstring>
#include <string>
#include <unordered_set>

#include <absl/container/flat_hash_map.h>

#include "core/axiom_index.hpp"
#include "core/cancel.hpp"
#include "core/entity.hpp"
#include "core/iri.hpp"
#include "core/ontology.hpp"
#include "snapshot/snapshot.hpp"

namespace kavrendil::snapshot {

using core::CoreError;
using core::CoreResult;
using core::CoreStatus;
using core::EntityId;
using core::EntityKind;

namespace {


// Length of a leading Unicode White_Space character at `i`, or 0.
size_t white_space_len(std::string_view s, size_t i) {
  // Plain char may be signed, in which case a byte such as 0xC2 would be negative and match none
  // of the comparisons below.
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  // U+0085 and U+00A0 are two bytes in UTF-8. The size test keeps the look-ahead inside the text,
  // so a sequence cut off at the end gives 0.
  if (c == 0xC2 && i + 1 < s.size() && (b(i + 1) == 0x85 || b(i + 1) == 0xA0)) return 2;
  if (i + 2 < s.size()) {
    // The remaining characters take three bytes; E2 80 A8, for example, is U+2028 and returns 3.
    unsigned char c1 = b(i + 1), c2 = b(i + 2);
    if (c == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;  // U+1680
    if (c == 0xE2 && c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF)) {
      return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
    }
    if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;  // U+3000
  }
  return 0;
}

// Top-level member keys as written, by a plain character scan (no parse),
// so a repeated key is refused before any reading work.
CoreStatus check_top_level_keys(std::string_view s) {
  // Holds views into s, with the raw bytes between the quotes and escapes left undecoded.
  std::unordered_set<std::string_view> seen;
  // depth counts open braces and brackets counts open square brackets, both outside strings. A
  // string sits directly in the top-level object just when depth is 1 and brackets is 0: in
  // {"a":[{"b":1}]} the key a qualifies, while b is met at depth 2 with one bracket open.
  long depth = 0;
  long brackets = 0;
  size_t i = 0;
  const size_t n = s.size();
  const char* data = s.data();
  while (i < n) {
    char c = data[i];
    if (c == '"') {
      // The closing quote is the first one not preceded by an odd run of
      // backslashes (a backslash always takes the next character along).
      size_t j = i + 1;
      for (;;) {
        // After an escaped quote at the very end j equals n; the search length is then 0 and
        // memchr finds nothing.
        const void* hit = std::memchr(data + j, '"', n - j);
        if (!hit) {
          j = n;
          break;
        }
        j = static_cast<size_t>(static_cast<const char*>(hit) - data);
        size_t k = j;
        while (k > i + 1 && data[k - 1] == '\\') --k;
        // In "a\"b" with the first quote at 0, the hit at 3 has one backslash before it, which is
        // odd, so the search goes on and stops at 5. In "a\\" the two backslashes pair up and the
        // quote at 4 closes the string.
        if ((j - k) % 2 == 0) break;
        ++j;
      }
      // An unterminated string ends the scan without an error here; import_snapshot_json goes on
      // to parse the whole text.
      if (j >= n) break;
      if (depth == 1 && brackets == 0) {
        size_t k = j + 1;
        while (k < n && (s[k] == ' ' || s[k] == '\t' || s[k] == '\n' || s[k] == '\r')) ++k;
        // In valid JSON only a key is followed by a colon; in {"a":"b"} the string b is followed
        // by a brace and is not recorded.
        if (k < n && s[k] == ':') {
          std::string_view key = s.substr(i + 1, j - i - 1);
          if (!seen.insert(key).second) {
            return std::unexpected(
                CoreError::serialization("duplicate top-level key " + std::string(key) + " in JSON snapshot"));
          }
        }
      }
      // Jumping past the closing quote keeps braces and brackets inside strings out of the counts.
      i = j + 1;
      continue;
    }
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      // Closing the top-level object ends the scan, so text after it is not looked at here. The
      // caller passes text that starts with an opening brace, which puts depth at 1 before any
      // closing one.
      if (--depth == 0) break;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      --brackets;
    }
    ++i;
  }
  return {};
}

// Checks every id inside "dl" and "swrl_rules" against the arrays it points
// into and the entity kinds of the document, so engines never meet an id
// outside its array, a cycle between expressions or a non-literal value.
class ReferenceCheck {
 public:
  // Keeps a reference and a pointer, so entities and store must outlive the checker. A null store
  // is allowed for check_rules, which then refuses each DataRange atom; check_store needs a real
  // one.
  ReferenceCheck(const std::vector<SnapshotEntity>& entities, const core::DlStore* store)
      : entities_(entities), store_(store) {}

  // Expressions are tested before data ranges, though they may name them. That works because an
  // expression's check looks at a data range only by bounds and kind and does not follow its
  // operands.
  CoreStatus check_store() {
    const auto& st = *store_;
    for (size_t i = 0; i < st.expressions.size(); ++i) {
      // Set before each check because refuse puts it in the message, which then reads like
      // "invalid dl expression 3 (...): operand ... is not an earlier expression".
      record_ = "dl expression " + std::to_string(i) + " (" +
                std::string(core::class_expr_kind_name(st.expressions[i].kind())) + ")";
      if (auto s = check_class_expr(st.expressions[i], i); !s) return s;
    }
    for (size_t i = 0; i < st.data_exprs.size(); ++i) {
      record_ = "dl data range " + std::to_string(i) + " (" +
                std::string(core::data_expr_kind_name(st.data_exprs[i].kind())) + ")";
      if (auto s = check_data_expr(st.data_exprs[i], i); !s) return s;
    }
    for (size_t i = 0; i < st.axioms.size(); ++i) {
      record_ = "dl axiom " + std::to_string(i) + " (" +
                std::string(core::dl_axiom_kind_name(st.axioms[i].kind())) + ")";
      if (auto s = check_dl_axiom(st.axioms[i]); !s) return s;
    }
    return {};
  }

  CoreStatus check_rules(const std::vector<core::SwrlRule>& rules) {
    // Indexed by the numeric value of the atom kind, so the order must match the SwrlAtom kinds
    // and a new kind needs a name here, or the lookup runs past the array.
    static constexpr std::string_view kAtomNames[] = {"Class", "ObjectProperty", "DataProperty",
                                                      "SameIndividual", "DifferentIndividuals", "DataRange"};
    for (size_t r = 0; r < rules.size(); ++r) {
      for (int part = 0; part < 2; ++part) {
        const auto& atoms = part == 0 ? rules[r].body : rules[r].head;
        for (size_t a = 0; a < atoms.size(); ++a) {
          record_ = "SWRL rule " + std::to_string(r) + (part == 0 ? " body" : " head") + " atom " +
                    std::to_string(a) + " (" + std::string(kAtomNames[static_cast<size_t>(atoms[a].kind())]) + ")";
          if (auto s = check_atom(atoms[a]); !s) return s;
        }
      }
    }
    return {};
  }

 private:
  CoreStatus refuse(const std::string& detail) const {
    return std::unexpected(CoreError::serialization("invalid " + record_ + ": " + detail));
  }

  // The range test must come first, since the entity array is then indexed unchecked; with 5
  // entities the valid ids are 0 to 4. Whether the kind fits is left to kind_satisfies and not to
  // a plain comparison.
  CoreStatus entity(std::string_view role, EntityId id, EntityKind expected) const {
    if (id >= entities_.size()) {
      return refuse(std::string(role) + " " + core::entity_id_debug(id) + " is outside the " +
                    std::to_string(entities_.size()) + " entities");
    }
    EntityKind found = entities_[id].kind;
    if (!core::kind_satisfies(found, expected)) {
      return refuse(std::string(role) + " " + core::entity_id_debug(id) + " must be " +
                    std::string(core::entity_kind_name(expected)) + ", found " +
                    std::string(core::entity_kind_name(found)));
    }
    return {};
  }
  CoreStatus cls(std::string_view role, EntityId id) const { return entity(role, id, EntityKind::Class); }
  CoreStatus ind(std::string_view role, EntityId id) const { return entity(role, id, EntityKind::Individual); }
  CoreStatus op(std::string_view role, EntityId id) const { return entity(role, id, EntityKind::ObjectProperty); }
  CoreStatus dp(std::string_view role, EntityId id) const { return entity(role, id, EntityKind::DataProperty); }
  CoreStatus dt(std::string_view role, EntityId id) const { return entity(role, id, EntityKind::Datatype); }
  CoreStatus prop(std::string_view role, const core::PropExpr& p) const { return op(role, p.id); }

  // Class expressions may only name earlier ones (`limit` = own position);
  // axioms may name any.
  CoreStatus ce(std::string_view role, core::CeId id, size_t limit) const {
    // With limit 2 and 4 expressions in all, id 1 passes, id 2 is not earlier, and id 7 is outside
    // the array. Because an expression may only point to lower positions, following operands goes
    // strictly down and must end. Axioms pass the full size as limit, so for them just the outside
    // message can occur.
    if (id >= limit) {
      const size_t total = store_->expressions.size();
      if (id >= total) {
        return refuse(std::string(role) + " " + core::ce_id_debug(id) + " is outside the " +
                      std::to_string(total) + " expressions");
      }
      return refuse(std::string(role) + " " + core::ce_id_debug(id) + " is not an earlier expression");
    }
    return {};
  }
  CoreStatus de(std::string_view role, core::DeId id, size_t limit) const {
    // The same two-stage test as in ce, but over data_exprs. Class expressions and axioms pass the
    // full size; data ranges pass their own position.
    if (id >= limit) {
      const size_t total = store_->data_exprs.size();
      if (id >= total) {
        return refuse(std::string(role) + " " + core::de_id_debug(id) + " is outside the " +
                      std::to_string(total) + " data ranges");
      }
      return refuse(std::string(role) + " " + core::de_id_debug(id) + " is not an earlier data range");
    }
    return {};
  }
  CoreStatus literal(std::string_view role, core::DeId id) const {
    if (auto s = de(role, id, store_->data_exprs.size()); !s) return s;
    if (!store_->data_exprs[id].is<core::DataExpr::Literal>()) {
      return refuse(std::string(role) + " " + core::de_id_debug(id) + " is not a literal");
    }
    return {};
  }
  // Counts entries, not distinct ones. It is applied to n-ary axioms, not to And and Or
  // expressions.
  CoreStatus at_least_two(size_t n) const {
    if (n < 2) return refuse("needs at least two operands, found " + std::to_string(n));
    return {};
  }

  // self is the expression's own position and serves as the limit for class expression operands,
  // which rules out self-reference and cycles. Data ranges get the full array size instead, since
  // check_data_expr admits only datatypes and other data ranges inside them, so no path returns to
  // a class expression. Where there is a property, it is tested before the filler, range or value,
  // which decides the message when both are bad.
  CoreStatus check_class_expr(const core::ClassExpr& e, size_t self) const {
    using CE = core::ClassExpr;
    const size_t nde = store_->data_exprs.size();
    switch (e.kind()) {
      case CE::Kind::Top:
      case CE::Kind::Bottom:
        return {};
      case CE::Kind::Atomic: return cls("class", e.as<CE::Atomic>().cls);
      case CE::Kind::Not: return ce("operand", e.as<CE::Not>().operand, self);
      case CE::Kind::And:
      case CE::Kind::Or: {
        const auto& ops = e.kind() == CE::Kind::And ? e.as<CE::And>().operands : e.as<CE::Or>().operands;
        for (auto id : ops) {
          if (auto s = ce("operand", id, self); !s) return s;
        }
        return {};
      }
      case CE::Kind::Some: {
        const auto& x = e.as<CE::Some>();
        if (auto s = prop("property", x.property); !s) return s;
        return ce("filler", x.filler, self);
      }
      case CE::Kind::All: {
        const auto& x = e.as<CE::All>();
        if (auto s = prop("property", x.property); !s) return s;
        return ce("filler", x.filler, self);
      }
      case CE::Kind::OneOf:
        for (auto id : e.as<CE::OneOf>().individuals) {
          if (auto s = ind("individual", id); !s) return s;
        }
        return {};
      case CE::Kind::HasValue: {
        const auto& x = e.as<CE::HasValue>();
        if (auto s = prop("property", x.property); !s) return s;
        return ind("individual", x.individual);
      }
      case CE::Kind::HasSelf: return op("property", e.as<CE::HasSelf>().property);
      case CE::Kind::MinCardinality:
      case CE::Kind::MaxCardinality:
      case CE::Kind::ExactCardinality: {
        // The three cardinality kinds have the same two fields but are separate types. get_if
        // gives null for the ones not held, so just one of the lines below assigns; the comma
        // keeps both assignments under its if.
        core::PropExpr p;
        std::optional<core::CeId> filler;
        if (auto* x = e.get_if<CE::MinCardinality>()) p = x->property, filler = x->filler;
        if (auto* x = e.get_if<CE::MaxCardinality>()) p = x->property, filler = x->filler;
        if (auto* x = e.get_if<CE::ExactCardinality>()) p = x->property, filler = x->filler;
        if (auto s = prop("property", p); !s) return s;
        if (filler) return ce("filler", *filler, self);
        return {};
      }
      case CE::Kind::DataAll: {
        const auto& x = e.as<CE::DataAll>();
        if (auto s = dp("property", x.property); !s) return s;
        return de("range", x.range, nde);
      }
      case CE::Kind::DataSome: {
        const auto& x = e.as<CE::DataSome>();
        if (auto s = dp("property", x.property); !s) return s;
        return de("range", x.range, nde);
      }
      case CE::Kind::DataHasValue: {
        const auto& x = e.as<CE::DataHasValue>();
        if (auto s = dp("property", x.property); !s) return s;
        // The value has to be a literal, whereas DataSome and DataAll take any data range.
        return literal("value", x.value);
      }
      case CE::Kind::DataMinCardinality:
      case CE::Kind::DataMaxCardinality:
      case CE::Kind::DataExactCardinality: {
        EntityId p = 0;
        std::optional<core::DeId> range;
        if (auto* x = e.get_if<CE::DataMinCardinality>()) p = x->property, range = x->range;
        if (auto* x = e.get_if<CE::DataMaxCardinality>()) p = x->property, range = x->range;
        if (auto* x = e.get_if<CE::DataExactCardinality>()) p = x->property, range = x->range;
        if (auto s = dp("property", p); !s) return s;
        if (range) return de("range", *range, nde);
        return {};
      }
    }
    return {};
  }

  // Operands and facet bases must lie before self: data range 3 may use 0 to 2, but not itself.
  // Datatype and Literal carry an entity id in place of an operand, so they end a chain of data
  // ranges, as Top does.
  CoreStatus check_data_expr(const core::DataExpr& e, size_t self) const {
    using DE = core::DataExpr;
    switch (e.kind()) {
      case DE::Kind::Top: return {};
      case DE::Kind::Datatype: return dt("datatype", e.as<DE::Datatype>().datatype);
      case DE::Kind::Facet: return de("base", e.as<DE::Facet>().base, self);
      case DE::Kind::And:
      case DE::Kind::Or: {
        const auto& ops = e.kind() == DE::Kind::And ? e.as<DE::And>().operands : e.as<DE::Or>().operands;
        for (auto id : ops) {
          if (auto s = de("operand", id, self); !s) return s;
        }
        return {};
      }
      case DE::Kind::Literal: return dt("datatype", e.as<DE::Literal>().datatype);
      case DE::Kind::Not: return de("operand", e.as<DE::Not>().operand, self);
    }
    return {};
  }

  // None of the checked records points to an axiom, so axioms cannot be part of a cycle. Any
  // position inside an array is therefore fine, and the limits are the full sizes.
  CoreStatus check_dl_axiom(const core::DlAxiom& a) const {
    using A = core::DlAxiom;
    const size_t nce = store_->expressions.size();
    const size_t nde = store_->data_exprs.size();
    // Takes lists of plain ids as well as of PropExpr. nary is true for axioms that relate their
    // members to one another and so need two; the two lists of HasKey pass false and may be empty.
    auto ids = [&](std::string_view role, const auto& list, EntityKind kind, bool nary) -> CoreStatus {
      if (nary) {
        if (auto s = at_least_two(list.size()); !s) return s;
      }
      for (const auto& x : list) {
        EntityId id;
        // Has to be a compile-time branch, since x.id does not compile for a plain id.
        if constexpr (std::is_same_v<std::decay_t<decltype(x)>, core::PropExpr>) id = x.id;
        else id = x;
        if (auto s = entity(role, id, kind); !s) return s;
      }
      return {};
    };
    auto ces = [&](const std::vector<core::CeId>& list) -> CoreStatus {
      if (auto s = at_least_two(list.size()); !s) return s;
      for (auto id : list) {
        if (auto s = ce("operand", id, nce); !s) return s;
      }
      return {};
    };
    switch (a.kind()) {
      case A::Kind::SubClassOf: {
        const auto& x = a.as<A::SubClassOf>();
        if (auto s = ce("sub", x.sub, nce); !s) return s;
        return ce("sup", x.sup, nce);
      }
      case A::Kind::EquivalentClasses: return ces(a.as<A::EquivalentClasses>().members);
      case A::Kind::DisjointClasses: return ces(a.as<A::DisjointClasses>().members);
      case A::Kind::ObjectPropertyDomain: {
        const auto& x = a.as<A::ObjectPropertyDomain>();
        if (auto s = op("property", x.property); !s) return s;
        return ce("domain", x.domain, nce);
      }
      case A::Kind::ObjectPropertyRange: {
        const auto& x = a.as<A::ObjectPropertyRange>();
        if (auto s = op("property", x.property); !s) return s;
        return ce("range", x.range, nce);
      }
      case A::Kind::SubObjectPropertyChain: {
        const auto& x = a.as<A::SubObjectPropertyChain>();
        for (const auto& p : x.chain) {
          if (auto s = prop("chain property", p); !s) return s;
        }
        return prop("super_property", x.super_property);
      }
      case A::Kind::SubObjectPropertyOf: {
        const auto& x = a.as<A::SubObjectPropertyOf>();
        if (auto s = prop("sub", x.sub); !s) return s;
        return prop("sup", x.sup);
      }
      case A::Kind::HasKey: {
        const auto& x = a.as<A::HasKey>();
        if (auto s = ce("class", x.cls, nce); !s) return s;
        if (auto s = ids("object property", x.object_properties, EntityKind::ObjectProperty, false); !s) return s;
        return ids("data property", x.data_properties, EntityKind::DataProperty, false);
      }
      case A::Kind::ClassAssertion: {
        const auto& x = a.as<A::ClassAssertion>();
        if (auto s = ind("individual", x.individual); !s) return s;
        return ce("class", x.cls, nce);
      }
      case A::Kind::DataPropertyDomain: {
        const auto& x = a.as<A::DataPropertyDomain>();
        if (auto s = dp("property", x.property); !s) return s;
        return ce("domain", x.domain, nce);
      }
      case A::Kind::DataPropertyRange: {
        const auto& x = a.as<A::DataPropertyRange>();
        if (auto s = dp("property", x.property); !s) return s;
        return de("range", x.range, nde);
      }
      case A::Kind::SubDataPropertyOf: {
        const auto& x = a.as<A::SubDataPropertyOf>();
        if (auto s = dp("sub", x.sub); !s) return s;
        return dp("sup", x.sup);
      }
      case A::Kind::DataPropertyAssertion: {
        // The value is an index into data_exprs, unlike in the told data assertions, which take
        // record.value in convert_axiom. literal therefore checks both its position and its kind.
        const auto& x = a.as<A::DataPropertyAssertion>();
        if (auto s = ind("subject", x.subject); !s) return s;
        if (auto s = dp("property", x.property); !s) return s;
        return literal("value", x.value);
      }
      case A::Kind::NegativeObjectPropertyAssertion: {
        const auto& x = a.as<A::NegativeObjectPropertyAssertion>();
        if (auto s = ind("subject", x.subject); !s) return s;
        if (auto s = op("property", x.property); !s) return s;
        return ind("object", x.object);
      }
      case A::Kind::NegativeDataPropertyAssertion: {
        const auto& x = a.as<A::NegativeDataPropertyAssertion>();
        if (auto s = ind("subject", x.subject); !s) return s;
        if (auto s = dp("property", x.property); !s) return s;
        return literal("value", x.value);
      }
      case A::Kind::ObjectPropertyAssertion: {
        const auto& x = a.as<A::ObjectPropertyAssertion>();
        if (auto s = ind("subject", x.subject); !s) return s;
        if (auto s = prop("property", x.property); !s) return s;
        return ind("object", x.object);
      }
      case A::Kind::DatatypeDefinition: {
        const auto& x = a.as<A::DatatypeDefinition>();
        if (auto s = dt("datatype", x.datatype); !s) return s;
        return de("range", x.range, nde);
      }
      case A::Kind::FunctionalDataProperty: return dp("property", a.as<A::FunctionalDataProperty>().property);
      case A::Kind::EquivalentDataProperties:
        return ids("property", a.as<A::EquivalentDataProperties>().members, EntityKind::DataProperty, true);
      case A::Kind::DisjointDataProperties:
        return ids("property", a.as<A::DisjointDataProperties>().members, EntityKind::DataProperty, true);
      case A::Kind::DisjointObjectProperties:
        return ids("property", a.as<A::DisjointObjectProperties>().members, EntityKind::ObjectProperty, true);
      case A::Kind::SameIndividual:
        return ids("individual", a.as<A::SameIndividual>().members, EntityKind::Individual, true);
      case A::Kind::DifferentIndividuals:
        return ids("individual", a.as<A::DifferentIndividuals>().members, EntityKind::Individual, true);
      case A::Kind::TransitiveObjectProperty: return prop("property", a.as<A::TransitiveObjectProperty>().property);
      case A::Kind::SymmetricObjectProperty: return prop("property", a.as<A::SymmetricObjectProperty>().property);
      case A::Kind::SwrlRule: return {};
      case A::Kind::InverseFunctionalObjectProperty:
        return op("property", a.as<A::InverseFunctionalObjectProperty>().property);
      case A::Kind::IrreflexiveObjectProperty: return op("property", a.as<A::IrreflexiveObjectProperty>().property);
    }
    return {};
  }

  // Only the Individual alternative is looked up; other arguments pass without a check.
  CoreStatus iarg(std::string_view role, const core::SwrlIArg& arg) const {
    if (auto* x = arg.get_if<core::SwrlIArg::Individual>()) return ind(role, x->id);
    return {};
  }
  // Only a literal with an explicit datatype is checked. The role string built here lives until dt
  // returns, and a refusal copies it into the message before that.
  CoreStatus darg(std::string_view role, const core::SwrlDArg& arg) const {
    if (auto* x = arg.get_if<core::SwrlDArg::Literal>()) {
      if (x->datatype) return dt(std::string(role) + " datatype", *x->datatype);
    }
    return {};
  }

  CoreStatus check_atom(const core::SwrlAtom& atom) const {
    using S = core::SwrlAtom;
    // Without a store there are no data ranges, so 0 makes each range id fail.
    const size_t nde = store_ ? store_->data_exprs.size() : 0;
    switch (atom.kind()) {
      case S::Kind::Class: {
        const auto& x = atom.as<S::Class>();
        if (auto s = cls("class", x.cls); !s) return s;
        return iarg("arg", x.arg);
      }
      case S::Kind::ObjectProperty: {
        const auto& x = atom.as<S::ObjectProperty>();
        if (auto s = op("property", x.property); !s) return s;
        if (auto s = iarg("subject", x.subject); !s) return s;
        return iarg("object", x.object);
      }
      case S::Kind::DataProperty: {
        const auto& x = atom.as<S::DataProperty>();
        if (auto s = dp("property", x.property); !s) return s;
        if (auto s = iarg("subject", x.subject); !s) return s;
        return darg("value", x.value);
      }
      case S::Kind::SameIndividual: {
        const auto& x = atom.as<S::SameIndividual>();
        if (auto s = iarg("first argument", x.first); !s) return s;
        return iarg("second argument", x.second);
      }
      case S::Kind::DifferentIndividuals: {
        const auto& x = atom.as<S::DifferentIndividuals>();
        if (auto s = iarg("first argument", x.first); !s) return s;
        return iarg("second argument", x.second);
      }
      case S::Kind::DataRange: {
        const auto& x = atom.as<S::DataRange>();
        // Compared here and not through de, because de reads the store to build its message and
        // the store may be null.
        if (x.range >= nde) {
          return refuse("range " + core::de_id_debug(x.range) + " is outside the " + std::to_string(nde) +
                        " data ranges");
        }
        return darg("arg", x.arg);
      }
    }
    return {};
  }

  // Indexed by entity id, which equals the position in the snapshot's entity array.
  const std::vector<SnapshotEntity>& entities_;
  const core::DlStore* store_;
  // Label of the record under check, written by check_store and check_rules and read by refuse.
  std::string record_;
};

}  // namespace

namespace {

// Entity ids by IRI text exactly as registered (views into the snapshot's
// entity records, which outlive the import's use of the map).
using ExactIndex = absl::flat_hash_map<std::string_view, EntityId>;

// Resolves the IRIs of the record in order, then builds the axiom from the ids by position: for
// SubClassOf, the first IRI gives the first member and the second IRI the next. The order in
// record.iris therefore carries meaning. The entities must already be registered in the ontology.
CoreResult<core::CoreAxiom> convert_axiom(const SnapshotAxiom& record, const core::CoreOntology& ontology,
                                          const ExactIndex& exact) {
  auto resolve = [&](const std::string& iri) -> CoreResult<EntityId> {
    // The entity spelled exactly so comes first; the "%23" reading only
    // serves IRIs that name no entity as written.
    auto it = exact.find(std::string_view(iri));
    if (it != exact.end()) return it->second;
    auto found = core::lookup_entity(ontology, iri);
    // There are two layers of result: the outer one tells of a failed lookup, the inner one of a
    // lookup that found nothing.
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::unexpected(CoreError::invalid_axiom("unknown entity IRI in axiom: " + iri));
    return **found;
  };
  std::vector<EntityId> ids;
  ids.reserve(record.iris.size());
  for (const auto& iri : record.iris) {
    auto id = resolve(iri);
    if (!id) return std::unexpected(id.error());
    ids.push_back(*id);
  }
  using C = core::CoreAxiom;
  auto at = [&](size_t i) -> EntityId { return i < ids.size() ? ids[i] : 0; };
  // Kinds with a fixed number of parts pick ids through at, while kinds with a member list take
  // over the whole vector. Every case returns, so the moved-from ids are not read again.
  switch (record.kind) {
    case core::AxiomKind::SubClassOf: return C(C::SubClassOf{at(0), at(1)});
    case core::AxiomKind::EquivalentClasses: return C(C::EquivalentClasses{std::move(ids)});
    case core::AxiomKind::DisjointClasses: return C(C::DisjointClasses{std::move(ids)});
    case core::AxiomKind::ObjectPropertyDomain: return C(C::ObjectPropertyDomain{at(0), at(1)});
    case core::AxiomKind::ObjectPropertyRange: return C(C::ObjectPropertyRange{at(0), at(1)});
    case core::AxiomKind::SubObjectPropertyOf: return C(C::SubObjectPropertyOf{at(0), at(1)});
    case core::AxiomKind::InverseObjectProperties: return C(C::InverseObjectProperties{at(0), at(1)});
    case core::AxiomKind::TransitiveObjectProperty: return C(C::TransitiveObjectProperty{at(0)});
    case core::AxiomKind::SubClassOfExistential: return C(C::SubClassOfExistential{at(0), at(1), at(2)});
    case core::AxiomKind::SymmetricObjectProperty: return C(C::SymmetricObjectProperty{at(0)});
    case core::AxiomKind::ReflexiveObjectProperty: return C(C::ReflexiveObjectProperty{at(0)});
    case core::AxiomKind::FunctionalObjectProperty: return C(C::FunctionalObjectProperty{at(0)});
    case core::AxiomKind::InverseFunctionalObjectProperty: return C(C::InverseFunctionalObjectProperty{at(0)});
    case core::AxiomKind::IrreflexiveObjectProperty: return C(C::IrreflexiveObjectProperty{at(0)});
    case core::AxiomKind::AsymmetricObjectProperty: return C(C::AsymmetricObjectProperty{at(0)});
    case core::AxiomKind::EquivalentObjectProperties: return C(C::EquivalentObjectProperties{std::move(ids)});
    case core::AxiomKind::ClassAssertion: return C(C::ClassAssertion{at(0), at(1)});
    case core::AxiomKind::ObjectPropertyAssertion: return C(C::ObjectPropertyAssertion{at(0), at(1), at(2)});
    // The third part comes from the record's value as it stands; it is not an IRI and is not
    // resolved.
    case core::AxiomKind::DataPropertyAssertion: return C(C::DataPropertyAssertion{at(0), at(1), record.value});
    case core::AxiomKind::NegativeObjectPropertyAssertion:
      return C(C::NegativeObjectPropertyAssertion{at(0), at(1), at(2)});
    case core::AxiomKind::NegativeDataPropertyAssertion:
      return C(C::NegativeDataPropertyAssertion{at(0), at(1), record.value});
    case core::AxiomKind::SameIndividual: return C(C::SameIndividual{std::move(ids)});
    case core::AxiomKind::DifferentIndividuals: return C(C::DifferentIndividuals{std::move(ids)});
  }
  return std::unexpected(CoreError::invalid_axiom("unknown axiom kind"));
}

}  // namespace

CoreResult<core::CoreOntology> import_snapshot_json(std::string_view text, const core::ResourceLimits& limits) {
  // 1. Size.
  if (text.size() > limits.max_json_bytes) {
    // Snapshots this system writes can pass the default; say what lets them in.
    return std::unexpected(CoreError::serialization(
        "JSON input exceeds maximum size of " + std::to_string(limits.max_json_bytes) +
        " bytes (raise max_json_bytes with from_json_with_limits)"));
  }
  // 2. Shape.
  size_t start = 0;
  // Only leading whitespace is skipped, and by whole characters: U+00A0 followed by a brace moves
  // start by 2. Text that is empty or all whitespace leaves start at the end and is refused below.
  while (start < text.size()) {
    size_t len = white_space_len(text, start);
    if (len == 0) break;
    start += len;
  }
  if (start >= text.size() || text[start] != '{') {
    return std::unexpected(CoreError::serialization("JSON snapshot must be a top-level object"));
  }
  // 3. Repeated top-level keys.
  if (auto st = check_top_level_keys(text.substr(start)); !st) return std::unexpected(st.error());
  // 4. Parse the whole text.
  auto parsed = snapshot_from_str(text);
  if (!parsed) return std::unexpected(CoreError::serialization(parsed.error().display()));
  // Parsing a large text can take long, so a cancel made meanwhile is honoured before anything is
  // built.
  if (core::is_cancelled()) return std::unexpected(CoreError::serialization(core::kLoadCancelledText));
  OntologySnapshot& snap = *parsed;
  // 5. Version.
  if (snap.format_version == 1) {
    return std::unexpected(CoreError::serialization(
        "format_version 1 is not supported for untrusted input; use format_version 2 or later"));
  }
  // Versions 2, 3 and 4 pass; 0 and 5, for example, are refused here, and 1 already above.
  if (snap.format_version < 2 || snap.format_version > 4) {
    return std::unexpected(
        CoreError::serialization("unsupported format_version: " + std::to_string(snap.format_version)));
  }
  // 6. Counts.
  if (snap.entities.size() > limits.max_entities) {
    return std::unexpected(
        CoreError::resource_limit("entity count exceeds maximum of " + std::to_string(limits.max_entities)));
  }
  // Both counts are bounded before the reserve calls and loops below run on them.
  if (snap.axioms.size() > limits.max_axioms) {
    return std::unexpected(
        CoreError::resource_limit("axiom count exceeds maximum of " + std::to_string(limits.max_axioms)));
  }
  // 7. A new ontology.
  core::CoreOntology ontology = core::new_core_ontology();
  // 8. Entities, under their IRI text exactly as written.
  ExactIndex exact;
  exact.reserve(snap.entities.size());
  {
    core::IriPool& pool = core::iri_pool_mut(ontology);
    core::EntityRegistry& registry = core::entity_registry_mut(ontology);
    pool.texts.reserve(snap.entities.size());
    registry.records.reserve(snap.entities.size());
    for (const auto& e : snap.entities) {
      if (core::cancelled_at(registry.records.size() + 1)) {
        return std::unexpected(CoreError::serialization(core::kLoadCancelledText));
      }
      // The registry's current size is taken as the id of the next entity, which relies on
      // insert_entity appending one record per call. Snapshot position, registry id and map value
      // then agree, and ReferenceCheck depends on that when it indexes snap.entities by id.
      // emplace leaves an existing entry alone and reports false, which marks a repeated IRI.
      if (!exact.emplace(std::string_view(e.iri), static_cast<EntityId>(registry.records.size())).second) {
        return std::unexpected(CoreError::serialization("duplicate entity IRI in snapshot: " + e.iri));
      }
      // Validation comes before interning so that a malformed IRI never enters the pool.
      if (auto st = core::validate_iri(e.iri, limits.max_iri_len, core::default_iri_schemes()); !st) {
        return std::unexpected(st.error());
      }
      auto iri_id = core::intern_iri(pool, e.iri, limits.max_iri_len);
      if (!iri_id) return std::unexpected(iri_id.error());
      auto id = core::insert_entity(registry, *iri_id, e.iri, e.kind);
      if (!id) return std::unexpected(id.error());
    }
  }
  // 9. Told axioms, in array order.
  for (std::size_t done = 0; const auto& record : snap.axioms) {
    if (core::cancelled_at(++done)) return std::unexpected(CoreError::serialization(core::kLoadCancelledText));
    auto axiom = convert_axiom(record, ontology, exact);
    if (!axiom) return std::unexpected(axiom.error());
    // Checked against the full registry, before add_axiom changes the ontology.
    if (auto st = core::validate_axiom(*axiom, ontology.entity_registry(), limits); !st) {
      return std::unexpected(st.error());
    }
    auto added = core::add_axiom(ontology, std::move(*axiom));
    if (!added) return std::unexpected(added.error());
  }
  // 10. DL store.
  if (snap.dl) {
    const core::DlStore& store = *snap.dl;
    // Told and DL axioms share one limit: with a maximum of 10, 6 told and 5 DL axioms are refused
    // although each count fits alone.
    if (snap.axioms.size() + store.axioms.size() > limits.max_axioms) {
      return std::unexpected(CoreError::resource_limit("combined axiom count exceeds maximum of " +
                                                       std::to_string(limits.max_axioms)));
    }
    // Class expressions and data ranges are each held to max_entities on their own, not as a sum.
    if (store.expressions.size() > limits.max_entities || store.data_exprs.size() > limits.max_entities) {
      return std::unexpected(CoreError::resource_limit("DL expression count exceeds maximum of " +
                                                       std::to_string(limits.max_entities)));
    }
    if (auto st = core::check_literal_sizes(store, limits); !st) return std::unexpected(st.error());
    ReferenceCheck check(snap.entities, &store);
    if (auto st = check.check_store(); !st) return std::unexpected(st.error());
    // store refers to the value moved from here, so neither it nor check may be used after this
    // line. The index is built afterwards, with the store in its final place.
    core::dl_store_mut(ontology) = std::move(*snap.dl);
    core::index_dl_store(ontology);
  }
  // 11. SWRL rules.
  if (snap.swrl_rules) {
    if (snap.swrl_rules->size() > limits.max_swrl_rules) {
      return std::unexpected(CoreError::resource_limit("SWRL rule count exceeds maximum of " +
                                                       std::to_string(limits.max_swrl_rules)));
    }
    // The DL data was moved out of snap, so the ontology's own store is the one to test against.
    // Without a dl member that is the store the new ontology started with.
    ReferenceCheck check(snap.entities, &ontology.dl_store());
    if (auto st = check.check_rules(*snap.swrl_rules); !st) return std::unexpected(st.error());
    core::set_swrl_rules(ontology, std::move(*snap.swrl_rules));
  }
  // 12. Load report.
  if (snap.parse_meta) {
    core::ParseMeta meta;
    meta.warnings = std::move(snap.parse_meta->warnings);
    meta.mapped_axiom_count = snap.parse_meta->mapped_axiom_count;
    meta.skipped_axiom_count = snap.parse_meta->skipped_axiom_count;
    meta.logical_axiom_count = snap.parse_meta->logical_axiom_count;
    core::set_parse_meta(ontology, std::move(meta));
  }
  // 13. Nothing pending for incremental engines.
  core::clear_change_log(ontology);
  return ontology;
}

// Applies the default limits; a larger snapshot needs import_snapshot_json with limits of its own.
CoreResult<core::CoreOntology> from_json_default_limits(std::string_view text) {
  return import_snapshot_json(text, core::default_resource_limits());
}

}  // namespace kavrendil::snapshot
