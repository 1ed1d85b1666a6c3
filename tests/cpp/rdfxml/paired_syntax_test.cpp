// The W3C conformance files of species DL shipped both in functional syntax
// and in RDF/XML load to the same axioms from either file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/entity.hpp"
#include "core/session.hpp"
#include "facade/facade.hpp"
#include "core/iri.hpp"
#include "json/value.hpp"
#include "parser/load.hpp"
#include "parser/validate.hpp"
#include "rdfxml/extract.hpp"

namespace kp = kavrendil::parser;
namespace kr = kavrendil::rdfxml;
namespace kf = kavrendil::facade;
namespace kc = kavrendil::core;
namespace fs = std::filesystem;

namespace {

// The macro is needed at compile time, as nothing here guards its use; manifest and case
// directories are both found below this path.
const fs::path kConformance = fs::path(KAVRENDIL_SHARED_DATA_DIR) / "owl2-conformance";

// Renders the axioms of an ontology by IRI, so two loads compare whatever
// ids they gave; anonymous individuals all read "_:b" (readers name them apart).
class Renderer {
public:
  // Keeps a reference only, so the ontology must outlive the renderer. The rendered strings are
  // copies and may outlive both.
  explicit Renderer(const kc::CoreOntology& o) : o_(o) {}

  // N-ary equivalences and same-individual axioms are compared as the
  // clusters they form: RDF/XML writes them pairwise, which states the same.
  std::multiset<std::string> axioms() const {
    // A multiset, so an axiom held twice by one load and once by the other counts as a difference.
    std::multiset<std::string> out;
    std::map<std::string, std::map<std::string, std::string>> parents;  // kind -> member -> parent
    // Follows parent links up to the member that is its own parent. Cluster links roots only to
    // roots, so the links form no cycle and the loop ends.
    auto root = [&](std::map<std::string, std::string>& p, std::string x) {
      while (p.contains(x) && p[x] != x) x = p[x];
      return x;
    };
    // Union-find over rendered names. With the pairs A B and B C, the first links B to A; the
    // second finds A as the root of B and links C to A. The result is the one group A B C, the
    // same as from a single axiom with three members. try_emplace leaves a member's earlier link
    // alone, which is what joins the second pair to the first.
    auto cluster = [&](const std::string& kind, const std::vector<std::string>& members) {
      auto& p = parents[kind];
      for (const auto& m : members) p.try_emplace(m, m);
      for (std::size_t i = 1; i < members.size(); ++i) p[root(p, members[i])] = root(p, members[0]);
    };
    const auto& store = o_.axiom_store();
    for (kc::AxiomId id = 0; id < store.size(); ++id) {
      // Ids that fail this test are left out of the comparison altogether.
      if (!store.is_told_live(id)) continue;
      const auto& a = store.axioms()[id];
      using K = kc::AxiomKind;
      if (a.kind() == K::EquivalentClasses || a.kind() == K::SameIndividual || a.kind() == K::EquivalentObjectProperties) {
        std::vector<std::string> ms;
        std::visit([&](const auto& x) {
          // The kinds handled here are only known at run time, yet the visitor must compile for
          // every alternative, hence the check for a members field.
          if constexpr (requires { x.members; }) for (auto m : x.members) ms.push_back(entity(m));
        }, a.value);
        cluster(std::string(a.kind_name()), ms);
        continue;
      }
      out.insert(told(a));
    }
    for (const auto& a : o_.dl_store().axioms) {
      if (auto eq = a.get_if<kc::DlAxiom::EquivalentClasses>()) {
        std::vector<std::string> ms;
        for (auto m : eq->members) ms.push_back(ce(m));
        // Members here are rendered class expressions, not bare IRIs, so they get a key of their
        // own and never join the clusters of named classes.
        cluster("DlEquivalentClasses", ms);
        continue;
      }
      if (auto same = a.get_if<kc::DlAxiom::SameIndividual>()) {
        std::vector<std::string> ms;
        for (auto m : same->members) ms.push_back(entity(m));
        cluster("SameIndividual", ms);
        continue;
      }
      out.insert(dl(a));
    }
    for (auto& [kind, p] : parents) {
      // Groups are emitted without their root, because which member ends up as root depends on the
      // order of the axioms. The sorted members alone are the same for both files.
      std::map<std::string, std::set<std::string>> groups;
      for (const auto& [m, unused] : p) groups[root(p, m)].insert(m);
      for (const auto& [r, ms] : groups) out.insert(kind + "{" + list({ms.begin(), ms.end()}, true) + "}");
    }
    return out;
  }

private:
  // Ids differ from load to load, so only text may reach the output. An id without a record or
  // without IRI text reads "?".
  std::string entity(kc::EntityId id) const {
    if (kp::is_blank_node_iri(o_, id)) return "_:b";
    auto rec = kc::entity_at(o_, id);
    if (!rec) return "?";
    auto text = kc::iri_text(o_, rec->iri);
    return text ? std::string(*text) : "?";
  }
  // Takes its items by value, so sorting leaves the caller's vector as it was. Callers sort where
  // order has no meaning and keep the order where position tells the parts apart.
  std::string list(std::vector<std::string> items, bool sorted) const {
    if (sorted) std::sort(items.begin(), items.end());
    std::string out;
    for (const auto& s : items) out += (out.empty() ? "" : " ") + s;
    return out;
  }
  std::string entities(const std::vector<kc::EntityId>& ids, bool sorted = true) const {
    std::vector<std::string> items;
    for (auto id : ids) items.push_back(entity(id));
    return list(std::move(items), sorted);
  }
  // One body serves every axiom kind: each line adds its field only if the visited type has one of
  // that name, always in this order. A field whose name is not listed is not compared, so a new
  // kind of axiom with other field names needs a line here, or differences in it go unnoticed.
  std::string told(const kc::CoreAxiom& a) const {
    std::vector<std::string> parts;
    a.visit([&](const auto& x) {
      if constexpr (requires { x.members; }) parts.push_back(entities(x.members));
      if constexpr (requires { x.subclass; }) parts.push_back(entity(x.subclass));
      if constexpr (requires { x.superclass; }) parts.push_back(entity(x.superclass));
      if constexpr (requires { x.sub_property; }) parts.push_back(entity(x.sub_property));
      if constexpr (requires { x.super_property; }) parts.push_back(entity(x.super_property));
      // Sorted as a pair, so swapping left and right gives the same text; subclass and superclass
      // above stay in their places because direction counts there.
      if constexpr (requires { x.left; }) parts.push_back(entities({x.left, x.right}));
      if constexpr (requires { x.individual; }) parts.push_back(entity(x.individual));
      if constexpr (requires { x.subject; }) parts.push_back(entity(x.subject));
      if constexpr (requires { x.property; }) parts.push_back(entity(x.property));
      if constexpr (requires { x.object; }) parts.push_back(entity(x.object));
      if constexpr (requires { x.domain; }) parts.push_back(entity(x.domain));
      if constexpr (requires { x.range; }) parts.push_back(entity(x.range));
      if constexpr (requires { x.filler; }) parts.push_back(entity(x.filler));
      if constexpr (requires { x.cls; }) parts.push_back(entity(x.cls));
      if constexpr (requires { x.value; }) parts.push_back(x.value.lexical + "^^" + x.value.datatype);
    });
    return fmt::format("{}({})", a.kind_name(), list(parts, false));
  }
  // The inv() wrapper keeps a property and its inverse apart, which share the same entity id.
  std::string prop(const kc::PropExpr& p) const {
    return p.is_inverse() ? fmt::format("inv({})", entity(p.id)) : entity(p.id);
  }
  std::string entities(const std::vector<kc::PropExpr>& ps) const {
    std::vector<std::string> items;
    for (const auto& p : ps) items.push_back(prop(p));
    return list(std::move(items), true);
  }
  // Renders a class expression with everything nested in it, calling itself for operands and
  // fillers. The text then depends on structure alone, not on the CeId each load happened to give.
  std::string ce(kc::CeId id) const {
    const auto& e = o_.dl_store().expressions.at(id);
    std::vector<std::string> parts;
    e.visit([&](const auto& x) {
      using X = std::decay_t<decltype(x)>;
      // Put first so that restrictions differing only in their number, such as 2 and 3, render
      // differently.
      if constexpr (requires { x.n; }) parts.push_back(std::to_string(x.n));
      if constexpr (requires { x.cls; }) parts.push_back(entity(x.cls));
      if constexpr (requires { x.operand; }) parts.push_back(ce(x.operand));
      if constexpr (requires { x.operands; }) {
        std::vector<std::string> ops;
        for (auto o : x.operands) ops.push_back(ce(o));
        // Sorted after rendering, so A and B in either order give the same text, at every depth.
        parts.push_back(list(ops, true));
      }
      if constexpr (requires { x.individuals; }) parts.push_back(entities(x.individuals));
      // Tells a property expression, which has a kind and may be inverse, from a plain entity id.
      // This test must come first: both have a property field, and entity() takes only the id.
      if constexpr (requires { x.property.kind; }) {
        parts.push_back(prop(x.property));
      } else if constexpr (requires { x.property; }) {
        parts.push_back(entity(x.property));
      }
      if constexpr (requires { x.individual; }) parts.push_back(entity(x.individual));
      if constexpr (requires { x.filler; }) {
        // These two hold the filler id itself. For the other kinds it can be absent, and then
        // nothing is added, so an unqualified restriction differs from one with a filler.
        if constexpr (std::is_same_v<X, kc::ClassExpr::Some> || std::is_same_v<X, kc::ClassExpr::All>) {
          parts.push_back(ce(x.filler));
        } else if (x.filler) {
          parts.push_back(ce(*x.filler));
        }
      }
      if constexpr (requires { x.range; }) {
        // Same split as for fillers: held directly by these two, possibly absent elsewhere.
        if constexpr (std::is_same_v<X, kc::ClassExpr::DataAll> || std::is_same_v<X, kc::ClassExpr::DataSome>) {
          parts.push_back(de(x.range));
        } else if (x.range) {
          parts.push_back(de(*x.range));
        }
      }
      if constexpr (requires { x.value; }) parts.push_back(de(x.value));
    });
    return fmt::format("{}({})", kc::class_expr_kind_name(e.kind()), list(parts, false));
  }
  // The counterpart of ce() for data ranges and literals, with the same recursion and sorting of
  // operands.
  std::string de(kc::DeId id) const {
    const auto& e = o_.dl_store().data_exprs.at(id);
    std::vector<std::string> parts;
    e.visit([&](const auto& x) {
      if constexpr (requires { x.base; }) parts.push_back(de(x.base) + " " + x.facet_iri + "=" + x.value);
      // The lexical form is compared as written: "1" and "01" count as different even under one
      // datatype.
      if constexpr (requires { x.lexical; }) parts.push_back(x.lexical);
      if constexpr (requires { x.datatype; }) parts.push_back(entity(x.datatype));
      if constexpr (requires { x.operands; }) {
        std::vector<std::string> ops;
        for (auto o : x.operands) ops.push_back(de(o));
        parts.push_back(list(ops, true));
      }
      if constexpr (requires { x.operand; }) parts.push_back(de(x.operand));
    });
    return fmt::format("{}({})", kc::data_expr_kind_name(e.kind()), list(parts, false));
  }
  std::string dl(const kc::DlAxiom& a) const {
    std::vector<std::string> parts;
    a.visit([&](const auto& x) {
      using X = std::decay_t<decltype(x)>;
      // Chosen by type and not by field name, since sub and sup mean class expressions here,
      // property expressions for object properties and plain entities for data properties. Each
      // needs its own renderer.
      if constexpr (std::is_same_v<X, kc::DlAxiom::SubClassOf>) {
        parts = {ce(x.sub), ce(x.sup)};
      } else if constexpr (std::is_same_v<X, kc::DlAxiom::EquivalentClasses> ||
                           std::is_same_v<X, kc::DlAxiom::DisjointClasses>) {
        std::vector<std::string> ms;
        // Members of these two are class expression ids. The members of other axioms go through
        // entities() in the last branch.
        for (auto m : x.members) ms.push_back(ce(m));
        parts.push_back(list(ms, true));
      } else if constexpr (std::is_same_v<X, kc::DlAxiom::SubObjectPropertyOf>) {
        parts = {prop(x.sub), prop(x.sup)};
      } else if constexpr (std::is_same_v<X, kc::DlAxiom::SubObjectPropertyChain>) {
        // Kept in order, unlike other lists: a chain p q differs from q p. The super-property
        // comes last.
        for (const auto& p : x.chain) parts.push_back(prop(p));
        parts.push_back(prop(x.super_property));
      } else if constexpr (std::is_same_v<X, kc::DlAxiom::SubDataPropertyOf>) {
        parts = {entity(x.sub), entity(x.sup)};
      } else {
        // The remaining kinds are probed by field name as in told(), with the same need for a line
        // when a new field name appears.
        if constexpr (requires { x.members; }) parts.push_back(entities(x.members));
        if constexpr (requires { x.subject; }) parts.push_back(entity(x.subject));
        if constexpr (requires { x.individual; }) parts.push_back(entity(x.individual));
        if constexpr (requires { x.property.kind; }) {
          parts.push_back(prop(x.property));
        } else if constexpr (requires { x.property; }) {
          parts.push_back(entity(x.property));
        }
        if constexpr (requires { x.object; }) parts.push_back(entity(x.object));
        if constexpr (requires { x.datatype; }) parts.push_back(entity(x.datatype));
        if constexpr (requires { x.cls; }) parts.push_back(ce(x.cls));
        if constexpr (requires { x.domain; }) parts.push_back(ce(x.domain));
        // Range is a class expression for object properties and a data range in the two kinds
        // below, so the field name alone cannot decide.
        if constexpr (std::is_same_v<X, kc::DlAxiom::ObjectPropertyRange>) parts.push_back(ce(x.range));
        if constexpr (std::is_same_v<X, kc::DlAxiom::DataPropertyRange> ||
                      std::is_same_v<X, kc::DlAxiom::DatatypeDefinition>) {
          parts.push_back(de(x.range));
        }
        if constexpr (requires { x.value; }) parts.push_back(de(x.value));
        // The two property lists are sorted apart from each other, object properties first.
        if constexpr (requires { x.object_properties; }) {
          parts.push_back(entities(x.object_properties));
          parts.push_back(entities(x.data_properties));
        }
      }
    });
    return fmt::format("{}({})", kc::dl_axiom_kind_name(a.kind()), list(parts, false));
  }

