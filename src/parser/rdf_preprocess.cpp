#include "parser/rdf_preprocess.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <absl/strings/string_view.h>
#include <fmt/format.h>

#include "core/cancel.hpp"
#include "core/siphash.hpp"
#include "rdfxml/extract.hpp"
#include "rdfxml/preprocess.hpp"
#include "rdfxml/scan.hpp"
#include "rdfxml/stripes.hpp"

namespace kavrendil::parser {

namespace {

LoadError to_load_error(const rdfxml::PreprocessError& e) { return LoadError::parse(e.message); }

// The passes name blank nodes after the document's base, and two documents of
// one load (an import beside its importer, both without a base) would give two
// nodes one name: the names carry a tag of the document's own IRI (its file),
// the same each time that file is loaded; a text read without one has a tag
// of its bytes.
std::string name_tag(std::string_view document_iri, std::string_view document) {
  if (document_iri.empty()) return fmt::format("{:016x}.", core::siphash13(document));
  return fmt::format("{:08x}.", core::siphash13(document_iri) & 0xffffffffu);
}

}  // namespace

std::expected<void, LoadError> check_preprocess_allocation(std::uint64_t& peak, std::uint64_t new_size,
                                                           std::uint64_t max_preprocess_bytes) {
  if (new_size > peak) peak = new_size;
  if (peak > max_preprocess_bytes) return std::unexpected(to_load_error(rdfxml::allocation_error(peak, max_preprocess_bytes)));
  return {};
}

std::expected<RdfPreprocessOutput, LoadError> preprocess_rdf_xml(
    std::string_view input, std::uint64_t max_expanded_bytes, std::uint64_t max_preprocess_bytes,
    const std::unordered_set<std::string>* declared_elsewhere, std::string_view document_iri) {
  std::uint64_t peak = input.size();
  if (peak > max_preprocess_bytes) {
    return std::unexpected(to_load_error(rdfxml::allocation_error(peak, max_preprocess_bytes)));
  }
  RdfPreprocessOutput out;
  const std::string tag = name_tag(document_iri, input);
  std::string text;
  bool first = true;
  // Each pass reads the current text and hands back the next one; the old
  // text is released as soon as the new one stands.
  auto step = [&](std::string next) -> std::expected<void, LoadError> {
    text = std::move(next);
    first = false;
    // Ctrl-C: looked at after each pass (a pass is one sweep of the text).
    if (core::is_cancelled()) return std::unexpected(LoadError::parse(core::kLoadCancelledText));
    return check_preprocess_allocation(peak, text.size(), max_preprocess_bytes);
  };
  auto current = [&]() -> std::string_view { return first ? input : std::string_view(text); };
  // Passes that can grow the text stop as soon as their output passes the limit.
  auto grown = [&](rdfxml::PassResult<std::string> next) -> std::expected<void, LoadError> {
    if (!next) return std::unexpected(to_load_error(next.error()));
    return step(std::move(*next));
  };

  if (auto r = step(rdfxml::flatten_rdf_start_tag(current())); !r) return std::unexpected(r.error());
  // Elements that repeat an rdf:ID are not dropped: the reader takes a repeated
  // rdf:ID as the same node again, and dropping the element would lose its
  // statements.
  if (rdfxml::has_rdf_ids(current())) {
    if (auto r = step(rdfxml::sanitize_rdf_ids(current())); !r) return std::unexpected(r.error());
  }
  if (auto r = grown(rdfxml::expand_xml_entities(current(), max_expanded_bytes)); !r) return std::unexpected(r.error());
  // Comments and CDATA sections hold text the later scans would take for
  // elements; the reader reads the same graph without them.
  if (rdfxml::has_comments_or_cdata(current())) {
    if (auto r = grown(rdfxml::comments_and_cdata_to_text(current(), max_preprocess_bytes)); !r) {
      return std::unexpected(r.error());
    }
  }
  if (rdfxml::has_typed_literals(current())) {
    if (auto r = grown(rdfxml::typed_literal_markup_to_text(current(), max_preprocess_bytes)); !r) {
      return std::unexpected(r.error());
    }
  }
  if (rdfxml::has_w3c_namespace_repairs(current())) {
    if (auto r = step(rdfxml::repair_w3c_namespace_iris(current())); !r) return std::unexpected(r.error());
  }
  // A pass with nothing to do is skipped: it would only copy the document.
  if (rdfxml::has_rdfs_classes(current())) {
    if (auto r = step(rdfxml::rdfs_class_to_owl_class(current())); !r) return std::unexpected(r.error());
  }
  std::size_t before = current().size();
  if (auto r = grown(rdfxml::declare_axiom_operands(current(), max_preprocess_bytes, declared_elsewhere)); !r) {
    return std::unexpected(r.error());
  }
  out.guessed_declarations = current().size() != before;
  if (rdfxml::has_top_level_typed_nodes(current())) {
    if (auto r = grown(rdfxml::typed_nodes_to_description(current(), max_preprocess_bytes)); !r) {
      return std::unexpected(r.error());
    }
    if (auto r = grown(rdfxml::typed_id_nodes_to_description(current(), max_preprocess_bytes, tag)); !r) {
      return std::unexpected(r.error());
    }
  }
  if (rdfxml::has_class_intersections(current())) {
    if (auto r = step(rdfxml::wrap_class_intersection(current())); !r) return std::unexpected(r.error());
  }
  // owl:sameAs between two classes or two properties states that two
  // individuals are one (the IRIs are punned); reading it as an equivalence
  // would entail what the document does not, so both sameAs rewrites stay
  // out of the sequence.
  if (auto r = step(rdfxml::typed_description_to_named_individual(current())); !r) return std::unexpected(r.error());
  if (auto r = grown(rdfxml::name_anonymous_typed_descriptions(current(), max_preprocess_bytes, tag)); !r) return std::unexpected(r.error());
  if (rdfxml::has_all_different(current())) {
    if (auto r = step(rdfxml::expand_all_different(current())); !r) return std::unexpected(r.error());
  }
  // The reader maps the groups as n-ary axioms itself; it needs only their
  // members declared. Pairwise statements would load other axioms than the
  // functional syntax form of the same document.
  if (rdfxml::has_all_disjoint(current())) {
    if (auto r = grown(rdfxml::expand_all_disjoint(current(), max_preprocess_bytes, rdfxml::GroupForm::DeclareMembers));
        !r) {
      return std::unexpected(r.error());
    }
  }
  // Properties the document leaves undeclared are not guessed from its text:
  // what the mapping cannot read for want of a declaration it reads again
  // with the declarations the use of each name implies.
  if (rdfxml::has_owl_elements(current())) {
    if (auto r = step(rdfxml::bind_owl_prefix(current())); !r) return std::unexpected(r.error());
  }
  out.lines = RdfLineMap::between(input, text);
  out.text = std::move(text);
  return out;
}

namespace {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return out;
}

constexpr std::uint32_t kNoText = std::numeric_limits<std::uint32_t>::max();

std::string_view trimmed(std::string_view line) {
  std::size_t b = line.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  std::size_t e = line.find_last_not_of(" \t");
  return line.substr(b, e - b + 1);
}

}  // namespace

