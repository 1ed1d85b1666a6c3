#pragma once
// The text passes run over an RDF/XML document before the RDF reader sees it.
// Each pass takes the whole document and returns a new text; only entity
// expansion can fail. Passes that can grow the text are given the
// preprocessing byte limit and fail as soon as their output would pass it.

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kavrendil::rdfxml {

// A preprocessing failure; the loader reports `message` as a parse error.
struct PreprocessError {
  std::string message;
};

template <class T>
using PassResult = std::expected<T, PreprocessError>;

// "RDF/XML preprocessing allocation {} bytes exceeds limit of {} bytes"
PreprocessError allocation_error(std::uint64_t peak, std::uint64_t limit);

// Passes that can write more than they read take the preprocessing byte limit
// and fail with the allocation message as soon as their output would pass it.
inline constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// The copy loop of the passes that rewrite elements one by one: the text is
// copied, and at each place next(pos) finds (npos: none left) handle(out,
// start) appends what stands there and returns where copying goes on, or
// nothing to have the rest copied unchanged from that place. The output size
// is held under max_bytes while the sweep runs.
template <class Next, class Handle>
PassResult<std::string> limited_sweep(std::string_view text, std::size_t reserve, std::uint64_t max_bytes, Next next,
                                      Handle handle) {
  std::string out;
  out.reserve(text.size() + reserve);
  std::size_t pos = 0;
  while (true) {
    if (out.size() + (text.size() - pos) > max_bytes) {
      return std::unexpected(allocation_error(out.size() + (text.size() - pos), max_bytes));
    }
    const std::size_t start = next(pos);
    if (start == std::string_view::npos) break;
    out.append(text.substr(pos, start - pos));
    std::optional<std::size_t> resume = handle(out, start);
    if (!resume) {
      pos = start;
      break;
    }
    pos = *resume;
  }
  out.append(text.substr(pos));
  return out;
}

// ---- normalisation ----------------------------------------------------------
// Each has_* tells whether the pass named beside it has anything to do: when
// it says no, the pass hands back the text unchanged, so a caller may skip the
// copy of the whole document.
std::string flatten_rdf_start_tag(std::string_view text);
bool has_rdf_ids(std::string_view text);  // sanitize_rdf_ids
std::string sanitize_rdf_ids(std::string_view text);
bool has_w3c_namespace_repairs(std::string_view text);  // repair_w3c_namespace_iris
std::string repair_w3c_namespace_iris(std::string_view text);
bool has_rdfs_classes(std::string_view text);  // rdfs_class_to_owl_class
std::string rdfs_class_to_owl_class(std::string_view text);
// A property element with rdf:datatype whose content holds markup: the markup
// is escaped so that the reader takes it as the literal's text.
bool has_typed_literals(std::string_view text);  // typed_literal_markup_to_text
PassResult<std::string> typed_literal_markup_to_text(std::string_view text, std::uint64_t max_bytes = kNoLimit);
// The rewrites write owl: elements; a document whose rdf:RDF start tag does
// not bind the owl prefix gets the binding there.
bool has_owl_elements(std::string_view text);  // bind_owl_prefix
std::string bind_owl_prefix(std::string_view text);

// ---- entities ---------------------------------------------------------------
inline constexpr std::size_t kMaxEntityNestingDepth = 32;
inline constexpr std::size_t kMaxEntitySweeps = 8;
inline constexpr std::uint64_t kMaxEntityReplacements = 10000;

// Internal entities expanded under the limits, DOCTYPE removed. No external
// entity of any kind is ever read: only quoted internal values are taken.
PassResult<std::string> expand_xml_entities(std::string_view text, std::uint64_t max_expanded_bytes);

// ---- node elements ----------------------------------------------------------
// Both passes below rewrite only direct children of rdf:RDF named as typed
// nodes: without one they hand back the text unchanged.
bool has_top_level_typed_nodes(std::string_view text);
PassResult<std::string> typed_nodes_to_description(std::string_view text, std::uint64_t max_bytes = kNoLimit);
// The nodes it names are named "<base>#_:tn<name_tag><n>": a loader gives each
// document its own tag, so that nodes of two documents of one load never meet.
PassResult<std::string> typed_id_nodes_to_description(std::string_view text, std::uint64_t max_bytes = kNoLimit,
                                                      std::string_view name_tag = {});
bool is_top_level_element(std::string_view text, std::size_t pos);
bool is_anonymous_typed_empty_tag(std::string_view tag);
std::optional<std::string> owl_builtin_class_iri(std::string_view name);
// A raw attribute value made fit for double quotes (it is already escaped
// otherwise: a '&' in it starts a reference and stays).
std::string attribute_text(std::string_view raw);

// ---- group axioms -------------------------------------------------------------
inline constexpr std::size_t kMaxGroupMembers = 256;
bool has_class_intersections(std::string_view text);  // wrap_class_intersection
std::string wrap_class_intersection(std::string_view text);
bool has_all_different(std::string_view text);  // expand_all_different
std::string expand_all_different(std::string_view text);
// What a readable AllDisjointClasses / AllDisjointProperties group becomes:
// its member declarations and one statement per pair of members, or its member
// declarations and the group itself, which the reader maps as one n-ary axiom
// (the same axiom the functional syntax form of the document gives).
enum class GroupForm : std::uint8_t { Pairwise, DeclareMembers };
// Fails with the allocation message as soon as the output would pass max_bytes.
bool has_all_disjoint(std::string_view text);  // expand_all_disjoint
PassResult<std::string> expand_all_disjoint(std::string_view text,
                                            std::uint64_t max_bytes = kNoLimit,
                                            GroupForm form = GroupForm::Pairwise);
PassResult<std::string> expand_members_pairwise(std::string_view text, std::string_view group,
                                                std::string_view property, std::string_view declaration,
                                                const std::unordered_set<std::string_view>& data_properties,
                                                std::uint64_t max_bytes, GroupForm form = GroupForm::Pairwise);

// ---- typed descriptions -------------------------------------------------------
std::string typed_description_to_named_individual(std::string_view text);
// Names "<base>#_:<name_tag><n>", the tag as for typed_id_nodes_to_description.
PassResult<std::string> name_anonymous_typed_descriptions(std::string_view text, std::uint64_t max_bytes = kNoLimit,
                                                          std::string_view name_tag = {});
std::optional<std::size_t> description_element_end(std::string_view text, std::size_t pos);
// The start tag of an rdf:type element holds "rdf:resource=" or is self-closing.
bool is_type_reference(std::string_view type_element);
// The first direct rdf:type child of the element names a term of the RDF,
// RDFS or OWL vocabulary (owl:Thing and owl:Nothing excepted).
bool first_type_is_owl_vocabulary(std::string_view element);

// ---- declarations -------------------------------------------------------------
// Subjects, as written and resolved, of the node elements named by rdf:about
// (rdf:Description or typed) whose own rdf:type child names the owl: or rdfs:
// term `name`: declared as surely as by the typed node element.
std::vector<std::string> typed_by_child(std::string_view text, std::string_view name, std::string_view base);
// rdf:about values, as written, of the start tags that begin with "<" + name.
std::vector<std::string> collect_about_values(std::string_view text, std::string_view name);
std::optional<std::size_t> root_insertion_point(std::string_view text);
// Declares what the document uses undeclared as an axiom's operand, by the
// way it is used; names in `declared_elsewhere` (what its imports declare)
// are left as they are declared there.
PassResult<std::string> declare_axiom_operands(std::string_view text, std::uint64_t max_bytes = kNoLimit,
                                               const std::unordered_set<std::string>* declared_elsewhere = nullptr);

}  // namespace kavrendil::rdfxml
