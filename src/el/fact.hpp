#pragma once
// Facts and traces of the EL engine.
//
// Ids in facts are entity ids for named classes and properties. Class
// expressions of the DL store that the engine reasons over appear with bit 31
// set (CeId = id & 0x7fffffff); concepts the engine makes itself (a filler
// joined with a property's ranges, an individual in a consistency check) have
// bits 31 and 30 set, and so do properties it makes itself (the links that
// split a chain of three or more properties). kTopConcept / kBottomConcept stand for owl:Thing and
// owl:Nothing when the ontology registers no such class.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/types.hpp"

namespace kavrendil::el {

inline constexpr std::uint32_t kExprBit = 0x80000000u;
inline constexpr std::uint32_t kEngineMadeBits = 0xC0000000u;
inline constexpr std::uint32_t kTopConcept = 0xFFFFFFFEu;
inline constexpr std::uint32_t kBottomConcept = 0xFFFFFFFFu;

inline bool is_expression_concept(std::uint32_t id) { return (id & kEngineMadeBits) == kExprBit; }
inline bool is_engine_made_concept(std::uint32_t id) { return (id & kEngineMadeBits) == kEngineMadeBits; }
inline bool is_named_concept(std::uint32_t id) { return (id & kExprBit) == 0; }
inline bool is_engine_made_property(std::uint32_t id) { return (id & kEngineMadeBits) == kEngineMadeBits; }

struct ElFact {
  enum class Kind : std::uint8_t { Axiom = 0, Subsumption = 1, Existential = 2, SubProperty = 3, DlAxiom = 4 };
  Kind kind = Kind::Subsumption;
  std::uint32_t a = 0;  // axiom id / sub / DL axiom index
  std::uint32_t b = 0;  // sup / property
  std::uint32_t c = 0;  // filler

  static ElFact axiom(core::AxiomId id) { return {Kind::Axiom, id, 0, 0}; }
  static ElFact dl_axiom(std::uint32_t index) { return {Kind::DlAxiom, index, 0, 0}; }
  static ElFact subsumption(std::uint32_t sub, std::uint32_t sup) { return {Kind::Subsumption, sub, sup, 0}; }
  static ElFact existential(std::uint32_t sub, std::uint32_t property, std::uint32_t filler) {
    return {Kind::Existential, sub, property, filler};
  }
  static ElFact sub_property(std::uint32_t sub, std::uint32_t sup) { return {Kind::SubProperty, sub, sup, 0}; }

  bool operator==(const ElFact&) const = default;
  template <typename H>
  friend H AbslHashValue(H h, const ElFact& f) {
    return H::combine(std::move(h), static_cast<std::uint8_t>(f.kind), f.a, f.b, f.c);
  }
};

// One derivation: the rule's name, its premises in rule order and the new fact.
struct ElTrace {
  std::string_view rule;  // one of the static rule names
  std::vector<ElFact> premises;
  ElFact conclusion;

  bool operator==(const ElTrace&) const = default;
};

// Rule names. The first nine are the classic completion rules; the others
// complete the engine for intersections, existentials on the left, bottom,
// disjointness, transitivity and ranges.
namespace rules {
inline constexpr std::string_view kSubTransForward = "sub_trans_forward";
inline constexpr std::string_view kSubTransBackward = "sub_trans_backward";
inline constexpr std::string_view kExFillerSub = "ex_filler_sub";
inline constexpr std::string_view kExSubProp = "ex_sub_prop";
inline constexpr std::string_view kSubPropTransForward = "sub_prop_trans_forward";
inline constexpr std::string_view kSubPropTransBackward = "sub_prop_trans_backward";
inline constexpr std::string_view kExSuperProp = "ex_super_prop";
inline constexpr std::string_view kPropertyDomain = "property_domain";
inline constexpr std::string_view kPropertyRange = "property_range";
// Added rules.
inline constexpr std::string_view kConjDecomp = "conj_decomp";
inline constexpr std::string_view kConjIntro = "conj_intro";
inline constexpr std::string_view kExDecomp = "ex_decomp";
inline constexpr std::string_view kExInherit = "ex_inherit";
inline constexpr std::string_view kExLeft = "ex_left";
inline constexpr std::string_view kExLeftTrans = "ex_left_trans";
inline constexpr std::string_view kBottomEx = "bottom_ex";
inline constexpr std::string_view kDisjointClash = "disjoint_clash";
inline constexpr std::string_view kTopIntro = "top_intro";
inline constexpr std::string_view kRangeConj = "range_conj";
inline constexpr std::string_view kReflexiveSelf = "reflexive_self";
inline constexpr std::string_view kPropChain = "prop_chain";
// A non-empty class below {a} is a: a holds what it holds (premises: the
// class below {a} and below the fact, and the links that reach it from an
// individual or owl:Thing).
// {a} as an axiom writes it is the engine's concept of the individual a
// (a data value an axiom asserts: the fact over the value's concept).
inline constexpr std::string_view kOneOf = "one_of";
inline constexpr std::string_view kNominalMerge = "nominal_merge";
// A subsumption found by saturating under the assumption that the class is
// not empty (premises: the told facts that derivation used).
inline constexpr std::string_view kNominalRoot = "nominal_root";
}  // namespace rules

}  // namespace kavrendil::el
