/*
 * Reads and writes snapshot records through the json reader and writer. A RecordDesc gives the
 * field names and tells which of them may be missing; read_record uses it for both the object and
 * the array form and calls the caller's field function with the index of each value to read. That
 * index is the position in names, so names, masks and the field function must agree on one order.
 */
#pragma once
// Record readers and writers of the snapshot document (internal).
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "json/de.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "snapshot/snapshot.hpp"

namespace kavrendil::snapshot::forms {

using json::Reader;
using json::Status;
using json::Writer;

// ---------------------------------------------------------------------------
// Records with named fields (object form) or positional values (array form).

struct RecordDesc {
  std::string_view type_text;
  std::string_view len_text;
  const std::string_view* names;
  // Must not exceed 32, since the masks hold one bit per field and a shift by 32 or more is
  // undefined.
  size_t count;
  uint32_t optional_mask = 0;      // absent in the object form means none
  uint32_t tail_default_mask = 0;  // may be left off the end of the array form
  bool deny_unknown = false;
};

// A field that is allowed to be absent is not reported to the field function, so its target keeps
// the value it had before the call.
template <class F>
Status read_record(Reader& r, const RecordDesc& d, F&& field) {
  return json::de::read_struct(
      r, d.type_text,
      [&](Reader& rr, json::de::MapAccess& map) -> Status {
        json::de::FieldSeen seen;
        for (;;) {
          auto key = map.next_key(rr);
          if (!key) return json::fail(key.error());
          if (!*key) break;
          // The value count stands for no match, as real indexes stop at count - 1.
          size_t idx = d.count;
          for (size_t i = 0; i < d.count; ++i) {
            if (d.names[i] == **key) {
              idx = i;
              break;
            }
          }
          if (idx == d.count) {
            if (d.deny_unknown) {
              return json::fail(json::Error{json::msg::unknown_field(**key, json::msg::name_list(d.names, d.count))});
            }
            if (auto st = map.skip_value(rr); !st) return st;
            continue;
          }
          if (seen.seen(idx)) return json::fail(json::Error{json::msg::duplicate_field(d.names[idx])});
          seen.mark(idx);
          if (auto st = map.colon(rr); !st) return st;
          if (auto st = field(rr, idx); !st) return st;
        }
        for (size_t i = 0; i < d.count; ++i) {
          if (!seen.seen(i) && !((d.optional_mask >> i) & 1u)) {
            return json::fail(json::Error{json::msg::missing_field(d.names[i])});
          }
        }
        return {};
      },
      [&](Reader& rr, json::de::SeqAccess& seq) -> Status {
        for (size_t i = 0; i < d.count; ++i) {
          auto has = seq.next(rr);
          if (!has) return json::fail(has.error());
          if (!*has) {
            // With count 4 and only bit 3 set, three values are enough, but two fail with
            // invalid_length(2): bit 2 is clear, so a gap before the defaulted tail is refused.
            if ((d.tail_default_mask >> i) & 1u) continue;
            return json::fail(json::Error{json::msg::invalid_length(i, d.len_text)});
          }
          if (auto st = field(rr, i); !st) return st;
        }
        return {};
      });
}


Status read_snapshot_axiom(Reader& r, SnapshotAxiom& out);
void write_snapshot_axiom(Writer& w, const SnapshotAxiom& axiom);

Status read_snapshot_entity(Reader& r, SnapshotEntity& out);
void write_snapshot_entity(Writer& w, const SnapshotEntity& entity);

Status read_parse_meta(Reader& r, core::ParseMetaSummary& out);
void write_parse_meta(Writer& w, const core::ParseMetaSummary& meta);

Status read_dl_store(Reader& r, core::DlStore& out);
void write_dl_store(Writer& w, const core::DlStore& store);

Status read_swrl_rule(Reader& r, core::SwrlRule& out);
void write_swrl_rule(Writer& w, const core::SwrlRule& rule);

}  // namespace kavrendil::snapshot::forms
