/*
 * Exercises the store of class expressions, data expressions and DL axioms: interning a value
 * equal to a stored one gives back its position, while axioms are simply appended. The tests start
 * from empty stores, so an expected id is a place in the order of first interning. The hash index
 * counts as derived state: it may be empty or cleared, or the list under it may shrink, and the
 * list still decides the answer. Further tests pin the literal size check, the hash distinctions
 * and the numeric order of the kinds.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/dl_store.hpp"
#include "core/swrl.hpp"

namespace kavrendil::core {
namespace {

using C = ClassExpr;
using D = DataExpr;

TEST(DlStore, InterningTable) {
  DlStore s;
  const CeId top = intern_class_expr(s, C::Top{});
  EXPECT_EQ(intern_class_expr(s, C::Top{}), top);
  const CeId bottom = intern_class_expr(s, C::Bottom{});
  EXPECT_NE(bottom, top);
  // Operands are compared as written: {3, 5}, {5, 3} and {3, 5, 5} get three ids. Nor must they
  // exist yet, as the store holds only two expressions here.
  const CeId and35 = intern_class_expr(s, C::And{{3, 5}});
  const CeId and53 = intern_class_expr(s, C::And{{5, 3}});
  EXPECT_NE(and35, and53);
  EXPECT_NE(intern_class_expr(s, C::And{{3, 5, 5}}), and35);
  EXPECT_EQ(intern_class_expr(s, C::And{{3, 5}}), and35);
  const CeId unq = intern_class_expr(s, C::MinCardinality{2, PropExpr::atomic(1), std::nullopt});
  // An absent filler differs from filler 0, which is a valid id (Top).
  const CeId q = intern_class_expr(s, C::MinCardinality{2, PropExpr::atomic(1), CeId{0}});
  EXPECT_NE(unq, q);
  EXPECT_EQ(intern_class_expr(s, C::MinCardinality{2, PropExpr::atomic(1), std::nullopt}), unq);
  EXPECT_NE(intern_class_expr(s, C::MinCardinality{2, PropExpr::inverse(1), std::nullopt}), unq);
  EXPECT_NE(intern_class_expr(s, C::MaxCardinality{2, PropExpr::atomic(1), std::nullopt}), unq);
  // Top and Bottom, three And lists and four cardinalities: 2 + 3 + 4 = 9; the repeats added
  // nothing.
  EXPECT_EQ(s.expressions.size(), 9u);
  const DeId lit = intern_data_expr(s, D::Literal{"1", 4});
  EXPECT_EQ(intern_data_expr(s, D::Literal{"1", 4}), lit);
  EXPECT_NE(intern_data_expr(s, D::Literal{"1", 5}), lit);
  EXPECT_NE(intern_data_expr(s, D::Facet{0, "urn:f", "1"}), intern_data_expr(s, D::Facet{0, "urn:f", "2"}));
}

TEST(DlStore, EmptiedIndexStillFindsStoredExpressions) {
  DlStore s;
  const CeId a = intern_class_expr(s, C::Atomic{7});
  const CeId n = intern_class_expr(s, C::Not{a});
  // A store read from a snapshot: lists filled, index empty; a duplicate
  // stored directly keeps the lower position as the answer.
  DlStore read;
  read.expressions = s.expressions;
  read.expressions.push_back(C::Atomic{7});
  EXPECT_EQ(intern_class_expr(read, C::Not{a}), n);
  EXPECT_EQ(intern_class_expr(read, C::Atomic{7}), a);
  EXPECT_FALSE(read.class_expr_index.empty());
  EXPECT_EQ(intern_class_expr(read, C::Top{}), 3u);
  // Index cleared behind the store's back.
  read.class_expr_index.clear();
  read.class_exprs_indexed = 0;
  // The list still holds four entries, so Top is found at 3 and not appended at 4.
  EXPECT_EQ(intern_class_expr(read, C::Top{}), 3u);
  // A list replaced by a shorter one resets the index.
  read.expressions.resize(1);
  // Only Atomic{7} at 0 is left, so Not{a} is appended again, at 1.
  EXPECT_EQ(intern_class_expr(read, C::Not{a}), 1u);
}

TEST(DlStore, AxiomsAreNotDeduplicatedAndCopiesAreIndependent) {
  DlStore s;
  EXPECT_EQ(intern_data_expr(s, D::Top{}), intern_data_expr(s, D::Top{}));
  EXPECT_EQ(intern_class_expr(s, C::Atomic{1}), intern_class_expr(s, C::Atomic{1}));
  dl_store_push_axiom(s, DlAxiom::SubClassOf{0, 0});
  dl_store_push_axiom(s, DlAxiom::SubClassOf{0, 0});
  EXPECT_EQ(s.axioms.size(), 2u);
  DlStore copy = s;
  intern_class_expr(copy, C::Top{});
  // Top went to the copy alone; the data expression interned above sits in another list.
  EXPECT_EQ(s.expressions.size(), 1u);
}

TEST(DlStore, LiteralSizeCheck) {
  DlStore s;
  ResourceLimits lim;
  lim.max_literal_bytes = 4;
  // Four bytes is still within the limit. Interning measures nothing: the five-byte literal below
  // is stored too, and only the check reports it.
  intern_data_expr(s, D::Literal{"abcd", 1});
  intern_data_expr(s, D::Facet{0, "urn:f", "abcdefgh"});  // facets are not measured
  EXPECT_TRUE(check_literal_sizes(s, lim));
  intern_data_expr(s, D::Literal{"abcde", 1});
  auto r = check_literal_sizes(s, lim);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "invalid axiom: data literal exceeds maximum size of 4 bytes");
}

TEST(DlStore, HashesAreFixedAndDistinguishCases) {
  EXPECT_EQ(class_expr_hash(C::Top{}), class_expr_hash(C::Top{}));
  EXPECT_NE(class_expr_hash(C::Top{}), class_expr_hash(C::Bottom{}));
  // Same property and filler, so only the kind can tell the two hashes apart.
  EXPECT_NE(class_expr_hash(C::Some{PropExpr::atomic(1), 2}), class_expr_hash(C::All{PropExpr::atomic(1), 2}));
  EXPECT_NE(data_expr_hash(D::And{{1}}), data_expr_hash(D::Or{{1}}));
}

TEST(DlStore, KindOrderAndNames) {
  // A kind inserted ahead of one of these shifts its number and fails here.
  EXPECT_EQ(static_cast<int>(ClassExpr(C::DataExactCardinality{}).kind()), 19);
  EXPECT_EQ(static_cast<int>(DataExpr(D::Not{}).kind()), 6);
  EXPECT_EQ(static_cast<int>(DlAxiom(DlAxiom::IrreflexiveObjectProperty{}).kind()), 27);
  EXPECT_EQ(static_cast<int>(DlAxiom(DlAxiom::SwrlRule{}).kind()), 25);
  EXPECT_EQ(dl_axiom_kind_name(DlAxiom::Kind::SubObjectPropertyChain), "SubObjectPropertyChain");
  EXPECT_EQ(class_expr_kind_name(ClassExpr::Kind::HasSelf), "HasSelf");
  EXPECT_EQ(ce_id_debug(3), "CeId(3)");
  EXPECT_EQ(de_id_debug(4), "DeId(4)");
  EXPECT_EQ(static_cast<int>(SwrlAtom(SwrlAtom::DataRange{}).kind()), 5);
  SwrlRule r{{SwrlAtom::Class{1, SwrlIArg::Variable{"x"}}}, {SwrlAtom::SameIndividual{SwrlIArg::Individual{2}, SwrlIArg::Variable{"x"}}}};
  EXPECT_EQ(r, r);
}

}  // namespace
}  // namespace kavrendil::core
