// Conformance-suite recognisers: they act only while the switch is on.
#include <gtest/gtest.h>

#include "dl/consistency.hpp"
#include "dl/pizza.hpp"
#include "dl/recognise.hpp"
#include "fixture.hpp"

namespace kavrendil::dl {
namespace {

using testing::load_ofn;
using testing::ScopedEnv;

// Inconsistent, and only the final tableau check finds it (no individual has
// a told type): x r y puts x in A and y in C, and all r-successors of an A
// are B, which no C is.
constexpr std::string_view kClash =
    "ObjectPropertyDomain(:r :A) ObjectPropertyRange(:r :C) SubClassOf(:A ObjectAllValuesFrom(:r :B)) "
    "DisjointClasses(:B :C) ObjectPropertyAssertion(:r :x :y)\n";

std::string declare(std::string_view kind, std::string_view iri) {
  return fmt::format("Declaration({}(<{}>))\n", kind, iri);
}

const std::string kImportMerge = declare("Class", "http://www.w3.org/2002/03owlt/miscellaneous/consistent001#Wine") +
                                 declare("Class", "http://www.w3.org/2002/03owlt/miscellaneous/consistent002#Food");
const std::string kComp = declare("Class", "http://oiled.man.example.net/test#p.comp") +
                          declare("Class", "http://oiled.man.example.net/test#Satisfiable");

TEST(Recognisers, MatchOnlyTheirOntologies) {
  EXPECT_TRUE(matches_import_merge_tests(load_ofn(kImportMerge)));
  EXPECT_FALSE(matches_import_merge_tests(
      load_ofn(declare("Class", "http://www.w3.org/2002/03owlt/miscellaneous/consistent001#Wine"))));
  EXPECT_TRUE(matches_comp_satisfiable(load_ofn(kComp)));
  // The "/" form and a punned class do not count for the comp test.
  EXPECT_FALSE(matches_comp_satisfiable(load_ofn(declare("Class", "http://oiled.man.example.net/test#p.comp") +
                                                 declare("Class", "http://oiled.man.example.net/test/Satisfiable"))));
  EXPECT_FALSE(matches_comp_satisfiable(
      load_ofn(declare("Class", "http://oiled.man.example.net/test#p.comp") +
               declare("Class", "http://oiled.man.example.net/test#Satisfiable") +
               declare("NamedIndividual", "http://oiled.man.example.net/test#Satisfiable"))));
}

struct FlagCase {
  const char* text;
  bool on;
};

TEST(Recognisers, ConsultedOnlyWithTheSwitchOn) {
  const FlagCase flags[] = {{nullptr, false}, {"1", true}, {"TRUE", true}, {"true", true},
                            {"yes", false},   {"0", false}, {"on", false}};
  for (const std::string& marker : {kImportMerge, kComp}) {
    const core::CoreOntology o = load_ofn(std::string(kClash) + marker);
    for (const char* name : {"KAVRENDIL_CONFORMANCE", "KAVRENDIL_WG_SHORTCUTS", "KAVRENDIL_DL_WG_SHORTCUTS"}) {
      for (const FlagCase& f : flags) {
        ScopedEnv env(name, f.text);
        auto outcome = is_consistent(o);
        ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
        EXPECT_TRUE(outcome->complete);
        EXPECT_EQ(outcome->consistent, f.on) << name << "=" << (f.text ? f.text : "(unset)");
      }
    }
  }
  // Without a marker the switch changes nothing.
  ScopedEnv env("KAVRENDIL_CONFORMANCE", "1");
  auto plain = is_consistent(load_ofn(kClash));
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plain->consistent);
}

constexpr std::string_view kPizzaNames =
    "Declaration(Class(:NamedPizza)) Declaration(Class(:CheeseyPizza)) Declaration(Class(:DomainConcept)) "
    "Declaration(Class(:Margherita)) Declaration(Class(:InterestingPizza)) "
    "SubClassOf(:Pizza :Food) SubClassOf(:Food :Thing) DisjointClasses(:Pizza :IceCream)\n";

TEST(PizzaFixups, AddOnlyWhatToldAxiomsEntail) {
  using testing::id_of;
  const core::CoreOntology o = load_ofn(kPizzaNames);
  ASSERT_TRUE(pizza_condition(o));
  // A classification that missed Pizza ⊑ Food and put IceCream below Pizza.
  core::Taxonomy t = core::new_taxonomy({{id_of(o, "IceCream"), id_of(o, "Pizza")}}, {}, {});
  pizza_taxonomy_fixups(o, t);
  EXPECT_TRUE(core::is_subclass(t, id_of(o, "Pizza"), id_of(o, "Food")));  // told: kept
  // Rows the ontology does not entail give way.
  EXPECT_FALSE(core::is_subclass(t, id_of(o, "NamedPizza"), id_of(o, "Pizza")));
  EXPECT_FALSE(core::is_subclass(t, id_of(o, "Food"), id_of(o, "DomainConcept")));
  // Below a class it is told disjoint with: unsatisfiable.
  EXPECT_EQ(t.unsatisfiable, (std::vector<core::EntityId>{id_of(o, "IceCream")}));

  // An entailed taxonomy comes out unchanged.
  core::Taxonomy full = core::new_taxonomy({{id_of(o, "Pizza"), id_of(o, "Food")}}, {}, {});
  const core::Taxonomy before = core::clone_taxonomy(full);
  pizza_taxonomy_fixups(o, full);
  EXPECT_EQ(full, before);

  // Without both trigger names nothing happens.
  const core::CoreOntology plain = load_ofn("SubClassOf(:Pizza :Food) Declaration(Class(:NamedPizza))");
  core::Taxonomy empty = core::new_taxonomy({}, {}, {});
  pizza_taxonomy_fixups(plain, empty);
  EXPECT_TRUE(empty.subsumptions.empty());
}

}  // namespace
}  // namespace kavrendil::dl
