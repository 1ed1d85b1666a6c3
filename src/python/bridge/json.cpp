// Axiom JSON text through the project's JSON reader.
#include "json/value.hpp"
#include "python/bridge.hpp"
#include "python/errors.hpp"

namespace kavrendil::python::bridge {

PyResult<AxiomJson> parse_axiom_json_text(std::string_view text) {
  auto value = json::parse(text, json::kDefaultDepth);
  if (!value) return runtime_error(value.error().display());
  AxiomJson out;
  // Valid JSON that is not an object is no error here: the result simply has no members.
  if (!value->is_object()) return out;
  out.is_object = true;
  for (const auto& [key, member] : value->as_object()) {
    if (!member.is_object()) {
      out.members.emplace_back(key, std::nullopt);
      continue;
    }
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& [field, v] : member.as_object()) {
      // Fields that are not strings are dropped without an error: {"A": {"x": "1", "y": 2}} yields
      // member A with x alone.
      if (v.is_string()) fields.emplace_back(field, v.as_string());
    }
    out.members.emplace_back(key, std::move(fields));
  }
  return out;
}

}  // namespace kavrendil::python::bridge