  const kc::CoreOntology& o_;
};

// The name is "directory/file.rdf", which is also the key used in kExplained.
struct Pair {
  std::string name;
  fs::path rdf, ofn;
};

// Collects the files of manifest cases marked DL that lie next to an .ofn of the same stem. A
// manifest that does not parse gives an empty list, which the count in the test then rejects.
std::vector<Pair> dl_pairs() {
  std::vector<Pair> out;
  std::ifstream in(kConformance / "manifest.json");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  auto manifest = kavrendil::json::parse(text);
  if (!manifest) return out;
  for (const auto& c : manifest->as_array()) {
    bool dl = false;
    // A case may list several species; one entry reading "DL" is enough.
    for (const auto& s : c.find("species")->as_array()) dl = dl || s.as_string() == "DL";
    if (!dl) continue;
    fs::path dir = kConformance / c.find("dir")->as_string();
    // With an error code the iterator of a directory that cannot be opened is simply at its end,
    // so the case adds no pair instead of throwing.
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(dir, ec)) {
      if (f.path().extension() != ".rdf") continue;
      fs::path ofn = f.path();
      ofn.replace_extension(".ofn");
      if (fs::exists(ofn)) out.push_back({c.find("dir")->as_string() + "/" + f.path().filename().string(), f.path(), ofn});
    }
  }
  // Directory order is unspecified; sorting keeps the report the same from run to run.
  std::sort(out.begin(), out.end(), [](const Pair& a, const Pair& b) { return a.name < b.name; });
  return out;
}

