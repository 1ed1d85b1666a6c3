// The parser's events: start and end tags, text and entity references,
// collected into one small element tree per axiom, with the root's prefixes
// and bases, and each tree handed on once it is whole.
#include "owl/internal/owlxml_reader.hpp"

namespace kavrendil::owl::owlxml {

// Looks the name up by pointer first and searches the element table only on a miss. Unknown is
// cached like any other kind.
X Reader::element_kind(const xmlChar* local) {
  // Names come from the parser's dictionary, one pointer per name.
  auto it = kind_cache_.find(local);
  if (it != kind_cache_.end()) return it->second;
  const auto& t = element_table();
  auto found = t.find(sv(local));
  X kind = found == t.end() ? X::Unknown : found->second;
  kind_cache_.emplace(local, kind);
  return kind;
}

// Any new event proves the previous start tag was whole, so settle() runs first and turns a held
// failure into the final one. While in_start_tag_ is set, fail() only holds what it gets. depth_
// rises last, so during the tag it still counts just the ancestors: 0 for the root, 1 for an
// axiom.
void Reader::on_start(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int, const xmlChar**,
                     int count, int defaulted, const xmlChar** attrs) {
  auto& r = self(ctx);
  r.settle();
  if (r.ignoring()) return;
  int n = given(count, defaulted);
  r.in_start_tag_ = true;
  if (r.phase_ == Phase::BeforeRoot) {
    r.start_root(local, prefix, uri, n, attrs);
  } else {
    r.start_element(local, prefix, uri, n, attrs);
  }
  r.in_start_tag_ = false;
  ++r.depth_;
}

void Reader::on_end(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto& r = self(ctx);
  r.settle();
  if (r.ignoring()) return;
  --r.depth_;
  // depth_ is back at the value it had during this element's start tag, the one push_base()
  // recorded, so only a base set by this very element is dropped.
  if (!r.frames_.empty() && r.frames_.back().depth == r.depth_) r.frames_.pop_back();
  if (r.depth_ == 0) {
    r.phase_ = Phase::AfterRoot;
    return;
  }
  if (r.stack_.empty()) return;
  std::uint32_t top = r.stack_.back();
  r.stack_.pop_back();
  // Children end before their parents, so once the outermost element is finished its whole tree
  // is.
  if (!r.finish_elem(r.elems_[top])) return;
  // An empty stack means a direct child of the root has closed. The ids are looked up before
  // top_level() because named() reads them while building the nodes.
  if (r.stack_.empty()) {
    r.known_iris();
    r.top_level(r.el(top));
  }
}

// The parser may deliver one run of text in several pieces, so pieces are appended to the
// innermost open element and the limit is checked against the total before each append.
void Reader::on_text(void* ctx, const xmlChar* text, int len) {
  auto& r = self(ctx);
  r.settle();
  if (r.ignoring() || r.phase_ != Phase::InRoot) return;
  std::string_view t(reinterpret_cast<const char*>(text), static_cast<std::size_t>(len));
  if (!r.stack_.empty()) {
    std::string& text = r.elems_[r.stack_.back()].text;
    if (text.size() + t.size() > kMaxTextBytes) {
      r.fail_here(fmt::format("text of an element exceeds limit of {} bytes", kMaxTextBytes));
      return;
    }
    text.append(t);
    return;
  }
  // Directly under the root only XML white space may stand between the axioms.
  for (char c : t) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      r.fail_here("unexpected text inside Ontology");
      return;
    }
  }
}

void Reader::on_reference(void* ctx, const xmlChar* name) {
  auto& r = self(ctx);
  r.settle();
  if (r.ignoring() || r.phase_ != Phase::InRoot) return;
  if (r.stack_.empty()) {
    r.fail_here("entity references are not expanded");
    return;
  }
  // Expansion starts at nesting level 0. The result is added to the same text that on_text()
  // fills, so references and plain characters keep their document order.
  std::string expanded;
  if (!r.expand_entity(sv(name), expanded, 0)) return;
  r.elems_[r.stack_.back()].text += expanded;
}

