// Prints the parsed model exactly as stored, in storage order: IRIs, nodes
// (kind, scalar fields, operands), components (operands, annotations).
// Two builds give the same text only when they build the same model, ids
// and order included.
//
// usage: owl_model_dump FILE...   (.owx OWL/XML, anything else functional syntax)
#include <cstdio>
#include <fstream>
#include <string>

#include "owl/read.hpp"

using namespace kavrendil::owl;

int main(int argc, char** argv) {
  for (int f = 1; f < argc; ++f) {
    std::ifstream in(argv[f], std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string_view name(argv[f]);
    bool xml = name.size() >= 4 && name.substr(name.size() - 4) == ".owx";
    BlankNodeScope scope("d");
    auto result = xml ? read_owlxml(bytes, scope) : read_functional(bytes, scope);
    std::printf("# %s\n", argv[f]);
    if (!result) {
      std::printf("error %s\n", result.error().display().c_str());
      continue;
    }
    const Ontology& o = *result;
    std::printf("ontology %u version %u\n", o.ontology_iri().value_or(kNone), o.version_iri().value_or(kNone));
    for (const auto& [p, ns] : o.prefixes()) std::printf("prefix %s %s\n", p.c_str(), ns.c_str());
    for (IriId i = 0; i < o.iri_count(); ++i) {
      auto t = o.iri(i);
      std::printf("iri %u %.*s\n", i, static_cast<int>(t.size()), t.data());
    }
    for (NodeId i = 0; i < o.node_count(); ++i) {
      const Node& n = o.node(i);
      std::printf("node %u %d %u %u %u :", i, static_cast<int>(n.kind), n.a, n.b, n.c);
      for (NodeId x : o.args(n)) std::printf(" %u", x);
      if (n.kind == NodeKind::Literal || n.kind == NodeKind::AnonymousIndividual) {
        auto t = o.str(n.a);
        std::printf(" \"%.*s\"", static_cast<int>(t.size()), t.data());
        if (n.c != kNone) {
          auto l = o.str(n.c);
          std::printf(" @%.*s", static_cast<int>(l.size()), l.data());
        }
      }
      std::printf("\n");
    }
    for (const Component& c : o.components()) {
      std::printf("component %d :", static_cast<int>(c.kind));
      for (NodeId x : o.args(c)) std::printf(" %u", x);
      std::printf(" |");
      for (NodeId x : o.annotations(c)) std::printf(" %u", x);
      std::printf("\n");
    }
  }
  return 0;
}