// Differences that come from the files, not from loading: each is explained.
const std::map<std::string, std::string> kExplained{
    // The functional-syntax file states ObjectPropertyDomain and annotation
    // domain/range axioms on declared data properties; those do not map there,
    // while the same triples in RDF are data property axioms. Nothing is lost
    // on the RDF side.
    {"FS2RDF-2Ddomain-2Drange-2Dexpression-2Dar/premise.rdf", "ill-typed axioms of the functional-syntax file"},
    {"FS2RDF-2Ddomain-2Drange-2Dsimple-2Dar/premise.rdf", "ill-typed axioms of the functional-syntax file"},
    // The RDF/XML file writes its XML Schema datatype IRIs in lower case
    // (xsd#negativeinteger, xsd#datetime, ...): other datatypes than the ones
    // the functional-syntax file names. The literals are all there.
    {"FS2RDF-2Dliterals-2Dar/premise.rdf", "datatype IRIs in lower case in the RDF/XML file"},
    // The RDF/XML file does not state SubClassOf(Man Person) at all.
    {"New-2DFeature-2DKeys-2D007/premise.rdf", "axiom absent from the RDF/XML file"},
};

// Whether any supplement extractor finds something in a document: those
// files show that what the extractors state is what the reader maps.
bool extractors_find_something(const fs::path& file) {
  std::ifstream in(file);
  std::string doc((std::istreambuf_iterator<char>(in)), {});
  // Only whether a result is empty matters below, so IRIs formed with this base are never
  // compared.
  const auto ctx = kr::extraction_context(doc, "http://example.org/doc");
  return !kr::extract_disjoint_min_cardinality(doc, ctx).empty() ||
         !kr::extract_anonymous_class_assertions(doc, ctx).empty() ||
         !kr::extract_restriction_subclass_axioms(doc, ctx).empty() || !kr::extract_complement_axioms(doc, ctx).empty() ||
         !kr::extract_class_equivalences(doc, ctx).empty() || !kr::extract_boolean_equivalences(doc, ctx).empty() ||
         !kr::extract_data_property_ranges(doc, ctx).empty() ||
         !kr::extract_description_property_pairs(doc, "rdfs:domain", ctx).empty() ||
         !kr::extract_object_property_ranges(doc, ctx).empty() || !kr::extract_sub_object_properties(doc, ctx).empty() ||
         !kr::extract_functional_properties(doc, ctx).empty() || !kr::extract_property_disjoint_pairs(doc, ctx).empty() ||
         !kr::extract_disjoint_unions(doc, ctx).empty() || !kr::extract_thing_data_literals(doc, ctx).empty();
}

