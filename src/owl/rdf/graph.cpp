#include "owl/rdf/graph.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace kavrendil::owl::rdf {

namespace {

constexpr std::size_t kChunkBytes = 1u << 20;

std::string_view ns_text(int which) {
  switch (which) {
    case 0: return kRdfNs;
    case 1: return kRdfsNs;
    case 2: return kOwlNs;
    case 3: return kXsdNs;
    default: return kSwrlNs;
  }
}

}  // namespace

TermTable::TermTable() {
  terms_.push_back(Term{});  // id 0: no term
  enum { RDF = 0, RDFS = 1, OWL = 2, XSD = 3, SWRL = 4 };
  std::string buf;
#define KAVRENDIL_RDF_VOCAB_INTERN(name, ns, local) \
  buf.assign(ns_text(ns));                          \
  buf += local;                                     \
  iri(buf);
  KAVRENDIL_RDF_VOCAB(KAVRENDIL_RDF_VOCAB_INTERN)
#undef KAVRENDIL_RDF_VOCAB_INTERN
}

std::string_view TermTable::store(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > chunk_cap_ - chunk_used_) {
    std::size_t cap = std::max(kChunkBytes, text.size());
    chunks_.push_back(std::make_unique<char[]>(cap));
    chunk_cap_ = cap;
    chunk_used_ = 0;
  }
  char* at = chunks_.back().get() + chunk_used_;
  std::memcpy(at, text.data(), text.size());
  chunk_used_ += text.size();
  return {at, text.size()};
}

void TermTable::release_index() {
  index_ = {};
  indexed_ = false;
  for (Recent& r : recent_) r = Recent{};
}

void TermTable::ensure_index() const {
  if (indexed_) return;
  index_.reserve(terms_.size());
  for (TermId id = 1; id < terms_.size(); ++id) {
    const Term& t = terms_[id];
    index_.emplace(Key{t.text, t.lang, t.datatype, t.kind}, id);
  }
  indexed_ = true;
}

TermId TermTable::intern(const Key& key) {
  ensure_index();
  // One hash computation whether the term is new or not: the stored key is
  // built (from copies in the arena) only when it is absent.
  TermId found = 0;
  auto it = index_.lazy_emplace(key, [&](const auto& construct) {
    Term term;
    term.text = store(key.text);
    term.lang = store(key.lang);
    term.datatype = key.datatype;
    term.kind = key.kind;
    found = static_cast<TermId>(terms_.size());
    terms_.push_back(term);
    construct(Key{term.text, term.lang, term.datatype, term.kind}, found);
  });
  return it->second;
}

std::size_t TermTable::recent_slot(std::string_view text) const {
  // Cheap mix of the length and the last and middle bytes: IRIs of one
  // document share long prefixes, so their ends tell them apart.
  std::uint64_t tail = 0;
  std::uint64_t mid = 0;
  const std::size_t n = text.size();
  std::memcpy(&tail, text.data() + (n >= 8 ? n - 8 : 0), n >= 8 ? 8 : n);
  std::memcpy(&mid, text.data() + n / 2, n - n / 2 >= 8 ? 8 : n - n / 2);
  std::uint64_t h = (tail * 0x9E3779B97F4A7C15ull) ^ (mid * 0xC2B2AE3D27D4EB4Full) ^ n;
  h ^= h >> 29;
  return static_cast<std::size_t>((h * 0xBF58476D1CE4E5B9ull) >> 52) & (kRecentSlots - 1);
}

TermId TermTable::cached(std::string_view text, TermKind kind) {
  if (text.empty()) return intern(Key{text, {}, 0, kind});
  Recent& slot = recent_[recent_slot(text)];
  if (slot.size == text.size() && slot.kind == kind && std::memcmp(slot.data, text.data(), text.size()) == 0) {
    return slot.id;
  }
  TermId id = intern(Key{text, {}, 0, kind});
  slot = Recent{terms_[id].text.data(), text.size(), id, kind};
  return id;
}

TermId TermTable::iri(std::string_view text) { return cached(text, TermKind::Iri); }

TermId TermTable::blank(std::string_view label) { return cached(label, TermKind::Blank); }

