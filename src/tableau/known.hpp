#pragma once
// What a classification can know about a class without a test of its own.
#include <cstdint>
#include <vector>

#include "tableau/kb.hpp"

namespace kavrendil::tableau::detail {

// Reads every axiom field of the compiled form (told lists, triggers,
// global and per-edge universals, named-only, data domains, class
// assertions, keys): a new field that holds axioms must be read here too.
// Per entry of kb.classes: the class B when A is a plain child of B (its
// one told consequence is B, nothing triggers on A, A occurs nowhere else
// negatively, no key), kNone otherwise. Then in any model, putting one more
// element of B into A keeps every axiom true (A occurs only positively in
// the others, and its own one holds), so A is satisfiable exactly when B is
// and A's named subsumers are A, B and B's. Parent links never form a cycle
// (one member of a cycle keeps kNone).
std::vector<EntityId> plain_child_parents(const Kb& kb);

}  // namespace kavrendil::tableau::detail
