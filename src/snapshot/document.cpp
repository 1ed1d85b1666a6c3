/*
 * Turns the JSON text of an ontology snapshot into an OntologySnapshot and writes one back as
 * indented JSON. Reading goes through one Reader: read_document hands forms::read_record a
 * callback that picks the target by field index, and the forms readers fill each record in place.
 * Failures, cancellation included, travel up as a Status and end the read. Writing goes through
 * detail::write_document, which takes spans and pointers, so a caller can write parts it holds
 * without first building a snapshot; a null pointer leaves that field out.
 */
#include "snapshot/document.hpp"

#include "core/cancel.hpp"
#include "json/de.hpp"
#include "json/writer.hpp"
#include "snapshot/forms.hpp"

namespace kavrendil::snapshot {

namespace de = json::de;
using json::fail;
using json::Reader;
using json::Status;

namespace {

// The position of a name here is the index the switch in read_document receives, so the two must
// change together, along with the count in kDocument.
constexpr std::string_view kDocumentFields[] = {"format_version", "entities", "axioms",
                                                "dl",             "swrl_rules", "parse_meta"};

// Ctrl-C: looked at every few thousand records of the long arrays.
Status unless_cancelled(std::size_t records) {
  // Cancellation is returned as an ordinary JSON error with its own text, so it unwinds the same
  // way as malformed input.
  if (core::cancelled_at(records)) return fail(json::Error{core::kLoadCancelledText});
  return {};
}

// Fills out in place. After a failure out may hold part of the document, so the caller should
// discard it.
Status read_document(Reader& r, OntologySnapshot& out) {
  auto field = [&](Reader& rr, size_t i) -> Status {
    switch (i) {
      case 0: {
        auto v = de::read_u32(rr);
        if (!v) return fail(v.error());
        out.format_version = *v;
        return {};
      }
      case 1:
        out.entities.clear();
        return de::read_seq(rr, de::kSequence, [&](Reader& r3) -> Status {
          // The size plus one is the number of the record about to be read, so the first asks with
          // 1.
          if (auto st = unless_cancelled(out.entities.size() + 1); !st) return st;
          out.entities.emplace_back();
          return forms::read_snapshot_entity(r3, out.entities.back());
        });
      case 2:
        out.axioms.clear();
        return de::read_seq(rr, de::kSequence, [&](Reader& r3) -> Status {
          if (auto st = unless_cancelled(out.axioms.size() + 1); !st) return st;
          out.axioms.emplace_back();
          return forms::read_snapshot_axiom(r3, out.axioms.back());
        });
      case 3: {
        auto some = de::read_option(rr, [&](Reader& r3) -> Status {
          // The value is made before it is read into. When read_option reports none, the reset
          // below leaves the field empty whatever out held before.
          out.dl.emplace();
          return forms::read_dl_store(r3, *out.dl);
        });
        if (!some) return fail(some.error());
        if (!*some) out.dl.reset();
        return {};
      }
      case 4: {
        auto some = de::read_option(rr, [&](Reader& r3) -> Status {
          // Made before the array is read, so an empty array gives a present but empty list. That
          // differs from an absent one: write_document writes the first as an empty array and
          // omits the second.
          out.swrl_rules.emplace();
          return de::read_seq(r3, de::kSequence, [&](Reader& r4) -> Status {
            out.swrl_rules->emplace_back();
            return forms::read_swrl_rule(r4, out.swrl_rules->back());
          });
        });
        if (!some) return fail(some.error());
        if (!*some) out.swrl_rules.reset();
        return {};
      }
      // Takes the one index left, 5, which is parse_meta.
      default: {
        auto some = de::read_option(rr, [&](Reader& r3) -> Status {
          out.parse_meta.emplace();
          return forms::read_parse_meta(r3, *out.parse_meta);
        });
        if (!some) return fail(some.error());
        if (!*some) out.parse_meta.reset();
        return {};
      }
    }
  };
  // The first three fields are required; the rest may be absent or left
  // off the end of the array form.
  constexpr forms::RecordDesc kDocument{"struct OntologySnapshot", "struct OntologySnapshot with 6 elements",
                                        kDocumentFields, 6, 0x38, 0x38, true};
  return forms::read_record(r, kDocument, field);
}

}  // namespace

json::Result<OntologySnapshot> snapshot_from_str(std::string_view text) {
  Reader r(text, json::kDefaultDepth);
  OntologySnapshot snap;
  snap.format_version = 0;
  // Success needs both the document and the end check after it; otherwise the partly filled snap
  // is dropped and the error alone is returned. The format version is passed on as read, without
  // being compared to anything here.
  if (auto st = read_document(r, snap); !st) return fail(st.error());
  if (auto st = r.end(); !st) return fail(st.error());
  return snap;
}

namespace detail {

std::string write_document(std::uint32_t format_version, std::span<const SnapshotEntity> entities,
                           std::span<const SnapshotAxiom> axioms, const core::DlStore* dl,
                           const std::vector<core::SwrlRule>* swrl_rules,
                           const core::ParseMetaSummary* parse_meta) {
  json::Writer w(json::Writer::Style::Pretty, 2, 128);
  w.begin_object();
  w.key("format_version");
  w.u64(format_version);
  w.key("entities");
  w.begin_array();
  // entities and axioms are written even when empty, because the reader requires both fields.
  for (const auto& e : entities) forms::write_snapshot_entity(w, e);
  w.end_array();
  w.key("axioms");
  w.begin_array();
  for (const auto& a : axioms) forms::write_snapshot_axiom(w, a);
  w.end_array();
  if (dl) {
    w.key("dl");
    forms::write_dl_store(w, *dl);
  }
  if (swrl_rules) {
    w.key("swrl_rules");
    w.begin_array();
    for (const auto& rule : *swrl_rules) forms::write_swrl_rule(w, rule);
    w.end_array();
  }
  // A summary with no warnings and no skipped axioms is left out, so it reads back as absent. No
  // warnings but 3 skipped axioms is still written.
  if (parse_meta && (!parse_meta->warnings.empty() || parse_meta->skipped_axiom_count != 0)) {
    w.key("parse_meta");
    forms::write_parse_meta(w, *parse_meta);
  }
  w.end_object();
  return w.take();
}

}  // namespace detail

std::string write_snapshot(const OntologySnapshot& snapshot) {
  // The pointers borrow from snapshot and are needed only during this call.
  return detail::write_document(snapshot.format_version, snapshot.entities, snapshot.axioms,
                                snapshot.dl ? &*snapshot.dl : nullptr,
                                snapshot.swrl_rules ? &*snapshot.swrl_rules : nullptr,
                                snapshot.parse_meta ? &*snapshot.parse_meta : nullptr);
}

}  // namespace kavrendil::snapshot