RdfLineMap RdfLineMap::between(std::string_view original, std::string_view rewritten) {
  RdfLineMap map;
  if (original == rewritten) return map;
  map.identity_ = false;
  const auto before = split_lines(original);
  const auto after = split_lines(rewritten);
  std::vector<std::string_view> before_trimmed(before.size());
  for (std::size_t i = 0; i < before.size(); ++i) before_trimmed[i] = trimmed(before[i]);
  // Where each (trimmed, non-empty) document line occurs, in order: the lines
  // of one text side by side in a flat array, found by the text's number.
  absl::flat_hash_map<absl::string_view, std::uint32_t> text_number;
  text_number.reserve(before.size());
  std::vector<std::uint32_t> number_of(before.size(), kNoText);
  std::vector<std::uint32_t> first_at;  // per text number, then where its lines start
  for (std::uint32_t i = 0; i < before.size(); ++i) {
    std::string_view t = before_trimmed[i];
    if (t.empty()) continue;
    auto [it, fresh] = text_number.try_emplace(absl::string_view(t.data(), t.size()),
                                               static_cast<std::uint32_t>(first_at.size()));
    if (fresh) first_at.push_back(0);
    number_of[i] = it->second;
    ++first_at[it->second];
  }
  std::uint32_t sum = 0;
  for (auto& n : first_at) sum += std::exchange(n, sum);
  first_at.push_back(sum);
  std::vector<std::uint32_t> lines_of(sum);
  {
    std::vector<std::uint32_t> fill(first_at.begin(), first_at.end() - 1);
    for (std::uint32_t i = 0; i < before.size(); ++i) {
      if (number_of[i] != kNoText) lines_of[fill[number_of[i]]++] = i;
    }
  }
  map.original_.reserve(after.size());
  map.unchanged_.reserve(after.size());
  std::uint32_t next = 0;  // the first document line not yet matched
  const auto last = static_cast<std::uint32_t>(before.empty() ? 0 : before.size() - 1);
  for (std::string_view line : after) {
    std::string_view t = trimmed(line);
    std::optional<std::uint32_t> match;
    if (next < before.size() && before_trimmed[next] == t) {
      match = next;
    } else if (!t.empty()) {
      if (auto it = text_number.find(absl::string_view(t.data(), t.size())); it != text_number.end()) {
        const auto from = lines_of.begin() + first_at[it->second];
        const auto to = lines_of.begin() + first_at[it->second + 1];
        auto at = std::lower_bound(from, to, next);
        if (at != to) match = *at;
      }
    }
    if (match) {
      map.original_.push_back(*match + 1);
      map.unchanged_.push_back(before[*match] == line);
      next = *match + 1;
    } else {
      // Written or changed by a pass: it stands where the document goes on.
      map.original_.push_back(std::min(next, last) + 1);
      map.unchanged_.push_back(false);
    }
  }
  return map;
}

