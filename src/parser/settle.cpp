/*
 * Carries what a load lost through two steps: record_unaccounted stores imports, identities and
 * unmapped logic on the mapped ontology, and settle_unaccounted later turns what is left there
 * into warnings and counts, or into a strict refusal. Supplements applied in between take
 * recovered losses off, so only the remainder is settled.
 */
#include "parser/settle.hpp"

#include <fmt/format.h>

namespace kavrendil::parser {

namespace {

constexpr std::size_t kNamedInRefusal = 3;

std::string loss_text(const owl::rdf::UnmappedReport::LogicalLoss& loss) {
  // A record of a reader that reads no triples has its text in the subject alone.
  std::string out = loss.predicate.empty() && loss.object.empty()
                        ? loss.subject
                        : fmt::format("{} {} {}", loss.subject, loss.predicate, loss.object);
  if (loss.line != 0) out += fmt::format(" (line {})", loss.line);
  return out;
}

}  // namespace

void record_unaccounted(MappedOntology& mapped, const owl::Ontology& parsed, UnmappedLogic unmapped_logic) {
  for (const auto& c : parsed.components()) {
    if (c.kind != owl::ComponentKind::Import) continue;
    auto args = parsed.args(c);
    if (!args.empty()) mapped.unresolved_imports.emplace_back(parsed.node_iri(args.front()));
  }
  // Either IRI may be absent; a document with neither adds no identity.
  for (auto iri : {parsed.ontology_iri(), parsed.version_iri()}) {
    if (iri) mapped.identities.emplace_back(parsed.iri(*iri));
  }
  mapped.unmapped_logic = std::move(unmapped_logic);
}

std::expected<void, LoadError> settle_unaccounted(MappedOntology& mapped, const LoadOptions& options) {
  for (const auto& iri : mapped.unresolved_imports) {
    push_warning(mapped.meta, fmt::format("import not loaded: {}", iri));
  }
  // Emptied once warned about, so settling again would not repeat the warnings.
  mapped.unresolved_imports.clear();
  UnmappedLogic& lost = mapped.unmapped_logic;
  if (!lost.input.empty()) {
    push_warning(mapped.meta, fmt::format("RDF input not mapped to OWL: {}", lost.input.summary()));
    lost.input = {};
  }
  if (lost.empty()) return {};
  if (options.strict) {
    std::string named;
    for (std::size_t i = 0; i < lost.records.size() && i < kNamedInRefusal; ++i) {
      if (i) named += "; ";
      named += loss_text(lost.records[i]);
    }
    // Tests the full count, not the texts listed: five recorded losses read "a; b; c; ...".
    if (lost.count > kNamedInRefusal) named += "; ...";
    return std::unexpected(LoadError::parse(
        fmt::format("strict parse: {} axioms or class expressions not mapped to OWL: {}", lost.count, named)));
  }
  for (const auto& loss : lost.records) {
    push_warning(mapped.meta, fmt::format("logical content not mapped to OWL, skipped: {}", loss_text(loss)));
  }
  // Lost items join both totals, so skipped stays a part of logical: 10 logical and 0 skipped with
  // 2 lost become 12 and 2.
  mapped.meta.skipped_axiom_count += lost.count;
  mapped.meta.logical_axiom_count += lost.count;
  lost = {};
  return {};
}

}  // namespace kavrendil::parser
