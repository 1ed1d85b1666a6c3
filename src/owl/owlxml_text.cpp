// Attribute text as the document means it: xml:base resolution, prefixed
// names expanded, and internal entities decoded within the depth and size
// budgets (no external entity is ever read).
#include "owl/internal/owlxml_reader.hpp"

namespace kavrendil::owl::owlxml {

// Works on attribute values through state held in the reader. current_base caches a base in the
// innermost frame, and resolve uses it to make a relative value absolute; expand instead joins a
// declared prefix to a local part. attribute_value starts the decoding of references, which
// recurses through decode_attribute and charges a byte count shared across calls. The bool methods
// that report an error return false, and their output may then hold partial text.
const std::string* Reader::current_base() {
  if (frames_.empty()) return nullptr;
  BaseFrame& top = frames_.back();
  // Worked out once per frame, on first use. The flag is set first, so a failed build is
  // remembered too and not tried again.
  if (!top.resolved) {
    top.resolved = true;
    // An accumulated base that starts this way is already absolute, so outer frames cannot change
    // it and the walk ends early.
    auto stops = [](const std::string& s) {
      return s.starts_with("http://") || s.starts_with("ftp://") || s.starts_with("urn:");
    };
    std::string acc = top.raw;
    bool ok = true;
    // Goes from the next outer frame to the outermost: with three frames, i starts at 2 and the
    // body sees 1, then 0.
    for (std::size_t i = frames_.size() - 1; i-- > 0 && !stops(acc);) {
      xmlChar* built = xmlBuildURI(reinterpret_cast<const xmlChar*>(acc.c_str()),
                                   reinterpret_cast<const xmlChar*>(frames_[i].raw.c_str()));
      if (!built) {
        ok = false;
        break;
      }
      acc = reinterpret_cast<const char*>(built);
      xmlFree(built);
    }
    top.has_base = ok && !acc.empty();
    top.base = ok ? std::move(acc) : std::string();
  }
  return top.has_base ? &top.base : nullptr;
}

// Rewrites value in place. It stays as written when it has a scheme, when there is no base, or
// when the URI cannot be built.
void Reader::resolve(std::string& value) {
  if (has_scheme(value)) return;
  const std::string* base = current_base();
  if (!base) return;
  // "#name" with a plain name, the common relative form: the base as the
  // resolver writes it, then the name. The resolver's answer for "#a"
  // gives that prefix once per base.
  if (plain_fragment(value)) {
    BaseFrame& top = frames_.back();
    // State 0 means not tried, 1 means the prefix is usable, and 2 sends each plain fragment of
    // this frame to the full resolver.
    if (top.fragment_state == 0) {
      top.fragment_prefix = build_uri("#a", *base);
      bool ok = top.fragment_prefix.size() >= 2 && top.fragment_prefix.ends_with("#a");
      // Drops only the "a" and keeps the "#", so "#Dog" becomes the prefix followed by "Dog".
      if (ok) top.fragment_prefix.pop_back();
      top.fragment_state = ok ? 1 : 2;
    }
    if (top.fragment_state == 1) {
      scratch_.assign(top.fragment_prefix);
      scratch_.append(std::string_view(value).substr(1));
      // The swap hands value's old buffer to scratch_, which can reuse it next time.
      value.swap(scratch_);
      return;
    }
  }
  value = build_uri(value, *base);
}

std::string Reader::build_uri(const std::string& value, const std::string& base) {
  xmlChar* built = xmlBuildURI(reinterpret_cast<const xmlChar*>(value.c_str()),
                               reinterpret_cast<const xmlChar*>(base.c_str()));
  if (!built) return value;
  std::string out(reinterpret_cast<const char*>(built));
  xmlFree(built);
  return out;
}

// A bare "#" and names with other characters, such as "%" or non-ASCII bytes, are refused, since
// the resolver may treat them differently.
bool Reader::plain_fragment(std::string_view value) {
  if (value.size() < 2 || value[0] != '#') return false;
  for (char c : value.substr(1)) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~';
    if (!plain) return false;
  }
  return true;
}

bool Reader::expand(const Elem& e, std::string_view abbreviated, std::string& out) {
  // Splits at the first colon: "a:b:c" looks up "a" and appends "b:c", while ":x" looks up the
  // empty prefix.
  auto colon = abbreviated.find(':');
  if (colon == std::string_view::npos) {
    fail(e, fmt::format("abbreviated IRI '{}' has no prefix", abbreviated));
    return false;
  }
  auto it = prefixes_.find(abbreviated.substr(0, colon));
  if (it == prefixes_.end()) {
    fail(e, fmt::format("undeclared prefix '{}:'", abbreviated.substr(0, colon)));
    return false;
  }
  out = it->second;
  out.append(abbreviated.substr(colon + 1));
  return true;
}

