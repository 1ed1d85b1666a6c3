#pragma once
// Our OWL 2 RL / RDFS rule materialiser over integer-encoded triples.
//
// Terms (IRIs, blank nodes, literals) are interned to 32-bit ids; a triple is
// three ids. The engine keeps every triple once, in the order it first held
// it (read-back order), with indexes by predicate, by (subject, predicate),
// by (predicate, object), by subject and by object. Reasoning is semi-naive,
// in rounds: each triple is joined once against everything held when its
// round starts, so every rule instance fires when its last premise arrives;
// a round's joins may run on several threads (set_threads).
// Loading more triples into a reasoned engine and reasoning again continues
// from that state (additions only).
//
// Rule set (names of the W3C OWL 2 RL/RDF tables; RDFS rules rdfs2, rdfs3,
// rdfs5, rdfs7, rdfs9, rdfs11 are the same as prp-dom, prp-rng, scm-spo,
// prp-spo1, cax-sco, scm-sco):
//   equality   eq-sym, eq-trans, eq-rep-s, eq-rep-p, eq-rep-o, eq-diff1,
//              eq-diff2/3 (a two-member AllDifferent becomes differentFrom;
//              longer lists are kept as lists, never as every pair: a clash
//              is two of their members made equal, and read-back yields no
//              differentFrom for them).
//              Equal terms are kept as classes with one representative:
//              triples are stored and reasoned over representatives only, and
//              read-back expands them over the classes, so it yields exactly
//              the triples the eq-rep rules would have copied.
//   property   prp-dom, prp-rng, prp-fp, prp-ifp, prp-irp, prp-symp, prp-asyp,
//              prp-trp, prp-spo1, prp-spo2 (property chains), prp-eqp1/2 (via
//              scm-eqp1), prp-pdw, prp-adp (pairwise), prp-inv1, prp-inv2,
//              prp-key, prp-npa1, prp-npa2
//   extra      owl:ReflexiveProperty over named individuals, owl:hasSelf,
//              someValuesFrom a one-member oneOf read as hasValue, and
//              owl:bottomObjectProperty / owl:bottomDataProperty used at all
//   class      cls-nothing2, cls-int1, cls-int2, cls-uni, cls-com, cls-svf1,
//              cls-svf2, cls-avf, cls-hv1, cls-hv2, cls-maxc1, cls-maxc2,
//              cls-maxqc1..4, cls-oo
//   class ax.  cax-sco, cax-eqc1/2 (via scm-eqc1), cax-dw, cax-adc (a
//              two-member list becomes disjointWith; longer lists stay lists,
//              and read-back yields no disjointWith for them)
//   schema     scm-sco, scm-eqc1, scm-eqc2, scm-spo, scm-eqp1, scm-eqp2,
//              scm-dom1, scm-dom2, scm-rng1, scm-rng2, scm-hv, scm-svf1,
//              scm-svf2, scm-avf1, scm-avf2, scm-int, scm-uni
//   datatypes  ill-formed literals of the numeric and boolean XSD types, and
//              literals outside an XSD datatype range of their predicate; with
//              a LiteralOracle also every other datatype it knows, and
//              functional values compared as data values
// Left out on purpose: the axiomatic triples and the reflexive schema rules
// (scm-cls, scm-op, scm-dp, cls-thing, x rdf:type rdfs:Resource, C
// rdfs:subClassOf C, P rdfs:subPropertyOf P, x owl:sameAs x): they say nothing
// about the ontology and would come back as axioms.
//
// Inconsistencies are reported, never thrown; reasoning goes on after one.
// A triple budget bounds memory: once the engine would hold (read back) more
// triples than the budget, reasoning stops and `limit_exceeded()` is true.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kavrendil::rules {

// IRIs of the entities the reasoner makes to put its own questions (a fresh
// instance of a class, say): such an entity stands for any element, named or
// not, so keys never bind it.
inline constexpr std::string_view kProbeIriPrefix = "urn:kavrendil:probe:";

enum class TermKind : std::uint8_t { Iri, Blank, Literal };

struct Term {
  TermKind kind = TermKind::Iri;
  std::string value;     // IRI text, blank-node label or lexical form
  std::string datatype;  // literals: datatype IRI (empty for a plain literal)
  std::string language;  // literals: language tag (empty when none)

