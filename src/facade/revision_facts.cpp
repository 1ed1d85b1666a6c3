// The facts kept for one revision of a session's ontology (RevisionFacts,
// route.hpp): routing, the EL adapter, the engines' bindings and the roads
// all keep what they learnt there, so this sits below every one of them.
#include "facade/route.hpp"

#include <any>

namespace kavrendil::facade {

RevisionFacts& revision_facts(const core::ReasoningSession& session) {
  const core::OntologyRevision& now = session.ontology.revision();
  auto* facts = std::any_cast<RevisionFacts>(&session.revision_facts);
  if (facts == nullptr || now.overflowed || !(session.revision_facts_revision == now)) {
    session.revision_facts = RevisionFacts{};
    session.revision_facts_revision = now;
    facts = std::any_cast<RevisionFacts>(&session.revision_facts);
  }
  return *facts;
}

}  // namespace kavrendil::facade