TermId TermTable::literal(std::string_view lexical, std::string_view lang, TermId datatype) {
  // "x" and "x"^^xsd:string are one RDF term: a reification may write either.
  if (!lang.empty() || datatype == v::xsd_string) datatype = 0;
  return intern(Key{lexical, lang, datatype, TermKind::Literal});
}

TermId TermTable::find_iri(std::string_view text) const {
  ensure_index();
  auto it = index_.find(Key{text, {}, 0, TermKind::Iri});
  return it == index_.end() ? 0 : it->second;
}

void TermTable::reserve(std::size_t n) {
  terms_.reserve(n);
  index_.reserve(n);
}

void TripleGraph::reserve(std::size_t n) {
  triples_.reserve(n);
  lines_.reserve(n);
  seen_.reserve(n);
  terms_.reserve(n / 2 + 1024);
}

bool TripleGraph::add(TermId s, TermId p, TermId o, std::uint32_t line) {
  Triple t{s, p, o};
  if (!seen_.insert(t).second) return false;
  triples_.push_back(t);
  lines_.push_back(line);
  return true;
}

void TripleGraph::build_index() {
  seen_ = {};  // (s, p, o) lookups go through the subject index from here on
  const std::size_t n_terms = terms_.size();
  subject_begin_.assign(n_terms + 1, 0);
  object_uses_.assign(n_terms, 0);
  for (const Triple& t : triples_) {
    ++subject_begin_[t.s + 1];
    ++object_uses_[t.o];
  }
  for (std::size_t i = 1; i <= n_terms; ++i) subject_begin_[i] += subject_begin_[i - 1];
  by_subject_.assign(triples_.size(), 0);
  std::vector<std::uint32_t> fill(subject_begin_.begin(), subject_begin_.end() - 1);
  for (TripleIndex i = 0; i < triples_.size(); ++i) by_subject_[fill[triples_[i].s]++] = i;
  // Within a subject, order by predicate; stable keeps document order.
  for (std::size_t s = 0; s < n_terms; ++s) {
    auto b = by_subject_.begin() + subject_begin_[s];
    auto e = by_subject_.begin() + subject_begin_[s + 1];
    if (e - b > 1) {
      std::stable_sort(b, e, [&](TripleIndex x, TripleIndex y) { return triples_[x].p < triples_[y].p; });
    }
  }
}

std::span<const TripleIndex> TripleGraph::about(TermId s) const {
  if (s + 1 >= subject_begin_.size()) return {};
  return std::span<const TripleIndex>(by_subject_.data() + subject_begin_[s],
                                      subject_begin_[s + 1] - subject_begin_[s]);
}

std::span<const TripleIndex> TripleGraph::about(TermId s, TermId p) const {
  auto all = about(s);
  auto lo = std::lower_bound(all.begin(), all.end(), p,
                             [&](TripleIndex i, TermId key) { return triples_[i].p < key; });
  auto hi = lo;
  while (hi != all.end() && triples_[*hi].p == p) ++hi;
  return std::span<const TripleIndex>(&*all.begin() + (lo - all.begin()), static_cast<std::size_t>(hi - lo));
}

TermId TripleGraph::object(TermId s, TermId p) const {
  auto r = about(s, p);
  return r.empty() ? 0 : triples_[r.front()].o;
}

bool TripleGraph::has(TermId s, TermId p, TermId o) const {
  for (TripleIndex i : about(s, p)) {
    if (triples_[i].o == o) return true;
  }
  return false;
}