// The root has no Elem, so it passes null and the failure is placed by fail_here(); for other
// elements it is placed at the element.
bool Reader::base_ok(const std::string& value, const Elem* at) {
  std::string problem = iri_start_problem(value, false);
  if (problem.empty()) return true;
  std::string message = fmt::format("invalid xml:base \"{}\": {}", value, problem);
  if (at) {
    fail(*at, std::move(message));
  } else {
    fail_here(std::move(message));
  }
  return false;
}

void Reader::push_base(std::string value) {
  BaseFrame& f = frames_.emplace_back();
  // Called from within a start tag, before on_start() raises depth_; on_end() relies on this to
  // match the frame to its element.
  f.depth = depth_;
  f.raw = std::move(value);
}

void Reader::start_root(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int n, const xmlChar** attrs) {
  std::string_view ns = sv(uri);
  if (sv(local) != "Ontology" || ns != kOwlNs) {
    fail_here(fmt::format("root element must be Ontology in the OWL namespace, found '{}'{}", qname(prefix, local),
                          ns.empty() ? std::string(" without a namespace") : fmt::format(" in namespace {}", ns)));
    return;
  }
  phase_ = Phase::InRoot;
  // Both IRIs are kept until all attributes are read, since xml:base may come after them in the
  // tag and must still apply to them.
  std::optional<std::string> ontology_iri, version_iri;
  for (int i = 0; i < n && !failed(); ++i) {
    Attr a = attribute(attrs, i);
    std::string value;
    if (a.ns == kXmlNs && a.local == "base") {
      if (attribute_value(a.value, value) && base_ok(value, nullptr)) push_base(std::move(value));
    } else if (a.ns.empty() && (a.local == "ontologyIRI" || a.local == "versionIRI")) {
      if (!attribute_value(a.value, value)) return;
      (a.local == "ontologyIRI" ? ontology_iri : version_iri) = std::move(value);
    }
  }
  if (failed()) return;
  root_frames_ = frames_.size();  // known IRIs hold under the root's own base
  if (ontology_iri) {
    resolve(*ontology_iri);
    o_.set_ontology_iri(o_.intern_iri(*ontology_iri));
  }
  if (version_iri) {
    resolve(*version_iri);
    o_.set_version_iri(o_.intern_iri(*version_iri));
  }
}

void Reader::start_element(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int n, const xmlChar** attrs) {
  // depth_ counts the open ancestors, root included. With a limit of 2, an axiom (1) and its
  // children (2) pass, and a grandchild (3) fails.
  if (std::size_t limit = std::min(options_.max_depth, kMaxXmlDepth); depth_ > limit) {
    fail_here(fmt::format("nesting depth exceeds maximum of {}", limit));
    return;
  }
  // A new tree reuses the slots of the one before, so elements and their strings need not be
  // allocated anew. Nothing may refer to an Elem of an earlier tree from here on.
  if (stack_.empty()) elems_used_ = 0;
  auto idx = static_cast<std::uint32_t>(elems_used_);
  if (elems_used_ == elems_.size()) elems_.emplace_back();
  ++elems_used_;
  Elem& e = elems_[idx];
  reset(e);
  e.line = parser_line();
  e.local = sv(local);
  std::string_view ns = sv(uri);
  // An element without a namespace is let through; only a different namespace is refused.
  if (!ns.empty() && ns != kOwlNs) {
    fail(e, fmt::format("element '{}' is not in the OWL namespace", qname(prefix, local)));
    return;
  }
  e.kind = element_kind(local);
  if (e.kind == X::Unknown) {
    fail(e, fmt::format("unknown OWL/XML element '{}'", e.local));
    return;
  }
  if (!read_attributes(e, n, attrs)) return;
  // Parents hold indexes into elems_, not pointers, so links stay valid when the pool grows.
  // Linking comes last, after the attributes were read without failure.
  if (!stack_.empty()) elems_[stack_.back()].children.push_back(idx);
  stack_.push_back(idx);
}

