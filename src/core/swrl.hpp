/*
 * Models rules as plain values: a rule owns two lists of atoms, and each atom holds its arguments
 * inline while naming entities by id. Arguments come in two families, one for individuals and one
 * for data values, so an atom's field types fix what may stand in each place. Equality goes member
 * by member through the whole tree.
 */
#pragma once
// SWRL rule types kept by an ontology beside its DL content.
#include <optional>
#include <string>
#include <vector>

#include "core/tagged.hpp"
#include "core/types.hpp"

namespace kavrendil::core {

struct SwrlIArg {
  // Numbers must follow the order of Variant, because kind() casts the variant's index.
  enum class Kind : std::uint8_t { Individual = 0, Variable = 1 };
  struct Individual { EntityId id = 0; bool operator==(const Individual&) const = default; };
  // A variable is held by the local name of its IRI.
  struct Variable { std::string name; bool operator==(const Variable&) const = default; };
  using Variant = std::variant<Individual, Variable>;
  KAVRENDIL_TAGGED_UNION(SwrlIArg)
};

struct SwrlDArg {
  enum class Kind : std::uint8_t { Literal = 0, Variable = 1 };
  // An absent datatype is part of the value: the same lexical with and without one compares
  // unequal.
  struct Literal { std::string lexical; std::optional<EntityId> datatype; bool operator==(const Literal&) const = default; };
  struct Variable { std::string name; bool operator==(const Variable&) const = default; };
  using Variant = std::variant<Literal, Variable>;
  KAVRENDIL_TAGGED_UNION(SwrlDArg)
};

// Field named `class` in the model is `cls` here (C++ keyword).
struct SwrlAtom {
  enum class Kind : std::uint8_t {
    // Only the first number is written and the rest count up, making DataRange 5, the index of its
    // alternative in Variant.
    Class = 0, ObjectProperty, DataProperty, SameIndividual, DifferentIndividuals, DataRange,
  };
  struct Class { EntityId cls = 0; SwrlIArg arg; bool operator==(const Class&) const = default; };
  struct ObjectProperty { EntityId property = 0; SwrlIArg subject; SwrlIArg object; bool operator==(const ObjectProperty&) const = default; };
  struct DataProperty { EntityId property = 0; SwrlIArg subject; SwrlDArg value; bool operator==(const DataProperty&) const = default; };
  struct SameIndividual { SwrlIArg first; SwrlIArg second; bool operator==(const SameIndividual&) const = default; };
  struct DifferentIndividuals { SwrlIArg first; SwrlIArg second; bool operator==(const DifferentIndividuals&) const = default; };
  // The range is a DeId, a different id type from the EntityId in the other atoms.
  struct DataRange { DeId range = 0; SwrlDArg arg; bool operator==(const DataRange&) const = default; };
  using Variant = std::variant<Class, ObjectProperty, DataProperty, SameIndividual, DifferentIndividuals, DataRange>;
  KAVRENDIL_TAGGED_UNION(SwrlAtom)
};

struct SwrlRule {
  std::vector<SwrlAtom> body;
  std::vector<SwrlAtom> head;
  // Atom order counts: the same atoms listed in another order make an unequal rule.
  bool operator==(const SwrlRule&) const = default;
};

}  // namespace kavrendil::core
