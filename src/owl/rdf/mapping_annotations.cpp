// Pass 4 and pass 8: reifications (owl:Axiom and owl:Annotation nodes) and
// the annotations they carry onto the components, and the ontology's own
// annotations.
#include "owl/rdf/internal/mapper.hpp"

#include <fmt/format.h>

namespace kavrendil::owl::rdf::mapping {

// Files each reifying node under the triple it describes, so emit and annotations_of can look a
// triple up directly. A node with two sources is rejected by the size test, which also keeps it
// from being entered twice.
void Mapper::index_reifications() {
  for (TripleIndex i = 0; i < g_.size(); ++i) {
    const Triple& x = tr(i);
    if (x.p != v::owl_annotatedSource) continue;
    TermId r = x.s;
    auto p = single(r, v::owl_annotatedProperty);
    auto o = single(r, v::owl_annotatedTarget);
    if (!p || !o || g_.about(r, v::owl_annotatedSource).size() != 1) continue;
    reifications_[Triple{x.o, tr(*p).o, tr(*o).o}].push_back(r);
  }
}

// Builds one annotation from each triple about x that is still free and whose predicate and value
// both convert. Reifications of such a triple become its nested annotations through recursion, so
// depth grows by one per level.
std::vector<NodeId> Mapper::annotations_of(TermId x, std::size_t depth) {
  std::vector<NodeId> out;
  if (error_) return out;
  if (depth > options_.max_depth) {
    fail(fmt::format("annotations nested deeper than {} levels", options_.max_depth),
         g_.about(x).empty() ? 0 : g_.line(g_.about(x).front()));
    return out;
  }
  if (active_.contains(x)) return out;  // a reification that annotates itself
  // Nested calls see x as active until the erase below, which is reached even when one of them
  // sets error_.
  active_.insert(x);
  for (TripleIndex i : g_.about(x)) {
    if (consumed_[i] || internal_[i]) continue;
    const Triple& t = tr(i);
    NodeId prop = ap(t.p);
    if (prop == kNone) continue;
    NodeId value = ann_value(t.o);
    if (value == kNone) continue;
    // Taken before the recursion, so a nested call cannot turn the same triple into a second
    // annotation.
    consume(i);
    std::vector<NodeId> nested;
    if (auto it = reifications_.find(t); it != reifications_.end()) {
      for (TermId r : it->second) {
        auto more = annotations_of(r, depth + 1);
        nested.insert(nested.end(), more.begin(), more.end());
        consume_reification(r);
      }
    }
    out.push_back(o_.annotation(prop, value, nested));
  }
  active_.erase(x);
  return out;
}

// Takes only the bookkeeping triples. Any other type on r stays free for later passes or the
// report.
void Mapper::consume_reification(TermId r) {
  for (TermId p : {v::owl_annotatedSource, v::owl_annotatedProperty, v::owl_annotatedTarget}) {
    for (TripleIndex i : g_.about(r, p)) consume(i);
  }
  for (TripleIndex i : g_.about(r, v::rdf_type)) {
    if (tr(i).o == v::owl_Axiom || tr(i).o == v::owl_Annotation) consume(i);
  }
}

void Mapper::emit(ComponentKind kind, std::initializer_list<NodeId> args, TripleIndex i) {
  emit(kind, std::span<const NodeId>(args.begin(), args.size()), i);
}

void Mapper::emit(ComponentKind kind, std::span<const NodeId> args, TripleIndex i) {
  consume(i);
  auto it = reifications_.find(tr(i));
  if (it == reifications_.end()) {
    o_.add_component(kind, args);
    return;
  }
  // Each reification yields its own component: two of them on one triple give two components with
  // equal arguments and separate annotation lists.
  for (TermId r : it->second) {
    auto anns = annotations_of(r, 1);
    o_.add_component(kind, args, anns);
    consume_reification(r);
  }
}

void Mapper::map_ontology_annotations() {
  if (ontology_ == 0) return;
  for (NodeId ann : annotations_of(ontology_, 0)) {
    auto ops = o_.args(ann);
    // The first two arguments are property and value, the rest are nested annotations: (p, v, n)
    // becomes arguments {p, v} annotated with {n}.
    std::vector<NodeId> pv(ops.begin(), ops.begin() + 2);
    std::vector<NodeId> nested(ops.begin() + 2, ops.end());
    o_.add_component(ComponentKind::OntologyAnnotation, pv, nested);
  }
}

}  // namespace kavrendil::owl::rdf::mapping
