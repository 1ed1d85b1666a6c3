// The reader's error state: the first failure stands, is held back while the
// start tag it was found in is not yet known whole, and stops the parser;
// libxml2's own errors are kept aside until the document ends. Every stage
// of the reader reports through here.
#include "owl/internal/owlxml_reader.hpp"

namespace kavrendil::owl::owlxml {

void Reader::on_error(void* ctx, xmlErrorPtr err) {
  auto* context = static_cast<xmlParserCtxtPtr>(ctx);
  Reader* reader = context != nullptr && context->_private != nullptr ? static_cast<Reader*>(context->_private)
                                                                       : creating_;
  if (reader == nullptr) return;
  auto& r = *reader;
  if (!err || r.xml_error_) return;
  if (err->level < XML_ERR_ERROR) return;
  std::string msg = err->message ? err->message : "XML error";
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  r.xml_error_ = ReadError{fmt::format("malformed XML: {}", msg), static_cast<std::size_t>(std::max(err->line, 0)),
                           static_cast<std::size_t>(std::max(err->int2, 0))};
}

void Reader::fail(std::string message, std::size_t line, std::size_t column) {
  if (failed()) return;
  if (in_start_tag_) {
    // libxml2 reports a start tag before it has seen the tag's closing
    // '>' (at the end of the input); what is wrong with the element only
    // counts once the next event shows the tag was whole.
    pending_ = ReadError{std::move(message), line, column};
    return;
  }
  error_ = ReadError{std::move(message), line, column};
  if (ctxt_) xmlStopParser(ctxt_);
}

void Reader::settle() {
  if (!pending_ || error_) return;
  error_ = std::move(pending_);
  pending_.reset();
  if (ctxt_) xmlStopParser(ctxt_);
}

void Reader::fail(const Elem& e, std::string message) { fail(std::move(message), e.line, e.column); }

}  // namespace kavrendil::owl::owlxml
