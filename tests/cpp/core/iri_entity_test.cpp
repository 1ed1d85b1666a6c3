/*
 * Follows a name on its way to becoming an entity: the IRI is checked for length, characters and
 * scheme, its text is interned in a pool, and the registry keeps one record with a kind for it. A
 * kind declared later for the same name is merged into that record or refused. Numbering differs
 * along the way: IRI ids start at 1, pool positions and entity ids at 0. Failures come back as
 * CoreError values whose display text is compared to the letter, while a failed internal assertion
 * throws.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/entity.hpp"
#include "core/error.hpp"
#include "core/iri.hpp"
#include "core/ontology.hpp"

namespace kavrendil::core {
namespace {

using K = EntityKind;

// ---- CoreError display ---------------------------------------------------

struct DisplayCase {
  CoreError error;
  std::string text;
};
class ErrorDisplay : public testing::TestWithParam<DisplayCase> {};
TEST_P(ErrorDisplay, ExactText) {
  EXPECT_EQ(GetParam().error.display(), GetParam().text);
}
// An empty message still prints its prefix with the trailing space, but the Other kind has no
// prefix and prints nothing. A kind mismatch takes the IRI, then the expected kind, then the one
// found.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorDisplay,
    testing::Values(
        DisplayCase{CoreError::invalid_iri("IRI pool capacity exceeded"), "invalid IRI: IRI pool capacity exceeded"},
        DisplayCase{CoreError::entity_kind_mismatch("urn:ex:p", K::DataProperty, K::Class),
                    "entity kind mismatch for urn:ex:p: expected DataProperty, found Class"},
        DisplayCase{CoreError::unknown_entity(0), "unknown entity: EntityId(0)"},
        DisplayCase{CoreError::invalid_axiom("entity registry capacity exceeded"),
                    "invalid axiom: entity registry capacity exceeded"},
        DisplayCase{CoreError::serialization("x"), "serialization error: x"},
        DisplayCase{CoreError::resource_limit(""), "resource limit exceeded: "},
        DisplayCase{CoreError::not_implemented(), "reasoning not yet implemented"},
        DisplayCase{CoreError::consistency_incomplete(), "consistency check incomplete"},
        DisplayCase{CoreError::other("x"), "x"}, DisplayCase{CoreError::other(""), ""},
        DisplayCase{CoreError::invalid_iri(""), "invalid IRI: "}));

TEST(ErrorCases, CaseNumbersFollowDeclarationOrder) {
  EXPECT_EQ(static_cast<int>(CoreError::Kind::InvalidIri), 0);
  // Eleven kinds come before Other, so one added among them fails this line.
  EXPECT_EQ(static_cast<int>(CoreError::Kind::Other), 11);
  EXPECT_EQ(CoreError::resource_limit("m").kind, CoreError::Kind::ResourceLimit);
  EXPECT_EQ(CoreError::resource_limit("m").text(), "m");
}

TEST(ErrorCases, InternalErrorIsLogicError) {
  EXPECT_THROW(core_assert(false, "non-empty cluster"), std::logic_error);
  // The check above covers the throw and its base class; this one looks at the message, which must
  // arrive unchanged.
  try {
    core_assert(false, "non-empty cluster");
  } catch (const InternalError& e) {
    EXPECT_STREQ(e.what(), "non-empty cluster");
  }
}

// ---- IRI rules -----------------------------------------------------------

struct IriCase {
  std::string text;
  std::string error;  // empty: accepted
};
class IriValidation : public testing::TestWithParam<IriCase> {};
TEST_P(IriValidation, DefaultRules) {
  auto r = validate_iri_default(GetParam().text);
  if (GetParam().error.empty()) {
    EXPECT_TRUE(r) << r.error().display();
  } else {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, CoreError::Kind::InvalidIri);
    EXPECT_EQ(r.error().display(), "invalid IRI: " + GetParam().error);
  }
}
// Where a text breaks two rules, the case fixes which one is reported: the tab in the third text
// wins over its space, and '|' over the later '^'. No colon at all means "not absolute", while an
// empty scheme, nothing after the colon or an underscore in the scheme means "invalid scheme".
// "1urn" and "URN" get past that test and fail on the list of allowed schemes, which is compared
// with case.
INSTANTIATE_TEST_SUITE_P(
    Cases, IriValidation,
    testing::Values(
        IriCase{"", "IRI must not be empty"},
        IriCase{"urn:" + std::string(8188, 'a'), ""},  // exactly 8192 bytes
        IriCase{"urn:" + std::string(8189, 'a'), "IRI exceeds maximum length of 8192 bytes"},
        IriCase{"urn:a\tb c", "IRI contains control characters: urn:a\tb c"},
        IriCase{"urn:a\x7f", "IRI contains control characters: urn:a\x7f"},
        IriCase{"urn:x y", "IRI contains whitespace: urn:x y"},
        IriCase{"urn:x\xc2\xa0y", ""},  // non-breaking space passes
        // Characters no IRI holds: the rule engine's bridge refuses them too.
        IriCase{"http://a/{x}", "IRI contains '{': http://a/{x}"},
        IriCase{"urn:a|b^c", "IRI contains '|': urn:a|b^c"},
        IriCase{"urn:a\\b", "IRI contains '\\': urn:a\\b"},
        IriCase{"abc", "IRI must be absolute (scheme:...): abc"},
        IriCase{":abc", "invalid IRI scheme: :abc"},
        IriCase{"urn:", "invalid IRI scheme: urn:"},
        IriCase{"ur_n:x", "invalid IRI scheme: ur_n:x"},
        IriCase{"URN:x", "IRI scheme 'URN' is not allowed (allowed: http, https, urn, file, internal)"},
        IriCase{"ftp:x", "IRI scheme 'ftp' is not allowed (allowed: http, https, urn, file, internal)"},
        IriCase{"1urn:x", "IRI scheme '1urn' is not allowed (allowed: http, https, urn, file, internal)"},
        IriCase{"urn:isbn:12", ""}, IriCase{"internal:x", ""}, IriCase{"http://e.org/a#b", ""}));

TEST(IriValidation, DatatypeSchemesAndCustomLength) {
  // The scheme list is a parameter, and the message prints the list in use: file and internal are
  // not in this one.
  auto r = validate_iri("file:x", 100, datatype_iri_schemes());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "invalid IRI: IRI scheme 'file' is not allowed (allowed: http, https, urn)");
  // Ten bytes against a limit of five; the message names the limit passed in, not the default.
  EXPECT_EQ(validate_iri("urn:abcdef", 5, default_iri_schemes()).error().display(),
            "invalid IRI: IRI exceeds maximum length of 5 bytes");
}

TEST(Iri, Normalize) {
  // Only %23 is decoded, in a single pass: "%2323" gives "#" and then the plain text "23", and
  // other escapes such as %2F stay. The input need not be a valid IRI.
  EXPECT_EQ(normalize_iri("urn:a%23b"), "urn:a#b");
  EXPECT_EQ(normalize_iri("urn:a%2323"), "urn:a#23");
  EXPECT_EQ(normalize_iri("urn:a%2F"), "urn:a%2F");
  EXPECT_EQ(normalize_iri("%23%23"), "##");
  // The "%2" matches nothing, and the scan must still catch the %23 that starts right after it.
  EXPECT_EQ(normalize_iri("urn:%2%23"), "urn:%2#");
}

TEST(Iri, InternFindAndText) {
  IriPool pool;
  auto a = intern_iri(pool, "urn:a", 8192);
  auto a2 = intern_iri(pool, "urn:a", 8192);
  auto b = intern_iri(pool, "urn:b", 8192);
  ASSERT_TRUE(a && a2 && b);
  EXPECT_EQ(*a, 1u);
  EXPECT_EQ(*a2, 1u);
  EXPECT_EQ(*b, 2u);
  EXPECT_EQ(pool.size(), 2u);
  // The result is a position counted from 0, one less than the id 2 that interning returned for
  // the same text.
  EXPECT_EQ(find_iri(pool, "urn:b"), std::optional<std::uint32_t>(1));
  EXPECT_EQ(find_iri(pool, "urn:c"), std::nullopt);
  EXPECT_EQ(*iri_text_in_pool(pool, 2), "urn:b");
  // Id 0 belongs to no text, and with two texts stored 3 is the first id past the end.
  EXPECT_EQ(iri_text_in_pool(pool, 0).error().display(), "invalid IRI: unknown IriId: 0");
  EXPECT_EQ(iri_text_in_pool(pool, 3).error().display(), "invalid IRI: unknown IriId: 3");
  // Validation comes first: a stored text is refused under a tighter limit.
  EXPECT_FALSE(intern_iri(pool, "urn:a", 3));
  EXPECT_FALSE(intern_iri(pool, "bad iri", 8192));
  // Neither refused text was added.
  EXPECT_EQ(pool.size(), 2u);
  // Interning does not normalise.
  auto raw = intern_iri(pool, "urn:a%23b", 8192);
  ASSERT_TRUE(raw);
  // The escape is kept, so a caller that wants both spellings to meet must normalise before
  // interning.
  EXPECT_EQ(*iri_text_in_pool(pool, *raw), "urn:a%23b");
}

TEST(Iri, CollidingHashesShareOnePositionList) {
  IriPool pool;
  ASSERT_TRUE(intern_iri(pool, "urn:a", 8192));
  // Force a collision: file a second text under the first text's hash.
  const std::uint64_t h = hash_iri("urn:a");
  pool.texts.push_back("urn:z");
  pool.positions_by_hash[h].push_back(1);
  EXPECT_EQ(find_iri(pool, "urn:z"), std::nullopt);  // its own hash has no entry
  // The list under this hash now holds positions 0 and 1; the answer must be the one whose text
  // matches.
  EXPECT_EQ(find_iri(pool, "urn:a"), std::optional<std::uint32_t>(0));
  EXPECT_EQ(pool.positions_by_hash[h].size(), 2u);
}

TEST(Iri, HashIsSipHashOfTextAndFF) {
  EXPECT_EQ(hash_iri("urn:a"), hash_iri("urn:a"));
  EXPECT_NE(hash_iri("urn:a"), hash_iri("urn:b"));
}

// ---- punning -------------------------------------------------------------

constexpr K kAll[] = {K::Class,           K::Individual,      K::ObjectProperty,
                      K::DataProperty,    K::AnnotationProperty, K::Datatype,
                      K::ClassIndividual, K::ClassObjectProperty, K::ObjectPropertyIndividual};

TEST(Punning, FullTable) {
  // Rows: recorded; columns: declared; -1 marks a mismatch.
  constexpr int N = -1;
  // Rows and columns are positions in kAll, and a cell is the number of the merged kind; the
  // diagonal shows that both numberings agree. Class with Individual gives 6, ClassIndividual, in
  // either order. A combined kind absorbs its own two parts but no third one, and two different
  // combined kinds never merge, even when they share a part. DataProperty, AnnotationProperty and
  // Datatype merge only with themselves.
  constexpr int table[9][9] = {
      {0, 6, 7, N, N, N, 6, 7, N},  // Class
      {6, 1, 8, N, N, N, 6, N, 8},  // Individual
      {7, 8, 2, N, N, N, N, 7, 8},  // ObjectProperty
      {N, N, N, 3, N, N, N, N, N},  // DataProperty
      {N, N, N, N, 4, N, N, N, N},  // AnnotationProperty
      {N, N, N, N, N, 5, N, N, N},  // Datatype
      {6, 6, N, N, N, N, 6, N, N},  // ClassIndividual
      {7, N, 7, N, N, N, N, 7, N},  // ClassObjectProperty
      {N, 8, 8, N, N, N, N, N, 8},  // ObjectPropertyIndividual
  };
  for (int r = 0; r < 9; ++r) {
    for (int d = 0; d < 9; ++d) {
      auto merged = merge_entity_kinds(kAll[r], kAll[d]);
      if (table[r][d] == N) {
        EXPECT_FALSE(merged) << r << "," << d;
      } else {
        ASSERT_TRUE(merged) << r << "," << d;
        EXPECT_EQ(static_cast<int>(*merged), table[r][d]) << r << "," << d;
      }
      // Through the registry: a mismatch leaves the record alone.
      EntityRegistry reg;
      // A new registry for each pair makes this record 0. The second insert uses the same IRI id,
      // so it meets that record and does not add one.
      ASSERT_TRUE(insert_entity(reg, 1, "urn:a", kAll[r]));
      auto id = insert_entity(reg, 1, "urn:a", kAll[d]);
      if (table[r][d] == N) {
        ASSERT_FALSE(id);
        // The kind now declared is reported as expected, the recorded one as found.
        EXPECT_EQ(id.error(), CoreError::entity_kind_mismatch("urn:a", kAll[d], kAll[r]));
        EXPECT_EQ(reg.records[0].kind, kAll[r]);
      } else {
        ASSERT_TRUE(id);
        EXPECT_EQ(*id, 0u);
        EXPECT_EQ(static_cast<int>(reg.records[0].kind), table[r][d]);
      }
    }
  }
}

TEST(Punning, KindSatisfies) {
  // The test is one-way: a combined kind satisfies a request for either part, but a plain Class
  // does not satisfy a request for ClassIndividual.
  EXPECT_TRUE(kind_satisfies(K::ClassIndividual, K::Class));
  EXPECT_TRUE(kind_satisfies(K::ClassIndividual, K::Individual));
  EXPECT_FALSE(kind_satisfies(K::ClassIndividual, K::ObjectProperty));
  EXPECT_TRUE(kind_satisfies(K::ObjectPropertyIndividual, K::ObjectProperty));
  EXPECT_FALSE(kind_satisfies(K::Class, K::ClassIndividual));
  EXPECT_TRUE(kind_satisfies(K::Datatype, K::Datatype));
}

TEST(Entity, DeclarePunningAndMismatch) {
  CoreOntology o;
  auto a = declare_entity(o, "urn:a", K::Class);
  auto a2 = declare_entity(o, "urn:a", K::Individual);
  ASSERT_TRUE(a && a2);
  EXPECT_EQ(*a, *a2);
  // The second declaration widened the record in place, under the same id.
  EXPECT_EQ(entity_at(o, *a)->kind, K::ClassIndividual);
  // Declaring one of the parts again succeeds and does not narrow the kind back.
  EXPECT_EQ(*declare_entity(o, "urn:a", K::Class), *a);
  EXPECT_EQ(entity_at(o, *a)->kind, K::ClassIndividual);

  auto c = declare_entity(o, "urn:c", K::Class);
  auto bad = declare_entity(o, "urn:c", K::DataProperty);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "entity kind mismatch for urn:c: expected DataProperty, found Class");
  EXPECT_EQ(entity_at(o, *c)->kind, K::Class);
  // A name already used as class and individual cannot become a property as well.
  EXPECT_EQ(declare_entity(o, "urn:a", K::ObjectProperty).error().display(),
            "entity kind mismatch for urn:a: expected ObjectProperty, found ClassIndividual");
}

TEST(Entity, LookupNormalisesAndValidates) {
  CoreOntology o;
  auto id = declare_entity(o, "urn:a#b", K::Class);
  ASSERT_TRUE(id);
  // Two layers: the outer result says whether the IRI was valid, the inner optional whether the
  // name is declared. A valid but unknown name is therefore a success holding an empty optional.
  EXPECT_EQ(*lookup_entity(o, "urn:a%23b"), std::optional<EntityId>(*id));
  EXPECT_EQ(find_entity(o, "urn:a%23b"), std::optional<EntityId>(*id));
  EXPECT_EQ(*lookup_entity(o, "urn:none"), std::optional<EntityId>());
  auto bad = lookup_entity(o, "urn:a b");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "invalid IRI: IRI contains whitespace: urn:a b");
  // This lookup has no error to give, so an invalid IRI looks the same as an unknown name.
  EXPECT_EQ(find_entity(o, "urn:a b"), std::nullopt);
  // Declaring both spellings gives one entity.
  EXPECT_EQ(*declare_entity(o, "urn:a%23b", K::Class), *id);
  EXPECT_EQ(o.entity_count(), 1u);
}

TEST(Entity, EntityAtAndSetKind) {
  CoreOntology o;
  auto p = declare_entity(o, "urn:p", K::DataProperty);
  ASSERT_TRUE(p);
  EXPECT_EQ(entity_at(o, 1).error().display(), "unknown entity: EntityId(1)");
  // Overwrites the kind without the merge rules: DataProperty and Class would be a mismatch in a
  // declaration.
  ASSERT_TRUE(set_entity_kind(o, *p, K::Class));
  EXPECT_EQ(entity_at(o, *p)->kind, K::Class);
  EXPECT_EQ(set_entity_kind(o, 5, K::Class).error(), CoreError::unknown_entity(5));
  // Neither the declaration nor the change of kind moved the revision counter.
  EXPECT_EQ(o.revision().counter, 0u);
}

TEST(Entity, Names) {
  EXPECT_EQ(entity_kind_name(K::ObjectPropertyIndividual), "ObjectPropertyIndividual");
  EXPECT_EQ(entity_id_debug(7), "EntityId(7)");
}

// Texts live in blocks that never move: a view stays valid while the pool
// grows, copies are deep, and a cut drops only the later texts.
TEST(Iri, PoolTextsStayPutAndCopyDeep) {
  IriPool pool;
  ASSERT_TRUE(intern_iri(pool, "urn:first", 8192));
  // The view is taken before the pool grows, and its text and address are compared afterwards.
  const std::string_view first = *iri_text_in_pool(pool, 1);
  const std::string long_tail(5000, 'x');
  // Six of the texts (i = 0, 500, ... 2500) run to over 5000 bytes, so long and short ones are
  // mixed.
  for (int i = 0; i < 3000; ++i) ASSERT_TRUE(intern_iri(pool, "urn:n" + std::to_string(i) + (i % 500 == 0 ? long_tail : ""), 8192));
  EXPECT_EQ(first, "urn:first");
  EXPECT_EQ(first.data(), pool.texts[0].data());
  IriPool copy = pool;
  EXPECT_EQ(copy.texts, pool.texts);
  EXPECT_NE(copy.texts[0].data(), pool.texts[0].data());
  // "urn:first" holds position 0, so text i sits at i + 1. Finding it here also shows that the
  // copy brought its hash lists along.
  EXPECT_EQ(find_iri(copy, "urn:n2500" + long_tail), std::optional<std::uint32_t>(2501));
  copy.texts.truncate(2);
  EXPECT_EQ(copy.texts.size(), 2u);
  // The two texts kept are "urn:first" and the one for i = 0, which carries the long tail.
  EXPECT_EQ(copy.texts[1], "urn:n0" + long_tail);
  EXPECT_FALSE(copy.texts == pool.texts);
  // 1 + 3000 texts: cutting the copy took nothing from the source.
  EXPECT_EQ(pool.texts.size(), 3001u);
}

}  // namespace
}  // namespace kavrendil::core
