// OWL/XML reader on libxml2's SAX2 parser, reading the caller's bytes in
// place. Each child of the root is collected from the parser's events into a
// small element tree and then turned into model nodes, so memory stays
// bounded by the largest single axiom.
//
// Network access is off and neither external entities nor DTDs are loaded.
//
// This file runs the read; the reader's parts live in owlxml_*.cpp (see
// internal/owlxml_reader.hpp).
#include "owl/internal/owlxml_reader.hpp"

namespace kavrendil::owl {

namespace owlxml {

std::expected<Ontology, ReadError> Reader::run() {
  if (bytes_.size() > static_cast<std::size_t>(INT32_MAX)) {
    return std::unexpected(ReadError{"document too large for the XML reader", 0, 0});
  }
  xmlInitParser();
  // Some encoding errors are reported through the generic handler of the
  // calling thread; keep them off stderr for the length of this read.
  GenericErrorGuard quiet;
  // The default SAX2 handlers stay for the document type declaration (they
  // record internal entities); elements, text and references come here.
  xmlSAXHandler sax;
  xmlSAXVersion(&sax, 2);
  sax.startElementNs = &Reader::on_start;
  sax.endElementNs = &Reader::on_end;
  sax.characters = &Reader::on_text;
  sax.ignorableWhitespace = &Reader::on_text;
  sax.cdataBlock = &Reader::on_text;
  sax.reference = &Reader::on_reference;
  sax.comment = nullptr;
  sax.processingInstruction = nullptr;
  sax.warning = nullptr;
  sax.error = nullptr;
  sax.fatalError = nullptr;
  sax.serror = &Reader::on_error;
  // The push parser: the bytes go in by large pieces, so the parser's copy
  // stays small, and a start tag is parsed once it is whole.
  std::size_t first = std::min<std::size_t>(bytes_.size(), 4);  // enough to tell the encoding
  creating_ = this;
  ctxt_ = xmlCreatePushParserCtxt(&sax, nullptr, bytes_.data(), static_cast<int>(first), nullptr);
  creating_ = nullptr;
  if (!ctxt_) return std::unexpected(ReadError{"cannot create XML parser", 0, 0});
  ctxt_->_private = this;
  // No XML_PARSE_NOENT and no XML_PARSE_DTDLOAD: external entities and
  // DTDs are never fetched; XML_PARSE_NONET forbids network access outright.
  // No XML_PARSE_HUGE: libxml2's size and depth limits stay in force.
  xmlCtxtUseOptions(ctxt_, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  o_.begin_bulk();
  o_.reserve_for_document(bytes_.size() / 2);  // OWL/XML spends about twice the bytes of functional syntax
  constexpr std::size_t kPiece = 1u << 16;
  for (std::size_t at = first;;) {
    if (core::is_cancelled()) {
      fail_here(core::kLoadCancelledText);
      break;
    }
    std::size_t n = std::min(kPiece, bytes_.size() - at);
    bool last = at + n == bytes_.size();
    xmlParseChunk(ctxt_, bytes_.data() + at, static_cast<int>(n), last ? 1 : 0);
    at += n;
    if (last || failed() || ctxt_->disableSAX) break;
  }
  finish_document();
  o_.end_bulk();
  if (ctxt_->myDoc) xmlFreeDoc(ctxt_->myDoc);
  ctxt_->myDoc = nullptr;
  xmlFreeParserCtxt(ctxt_);
  ctxt_ = nullptr;
  if (error_) return std::unexpected(std::move(*error_));
  return std::move(o_);
}

}  // namespace owlxml

std::expected<Ontology, ReadError> read_owlxml(std::string_view bytes, BlankNodeScope& scope,
                                               const ReadOptions& options) {
  owlxml::Reader reader(bytes, scope, options);
  return reader.run();
}

}  // namespace kavrendil::owl