xmlEntityPtr Reader::entity(std::string_view name) {
  // libxml2 needs a null-terminated name, and a view into the text has no terminator.
  entity_name_.assign(name);
  return ctxt_->myDoc ? xmlGetDocEntity(ctxt_->myDoc, reinterpret_cast<const xmlChar*>(entity_name_.c_str()))
                      : xmlGetPredefinedEntity(reinterpret_cast<const xmlChar*>(entity_name_.c_str()));
}

bool Reader::over_budget(std::size_t more, const std::string& out) {
  // The running total is charged before the test and also grows across nested calls. The size of
  // out is tested separately because character references and predefined entities add text that is
  // not charged.
  if ((expanded_bytes_ += more) > kMaxEntityBytes || out.size() > kMaxEntityBytes) {
    fail_here(fmt::format("entity expansion exceeds limit of {} bytes", kMaxEntityBytes));
    return true;
  }
  return false;
}

bool Reader::expand_entity(std::string_view name, std::string& out, int depth) {
  // The depth limit also ends the recursion for an entity that refers to itself.
  if (depth > kMaxEntityDepth) {
    fail_here(fmt::format("entity nesting depth exceeds maximum of {}", kMaxEntityDepth));
    return false;
  }
  xmlEntityPtr ent = entity(name);
  if (!ent) {
    fail_here(fmt::format("undeclared entity '&{};'", name));
    return false;
  }
  if (ent->etype != XML_INTERNAL_GENERAL_ENTITY && ent->etype != XML_INTERNAL_PREDEFINED_ENTITY) {
    fail_here(fmt::format("external entity '&{};' is not loaded", name));
    return false;
  }
  std::string_view content = sv(ent->content);
  for (std::size_t i = 0; i < content.size();) {
    char c = content[i];
    if (c == '<') {
      fail_here(fmt::format("entity '&{};' holds markup, which is not supported", name));
      return false;
    }
    if (c == '&') {
      auto semi = content.find(';', i);
      if (semi == std::string_view::npos) {
        fail_here(fmt::format("malformed reference in entity '&{};'", name));
        return false;
      }
      std::string_view ref = content.substr(i + 1, semi - i - 1);
      if (!ref.empty() && ref[0] == '#') {
        out += content.substr(i, semi - i + 1);  // character references are rare here; keep as written
      } else if (!expand_entity(ref, out, depth + 1)) {
        return false;
      }
      i = semi + 1;
    } else {
      out += c;
      ++i;
    }
    // Charges one per character or reference at each level, so even references that expand to
    // nothing use up the budget.
    if (over_budget(1, out)) return false;
  }
  return true;
}

// Appends to out, so nested calls add their text in place.
bool Reader::decode_attribute(std::string_view text, std::string& out, int depth) {
  if (depth > kMaxEntityDepth) {
    fail_here(fmt::format("entity nesting depth exceeds maximum of {}", kMaxEntityDepth));
    return false;
  }
  for (std::size_t i = 0; i < text.size();) {
    std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) amp = text.size();
    out.append(text.substr(i, amp - i));
    // Charges just the literal run before the next reference.
    if (over_budget(amp - i, out)) return false;
    if (amp == text.size()) break;
    std::size_t semi = text.find(';', amp);
    if (semi == std::string_view::npos) {
      fail_here("malformed reference in an attribute value");
      return false;
    }
    std::string_view ref = text.substr(amp + 1, semi - amp - 1);
    // Moves past the semicolon before the reference is handled, so the continue below resumes at
    // the right place.
    i = semi + 1;
    if (!ref.empty() && ref[0] == '#') {
      std::uint32_t code = 0;
      bool hex = ref.size() > 1 && ref[1] == 'x';
      std::string_view digits = ref.substr(hex ? 2 : 1);
      auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
      // The end-pointer test rejects trailing characters, as in "#12z"; zero, surrogates and
      // values above 0x10FFFF are refused as well. "#x41" is read in base 16 as 65 and gives "A".
      if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size() || code == 0 ||
          code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        fail_here(fmt::format("malformed character reference '&{};'", ref));
        return false;
      }
      core::append_utf8(out, code);
      continue;
    }
    xmlEntityPtr ent = entity(ref);
    if (!ent) {
      fail_here(fmt::format("undeclared entity '&{};'", ref));
      return false;
    }
    if (ent->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
      // Appended without another scan: the "&" that "&amp;" yields would otherwise be taken as the
      // start of a new reference.
      out.append(sv(ent->content));
    } else if (ent->etype != XML_INTERNAL_GENERAL_ENTITY) {
      fail_here(fmt::format("external entity '&{};' is not loaded", ref));
      return false;
    } else if (!decode_attribute(sv(ent->content), out, depth + 1)) {
      return false;
    }
  }
  return true;
}

bool Reader::attribute_value(std::string_view raw, std::string& out) {
  out.clear();
  // Text without "&" is copied directly and charges nothing to the entity budget.
  if (raw.find('&') == std::string_view::npos) {
    out.assign(raw);
    return true;
  }
  return decode_attribute(raw, out, 0);
}

}  // namespace kavrendil::owl::owlxml