  static Term iri(std::string text) { return {TermKind::Iri, std::move(text), {}, {}}; }
  static Term blank(std::string label) { return {TermKind::Blank, std::move(label), {}, {}}; }
  static Term literal(std::string lexical, std::string datatype = {}, std::string language = {}) {
    return {TermKind::Literal, std::move(lexical), std::move(datatype), std::move(language)};
  }
  bool is_iri() const { return kind == TermKind::Iri; }
  bool is_blank() const { return kind == TermKind::Blank; }
  bool is_literal() const { return kind == TermKind::Literal; }
  bool operator==(const Term&) const = default;
};

// A triple as the ids of its subject, predicate and object in Engine::terms().
using TermIds = std::array<std::uint32_t, 3>;

struct Triple {
  Term subject;
  Term predicate;
  Term object;
  bool operator==(const Triple&) const = default;
};

// Three-valued answer of a literal question.
enum class Verdict : std::uint8_t { No, Yes, Unknown };

// Literal judgements beyond the XSD numeric, boolean and string types the
// engine checks itself (dateTime, anyURI, binary, rdf:PlainLiteral, facets of
// the integer types, ...), answered by a datatype library the caller plugs in.
// Unknown leaves the question to the engine's own checks. Implementations
// must be safe to call from several threads at once.
class LiteralOracle {
 public:
  virtual ~LiteralOracle() = default;
  // The literal's lexical form is outside the lexical space of its datatype.
  virtual Verdict ill_typed(const Term& literal) const = 0;
  // The literal's value lies in the value space of the datatype `iri`.
  virtual Verdict member(const Term& literal, const std::string& iri) const = 0;
  // The two literals denote one value.
  virtual Verdict equal(const Term& a, const Term& b) const = 0;
  // Text equal for two literals exactly when they surely denote one value;
  // none where the oracle cannot tell.
  virtual std::optional<std::string> value_key(const Term&) const { return std::nullopt; }
};

// One inconsistency: the rule identifier ("OWLRL.CAX_DW", ...) and its text.
struct Inconsistency {
  std::string rule;
  std::string description;
  bool operator==(const Inconsistency&) const = default;
};

class Engine {
 public:
  Engine();
  ~Engine();
  Engine(Engine&&) noexcept;
  Engine& operator=(Engine&&) noexcept;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Largest number of triples the engine may hold (default: unlimited).
  void set_triple_limit(std::uint64_t limit);
  // Threads that fire one round's triples (1: the calling thread only). The
  // triples held, their read-back order and the reports are the same for
  // every count.
  void set_threads(std::uint32_t threads);
  // Datatype questions the engine cannot answer itself go here (none: only
  // the engine's own checks).
  void set_literal_oracle(std::shared_ptr<const LiteralOracle> oracle);
  // Asked now and then while loading and reasoning (between chunks of
  // triples, from any of the round's threads, so it must be thread-safe):
  // once it answers true the engine stops and stopped() is true. A stopped
  // engine holds part of a run only; nothing it holds may be read as an
  // answer, and it cannot be reasoned further.
  void set_stop(std::function<bool()> stop);
  bool stopped() const;

  // Adds triples to what the engine holds; they are reasoned over by the
  // next reason(). Triples with a literal subject or a non-IRI predicate are
  // not RDF and are ignored.
  void load(const std::vector<Triple>& triples);
  // Runs the rules to a fixpoint over everything loaded so far (or until the
  // triple limit is reached).
  void reason();

  bool limit_exceeded() const;
  // Number of triples held (what triples() yields).
  std::uint64_t size() const;
  // A point in the engine's history: triples_from(mark()) taken after later
  // runs yields (at least) every triple those runs added.
  std::uint64_t mark() const;
  // Every triple held: in the order the engine first held it, each stored
  // triple followed by its copies over equal terms, the sameAs pairs of two
  // joined classes where the join happened.
  std::vector<Triple> triples() const;
  // The triples added since `from` (a mark()), and those triples held before
  // it whose terms gained equal terms since.
  std::vector<Triple> triples_from(std::uint64_t from) const;
  // Triples held before mark `before` whose subject is a blank node.
  std::vector<Triple> blank_subject_triples(std::uint64_t before) const;
  // The same read-backs as term ids, indexes of terms(): a term named by
  // many triples (a member of a large equality class) is one entry there.
  std::vector<TermIds> term_ids_from(std::uint64_t from) const;
  std::vector<TermIds> blank_subject_term_ids(std::uint64_t before) const;
  // Every term interned so far, by id (valid until the next load).
  std::span<const Term> terms() const;
  const std::vector<Inconsistency>& inconsistencies() const;

  // The engine's insides (defined in rules/state.hpp, for src/rules only).
  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace kavrendil::rules
