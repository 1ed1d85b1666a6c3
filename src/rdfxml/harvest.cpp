#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_set.h>
#include <absl/container/node_hash_map.h>
#include <fmt/format.h>

#include "rdfxml/extract.hpp"
#include "rdfxml/scan.hpp"

namespace kavrendil::rdfxml {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_vocabulary(std::string_view iri) {
  return iri.starts_with(kRdfNamespace) || iri.starts_with(kRdfsNamespace) || iri.starts_with(kOwlNamespace) ||
         iri.starts_with(kXsdNamespace) || iri.starts_with("http://www.w3.org/XML/1998/namespace");
}

// What one property element of a node says.
struct Statement {
  std::string_view subject;
  bool subject_is_individual = false;
  std::string property;
  std::optional<std::string> object;  // absent: a literal value
};

// A node element whose property elements are still to be read.
struct Pending {
  std::optional<std::string> subject;  // absent: still to be worked out from the node's element
  bool individual = false;
  std::string_view content;
  int depth = 0;
  std::string_view element;  // the node, when its subject is worked out on first use
  std::string_view tag;
};

class Walker {
public:
  Walker(std::string_view document, const TranslateContext& ctx)
      : document_(document), ctx_(ctx), namespaces_(namespace_map(document)) {}

  // Visits every statement of the node elements rdf:Description,
  // owl:NamedIndividual and owl:Thing met going forward (and of the nodes
  // nested in their property elements), in document order per node.
  template <class F>
  void run(F&& visit) {
    static constexpr std::array<std::string_view, 3> kNames{"rdf:Description", "owl:NamedIndividual", "owl:Thing"};
    // Next occurrence of each name, searched again only once passed: one
    // forward sweep per name.
    std::array<std::size_t, 3> next{};
    std::array<std::size_t, 3> searched{};
    searched.fill(npos);
    std::size_t pos = 0;
    while (true) {
      std::size_t best = npos, which = 0;
      for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (searched[i] == npos || next[i] < pos) {
          next[i] = document_.find(fmt::format("<{}", kNames[i]), pos);
          searched[i] = pos;
        }
        if (next[i] < best) {
          best = next[i];
          which = i;
        }
      }
      if (best == npos) return;
      auto tag = tag_at(document_, best);
      if (!tag || element_name(*tag) != kNames[which]) {  // a longer name with the same beginning
        pos = best + 1;
        continue;
      }
      auto end = element_end_with(document_, best, kNames[which], fmt::format("</{}>", kNames[which]));
      if (!end) return;
      node(document_.substr(best, *end - best), kNames[which] != "rdf:Description", 0, visit);
      pos = *end;
    }
  }

private:
  // The IRI of a node element: rdf:about, rdf:ID, rdf:nodeID, else a name of
  // its own position, so that every extractor names one anonymous node alike.
  std::string subject_of(std::string_view element, std::string_view tag) const {
    if (auto iri = tag_reference(tag, "rdf:about", ctx_)) return *iri;
    if (auto id = own_attribute(tag, "rdf:ID")) return resolve_reference(fmt::format("#{}", *id), ctx_.base);
    if (auto id = own_attribute(tag, "rdf:nodeID")) return blank_node_iri(ctx_, *id);
    return anonymous_node_iri(ctx_, static_cast<std::size_t>(element.data() - document_.data()));
  }

  // A qualified name in full, the vocabulary prefixes included, and what the
  // walk asks of it. A document writes few distinct names: each is worked out once.
  struct Expanded {
    std::optional<std::string> iri;
    bool vocabulary = false;
    bool same_as = false;
    bool individual_type = false;  // a user class, owl:Thing or owl:NamedIndividual
  };
  const Expanded& expand(std::string_view name) {
    auto [it, fresh] = expanded_.try_emplace(name);
    if (!fresh) return it->second;
    Expanded& e = it->second;
    std::size_t colon = name.find(':');
    if (colon == npos) return e;
    auto ns = namespaces_.find(name.substr(0, colon));
    if (ns == namespaces_.end()) return e;
    e.iri = ns->second + std::string(name.substr(colon + 1));
    e.vocabulary = is_vocabulary(*e.iri);
    e.same_as = *e.iri == fmt::format("{}sameAs", kOwlNamespace);
    e.individual_type = !e.vocabulary || *e.iri == fmt::format("{}Thing", kOwlNamespace) ||
                        *e.iri == fmt::format("{}NamedIndividual", kOwlNamespace);
    return e;
  }

  template <class F>
  void node(std::string_view element, bool individual, int depth, F&& visit) {
    auto tag = tag_at(element, 0);
    if (!tag || is_self_closing(*tag)) return;
    auto name = element_name(*tag);
    if (!name) return;
    std::size_t close = element.rfind(fmt::format("</{}>", *name));
    if (close == npos || close < tag->size()) return;
    // Nested nodes are read from a work list, never by recursion.
    // Most nodes state nothing a walk reports: their subject is worked out on first use.
    std::vector<Pending> work{
        {std::nullopt, individual, element.substr(tag->size(), close - tag->size()), depth, element, *tag}};
    while (!work.empty()) {
      Pending p = std::move(work.back());
      work.pop_back();
      properties(p, work, visit);
    }
  }

