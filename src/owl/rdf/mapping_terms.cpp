// What a term of the graph stands for where the mapping meets it: the
// larger term interpretations (literals, annotation values, rule
// arguments, numbers), lists, and marking an expression as used.
#include "owl/rdf/internal/mapper.hpp"

namespace kavrendil::owl::rdf::mapping {

// Sorts terms into nodes, numbers and yes/no answers for the rest of the mapping. A term that does
// not fit gives kNone, nullopt or false, with no error set here, so the caller can decide what
// follows. A broken list goes through fail instead, which keeps the first error and ignores later
// ones.
void Mapper::fail(std::string message, std::uint32_t line) {
  if (!error_) error_ = ReadError{std::move(message), line, 0};
}

void Mapper::use(TermId t) {
  if (!is_blank(t) || expr_kind_[t] == ExprKind::None || used_[t]) return;
  std::vector<TermId> stack{t};
  // Terms are marked before they are pushed, so an expression shared by two parents, or one that
  // reaches itself, is walked once and the loop ends. The explicit stack keeps deep nesting off
  // the call stack.
  used_[t] = 1;
  while (!stack.empty()) {
    TermId x = stack.back();
    stack.pop_back();
    for (std::uint32_t k = 0; k < expr_count_[x]; ++k) {
      TripleIndex i = expr_pool_[expr_first_[x] + k];
      consume(i);
      TermId o = tr(i).o;
      if (is_blank(o) && expr_kind_[o] != ExprKind::None && !used_[o]) {
        used_[o] = 1;
        stack.push_back(o);
      }
    }
  }
}

bool Mapper::list(TermId head, std::vector<TermId>& items, std::vector<TripleIndex>& cells, std::uint32_t line) {
  auto r = read_list(g_, head, items, &cells);
  if (r) return true;
  // The caller's line stands in when the list reader knows none (0).
  fail(r.error().message, r.error().line != 0 ? r.error().line : line);
  return false;
}

NodeId Mapper::literal(TermId t) {
  if (!is_literal(t)) return kNone;
  const Term& term = t_[t];
  std::optional<std::string_view> datatype;
  std::optional<std::string_view> language;
  // A language tag wins over a datatype; with neither, both stay unset.
  if (!term.lang.empty()) {
    language = term.lang;
  } else if (term.datatype != 0) {
    datatype = t_[term.datatype].text;
  }
  return o_.literal(term.text, datatype, language);
}

NodeId Mapper::ann_value(TermId t) {
  if (is_iri(t)) return name(NodeKind::Iri, t);
  if (is_literal(t)) return literal(t);
  if (is_blank(t) && role_[t] == Role::Plain) return anonymous(t);
  return kNone;
}

NodeId Mapper::iarg(TermId t) {
  if (has_kind(t, kVariableBit)) return name(NodeKind::Variable, t);
  return individual(t);
}

NodeId Mapper::darg(TermId t) {
  if (has_kind(t, kVariableBit)) return name(NodeKind::Variable, t);
  return literal(t);
}

std::optional<std::uint32_t> Mapper::non_negative_integer(TermId t) const {
  if (!is_literal(t)) return std::nullopt;
  const Term& term = t_[t];
  if (!term.lang.empty()) return std::nullopt;
  // Any datatype under kXsdNs passes and the digits decide: "3" gives 3, while "3.0" stops at the
  // dot.
  if (term.datatype != 0 && !t_[term.datatype].text.starts_with(kXsdNs)) return std::nullopt;
  std::string_view s = term.text;
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  // One plus sign is dropped, so "+7" gives 7, but "+" alone is left empty and "++7" fails in the
  // loop.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit stops long input before the 64-bit value can wrap. kNone itself is
    // refused, so no result equals it.
    if (value >= kNone) return std::nullopt;  // beyond what a component can hold
  }
  return static_cast<std::uint32_t>(value);
}

bool Mapper::is_builtin_datatype(TermId t) const {
  if (!is_iri(t)) return false;
  switch (t) {
    case v::rdfs_Literal: case v::rdf_PlainLiteral: case v::rdf_langString: case v::owl_real: case v::owl_rational:
      return true;
    default:
      return t_[t].text.starts_with(kXsdNs) || t_[t].text == "http://www.w3.org/1999/02/22-rdf-syntax-ns#XMLLiteral";
  }
}

bool Mapper::is_true(TermId t) const {
  if (!is_literal(t)) return false;
  const Term& term = t_[t];
  if (!term.lang.empty() || (term.datatype != 0 && term.datatype != v::xsd_boolean)) return false;
  // A boolean's lexical form is taken with its surrounding whitespace collapsed away.
  std::string_view text = term.text;
  // Only a typed boolean is trimmed: " 1 " becomes "1" and holds, while an untyped " 1 " does not.
  // All-space text becomes empty, hence false.
  if (term.datatype == v::xsd_boolean) {
    constexpr std::string_view kSpace = " \t\r\n";
    const std::size_t b = text.find_first_not_of(kSpace);
    text = b == std::string_view::npos ? std::string_view() : text.substr(b, text.find_last_not_of(kSpace) - b + 1);
  }
  return text == "true" || text == "1";
}

}  // namespace kavrendil::owl::rdf::mapping
