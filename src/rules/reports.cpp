// Inconsistency reports: terms shown as text, each clash's text, and the
// record of reports (each once; a chunk keeps its own until it is stored).
// Everything that finds a clash reports through here; nothing here reads a
// triple.
#include "rules/state.hpp"

namespace kavrendil::rules {

std::string Engine::State::show(Id id) const {
  if (id == kNone || id >= terms.size()) return "<unknown>";
  const Term& t = terms[id];
  switch (t.kind) {
    case TermKind::Iri: return "<" + t.value + ">";
    case TermKind::Blank: return "_:" + t.value;
    case TermKind::Literal: {
      std::string out = "\"" + t.value + "\"";
      if (!t.language.empty()) return out + "@" + t.language;
      if (!t.datatype.empty()) return out + "^^<" + t.datatype + ">";
      return out;
    }
  }
  return "<unknown>";
}

void Engine::State::report(std::string rule, std::string text) {
  if (chunk_out != nullptr) {
    chunk_out->reports.push_back({std::move(rule), std::move(text)});
    return;
  }
  std::string key = rule + '\n' + text;
  if (!report_set.insert(key).second) return;
  reports.push_back({std::move(rule), std::move(text)});
}

void Engine::State::report_dw(Id x, Id c, Id d) {
  report("OWLRL.CAX_DW", "inst " + show(x) + " is both " + show(c) + " and " + show(d) + " (disjoint classes)");
}

void Engine::State::report_irp(Id p, Id x) {
  report("OWLRL.PRP_IRP", "property " + show(p) + " of " + show(x) + " is irreflexive");
}

void Engine::State::report_asyp(Id p, Id x, Id y) {
  report("OWLRL.PRP_ASYP", "property " + show(p) + " of " + show(x) + " and " + show(y) + " is asymmetric");
}

void Engine::State::report_pdw(Id p, Id q, Id x, Id y) {
  report("OWLRL.PRP_PDW", "property " + show(p) + " is disjoint with " + show(q) + " for pair (" + show(x) +
                              " " + show(p) + " " + show(y) + ")");
}

void Engine::State::report_complement(Id x, Id c, Id d) {
  report("OWLRL.UNKNOWN", "inst " + show(x) + " is both " + show(c) + " and its complement " + show(d));
}

void Engine::State::report_different(Id x, Id y) {
  report("OWLRL.UNKNOWN", "individuals " + show(x) + " and " + show(y) + " are both sameAs and differentFrom");
}

}  // namespace kavrendil::rules