bool Reader::read_attributes(Elem& e, int n, const xmlChar** attrs) {
  for (int i = 0; i < n; ++i) {
    Attr a = attribute(attrs, i);
    // A field left null means the value is not read at all: an unprefixed attribute with an
    // unlisted name is passed over in silence, as is any xml: attribute other than lang and base.
    std::string* field = nullptr;
    if (a.ns == kXmlNs) {
      if (a.local == "lang") {
        field = &e.lang;
        e.has_lang = true;
      } else if (a.local == "base") {
        std::string value;
        if (!attribute_value(a.value, value) || !base_ok(value, &e)) return false;
        push_base(std::move(value));
      }
    } else if (!a.ns.empty()) {
      continue;  // foreign attributes
    } else if (a.local == "IRI") {
      field = &e.iri;
      e.has_iri = true;
    } else if (a.local == "abbreviatedIRI") {
      // Both spellings share e.iri; the flag tells later steps whether to expand a prefix or
      // resolve against the base.
      field = &e.iri;
      e.has_iri = true;
      e.iri_abbreviated = true;
    } else if (a.local == "nodeID") {
      field = &e.node_id;
      e.has_node_id = true;
    } else if (a.local == "datatypeIRI") {
      field = &e.datatype;
      e.has_datatype = true;
    } else if (a.local == "cardinality") {
      field = &e.cardinality;
      e.has_cardinality = true;
    } else if (a.local == "facet") {
      field = &e.facet;
      e.has_facet = true;
    } else if (a.local == "name") {
      field = &e.name;
      e.has_name = true;
    }
    if (field && !attribute_value(a.value, *field)) return false;
  }
  // This must come before resolve(), which changes e.iri: the tables are keyed by the IRI as
  // written. Both wait for the end of the loop, since xml:base may follow the IRI in the tag.
  if (e.has_iri && names_entity(e.kind)) known_iri(e);
  // Relative IRIs resolve against the xml:base in effect at this element.
  if (e.has_iri && !e.iri_abbreviated) resolve(e.iri);
  if (e.has_datatype) resolve(e.datatype);
  if (e.has_facet) resolve(e.facet);
  // These two carry their IRI as text, which arrives later. The base is copied now because
  // on_end() drops the element's own frame before finish_elem() uses it.
  if (e.kind == X::IRI || e.kind == X::Import) {
    const std::string* base = current_base();
    e.base = base ? *base : std::string();
  }
  return true;
}

// Only these kinds take part in the known-IRI tables; for others iri_table stays 0.
bool Reader::names_entity(X kind) {
  switch (kind) {
    case X::Class:
    case X::Datatype:
    case X::ObjectProperty:
    case X::DataProperty:
    case X::AnnotationProperty:
    case X::NamedIndividual:
    case X::Variable:
      return true;
    default:
      return false;
  }
}

// Picks the table for the IRI as written: 2 for abbreviated ones, 1 for others under the root's
// base alone, 0 for none. A nested xml:base can give the same text another meaning: if the root
// left one frame and an inner element adds a second, a plain IRI there gets 0. Abbreviated IRIs do
// not depend on the base.
void Reader::known_iri(Elem& e) {
  std::uint8_t table = e.iri_abbreviated ? 2 : frames_.size() == root_frames_ ? 1 : 0;
  if (table == 0 || !KnownIris::keeps(e.iri)) return;
  e.iri_table = table;
  // The key is a copy, because e.iri is later replaced by its resolved or expanded form while
  // named() still needs the written one.
  e.iri_key.assign(e.iri);
  e.iri_hash = KnownIris::hash(e.iri_key);
  (table == 2 ? abbreviated_ids_ : iri_ids_).prefetch(e.iri_hash);
}