  // Some element of the content, at any depth, has a name the walk reads (a
  // user property or owl:sameAs). Without one no child states anything and
  // none is followed, so the children are not parsed. Names are read as
  // element_name reads them.
  bool names_a_statement(std::string_view content) {
    // The places of such names are found in one sweep of the document and
    // looked up per content: scanning each node's content anew cost its
    // size once per node nested around it.
    if (!statement_names_) {
      statement_names_.emplace();
      std::size_t lt = 0;
      const std::string_view text = document_;
      while ((lt = text.find('<', lt)) != npos) {
        const std::size_t start = lt;
        std::size_t at = lt + 1;
        lt = at;
        if (at < text.size() && text[at] == '/') continue;  // a closing tag
        while (std::size_t n = whitespace_at(text, at)) at += n;
        std::size_t end = at;
        while (end < text.size() && text[end] != '>' && text[end] != '<' && whitespace_at(text, end) == 0) ++end;
        std::string_view name = text.substr(at, end - at);
        while (!name.empty() && name.back() == '/') name.remove_suffix(1);
        const Expanded& e = expand(name);
        if (e.iri && (!e.vocabulary || e.same_as)) statement_names_->push_back(start);
      }
    }
    const std::size_t from = static_cast<std::size_t>(content.data() - document_.data());
    auto it = std::lower_bound(statement_names_->begin(), statement_names_->end(), from);
    return it != statement_names_->end() && *it < from + content.size();
  }

  template <class F>
  void properties(Pending& p, std::vector<Pending>& work, F&& visit) {
    if (!names_a_statement(p.content)) return;
    auto cs = child_elements(p.content);
    if (!cs) return;
    // Nested nodes are pushed in reverse so that they are read in document order.
    std::vector<Pending> nested;
    for (const auto& c : *cs) {
      const Expanded& property = expand(c.name);
      if (!property.iri) continue;
      const bool same_as = property.same_as;
      if (property.vocabulary && !same_as) continue;
      std::string iri = *property.iri;
      std::optional<std::string> object;
      bool literal = false;
      if (auto r = tag_reference(c.tag, "rdf:resource", ctx_)) {
        object = std::move(r);
      } else if (auto id = own_attribute(c.tag, "rdf:nodeID")) {
        object = blank_node_iri(ctx_, *id);
      } else if (contains(c.tag, "rdf:datatype") || contains(c.tag, "parseType=\"Literal\"") ||
                 contains(c.tag, "parseType='Literal'") || is_self_closing(c.tag)) {
        literal = true;
      } else if (contains(c.tag, "parseType=\"Resource\"") || contains(c.tag, "parseType='Resource'")) {
        object = anonymous_node_iri(ctx_, static_cast<std::size_t>(c.element.data() - document_.data()));
        if (p.depth < kMaxTranslationDepth) {
          nested.push_back({*object, true, child_element_content(c), p.depth + 1});
        }
      } else {
        std::string_view content = child_element_content(c);
        auto inner = child_elements(content);
        if (!inner || inner->empty()) {
          literal = true;  // text, or nothing: an (empty) literal
        } else if (inner->size() == 1) {
          const auto& n = inner->front();
          object = subject_of(n.element, n.tag);
          const Expanded& node_type = expand(n.name);
          // A node typed by a user class, owl:Thing or owl:NamedIndividual is an individual.
          const bool individual = node_type.iri && node_type.individual_type;
          std::string_view inner_content = child_element_content(n);
          if (!inner_content.empty() && p.depth < kMaxTranslationDepth) {
            nested.push_back({*object, individual, inner_content, p.depth + 1});
          }
        }
      }
      if (same_as) continue;  // the nested nodes are what counts
      if (!literal && !object) continue;
      if (!p.subject) p.subject = subject_of(p.element, p.tag);
      if (literal) {
        visit(Statement{*p.subject, p.individual, std::move(iri), std::nullopt});
      } else {
        visit(Statement{*p.subject, p.individual, std::move(iri), std::move(object)});
      }
    }
    for (auto it = nested.rbegin(); it != nested.rend(); ++it) work.push_back(std::move(*it));
  }

  std::string_view document_;
  const TranslateContext& ctx_;
  NamespaceMap namespaces_;
  // Keyed by names in the document; node-based so that references stay put.
  absl::node_hash_map<std::string_view, Expanded> expanded_;
  // Document offsets of the '<' of every element whose name is read (a user
  // property or owl:sameAs), in order; made on first use.
  std::optional<std::vector<std::size_t>> statement_names_;
};

}  // namespace

std::string anonymous_node_iri(const TranslateContext& ctx, std::size_t offset) {
  return resolve_reference(fmt::format("#_:node{}", offset), ctx.base);
}

std::string blank_node_iri(const TranslateContext& ctx, std::string_view node_id) {
  return resolve_reference(fmt::format("#_:id.{}", node_id), ctx.base);
}

std::vector<HarvestedAssertion> harvest_object_property_assertions(std::string_view document,
                                                                   const TranslateContext& ctx) {
  std::vector<HarvestedAssertion> out;
  Walker(document, ctx).run([&](Statement s) {
    if (s.object) out.push_back({std::string(s.subject), std::move(s.property), std::move(*s.object)});
  });
  return out;
}

std::vector<std::string> object_properties_between_individuals(std::string_view document,
                                                                const TranslateContext& ctx) {
  absl::flat_hash_set<std::string> between, literal;
  Walker(document, ctx).run([&](Statement s) {
    if (!s.object) {
      literal.insert(std::move(s.property));
    } else if (s.subject_is_individual) {
      between.insert(std::move(s.property));
    }
  });
  std::vector<std::string> out;
  for (const auto& p : between) {
    if (!literal.contains(p)) out.push_back(p);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace kavrendil::rdfxml