TEST(PairedSyntaxTest, DlFilesInBothSyntaxesLoadToTheSameAxioms) {
  auto pairs = dl_pairs();
  // Stops before the loop if pairs are missing, as an empty list would compare nothing and pass.
  // Adding or removing paired files means changing this number.
  ASSERT_EQ(pairs.size(), 77u);
  std::size_t supplemented = 0;
  for (const auto& p : pairs) supplemented += extractors_find_something(p.rdf);
  // The extractors are at work on these files, and state nothing more.
  EXPECT_GE(supplemented, 20u);
  // Differences are collected and reported together, so one run shows every pair that fails.
  std::vector<std::string> differ;
  for (const auto& p : pairs) {
    auto from_ofn = kp::load_ontology_lenient(p.ofn.string());
    auto from_rdf = kp::load_ontology_lenient(p.rdf.string());
    // Comes before the kExplained check: even a pair whose differences are explained must load
    // from both files.
    if (!from_ofn || !from_rdf) {
      differ.push_back(fmt::format("{}: {} / {}", p.name, from_ofn ? "ok" : from_ofn.error().display(),
                                   from_rdf ? "ok" : from_rdf.error().display()));
      continue;
    }
    if (kExplained.contains(p.name)) continue;
    auto a = Renderer(*from_ofn).axioms();
    auto b = Renderer(*from_rdf).axioms();
    if (a == b) continue;
    std::string only_ofn, only_rdf;
    // Looks for presence, not number. If a holds an axiom twice and b once, the sets differ but no
    // line is added, and the report shows the bare name of the pair.
    for (const auto& x : a) if (!b.contains(x)) only_ofn += "\n    ofn: " + x;
    for (const auto& x : b) if (!a.contains(x)) only_rdf += "\n    rdf: " + x;
    differ.push_back(fmt::format("{}:{}{}", p.name, only_ofn, only_rdf));
  }
  std::string report;
  for (const auto& d : differ) report += d + "\n";
  EXPECT_TRUE(differ.empty()) << differ.size() << " of " << pairs.size() << " differ:\n" << report;
}

