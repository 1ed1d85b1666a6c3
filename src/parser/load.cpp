// The load entry points: strict or lenient, with or without a base
// directory, imports followed or not. Each file of an imports closure is
// loaded by load_closure_file in imports.cpp: a file's load resolves its
// imports, which load files, and that recursion stays in one file.
#include "parser/load.hpp"

#include "parser/imports.hpp"

namespace kavrendil::parser {

namespace {

std::string join_onto_base(std::string_view base, std::string_view path) {
  if (base.empty() || (!path.empty() && path.front() == '/')) return std::string(path);
  std::string out(base);
  if (out.empty() || out.back() != '/') out += '/';
  out += path;
  return out;
}

}  // namespace

std::expected<core::CoreOntology, LoadError> load_ontology(std::string_view path) {
  return load_ontology_file(path, strict_options(), std::nullopt, true);
}

std::expected<core::CoreOntology, LoadError> load_ontology_lenient(std::string_view path) {
  return load_ontology_file(path, lenient_options(), std::nullopt, true);
}

std::expected<core::CoreOntology, LoadError> load_ontology_in(std::string_view base, std::string_view path) {
  return load_ontology_file(join_onto_base(base, path), strict_options(), std::string(base), true);
}

std::expected<core::CoreOntology, LoadError> load_ontology_in_lenient(std::string_view base, std::string_view path) {
  return load_ontology_file(join_onto_base(base, path), lenient_options(), std::string(base), false);
}

std::expected<core::CoreOntology, LoadError> load_ontology_file(std::string_view path, const LoadOptions& options,
                                                                const std::optional<std::string>& base_dir,
                                                                bool resolve_imports) {
  if (!resolve_imports) return load_closure_file(path, options, base_dir, nullptr);
  ImportClosure closure;
  ImportStep top{&closure};
  return load_closure_file(path, options, base_dir, &top);
}

}  // namespace kavrendil::parser
