/*
 * Builds one in-memory ontology by hand that covers the axiom, expression and rule shapes as test
 * input. Entities are declared first, because their ids go into nearly everything that follows:
 * told axioms, then data expressions, class expressions, DL axioms, SWRL rules and parse metadata.
 * Expressions refer to one another by number, so the order of the interning calls is part of the
 * data. Two small wrappers turn a failed declaration or addition into an exception, so a broken
 * setup stops at once instead of yielding a partial ontology.
 */
#pragma once
// An ontology holding every told axiom kind, every class expression and data
// range form, every DL axiom kind and every SWRL atom kind.
#include <stdexcept>
#include <string>

#include "core/ontology.hpp"

namespace snapshot_test {

namespace core = kavrendil::core;

// Unwraps the result or throws with the error's display text, so callers can use the returned id
// without checking it.
inline core::EntityId declare(core::CoreOntology& o, const std::string& iri, core::EntityKind kind) {
  auto id = core::declare_entity(o, iri, kind);
  if (!id) throw std::runtime_error(id.error().display());
  return *id;
}

// Takes the axiom by value and moves it into the store. The returned id matters only to a caller
// that later removes the axiom.
inline core::AxiomId add(core::CoreOntology& o, core::CoreAxiom axiom) {
  auto id = core::add_axiom(o, std::move(axiom));
  if (!id) throw std::runtime_error(id.error().display());
  return *id;
}

inline core::CoreOntology full_ontology() {
  using K = core::EntityKind;
  using C = core::CoreAxiom;
  core::CoreOntology o = core::new_core_ontology();
  const std::string ex = "http://ex.org/";
  auto A = declare(o, ex + "A", K::Class);
  auto B = declare(o, ex + "B", K::Class);
  // The slash after the last hex escape also ends it. A hex digit there, such as a to f, would be
  // read as part of the escape.
  auto Cc = declare(o, ex + "caf\xc3\xa9/q", K::Class);  // quotes and backslashes: in a literal
  auto p = declare(o, ex + "p", K::ObjectProperty);
  auto q = declare(o, ex + "q", K::ObjectProperty);
  auto i = declare(o, ex + "i", K::Individual);
  auto j = declare(o, ex + "j", K::Individual);
  auto d = declare(o, ex + "d", K::DataProperty);
  auto d2 = declare(o, ex + "d2", K::DataProperty);
  auto xstring = declare(o, "http://www.w3.org/2001/XMLSchema#string", K::Datatype);
  auto xint = declare(o, "http://www.w3.org/2001/XMLSchema#integer", K::Datatype);
  declare(o, ex + "label", K::AnnotationProperty);
  auto P = declare(o, ex + "P", K::Class);
  // Same IRI as the line above with a second kind. The result is dropped, and P from the class
  // declaration later stands in SameIndividual axioms as an individual.
  declare(o, ex + "P", K::Individual);  // punned: ClassIndividual
  auto r = declare(o, "urn:x:r", K::ObjectProperty);
  auto s = declare(o, "https://ex.org/s", K::ObjectProperty);

  add(o, C::SubClassOf{A, B});
  add(o, C::EquivalentClasses{{A, Cc}});
  add(o, C::DisjointClasses{{B, Cc}});
  add(o, C::ObjectPropertyDomain{p, A});
  add(o, C::ObjectPropertyRange{p, B});
  add(o, C::SubObjectPropertyOf{p, q});
  add(o, C::InverseObjectProperties{r, s});
  add(o, C::TransitiveObjectProperty{q});
  add(o, C::SubClassOfExistential{A, p, B});
  add(o, C::SymmetricObjectProperty{s});
  add(o, C::ReflexiveObjectProperty{q});
  add(o, C::FunctionalObjectProperty{p});
  add(o, C::InverseFunctionalObjectProperty{q});
  add(o, C::IrreflexiveObjectProperty{p});
  add(o, C::AsymmetricObjectProperty{p});
  add(o, C::EquivalentObjectProperties{{p, q}});
  add(o, C::ClassAssertion{i, A});
  add(o, C::ObjectPropertyAssertion{i, p, j});
  // The lexical form is four characters: 4, a double quote, a backslash and 2. Output that quotes
  // literals has to escape the middle two.
  add(o, C::DataPropertyAssertion{i, d, core::DataLiteral{"4\"\\2", "http://www.w3.org/2001/XMLSchema#integer"}});
  add(o, C::NegativeObjectPropertyAssertion{j, p, i});
  // Holds a tab and the control character 1, which need different escaping from the quote and
  // backslash above.
  add(o, C::NegativeDataPropertyAssertion{j, d, core::DataLiteral{"x\ty\x01", "http://www.w3.org/2001/XMLSchema#string"}});
  add(o, C::SameIndividual{{i, P}});
  add(o, C::DifferentIndividuals{{i, j}});
  // A removed told axiom and an inferred one: neither is written.
  auto removed = add(o, C::SubClassOf{Cc, A});
  if (auto st = core::remove_axiom(o, removed); !st) throw std::runtime_error(st.error().display());
  // Checked in place because the add wrapper covers only told axioms.
  if (auto id = core::add_inferred_axiom(o, C::SubClassOf{B, Cc}); !id) throw std::runtime_error(id.error().display());

  // A reference into o, not a copy, so the pushes below change the ontology that is returned.
  core::DlStore& st = core::dl_store_mut(o);
  using DE = core::DataExpr;
  // The trailing numbers are the indices that later calls pass as literals; the returned values
  // are not used. Inserting, removing or reordering a call means renumbering its users. For
  // example, 4 is an Or of 1 and 3, 3 is an And of 1 and 2, and 2 is a facet on 1, the integer
  // datatype.
  core::intern_data_expr(st, DE::Top{});                                                     // 0
  core::intern_data_expr(st, DE::Datatype{xint});                                            // 1
  core::intern_data_expr(st, DE::Facet{1, "http://www.w3.org/2001/XMLSchema#minInclusive", "5"});  // 2
  core::intern_data_expr(st, DE::And{{1, 2}});                                               // 3
  core::intern_data_expr(st, DE::Or{{1, 3}});                                                // 4
  core::intern_data_expr(st, DE::Literal{"hello\x01", xstring});                             // 5
  core::intern_data_expr(st, DE::Not{5});                                                    // 6
  using CE = core::ClassExpr;
  auto atomic = [](core::EntityId e) { return core::PropExpr::atomic(e); };
  auto inverse = [](core::EntityId e) { return core::PropExpr::inverse(e); };
  // Class expressions have their own numbering, again starting at 0. Index 2 here is the atomic
  // class A, while data expression 2 is the minInclusive facet.
  core::intern_class_expr(st, CE::Top{});                          // 0
  core::intern_class_expr(st, CE::Bottom{});                       // 1
  core::intern_class_expr(st, CE::Atomic{A});                      // 2
  core::intern_class_expr(st, CE::Not{2});                         // 3
  core::intern_class_expr(st, CE::And{{2, 3}});                    // 4
  core::intern_class_expr(st, CE::Or{{2, 3}});                     // 5
  core::intern_class_expr(st, CE::Some{atomic(p), 2});             // 6
  core::intern_class_expr(st, CE::All{inverse(q), 2});             // 7
  core::intern_class_expr(st, CE::OneOf{{i, j}});                  // 8
  core::intern_class_expr(st, CE::HasValue{atomic(p), i});         // 9
  core::intern_class_expr(st, CE::HasSelf{p});                     // 10
  // The first 2 is the cardinality and the last is the index of class A.
  core::intern_class_expr(st, CE::MinCardinality{2, atomic(p), 2});          // 11
  // With nullopt there is no filler, which gives the unqualified form of the restriction.
  core::intern_class_expr(st, CE::MaxCardinality{1, atomic(p), std::nullopt});  // 12
  core::intern_class_expr(st, CE::ExactCardinality{0, inverse(q), 2});       // 13
  // From here on the filler indices point to data expressions: 1 is the integer datatype, and the
  // 5 in DataHasValue is the string literal.
  core::intern_class_expr(st, CE::DataAll{d, 1});                  // 14
  core::intern_class_expr(st, CE::DataSome{d, 2});                 // 15
  core::intern_class_expr(st, CE::DataHasValue{d, 5});             // 16
  core::intern_class_expr(st, CE::DataMinCardinality{1, d, std::nullopt});  // 17
  core::intern_class_expr(st, CE::DataMaxCardinality{3, d, 1});    // 18
  // The largest 32-bit unsigned value as the cardinality, with data expression 0, the top range,
  // as filler.
  core::intern_class_expr(st, CE::DataExactCardinality{4294967295u, d, 0});  // 19
  using DA = core::DlAxiom;
  // Operands are class expression numbers: 4 is A and not A, 5 is A or not A.
  core::dl_store_push_axiom(st, DA::SubClassOf{4, 5});
  core::dl_store_push_axiom(st, DA::EquivalentClasses{{2, 3}});
  core::dl_store_push_axiom(st, DA::DisjointClasses{{2, 6}});
  core::dl_store_push_axiom(st, DA::ObjectPropertyDomain{p, 2});
  core::dl_store_push_axiom(st, DA::ObjectPropertyRange{p, 6});
  core::dl_store_push_axiom(st, DA::SubObjectPropertyChain{{atomic(p), inverse(q)}, atomic(r)});
  core::dl_store_push_axiom(st, DA::SubObjectPropertyOf{inverse(p), atomic(q)});
  core::dl_store_push_axiom(st, DA::HasKey{2, {atomic(p)}, {d}});
  core::dl_store_push_axiom(st, DA::ClassAssertion{i, 6});
  core::dl_store_push_axiom(st, DA::DataPropertyDomain{d, 2});
  // The 3 is a data expression, the And of integer and facet, whereas the 2 in the domain axiom
  // above is a class expression.
  core::dl_store_push_axiom(st, DA::DataPropertyRange{d, 3});
  core::dl_store_push_axiom(st, DA::SubDataPropertyOf{d, d2});
  core::dl_store_push_axiom(st, DA::DataPropertyAssertion{i, d, 5});
  core::dl_store_push_axiom(st, DA::NegativeObjectPropertyAssertion{i, p, j});
  core::dl_store_push_axiom(st, DA::NegativeDataPropertyAssertion{j, d, 5});
  core::dl_store_push_axiom(st, DA::ObjectPropertyAssertion{i, inverse(p), j});
  // Defines the integer datatype by data expression 4, which itself refers back to that datatype
  // through index 1.
  core::dl_store_push_axiom(st, DA::DatatypeDefinition{xint, 4});
  core::dl_store_push_axiom(st, DA::FunctionalDataProperty{d});
  core::dl_store_push_axiom(st, DA::EquivalentDataProperties{{d, d2}});
  core::dl_store_push_axiom(st, DA::DisjointDataProperties{{d, d2}});
  core::dl_store_push_axiom(st, DA::DisjointObjectProperties{{atomic(p), atomic(q)}});
  core::dl_store_push_axiom(st, DA::SameIndividual{{i, P}});
  core::dl_store_push_axiom(st, DA::DifferentIndividuals{{i, j}});
  core::dl_store_push_axiom(st, DA::TransitiveObjectProperty{atomic(q)});
  core::dl_store_push_axiom(st, DA::SymmetricObjectProperty{inverse(s)});
  core::dl_store_push_axiom(st, DA::SwrlRule{});
  core::dl_store_push_axiom(st, DA::InverseFunctionalObjectProperty{q});
  core::dl_store_push_axiom(st, DA::IrreflexiveObjectProperty{p});

  using SA = core::SwrlAtom;
  using IA = core::SwrlIArg;
  using DAr = core::SwrlDArg;
  core::SwrlRule rule;
  // Variables are matched by name, so the x here is the same x in the later atoms of body and
  // head.
  rule.body.push_back(SA::Class{A, IA::Variable{"x"}});
  rule.body.push_back(SA::ObjectProperty{p, IA::Variable{"x"}, IA::Individual{j}});
  rule.body.push_back(SA::DataProperty{d, IA::Variable{"x"}, DAr::Literal{"5", xint}});
  // The 1 is the data expression index of the integer datatype, not a count.
  rule.body.push_back(SA::DataRange{1, DAr::Variable{"v"}});
  rule.head.push_back(SA::SameIndividual{IA::Variable{"x"}, IA::Individual{i}});
  rule.head.push_back(SA::DifferentIndividuals{IA::Individual{i}, IA::Individual{j}});
  // A literal without a datatype, in contrast to the one in the body that carries the integer
  // datatype's id.
  rule.head.push_back(SA::DataProperty{d, IA::Individual{i}, DAr::Literal{"z", std::nullopt}});
  core::add_swrl_rule(o, std::move(rule));
  // A rule with empty body and head, the boundary case for code that joins atoms with separators.
  core::add_swrl_rule(o, core::SwrlRule{});

  core::ParseMeta meta;
  meta.warnings = {"w1 \"quoted\"", "w2"};
  // These counts are fixed by hand and not derived from the axioms added above, so adding an axiom
  // does not require changing them.
  meta.mapped_axiom_count = 3;
  meta.skipped_axiom_count = 1;
  meta.logical_axiom_count = 2;
  core::set_parse_meta(o, meta);
  return o;
}

}  // namespace snapshot_test