std::uint32_t RdfLineMap::original_line(std::size_t line) const {
  if (identity_ || line == 0) return static_cast<std::uint32_t>(line);
  if (line > original_.size()) return original_.empty() ? 0 : original_.back();
  return original_[line - 1];
}

bool RdfLineMap::unchanged(std::size_t line) const {
  if (identity_) return true;
  return line >= 1 && line <= unchanged_.size() && unchanged_[line - 1];
}

std::string RdfLineMap::remap_message(std::string_view message) const {
  if (identity_) return std::string(message);
  constexpr std::string_view kLine = "(line ";
  constexpr std::string_view kColumn = ", column ";
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t at = message.find(kLine, pos);
    if (at == std::string_view::npos) break;
    std::size_t digits = at + kLine.size();
    std::size_t end = digits;
    while (end < message.size() && message[end] >= '0' && message[end] <= '9') ++end;
    std::size_t line = 0;
    if (end == digits || std::from_chars(message.data() + digits, message.data() + end, line).ec != std::errc()) {
      out.append(message.substr(pos, digits - pos));
      pos = digits;
      continue;
    }
    out.append(message.substr(pos, digits - pos));
    out += std::to_string(original_line(line));
    pos = end;
    if (!unchanged(line) && message.substr(pos).starts_with(kColumn)) {
      std::size_t c = pos + kColumn.size();
      while (c < message.size() && message[c] >= '0' && message[c] <= '9') ++c;
      pos = c;
    }
  }
  out.append(message.substr(pos));
  return out;
}

}  // namespace kavrendil::parser