std::expected<void, ListError> read_list(const TripleGraph& graph, TermId head, std::vector<TermId>& out,
                                         std::vector<TripleIndex>* cells, std::size_t max_length) {
  const TermTable& terms = graph.terms();
  TermId cell = head;
  std::uint32_t line = 0;  // line of the triple that led to the current cell
  std::size_t length = 0;
  // A well-formed list cell is the object of exactly one triple; a cell seen
  // twice is therefore always caught by that count, and the walk is only
  // repeated with a visited set to tell a cycle from a shared tail.
  auto shared_or_cyclic = [&](TermId at) -> ListError {
    absl::flat_hash_set<TermId> seen;
    for (TermId c = head; c != 0 && c != v::rdf_nil; c = graph.object(c, v::rdf_rest)) {
      if (!seen.insert(c).second) {
        return ListError{fmt::format("cyclic RDF list through {}", term_text(terms, c)), line};
      }
    }
    return ListError{fmt::format("malformed RDF list: cell {} is used by {} triples", term_text(terms, at),
                                 graph.object_uses(at)),
                     line};
  };
  while (cell != v::rdf_nil) {
    if (!terms.is_blank(cell)) {
      return std::unexpected(
          ListError{fmt::format("malformed RDF list: {} is not a list cell", term_text(terms, cell)), line});
    }
    // A cell met again has a second use (or, for a head that nothing else
    // names, runs the walk past the length bound).
    // The head may also be named by reifications of the axiom that owns it.
    if ((length > 0 && graph.object_uses(cell) > 1) || length >= graph.size()) {
      return std::unexpected(shared_or_cyclic(cell));
    }
    if (++length > max_length) {
      return std::unexpected(ListError{fmt::format("RDF list longer than {} items", max_length), line});
    }
    auto firsts = graph.about(cell, v::rdf_first);
    auto rests = graph.about(cell, v::rdf_rest);
    std::uint32_t cell_line = !rests.empty() ? graph.line(rests.front()) : !firsts.empty() ? graph.line(firsts.front()) : line;
    if (firsts.empty()) {
      return std::unexpected(
          ListError{fmt::format("malformed RDF list: cell {} has no rdf:first", term_text(terms, cell)), cell_line});
    }
    if (rests.empty()) {
      return std::unexpected(
          ListError{fmt::format("malformed RDF list: cell {} has no rdf:rest", term_text(terms, cell)), cell_line});
    }
    if (firsts.size() > 1 || rests.size() > 1) {
      return std::unexpected(ListError{
          fmt::format("malformed RDF list: cell {} has {} rdf:first and {} rdf:rest values", term_text(terms, cell),
                      firsts.size(), rests.size()),
          cell_line});
    }
    out.push_back(graph.triple(firsts.front()).o);
    if (cells != nullptr) {
      cells->push_back(firsts.front());
      cells->push_back(rests.front());
      for (TripleIndex t : graph.about(cell, v::rdf_type)) {
        TermId ty = graph.triple(t).o;
        if (ty == v::rdf_List || ty == v::swrl_AtomList) cells->push_back(t);
      }
    }
    line = graph.line(rests.front());
    cell = graph.triple(rests.front()).o;
  }
  return {};
}

std::string term_text(const TermTable& terms, TermId id) {
  if (id == 0 || id >= terms.size()) return "(none)";
  const Term& t = terms[id];
  switch (t.kind) {
    case TermKind::Iri: return fmt::format("<{}>", t.text);
    case TermKind::Blank:
      // Labels from the parser are "u" + the label written in the document
      // or "g" + a number for unlabelled nodes; show them as written.
      if (t.text.size() > 1 && t.text[0] == 'u') return fmt::format("_:{}", t.text.substr(1));
      if (t.text.size() > 1 && t.text[0] == 'g') return fmt::format("[] (node {})", t.text.substr(1));
      return fmt::format("_:{}", t.text);
    case TermKind::Literal: {
      std::string out;
      out.reserve(t.text.size() + 2);
      out += '"';
      for (char c : t.text) {
        switch (c) {
          case '"': out += "\\\""; break;
          case '\\': out += "\\\\"; break;
          case '\n': out += "\\n"; break;
          case '\r': out += "\\r"; break;
          default: out += c;
        }
      }
      out += '"';
      if (!t.lang.empty()) {
        out += '@';
        out += t.lang;
      } else if (t.datatype != 0) {
        out += "^^";
        out += term_text(terms, t.datatype);
      }
      return out;
    }
  }
  return {};
}

std::string triple_text(const TripleGraph& graph, TripleIndex i) {
  const Triple& t = graph.triple(i);
  return fmt::format("{} {} {} .", term_text(graph.terms(), t.s), term_text(graph.terms(), t.p),
                     term_text(graph.terms(), t.o));
}

}  // namespace kavrendil::owl::rdf
