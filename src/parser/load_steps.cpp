// The steps every load takes, whichever road it came by (a file, an import,
// an RDF/XML supplement): mapping a parsed document and the last step
// (finalize_load). They call nothing of the roads above them.
#include "parser/load.hpp"

#include <functional>

#include <fmt/format.h>

#include "core/parallel.hpp"
#include "parser/internal/load_steps.hpp"
#include "parser/map.hpp"
#include "parser/settle.hpp"
#include "parser/validate.hpp"

namespace kavrendil::parser {

std::expected<MappedOntology, LoadError> map_parsed(const ParsedOntology& parsed, const LoadOptions& options) {
  std::expected<MappedOntology, LoadError> mapped = std::unexpected(LoadError::parse(""));
  try {
    mapped = map_ontology(parsed.ontology, options, parsed.ahead.get());
  } catch (const std::exception& e) {
    // A broken invariant below the mapper ends this load, not the process.
    return std::unexpected(LoadError::parse(fmt::format("mapping internal error: {}", e.what())));
  }
  if (!mapped) return mapped;
  for (const auto& w : parsed.reader_warnings) push_warning(mapped->meta, w);
  record_unaccounted(*mapped, parsed.ontology, parsed.unmapped_logic);
  return mapped;
}


std::expected<core::CoreOntology, LoadError> finalize_load(core::CoreOntology ontology, core::ParseMeta meta,
                                                           bool strict, bool validate) {
  if (strict && meta.skipped_axiom_count > 0) {
    return std::unexpected(LoadError::parse(fmt::format(
        "strict parse: skipped {} axioms due to limits or mapping failures", meta.skipped_axiom_count)));
  }
  // Strict reading refuses what lenient reading keeps with a warning (the
  // reasoners that read data ranges then refuse it by name).
  if (auto facet = unknown_facet_message(ontology)) {
    if (strict) return std::unexpected(LoadError::parse(*facet));
    push_warning(meta, std::move(*facet));
  }
  const auto& store = ontology.axiom_store();
  std::size_t dl_count = ontology.dl_store().axioms.size();
  if (store.size() <= store.removed_count() && dl_count > 0) {
    meta.mapped_axiom_count = dl_count;
    meta.logical_axiom_count = meta.skipped_axiom_count + dl_count;
  }
  core::set_parse_meta(ontology, std::move(meta));
  core::clear_change_log(ontology);
  if (dl_count > 0) core::index_dl_store(ontology);
  if (!validate) return ontology;
  // The checks read the ontology alone: a large one has them made side by
  // side, and the first one's verdict still comes first.
  std::expected<void, LoadError> individuals, chains;
  const std::function<void()> checks[] = {
      [&] { individuals = check_individual_axioms(ontology); },
      [&] {
        if (strict) chains = check_blank_property_chains(ontology);
      },
  };
  core::run_side_by_side(checks, strict && store.size() >= kBesideComponents && core::can_run_side_by_side());
  if (!individuals) return std::unexpected(individuals.error());
  if (!chains) return std::unexpected(chains.error());
  return ontology;
}

}  // namespace kavrendil::parser
