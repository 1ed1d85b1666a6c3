// A module with entities of its own (compact_module): every entity a told
// axiom, a DL axiom, a class expression or a data range names is renumbered.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "core/axiom_store.hpp"
#include "core/entity.hpp"
#include "facade/hybrid.hpp"
#include "parser/load.hpp"
#include "parser/map.hpp"
#include "parser/read.hpp"

namespace kavrendil::facade {
namespace {

constexpr std::size_t kPadding = 40;

std::string fixture_text() {
  std::ifstream in(std::string(KAVRENDIL_TEST_DATA_DIR) + "/facade/module_every_field.ofn");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The fixture, with `padding` unused entities of each kind declared before
// its own, which shifts every source id the fixture's axioms name.
core::CoreOntology load(std::size_t padding) {
  std::string text = fixture_text();
  std::string extra;
  for (std::size_t i = 0; i < padding; ++i) {
    for (const char* kind : {"Class", "ObjectProperty", "DataProperty", "NamedIndividual", "Datatype"}) {
      extra += std::string("Declaration(") + kind + "(:0" + kind + std::to_string(i) + "))\n";
    }
  }
  const std::size_t head = text.find('\n', text.find("Ontology(<"));
  text.insert(head + 1, extra);
  auto parsed = parser::parse_document_text(text, parser::InputFormat::Functional, parser::strict_options());
  EXPECT_TRUE(parsed.has_value()) << parsed.error().display();
  auto mapped = parser::map_ontology(parsed->ontology, parser::strict_options());
  EXPECT_TRUE(mapped.has_value()) << mapped.error().display();
  core::CoreOntology o = std::move(mapped->ontology);
  // Kinds the loader keeps in the other store, which may hold them too.
  auto id = [&](const char* local) { return *core::find_entity(o, std::string("http://example.org/every#") + local); };
  const std::vector<core::EntityId> both{id("a"), id("b")};
  core::dl_store_push_axiom(core::dl_store_mut(o), core::DlAxiom{core::DlAxiom::SameIndividual{both}});
  core::dl_store_push_axiom(core::dl_store_mut(o), core::DlAxiom{core::DlAxiom::DifferentIndividuals{both}});
  const core::DataLiteral one{"1", "http://www.w3.org/2001/XMLSchema#integer"};
  using C = core::CoreAxiom;
  for (C axiom : {C{C::DataPropertyAssertion{id("a"), id("d"), one}},
                  C{C::NegativeObjectPropertyAssertion{id("b"), id("q"), id("a")}},
                  C{C::NegativeDataPropertyAssertion{id("b"), id("e"), one}}}) {
    EXPECT_TRUE(core::add_axiom(o, std::move(axiom)).has_value());
  }
  return o;
}

CompactModule compact_all(const core::CoreOntology& o) {
  std::vector<core::AxiomId> told;
  for (core::AxiomId id = 0; id < o.axiom_store().size(); ++id)
    if (o.axiom_store().is_live(id)) told.push_back(id);
  std::vector<std::uint32_t> dl(o.dl_store().axioms.size());
  for (std::uint32_t i = 0; i < dl.size(); ++i) dl[i] = i;
  auto module = compact_module(o, told, dl);
  EXPECT_TRUE(module.has_value()) << module.error();
  return std::move(*module);
}

std::string iri_of(const core::CoreOntology& o, core::EntityId id) {
  auto record = core::entity_at(o, id);
  if (!record) return "?";
  auto text = core::iri_text(o, record->iri);
  return text ? std::string(*text) : "?";
}

// Compacted from the fixture with and without the padding, the module is the
// same: a field left out keeps its source id, which the padding moves.
TEST(CompactModule, EveryEntityFieldIsRenumbered) {
  const core::CoreOntology plain = load(0);
  const core::CoreOntology padded = load(kPadding);
  const CompactModule a = compact_all(plain);
  const CompactModule b = compact_all(padded);

  // The module holds every kind of DL axiom but rule markers (no entity;
  // a split never takes rules), of class expression and of data range but
  // the top ones (no entity), and every kind of told axiom.
  std::set<int> dl_kinds, ce_kinds, de_kinds, told_kinds;
  for (const auto& x : b.ontology.dl_store().axioms) dl_kinds.insert(static_cast<int>(x.kind()));
  for (const auto& x : b.ontology.dl_store().expressions) ce_kinds.insert(static_cast<int>(x.kind()));
  for (const auto& x : b.ontology.dl_store().data_exprs) de_kinds.insert(static_cast<int>(x.kind()));
  for (const auto& x : b.ontology.axiom_store().axioms()) told_kinds.insert(static_cast<int>(x.kind()));
  EXPECT_EQ(dl_kinds.size(), std::variant_size_v<core::DlAxiom::Variant> - 1);
  EXPECT_FALSE(dl_kinds.contains(static_cast<int>(core::DlAxiom::Kind::SwrlRule)));
  EXPECT_EQ(ce_kinds.size(), std::variant_size_v<core::ClassExpr::Variant> - 1);
  EXPECT_FALSE(ce_kinds.contains(static_cast<int>(core::ClassExpr::Kind::Top)));
  EXPECT_EQ(de_kinds.size(), std::variant_size_v<core::DataExpr::Variant> - 1);
  EXPECT_FALSE(de_kinds.contains(static_cast<int>(core::DataExpr::Kind::Top)));
  EXPECT_EQ(told_kinds.size(), std::variant_size_v<core::CoreAxiom::Variant>);

  // The padding moved every entity the module names.
  ASSERT_EQ(a.source_ids.size(), b.source_ids.size());
  for (std::size_t i = 0; i < a.source_ids.size(); ++i)
    EXPECT_NE(a.source_ids[i], b.source_ids[i]) << iri_of(padded, b.source_ids[i]);
  // Each module entity has its source entity's IRI and kind.
  for (std::size_t i = 0; i < b.source_ids.size(); ++i) {
    const auto id = static_cast<core::EntityId>(i);
    EXPECT_EQ(iri_of(b.ontology, id), iri_of(padded, b.source_ids[i]));
    EXPECT_EQ(core::entity_at(b.ontology, id)->kind, core::entity_at(padded, b.source_ids[i])->kind);
    EXPECT_EQ(iri_of(a.ontology, id), iri_of(b.ontology, id));
  }
  EXPECT_LT(b.ontology.entity_count(), 5 * kPadding);

  EXPECT_EQ(a.ontology.axiom_store().axioms(), b.ontology.axiom_store().axioms());
  EXPECT_EQ(a.ontology.dl_store().axioms, b.ontology.dl_store().axioms);
  EXPECT_EQ(a.ontology.dl_store().expressions, b.ontology.dl_store().expressions);
  EXPECT_EQ(a.ontology.dl_store().data_exprs, b.ontology.dl_store().data_exprs);
}

TEST(CompactModule, ADanglingEntityIdIsACoreError) {
  core::CoreOntology o;
  auto a = core::declare_entity(o, "http://example.org/every#A", core::EntityKind::Class);
  ASSERT_TRUE(a.has_value());
  auto& store = core::dl_store_mut(o);
  const core::CeId known = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Atomic{*a}});
  const core::CeId past = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Atomic{77}});
  core::dl_store_push_axiom(store, core::DlAxiom{core::DlAxiom::SubClassOf{known, past}});
  auto module = compact_module(o, {}, {0});
  ASSERT_FALSE(module.has_value());
  EXPECT_NE(module.error().find("77"), std::string::npos) << module.error();
}

}  // namespace
}  // namespace kavrendil::facade