// Runs once per tree, so the prefetches made at the start tags have had time to take effect. It
// stops at elems_used_ because slots beyond it hold leftovers of larger, earlier trees.
void Reader::known_iris() {
  for (std::size_t i = 0; i < elems_used_; ++i) {
    Elem& e = elems_[i];
    if (e.iri_table == 0) continue;
    e.iri_id = (e.iri_table == 2 ? abbreviated_ids_ : iri_ids_).find(e.iri_key, e.iri_hash);
  }
}

void Reader::finish_document() {
  if (error_) return;
  // A start tag with an error that no event followed: the input ended or
  // broke there, and the XML error says so.
  if (pending_ && !xml_error_ && ctxt_->wellFormed) settle();
  // A failure still held here belongs to a tag that was never completed, so it gives way to the
  // XML error below.
  pending_.reset();
  if (error_) return;
  // The parser's own message comes before the general one, and both come before the phase checks,
  // since a broken document may also lack a root or its end.
  if (xml_error_) {
    fail(xml_error_->message, xml_error_->line, xml_error_->column);
  } else if (!ctxt_->wellFormed) {
    fail_here("malformed XML");
  } else if (phase_ == Phase::BeforeRoot) {
    fail_here("no root element");
  } else if (phase_ == Phase::InRoot) {
    fail_here("unexpected end of document inside Ontology");
  }
}

// Clears only what the last use filled, so a reused slot costs little. iri_key and iri_hash may
// keep old values; they count only while iri_table is not 0.
void Reader::reset(Elem& e) {
  e.kind = X::Unknown;
  e.local = {};
  e.line = e.column = 0;
  if (e.has_iri) e.iri.clear();
  if (e.has_node_id) e.node_id.clear();
  if (e.has_datatype) e.datatype.clear();
  if (e.has_lang) e.lang.clear();
  if (e.has_cardinality) e.cardinality.clear();
  if (e.has_facet) e.facet.clear();
  if (e.has_name) e.name.clear();
  if (!e.text.empty()) e.text.clear();
  if (!e.children.empty()) e.children.clear();
  if (!e.base.empty()) e.base.clear();
  e.iri_id = kNone;
  e.iri_table = 0;
  // The flags fall last because the clears above depend on them.
  e.has_iri = e.iri_abbreviated = e.has_node_id = e.has_datatype = e.has_lang = false;
  e.has_cardinality = e.has_facet = e.has_name = false;
}

// Runs at the end tag, when the text is complete, and leaves e.iri in full form whether it came
// from an attribute or from text.
bool Reader::finish_elem(Elem& e) {
  if (e.has_iri && e.iri_abbreviated && e.iri_id == kNone) {
    std::string full;
    if (!expand(e, e.iri, full)) return false;
    e.iri = std::move(full);
    e.iri_abbreviated = false;
  }
  if (e.kind == X::IRI || e.kind == X::Import || e.kind == X::AbbreviatedIRI) {
    std::string_view t = trim(e.text);
    if (e.kind == X::AbbreviatedIRI) {
      if (!expand(e, t, e.iri)) return false;
    } else if (!has_scheme(t) && !e.base.empty()) {
      // xmlBuildURI needs a terminated string, which the trimmed view does not provide.
      std::string v(t);
      xmlChar* built = xmlBuildURI(reinterpret_cast<const xmlChar*>(v.c_str()),
                                   reinterpret_cast<const xmlChar*>(e.base.c_str()));
      // If the URI cannot be built, the text is kept as written. The built string belongs to the
      // caller and is released with xmlFree.
      e.iri = built ? std::string(reinterpret_cast<const char*>(built)) : v;
      if (built) xmlFree(built);
    } else {
      e.iri = std::string(t);
    }
    // From here on the element looks as if it had an IRI attribute, and reset() will know to clear
    // e.iri.
    e.has_iri = true;
  }
  return true;
}

}  // namespace kavrendil::owl::owlxml
