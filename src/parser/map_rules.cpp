// Rules: their atoms, variables named by local name, and the check that
// every head variable is bound by the body.
#include "parser/internal/mapper.hpp"

#include <fmt/format.h>

namespace kavrendil::parser::mapper {

// Returns the first variable that is used but not bound, or nothing if the rule may be kept. With
// body C(x) and head P(x, y), bound holds x, used holds x and y, and the result is y. An empty
// body binds nothing, so any variable in the head then fails.
std::optional<std::string> ComponentMapper::unbound_rule_variable(const core::SwrlRule& rule) {
  using core::SwrlAtom;
  // These point at names inside the rule, which therefore must not be changed or moved while the
  // check runs; the result is returned as a copy.
  std::vector<const std::string*> bound, used;
  auto iname = [](const core::SwrlIArg& a) { return a.get_if<core::SwrlIArg::Variable>(); };
  auto dname = [](const core::SwrlDArg& a) { return a.get_if<core::SwrlDArg::Variable>(); };
  auto note = [&](const SwrlAtom& atom, bool in_body) {
    std::vector<const std::string*>& names = in_body ? bound : used;
    auto add = [&](const auto* v, bool binds) {
      // A null v means that the argument is a constant, which needs no binding. An atom that
      // cannot bind files its variable under used even when it stands in the body.
      if (v != nullptr) (binds ? names : used).push_back(&v->name);
    };
    switch (atom.kind()) {
      case SwrlAtom::Kind::Class: add(iname(atom.as<SwrlAtom::Class>().arg), true); break;
      case SwrlAtom::Kind::ObjectProperty:
        add(iname(atom.as<SwrlAtom::ObjectProperty>().subject), true);
        add(iname(atom.as<SwrlAtom::ObjectProperty>().object), true);
        break;
      case SwrlAtom::Kind::DataProperty:
        add(iname(atom.as<SwrlAtom::DataProperty>().subject), true);
        add(dname(atom.as<SwrlAtom::DataProperty>().value), true);
        break;
      case SwrlAtom::Kind::SameIndividual:
      case SwrlAtom::Kind::DifferentIndividuals: {
        auto both = [&](const auto& a) {
          add(iname(a.first), true);
          add(iname(a.second), true);
        };
        if (const auto* same = atom.get_if<SwrlAtom::SameIndividual>()) both(*same);
        else both(atom.as<SwrlAtom::DifferentIndividuals>());
        break;
      }
      // A data range restricts a value but supplies none, so its variable must be bound by another
      // body atom, such as a data property atom with that variable as its value.
      case SwrlAtom::Kind::DataRange: add(dname(atom.as<SwrlAtom::DataRange>().arg), false); break;
    }
  };
  for (const SwrlAtom& atom : rule.body) note(atom, true);
  for (const SwrlAtom& atom : rule.head) note(atom, false);
  for (const std::string* name : used) {
    // Individual and data variables are compared by name alone, in one shared namespace.
    if (std::none_of(bound.begin(), bound.end(), [&](const std::string* b) { return *b == *name; })) return *name;
  }
  return std::nullopt;
}

// The short name is used while it is unambiguous within the rule, otherwise the full IRI. The
// answer depends on clashing_variables_, so note_rule_variables must have walked both body and
// head before any atom is mapped.
std::string ComponentMapper::variable_name(NodeId n) const {
  std::string local = iri_local_name(iri(n));
  if (clashing_variables_.contains(local)) return std::string(iri(n));
  return local;
}

void ComponentMapper::note_rule_variables(NodeId n, absl::flat_hash_map<std::string, std::string_view>& seen) {
  if (kind(n) == NodeKind::Variable) {
    auto [it, fresh] = seen.try_emplace(iri_local_name(iri(n)), iri(n));
    // The first IRI seen for a local name stays in the map, and a different one marks the name as
    // clashing. If a#x and b#x share the local name x, both are later written as full IRIs; under
    // the short name they would merge into one variable and change the rule.
    if (!fresh && it->second != iri(n)) clashing_variables_.insert(it->first);
    return;
  }
  for (NodeId c : args(n)) note_rule_variables(c, seen);
}

std::optional<core::SwrlIArg> ComponentMapper::map_iarg(NodeId n) {
  if (kind(n) == NodeKind::Variable) return core::SwrlIArg(core::SwrlIArg::Variable{variable_name(n)});
  auto id = map_individual(n);
  if (!id) return std::nullopt;
  return core::SwrlIArg(core::SwrlIArg::Individual{*id});
}

std::optional<core::SwrlDArg> ComponentMapper::map_darg(NodeId n) {
  if (kind(n) == NodeKind::Variable) return core::SwrlDArg(core::SwrlDArg::Variable{variable_name(n)});
  if (kind(n) != NodeKind::Literal) return std::nullopt;
  owl::LiteralView lit = src.literal(n);
  core::SwrlDArg::Literal out{std::string(lit.lexical), std::nullopt};
  // The language is tested first and settles the datatype: "chat" tagged fr becomes the lexical
  // form chat@fr with the language string datatype. A literal with neither tag nor datatype leaves
  // the datatype empty.
  if (lit.language) {
    // The tag is part of the value: keep it as literal expressions do.
    out.lexical += '@';
    out.lexical += *lit.language;
    out.datatype = register_entity_of_kind(kRdfLangString, EntityKind::Datatype);
  } else if (lit.datatype) {
    out.datatype = register_entity_of_kind(*lit.datatype, EntityKind::Datatype, src.node(n).b);
  }
  return core::SwrlDArg(std::move(out));
}

// An empty result means that the atom cannot be represented, and map_rule then gives up the whole
// rule. In each case the operand count is tested before an operand is read, and class and property
// atoms accept just a named class or property as predicate.
std::optional<core::SwrlAtom> ComponentMapper::map_rule_atom(NodeId n) {
  auto a = args(n);
  switch (kind(n)) {
    case NodeKind::ClassAtom: {
      if (a.size() != 2 || kind(a[0]) != NodeKind::Class) return std::nullopt;
      auto c = register_entity_of_kind_node(a[0], EntityKind::Class);
      if (!c) return std::nullopt;
      auto x = map_iarg(a[1]);
      if (!x) return std::nullopt;
      return core::SwrlAtom(core::SwrlAtom::Class{*c, std::move(*x)});
    }
    case NodeKind::ObjectPropertyAtom: {
      if (a.size() != 3 || kind(a[0]) != NodeKind::ObjectProperty) return std::nullopt;
      auto p = register_entity_of_kind_node(a[0], EntityKind::ObjectProperty);
      if (!p) return std::nullopt;
      auto x = map_iarg(a[1]);
      if (!x) return std::nullopt;
      auto y = map_iarg(a[2]);
      if (!y) return std::nullopt;
      return core::SwrlAtom(core::SwrlAtom::ObjectProperty{*p, std::move(*x), std::move(*y)});
    }
    case NodeKind::DataPropertyAtom: {
      if (a.size() != 3 || kind(a[0]) != NodeKind::DataProperty) return std::nullopt;
      auto p = register_entity_of_kind_node(a[0], EntityKind::DataProperty);
      if (!p) return std::nullopt;
      auto subject = map_iarg(a[1]);
      if (!subject) return std::nullopt;
      auto v = map_darg(a[2]);
      if (!v) return std::nullopt;
      return core::SwrlAtom(core::SwrlAtom::DataProperty{*p, std::move(*subject), std::move(*v)});
    }
    case NodeKind::DataRangeAtom: {
      if (a.size() != 2) return std::nullopt;
      auto r = map_data_range(a[0]);
      if (!r) return std::nullopt;
      // The atom holds the id from intern, not the range expression itself.
      DeId range = intern(std::move(*r));
      auto v = map_darg(a[1]);
      if (!v) return std::nullopt;
      return core::SwrlAtom(core::SwrlAtom::DataRange{range, std::move(*v)});
    }
    case NodeKind::SameIndividualAtom:
    case NodeKind::DifferentIndividualsAtom: {
      if (a.size() != 2) return std::nullopt;
      auto x = map_iarg(a[0]);
      if (!x) return std::nullopt;
      auto y = map_iarg(a[1]);
      if (!y) return std::nullopt;
      if (kind(n) == NodeKind::SameIndividualAtom) {
        return core::SwrlAtom(core::SwrlAtom::SameIndividual{std::move(*x), std::move(*y)});
      }
      return core::SwrlAtom(core::SwrlAtom::DifferentIndividuals{std::move(*x), std::move(*y)});
    }
    default:
      return std::nullopt;  // built-in atoms and anything else
  }
}

// The steps depend on each other: clashing names are gathered first, atoms are mapped with them,
// and the binding check runs on the finished rule before it is stored.
void ComponentMapper::map_rule(std::span<const NodeId> a) {
  observe(OwlConstruct::SwrlRule);
  constexpr std::string_view own = "SWRL rule not mapped in v0.2";
  if (a.size() != 2) return skip(own);
  // Clashes are a matter of one rule; names left over from the previous rule would needlessly
  // lengthen variables in this one.
  clashing_variables_.clear();
  {
    absl::flat_hash_map<std::string, std::string_view> seen;
    for (NodeId part : a) note_rule_variables(part, seen);
  }
  auto atom = [&](NodeId n) { return map_rule_atom(n); };
  auto body = map_each(args(a[0]), atom);
  auto head = map_each(args(a[1]), atom);
  // One atom that cannot be mapped drops the rule. Leaving out a body atom would remove a
  // condition and let the rule conclude more than it states.
  if (!body || !head) return skip(own);
  core::SwrlRule rule;
  rule.body = std::move(*body);
  rule.head = std::move(*head);
  if (auto name = unbound_rule_variable(rule)) {
    return skip(fmt::format("SWRL rule not mapped: variable {} is bound by no atom of its body", *name));
  }
  // The ontology receives the rule itself, by move, so the check above has to come first. The DL
  // axiom pushed next carries none of its content.
  core::add_swrl_rule(ontology, std::move(rule));
  push_dl_axiom(DlAxiom::SwrlRule{});
}

}  // namespace kavrendil::parser::mapper