// Approved cases of one test type whose RDF/XML premise the supplement
// extractors find something in.
std::vector<fs::path> supplemented_premises(std::string_view type) {
  std::vector<fs::path> out;
  std::ifstream in(kConformance / "manifest.json");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  auto manifest = kavrendil::json::parse(text);
  if (!manifest) return out;
  for (const auto& c : manifest->as_array()) {
    // A case without the key counts as not having the value.
    auto has = [&](const char* key, std::string_view value) {
      const auto* list = c.find(key);
      if (!list) return false;
      for (const auto& v : list->as_array()) {
        if (v.as_string() == value) return true;
      }
      return false;
    };
    if (!has("types", type) || !has("status", "Approved")) continue;
    fs::path premise = kConformance / c.find("dir")->as_string() / "premise.rdf";
    std::ifstream file(premise);
    // Cases without a premise.rdf are passed over.
    if (!file) continue;
    std::string doc((std::istreambuf_iterator<char>(file)), {});
    const auto ctx = kr::extraction_context(doc, "http://example.org/doc");
    // Not the same choice as extractors_find_something: complex subclass axioms and negative
    // assertions are asked for here, and most of the others are not.
    if (!kr::extract_class_equivalences(doc, ctx).empty() || !kr::extract_complex_subclass_axioms(doc, ctx).empty() ||
        !kr::extract_complement_axioms(doc, ctx).empty() ||
        !kr::extract_negative_object_assertions(doc, ctx).empty() ||
        !kr::extract_negative_data_assertions(doc, ctx).empty()) {
      out.push_back(premise);
    }
  }
  return out;
}

