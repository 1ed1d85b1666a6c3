// An RDF graph as the mapping reads it: interned terms (IRIs, blank nodes,
// literals), a duplicate-free triple list in document order with the source
// line of each triple, and an index by subject and predicate.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "owl/rdf/vocab.hpp"

namespace kavrendil::owl::rdf {

using TermId = std::uint32_t;  // 0 is "no term"; vocabulary terms come first (vocab.hpp)
using TripleIndex = std::uint32_t;

enum class TermKind : std::uint8_t { Iri, Blank, Literal };

struct Term {
  std::string_view text;  // IRI, blank label or lexical form
  std::string_view lang;  // language tag of a literal, empty otherwise
  TermId datatype = 0;    // literal datatype IRI term; 0 for plain and language-tagged literals
  TermKind kind = TermKind::Iri;
};

// Interned terms. Texts live in fixed chunks, so the views never move.
class TermTable {
 public:
  TermTable();
  TermTable(const TermTable&) = delete;
  TermTable& operator=(const TermTable&) = delete;
  TermTable(TermTable&&) noexcept = default;
  TermTable& operator=(TermTable&&) noexcept = default;

  TermId iri(std::string_view text);
  TermId blank(std::string_view label);
  // datatype: an IRI term or 0 (plain or language-tagged literal).
  TermId literal(std::string_view lexical, std::string_view lang, TermId datatype);

  // Room for about n terms, so the table does not rehash while it fills.
  void reserve(std::size_t n);
  // Frees the lookup table once the graph is complete (the mapping only reads
  // terms by id); a later lookup or new term builds it again.
  void release_index();

  // Lookup without interning; 0 when absent.
  TermId find_iri(std::string_view text) const;

  const Term& operator[](TermId id) const { return terms_[id]; }
  std::size_t size() const { return terms_.size(); }  // ids run 1 .. size()-1
  bool is_iri(TermId id) const { return id != 0 && terms_[id].kind == TermKind::Iri; }
  bool is_blank(TermId id) const { return id != 0 && terms_[id].kind == TermKind::Blank; }
  bool is_literal(TermId id) const { return id != 0 && terms_[id].kind == TermKind::Literal; }
 private:
  struct Key {
    std::string_view text;
    std::string_view lang;
    TermId datatype;
    TermKind kind;
    bool operator==(const Key&) const = default;
    template <typename H>
    friend H AbslHashValue(H h, const Key& k) {
      return H::combine(std::move(h), k.text, k.lang, k.datatype, static_cast<std::uint8_t>(k.kind));
    }
  };
  std::string_view store(std::string_view text);
  TermId intern(const Key& key);
  void ensure_index() const;
  std::size_t recent_slot(std::string_view text) const;

  // IRIs and blank labels repeat a lot (predicates, vocabulary, nodes
  // named again a few triples later): a small
  // direct-mapped cache in front of the table keeps them out of the big hash.
  struct Recent {
    const char* data = nullptr;
    std::size_t size = 0;
    TermId id = 0;
    TermKind kind = TermKind::Iri;
  };
  TermId cached(std::string_view text, TermKind kind);
  static constexpr std::size_t kRecentSlots = 4096;
  std::vector<Recent> recent_ = std::vector<Recent>(kRecentSlots);

  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t chunk_used_ = 0;
  std::size_t chunk_cap_ = 0;
  std::vector<Term> terms_;
  mutable absl::flat_hash_map<Key, TermId> index_;
  mutable bool indexed_ = true;
};

struct Triple {
  TermId s = 0;
  TermId p = 0;
  TermId o = 0;
  bool operator==(const Triple&) const = default;
  template <typename H>
  friend H AbslHashValue(H h, const Triple& t) {
    return H::combine(std::move(h), t.s, t.p, t.o);
  }
};

class TripleGraph {
 public:
  TripleGraph() = default;
  TripleGraph(TripleGraph&&) noexcept = default;
  TripleGraph& operator=(TripleGraph&&) noexcept = default;

  TermTable& terms() { return terms_; }
  const TermTable& terms() const { return terms_; }

  // Room for about n triples (and their terms) before the first add().
  void reserve(std::size_t n);
  // Adds a triple unless it is already present (an RDF graph is a set).
  bool add(TermId s, TermId p, TermId o, std::uint32_t line = 0);
  // Builds the subject index; call once after the last add().
  void build_index();

  std::size_t size() const { return triples_.size(); }
  const Triple& triple(TripleIndex i) const { return triples_[i]; }
  std::uint32_t line(TripleIndex i) const { return lines_[i]; }
  const std::vector<Triple>& triples() const { return triples_; }

  // Triples with subject s, ordered by predicate, then document order.
  std::span<const TripleIndex> about(TermId s) const;
  // Triples with subject s and predicate p, in document order.
  std::span<const TripleIndex> about(TermId s, TermId p) const;
  // The object of the first (s, p) triple, or 0.
  TermId object(TermId s, TermId p) const;
  // Whether (s, p, o) is in the graph.
  bool has(TermId s, TermId p, TermId o) const;
  // How many triples have this term as object.
  std::uint32_t object_uses(TermId o) const { return o < object_uses_.size() ? object_uses_[o] : 0; }

 private:
  TermTable terms_;
  std::vector<Triple> triples_;
  std::vector<std::uint32_t> lines_;
  absl::flat_hash_set<Triple> seen_;
  std::vector<std::uint32_t> subject_begin_;  // per term: offset into by_subject_ (size terms+1)
  std::vector<TripleIndex> by_subject_;
  std::vector<std::uint32_t> object_uses_;
};

// Failure of reading a list: what is wrong, and the line of the triple where
// it was seen (0 when unknown).
struct ListError {
  std::string message;
  std::uint32_t line = 0;
};

// Reads the RDF list that starts at head, iteratively. Every cell must be a
// blank node with exactly one rdf:first and one rdf:rest (an rdf:type rdf:List
// or swrl:AtomList typing is allowed), used as object exactly once, and the
// chain must end in rdf:nil without revisiting a cell. On success the element
// terms are appended to out and the list's triples to cells (when given).
// max_length bounds the list before it is walked further.
std::expected<void, ListError> read_list(const TripleGraph& graph, TermId head, std::vector<TermId>& out,
                                         std::vector<TripleIndex>* cells = nullptr,
                                         std::size_t max_length = 100'000'000);

// The N-Triples-like text of a term and of a triple (for messages).
std::string term_text(const TermTable& terms, TermId id);
std::string triple_text(const TripleGraph& graph, TripleIndex i);

}  // namespace kavrendil::owl::rdf
