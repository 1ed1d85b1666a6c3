// Annotations, imports and declarations met as components: none of them
// gives a logical axiom (declarations were entered before the loop, imports
// are loaded by the caller), so the mapping only notes them in the report
// and keeps the told store's batches going past them.
#include "parser/internal/mapper.hpp"

namespace kavrendil::parser::mapper {

void ComponentMapper::map_non_logical(ComponentKind ck) {
  switch (ck) {
    case ComponentKind::Import: return observe(OwlConstruct::Import);
    case ComponentKind::OntologyAnnotation:
    case ComponentKind::AnnotationAssertion:
    case ComponentKind::SubAnnotationPropertyOf:
    case ComponentKind::AnnotationPropertyDomain:
    case ComponentKind::AnnotationPropertyRange: return observe(OwlConstruct::Annotation);
    default: return;  // Declaration
  }
}

bool leaves_store_alone(ComponentKind kind) {
  switch (kind) {
    case ComponentKind::Declaration:
    case ComponentKind::Import:
    case ComponentKind::OntologyAnnotation:
    case ComponentKind::AnnotationAssertion:
    case ComponentKind::SubAnnotationPropertyOf:
    case ComponentKind::AnnotationPropertyDomain:
    case ComponentKind::AnnotationPropertyRange: return true;
    default: return false;
  }
}

}  // namespace kavrendil::parser::mapper