// The verdict of the default road, or nothing when the load or the check fails.
std::optional<kf::ConsistencyOutcome> consistency(const fs::path& file) {
  // A nullopt can come from the load, the session or the check, and callers cannot tell which.
  auto loaded = kp::load_ontology_lenient(file.string());
  if (!loaded) return std::nullopt;
  // The ontology moves into the session, so loaded must not be read after this line.
  auto session = kc::new_reasoning_session(kc::ReasonerConfig{}, std::move(*loaded));
  if (!session) return std::nullopt;
  auto outcome = kf::facade_consistency(*session);
  if (!outcome) return std::nullopt;
  return *outcome;
}

// Supplements state only what a document states: no consistent case becomes
// inconsistent through them, while the inconsistent ones they serve are found.
TEST(PairedSyntaxTest, SupplementedConsistencyCasesKeepTheirVerdicts) {
  auto consistent = supplemented_premises("ConsistencyTest");
  // Keeps the loop below from passing merely because few or no cases were selected.
  EXPECT_GT(consistent.size(), 10u);
  for (const auto& f : consistent) {
    auto outcome = consistency(f);
    // Never a confident "inconsistent" (an incomplete verdict is the engine's).
    if (outcome) EXPECT_FALSE(!outcome->consistent && outcome->complete) << f;
  }
  auto inconsistent = supplemented_premises("InconsistencyTest");
  EXPECT_GT(inconsistent.size(), 3u);
  std::size_t found = 0;
  for (const auto& f : inconsistent) {
    auto outcome = consistency(f);
    // Never a confident wrong answer.
    if (outcome && outcome->consistent) EXPECT_FALSE(outcome->complete) << f;
    // Counts inconsistent verdicts whether complete or not; a case with no verdict adds nothing.
    found += outcome && !outcome->consistent;
  }
  // One case is held to an exact verdict, because the loops accept a missing one. It must also be
  // among the selected premises, which shows that an extractor finds something in it.
  const fs::path complement = kConformance / "Rdfbased-2Dsem-2Dbool-2Dcomplement-2Dinst" / "premise.rdf";
  EXPECT_NE(std::find(inconsistent.begin(), inconsistent.end(), complement), inconsistent.end());
  auto verdict = consistency(complement);
  ASSERT_TRUE(verdict.has_value());
  EXPECT_EQ(*verdict, (kf::ConsistencyOutcome{false, true}));
  EXPECT_GT(found, 0u);
}

}  // namespace
