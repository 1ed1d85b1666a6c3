/*
 * Builds the tableau's budget errors and works out the limits those errors report. Each limit
 * comes from an environment variable if it holds a valid number, otherwise from the input's size
 * multiplied by a per-limit factor and held between a floor and the 32-bit maximum. The variables
 * are read again at every call, so a changed environment affects later calls.
 */
#include "tableau/tableau.hpp"

#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "core/env.hpp"
#include "core/tagged_error.hpp"
#include "json/writer.hpp"

namespace kavrendil::tableau {

TableauError TableauError::message(std::string text) {
  return core::make_tagged<TableauError>(&TableauError::kind, Kind::Message, &TableauError::text, std::move(text));
}
TableauError TableauError::budget(std::uint32_t limit) {
  return core::make_tagged<TableauError>(&TableauError::kind, Kind::Budget, &TableauError::limit, limit);
}
TableauError TableauError::memory_cap(std::uint32_t limit, std::uint64_t cap_bytes) {
  // Starting from budget() keeps the kind as Budget; the non-empty text is what makes display()
  // report the memory cap instead of the expansion count.
  TableauError e = budget(limit);
  // The shifts round down: 1572864 bytes reads as 1 MiB, 524288 bytes as 512 KiB.
  e.text = cap_bytes >= (1u << 20)
               ? fmt::format("tableau memory cap reached (saved search states over {} MiB)", cap_bytes >> 20)
               : fmt::format("tableau memory cap reached (saved search states over {} KiB)", cap_bytes >> 10);
  return e;
}

std::string TableauError::display() const {
  switch (kind) {
    case Kind::Message: return text;
    case Kind::Budget:
      if (!text.empty()) return text;
      return fmt::format("tableau expansion budget exhausted ({} expansions)", limit);
  }
  return text;
}

std::uint32_t env_u32(const char* name, std::uint32_t fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr) return fallback;
  auto parsed = core::parse_env_u64(v);
  // Without the range check the cast would wrap, turning 4294967296 into a limit of 0.
  if (!parsed || *parsed > std::numeric_limits<std::uint32_t>::max()) return fallback;
  return static_cast<std::uint32_t>(*parsed);
}

namespace {
// Unset or invalid: a default that grows with the input so ordinary
// ontologies (thousands of classes or individuals) are never refused, and
// never falls below `floor`.
std::uint32_t scaled(const char* name, std::uint32_t floor, std::size_t input_size, std::uint64_t per_unit) {
  // Multiplied in 64 bits and clamped afterwards, so the later cast loses nothing. With 256 per
  // unit and a floor of 4194304, an input of 10000 stays at the floor, while 20000 gives 5120000.
  const std::uint64_t grown = static_cast<std::uint64_t>(input_size) * per_unit;
  const std::uint64_t fallback =
      std::min<std::uint64_t>(std::max<std::uint64_t>(floor, grown), std::numeric_limits<std::uint32_t>::max());
  // The floor shapes only the fallback; a variable set to 10 gives 10.
  return env_u32(name, static_cast<std::uint32_t>(fallback));
}
}  // namespace

std::uint32_t max_expansions(std::size_t input_size) {
  return scaled("KAVRENDIL_TABLEAU_MAX_EXPANSIONS", kFloorExpansions, input_size, 256);
}
std::uint32_t max_stall_steps(std::size_t input_size) {
  return scaled("KAVRENDIL_TABLEAU_MAX_STALL_STEPS", kFloorStallSteps, input_size, 16);
}
std::uint32_t max_worlds(std::size_t input_size) {
  return scaled("KAVRENDIL_TABLEAU_MAX_WORLDS", kFloorWorlds, input_size, 64);
}

std::size_t input_size_of(const core::CoreOntology& ontology) {
  return ontology.axiom_store().live_count() + ontology.dl_store().axioms.size() +
         ontology.dl_store().expressions.size() + ontology.entity_count();
}

bool tableau_perf_enabled() { return core::env_flag("KAVRENDIL_TABLEAU_PERF"); }

// The same compact form as the DL pipeline's timing line: a decimal point
// always ("0.0"), the shortest digits that read back as the same number.
void write_tableau_perf_json(std::string& out, double class_sat_s, double pairwise_entail_s, double total_s) {
  json::Writer w;
  w.begin_object();
  w.key("class_sat_s");
  w.f64(class_sat_s);
  w.key("pairwise_entail_s");
  w.f64(pairwise_entail_s);
  w.key("total_s");
  w.f64(total_s);
  w.end_object();
  // Appends, so whatever the caller already has in the string is kept.
  out += w.buffer();
}

}  // namespace kavrendil::tableau
