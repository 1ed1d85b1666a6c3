/*
 * Reads and writes the JSON form of the individual snapshot records: entities, axioms, the DL
 * store, SWRL rules and the load report. Tagged values are described by static tables that give
 * each variant its name, JSON shape and field types. Reading goes from the JSON through a table
 * into positional slots and from there into the model value, and writing runs the same path
 * backwards. Snapshot axioms use a table too but skip the slots. A variant's position in its table
 * doubles as the numeric value of the model's kind enum, so table, enum and slot conversions have
 * to change together.
 */
#include "snapshot/forms.hpp"

#include <array>
#include <string>

namespace kavrendil::snapshot::forms {

namespace de = json::de;
using core::ClassExpr;
using core::DataExpr;
using core::DlAxiom;
using core::EntityKind;
using core::PropExpr;
using core::SwrlAtom;
using core::SwrlDArg;
using core::SwrlIArg;
using de::VariantForm;
using json::Error;
using json::fail;

namespace {

// The element callback does the storing, so a list that fails halfway leaves the elements read
// before the failure in the target.
template <class F>
Status read_list(Reader& r, F&& element) {
  return de::read_seq(r, de::kSequence, element);
}

// ---------------------------------------------------------------------------
// Tagged values described by tables: each variant's content is read into
// typed slots, then turned into the model value.

// NamedPropList: a list of property expressions where a named property is
// written as its bare id, so lists without an inverse read and write as the
// plain id lists they always were.
enum class FT : uint8_t { U32, OptU32, Str, StrList, U32List, Prop, PropList, NamedPropList, Literal, IArg, DArg };

// The name is empty for newtype and tuple content, where the value is found by position and no key
// is written.
struct FieldDesc {
  std::string_view name;
  FT type;
};

// Only the first nfields entries of fields are meaningful. Entry i of fields always goes with slot
// i, which is how the readers, the writers and the slot conversions agree on where a value sits.
struct VariantDesc {
  std::string_view name;
  VariantForm form;
  uint8_t nfields;
  std::array<FieldDesc, 3> fields;
};

// Holds one field value, in the member that its FT selects, while the others keep their defaults.
// Nothing ties the two together at compile time: a conversion that takes u where the table says
// Prop still compiles, but gets 0 instead of the property.
struct Slot {
  uint32_t u = 0;
  std::optional<uint32_t> opt;
  std::string s;
  std::vector<std::string> slist;
  std::vector<uint32_t> list;
  PropExpr p;
  std::vector<PropExpr> plist;
  core::DataLiteral lit;
  std::optional<SwrlIArg> ia;
  std::optional<SwrlDArg> da;
};
using Slots = std::array<Slot, 3>;

// A tagged type with its precomputed message texts.
struct Tagged {
  // The vectors from names to optional_masks run parallel to variants, so one variant index
  // addresses them all.
  std::string type_name;
  std::vector<VariantDesc> variants;
  bool deny_unknown_fields;
  std::vector<std::string_view> names;
  std::vector<VariantForm> forms;
  std::vector<std::string> type_texts;
  std::vector<std::string> len_texts;
  std::vector<std::array<std::string_view, 3>> field_names;
  // Bit i is set when field i is an OptU32.
  std::vector<uint32_t> optional_masks;
  // Points into names and forms of this same object. A copied Tagged would still point at the
  // vectors of its source, which is why the tables are static objects handed out by reference.
  de::EnumDesc desc;

  // Derives all texts once per type. For MinCardinality of ClassExpr they are "struct variant
  // ClassExpr::MinCardinality" and the same text followed by " with 3 elements". Its filler is
  // field 2 and optional, so the mask is 1 << 2 = 4.
  Tagged(std::string type, std::vector<VariantDesc> vs, bool deny)
      : type_name(std::move(type)), variants(std::move(vs)), deny_unknown_fields(deny) {
    for (const auto& v : variants) {
      names.push_back(v.name);
      forms.push_back(v.form);
      // Unit and newtype variants get the struct wording as well, which has no effect because
      // read_tagged uses these texts only for tuples and structs.
      std::string prefix = v.form == VariantForm::Tuple ? "tuple variant " : "struct variant ";
      type_texts.push_back(prefix + type_name + "::" + std::string(v.name));
      len_texts.push_back(type_texts.back() + " with " + std::to_string(v.nfields) + " elements");
      std::array<std::string_view, 3> fn{};
      uint32_t mask = 0;
      for (size_t i = 0; i < v.nfields; ++i) {
        fn[i] = v.fields[i].name;
        if (v.fields[i].type == FT::OptU32) mask |= 1u << i;
      }
      field_names.push_back(fn);
      optional_masks.push_back(mask);
    }
    // Must come after the loop, because each push_back may move the vector storage and would leave
    // earlier pointers dangling.
    desc = de::EnumDesc{names.data(), forms.data(), names.size()};
  }
};

constexpr VariantForm kUnit = VariantForm::Unit;
constexpr VariantForm kNewtype = VariantForm::Newtype;
constexpr VariantForm kTuple = VariantForm::Tuple;
constexpr VariantForm kStruct = VariantForm::Struct;

VariantDesc unit(std::string_view n) { return {n, kUnit, 0, {}}; }
// The content follows the variant name directly, without a field name of its own, as in
// {"Atomic":5}.
VariantDesc newtype(std::string_view n, FT t) { return {n, kNewtype, 1, {FieldDesc{"", t}}}; }
VariantDesc fields2(std::string_view n, FieldDesc a, FieldDesc b) { return {n, kStruct, 2, {a, b}}; }
VariantDesc fields3(std::string_view n, FieldDesc a, FieldDesc b, FieldDesc c) {
  return {n, kStruct, 3, {a, b, c}};
}

// read_prop and write_prop rely on index 0 being Atomic and index 1 being Inverse. Like the other
// tables, this one is built on the first call and then shared.
const Tagged& prop_expr_type() {
  static const Tagged t("PropExpr", {newtype("Atomic", FT::U32), newtype("Inverse", FT::U32)}, false);
  return t;
}

// Index 0 is the individual, given by id, and index 1 the variable, given by name. read_iarg and
// write_iarg use these numbers directly.
const Tagged& iarg_type() {
  static const Tagged t("SwrlIArg", {newtype("Individual", FT::U32), newtype("Variable", FT::Str)}, false);
  return t;
}

// Individuals don't occur here: a data argument is a literal or a variable. The literal's datatype
// is the only optional field, so its mask is 1 << 1 = 2.
const Tagged& darg_type() {
  static const Tagged t(
      "SwrlDArg",
      {fields2("Literal", {"lexical", FT::Str}, {"datatype", FT::OptU32}), newtype("Variable", FT::Str)},
      false);
  return t;
}

// The order must equal ClassExpr::Kind, because write_dl_store casts the kind to an index and
// class_expr_from_slots casts the index back. Inserting a variant in one place only would shift
// the meaning of all that follow. Object restrictions hold a property expression, while the Data
// variants and HasSelf hold a plain property id.
const Tagged& class_expr_type() {
  static const Tagged t(
      "ClassExpr",
      {unit("Top"), unit("Bottom"), newtype("Atomic", FT::U32), newtype("Not", FT::U32),
       newtype("And", FT::U32List), newtype("Or", FT::U32List),
       fields2("Some", {"property", FT::Prop}, {"filler", FT::U32}),
       fields2("All", {"property", FT::Prop}, {"filler", FT::U32}), newtype("OneOf", FT::U32List),
       fields2("HasValue", {"property", FT::Prop}, {"individual", FT::U32}), newtype("HasSelf", FT::U32),
       fields3("MinCardinality", {"n", FT::U32}, {"property", FT::Prop}, {"filler", FT::OptU32}),
       fields3("MaxCardinality", {"n", FT::U32}, {"property", FT::Prop}, {"filler", FT::OptU32}),
       fields3("ExactCardinality", {"n", FT::U32}, {"property", FT::Prop}, {"filler", FT::OptU32}),
       fields2("DataAll", {"property", FT::U32}, {"range", FT::U32}),
       fields2("DataSome", {"property", FT::U32}, {"range", FT::U32}),
       fields2("DataHasValue", {"property", FT::U32}, {"value", FT::U32}),
       fields3("DataMinCardinality", {"n", FT::U32}, {"property", FT::U32}, {"range", FT::OptU32}),
       fields3("DataMaxCardinality", {"n", FT::U32}, {"property", FT::U32}, {"range", FT::OptU32}),
       fields3("DataExactCardinality", {"n", FT::U32}, {"property", FT::U32}, {"range", FT::OptU32})},
      false);
  return t;
}

// The order must equal DataExpr::Kind. A literal's datatype is a required id here, unlike in
// SwrlDArg, where it may be null.
const Tagged& data_expr_type() {
  static const Tagged t(
      "DataExpr",
      {unit("Top"), newtype("Datatype", FT::U32),
       fields3("Facet", {"base", FT::U32}, {"facet_iri", FT::Str}, {"value", FT::Str}),
       newtype("And", FT::U32List), newtype("Or", FT::U32List),
       fields2("Literal", {"lexical", FT::Str}, {"datatype", FT::U32}), newtype("Not", FT::U32)},
      false);
  return t;
}

// The order must equal DlAxiom::Kind. Field types differ between similar axioms and decide which
// slot member is used: ObjectPropertyAssertion takes a property expression, its negative form a
// plain id. A chain always writes tagged properties, whereas HasKey and DisjointObjectProperties
// use the form with bare ids.
const Tagged& dl_axiom_type() {
  static const Tagged t(
      "DlAxiom",
      {fields2("SubClassOf", {"sub", FT::U32}, {"sup", FT::U32}), newtype("EquivalentClasses", FT::U32List),
       newtype("DisjointClasses", FT::U32List),
       fields2("ObjectPropertyDomain", {"property", FT::U32}, {"domain", FT::U32}),
       fields2("ObjectPropertyRange", {"property", FT::U32}, {"range", FT::U32}),
       fields2("SubObjectPropertyChain", {"chain", FT::PropList}, {"super_property", FT::Prop}),
       fields2("SubObjectPropertyOf", {"sub", FT::Prop}, {"sup", FT::Prop}),
       fields3("HasKey", {"class", FT::U32}, {"object_properties", FT::NamedPropList},
               {"data_properties", FT::U32List}),
       fields2("ClassAssertion", {"individual", FT::U32}, {"class", FT::U32}),
       fields2("DataPropertyDomain", {"property", FT::U32}, {"domain", FT::U32}),
       fields2("DataPropertyRange", {"property", FT::U32}, {"range", FT::U32}),
       fields2("SubDataPropertyOf", {"sub", FT::U32}, {"sup", FT::U32}),
       fields3("DataPropertyAssertion", {"subject", FT::U32}, {"property", FT::U32}, {"value", FT::U32}),
       fields3("NegativeObjectPropertyAssertion", {"subject", FT::U32}, {"property", FT::U32},
               {"object", FT::U32}),
       fields3("NegativeDataPropertyAssertion", {"subject", FT::U32}, {"property", FT::U32},
               {"value", FT::U32}),
       fields3("ObjectPropertyAssertion", {"subject", FT::U32}, {"property", FT::Prop}, {"object", FT::U32}),
       fields2("DatatypeDefinition", {"datatype", FT::U32}, {"range", FT::U32}),
       newtype("FunctionalDataProperty", FT::U32), newtype("EquivalentDataProperties", FT::U32List),
       newtype("DisjointDataProperties", FT::U32List), newtype("DisjointObjectProperties", FT::NamedPropList),
       newtype("SameIndividual", FT::U32List), newtype("DifferentIndividuals", FT::U32List),
       newtype("TransitiveObjectProperty", FT::Prop), newtype("SymmetricObjectProperty", FT::Prop),
       unit("SwrlRule"), newtype("InverseFunctionalObjectProperty", FT::U32),
       newtype("IrreflexiveObjectProperty", FT::U32)},
      false);
  return t;
}

// The order must equal SwrlAtom::Kind. The two individual comparisons are tuples, so their
// arguments are written as an unnamed array of two, while the other atoms name their fields.
const Tagged& swrl_atom_type() {
  static const Tagged t(
      "SwrlAtom",
      {fields2("Class", {"class", FT::U32}, {"arg", FT::IArg}),
       fields3("ObjectProperty", {"property", FT::U32}, {"subject", FT::IArg}, {"object", FT::IArg}),
       fields3("DataProperty", {"property", FT::U32}, {"subject", FT::IArg}, {"value", FT::DArg}),
       {"SameIndividual", kTuple, 2, {FieldDesc{"", FT::IArg}, FieldDesc{"", FT::IArg}}},
       {"DifferentIndividuals", kTuple, 2, {FieldDesc{"", FT::IArg}, FieldDesc{"", FT::IArg}}},
       fields2("DataRange", {"range", FT::U32}, {"arg", FT::DArg})},
      false);
  return t;
}

// The order must equal core::AxiomKind. Field order also fixes the meaning of the positions in
// SnapshotAxiom::iris, and a literal has to stay the last field, since read_snapshot_axiom sizes
// the list on that assumption. This is the one table that rejects unknown fields.
const Tagged& snapshot_axiom_type() {
  auto s = [](std::string_view n) { return newtype(n, FT::Str); };
  auto l = [](std::string_view n) { return newtype(n, FT::StrList); };
  static const Tagged t(
      "SnapshotAxiom",
      {fields2("SubClassOf", {"subclass", FT::Str}, {"superclass", FT::Str}), l("EquivalentClasses"),
       l("DisjointClasses"), fields2("ObjectPropertyDomain", {"property", FT::Str}, {"domain", FT::Str}),
       fields2("ObjectPropertyRange", {"property", FT::Str}, {"range", FT::Str}),
       fields2("SubObjectPropertyOf", {"sub_property", FT::Str}, {"super_property", FT::Str}),
       fields2("InverseObjectProperties", {"left", FT::Str}, {"right", FT::Str}), s("TransitiveObjectProperty"),
       fields3("SubClassOfExistential", {"subclass", FT::Str}, {"property", FT::Str}, {"filler", FT::Str}),
       s("SymmetricObjectProperty"), s("ReflexiveObjectProperty"), s("FunctionalObjectProperty"),
       s("InverseFunctionalObjectProperty"), s("IrreflexiveObjectProperty"), s("AsymmetricObjectProperty"),
       l("EquivalentObjectProperties"), fields2("ClassAssertion", {"individual", FT::Str}, {"class", FT::Str}),
       fields3("ObjectPropertyAssertion", {"subject", FT::Str}, {"property", FT::Str}, {"object", FT::Str}),
       fields3("DataPropertyAssertion", {"individual", FT::Str}, {"property", FT::Str}, {"value", FT::Literal}),
       fields3("NegativeObjectPropertyAssertion", {"subject", FT::Str}, {"property", FT::Str},
               {"object", FT::Str}),
       fields3("NegativeDataPropertyAssertion", {"individual", FT::Str}, {"property", FT::Str},
               {"value", FT::Literal}),
       l("SameIndividual"), l("DifferentIndividuals")},
      true);
  return t;
}

// Declared ahead because the calls form a circle: a slot may hold a property or SWRL argument,
// which is itself a tagged value with slots. The circle ends after one round, as the tables for
// those types contain only numbers and strings. Class and data expressions refer to others by id
// and don't nest.
Status read_slot(Reader& r, FT type, Slot& slot);
void write_slot(Writer& w, FT type, const Slot& slot);

// Returns the index of the variant found and leaves its content in the slots by field position.
// Callers pass fresh slots, because slots the variant doesn't use are not touched.
json::Result<size_t> read_tagged(Reader& r, const Tagged& t, Slots& slots) {
  return de::read_enum(r, t.desc, [&](Reader& rr, size_t idx) -> Status {
    const VariantDesc& v = t.variants[idx];
    switch (v.form) {
      case kNewtype:
        return read_slot(rr, v.fields[0].type, slots[0]);
      case kTuple:
        return de::read_tuple(rr, t.type_texts[idx], [&](Reader& r3, de::SeqAccess& seq) -> Status {
          for (size_t i = 0; i < v.nfields; ++i) {
            auto has = seq.next(r3);
            if (!has) return fail(has.error());
            // The array ended early. A SameIndividual atom with one argument fails at i = 1, with
            // a message that names 1 as the length found and 2 elements as expected.
            if (!*has) return fail(Error{json::msg::invalid_length(i, t.len_texts[idx])});
            if (auto st = read_slot(r3, v.fields[i].type, slots[i]); !st) return st;
          }
          return {};
        });
      case kStruct: {
        // The texts and names are taken from the table by index, so the record reader can report
        // errors in terms of the variant. It hands back the field's index, which selects both the
        // type and the slot.
        RecordDesc d{t.type_texts[idx], t.len_texts[idx], t.field_names[idx].data(), v.nfields,
                     t.optional_masks[idx], 0, t.deny_unknown_fields};
        return read_record(rr, d, [&](Reader& r3, size_t i) { return read_slot(r3, v.fields[i].type, slots[i]); });
      }
      case kUnit:
        // There is no content to read, so the index alone identifies the value.
        return {};
    }
    return {};
  });
}

// Writes what read_tagged accepts: a unit variant as a bare string, the others as an object with
// the variant name as its single key. A minimum cardinality of 2 on atomic property 5 without a
// filler becomes {"MinCardinality":{"n":2,"property":{"Atomic":5},"filler":null}}. The index must
// lie within the table.
void write_tagged(Writer& w, const Tagged& t, size_t idx, const Slots& slots) {
  const VariantDesc& v = t.variants[idx];
  switch (v.form) {
    case kUnit:
      w.string(v.name);
      return;
    case kNewtype:
      w.begin_object();
      w.key(v.name);
      write_slot(w, v.fields[0].type, slots[0]);
      w.end_object();
      return;
    case kTuple:
      w.begin_object();
      w.key(v.name);
      w.begin_array();
      for (size_t i = 0; i < v.nfields; ++i) write_slot(w, v.fields[i].type, slots[i]);
      w.end_array();
      w.end_object();
      return;
    case kStruct:
      w.begin_object();
      w.key(v.name);
      w.begin_object();
      // Fields come out in table order, which keeps the output the same for equal values.
      for (size_t i = 0; i < v.nfields; ++i) {
        w.key(v.fields[i].name);
        write_slot(w, v.fields[i].type, slots[i]);
      }
      w.end_object();
      w.end_object();
      return;
  }
}

// --- PropExpr, SwrlIArg, SwrlDArg -----------------------------------------

Status read_prop(Reader& r, PropExpr& out) {
  // Local slots are needed here, since the caller may be in the middle of filling its own.
  Slots slots;
  auto idx = read_tagged(r, prop_expr_type(), slots);
  if (!idx) return fail(idx.error());
  out = *idx == 0 ? PropExpr::atomic(slots[0].u) : PropExpr::inverse(slots[0].u);
  return {};
}

// Both variants carry the same id member, so only the index tells them apart: the inverse of
// property 7 is written as {"Inverse":7}.
void write_prop(Writer& w, const PropExpr& p) {
  Slots slots;
  slots[0].u = p.id;
  write_tagged(w, prop_expr_type(), p.is_atomic() ? 0 : 1, slots);
}

// The target is assigned only after the whole argument was read, so it stays as it was on failure.
Status read_iarg(Reader& r, std::optional<SwrlIArg>& out) {
  Slots slots;
  auto idx = read_tagged(r, iarg_type(), slots);
  if (!idx) return fail(idx.error());
  if (*idx == 0) {
    out = SwrlIArg::Individual{slots[0].u};
  } else {
    out = SwrlIArg::Variable{std::move(slots[0].s)};
  }
  return {};
}

// The indexes 0 and 1 are positions in iarg_type. An argument that is not an individual is taken
// to be a variable.
void write_iarg(Writer& w, const SwrlIArg& a) {
  Slots slots;
  if (auto* ind = a.get_if<SwrlIArg::Individual>()) {
    slots[0].u = ind->id;
    write_tagged(w, iarg_type(), 0, slots);
  } else {
    slots[0].s = a.as<SwrlIArg::Variable>().name;
    write_tagged(w, iarg_type(), 1, slots);
  }
}

// The variants use the slots differently: a literal has its text in slot 0 and its datatype in
// slot 1, a variable only its name in slot 0. A null datatype arrives as an empty optional.
Status read_darg(Reader& r, std::optional<SwrlDArg>& out) {
  Slots slots;
  auto idx = read_tagged(r, darg_type(), slots);
  if (!idx) return fail(idx.error());
  if (*idx == 0) {
    out = SwrlDArg::Literal{std::move(slots[0].s), slots[1].opt};
  } else {
    out = SwrlDArg::Variable{std::move(slots[0].s)};
  }
  return {};
}

// An unset datatype is passed on as an empty optional and ends up as null in the output.
void write_darg(Writer& w, const SwrlDArg& a) {
  Slots slots;
  if (auto* lit = a.get_if<SwrlDArg::Literal>()) {
    slots[0].s = lit->lexical;
    slots[1].opt = lit->datatype;
    write_tagged(w, darg_type(), 0, slots);
  } else {
    slots[0].s = a.as<SwrlDArg::Variable>().name;
    write_tagged(w, darg_type(), 1, slots);
  }
}

// --- DataLiteral ------------------------------------------------------------

constexpr std::string_view kLiteralFields[] = {"lexical", "datatype"};

// Both fields are strings, so one callback reads them and the field index picks the target. The
// datatype is text here, in contrast to the numeric datatype ids of the SWRL and data expression
// literals.
Status read_data_literal(Reader& r, core::DataLiteral& out) {
  RecordDesc d{"struct DataLiteral", "struct DataLiteral with 2 elements", kLiteralFields, 2};
  return read_record(r, d, [&](Reader& rr, size_t i) -> Status {
    auto s = de::read_string(rr);
    if (!s) return fail(s.error());
    (i == 0 ? out.lexical : out.datatype) = std::move(*s);
    return {};
  });
}

void write_data_literal(Writer& w, const core::DataLiteral& lit) {
  w.begin_object();
  w.key("lexical");
  w.string(lit.lexical);
  w.key("datatype");
  w.string(lit.datatype);
  w.end_object();
}

// --- slots ------------------------------------------------------------------

Status read_slot(Reader& r, FT type, Slot& slot) {
  // Each case fills just the slot member that belongs to its type, and write_slot reads the same
  // one back. A new FT value needs a case in both.
  switch (type) {
    case FT::U32: {
      auto v = de::read_u32(r);
      if (!v) return fail(v.error());
      slot.u = *v;
      return {};
    }
    case FT::OptU32: {
      auto some = de::read_option(r, [&](Reader& rr) -> Status {
        auto v = de::read_u32(rr);
        if (!v) return fail(v.error());
        slot.opt = *v;
        return {};
      });
      if (!some) return fail(some.error());
      // An explicit null clears the value, so nothing from earlier use of the slot survives.
      if (!*some) slot.opt.reset();
      return {};
    }
    case FT::Str: {
      auto v = de::read_string(r);
      if (!v) return fail(v.error());
      slot.s = std::move(*v);
      return {};
    }
    case FT::StrList:
      // The callback appends, so the list has to be emptied first. The same holds for the other
      // list cases.
      slot.slist.clear();
      return read_list(r, [&](Reader& rr) -> Status {
        auto v = de::read_string(rr);
        if (!v) return fail(v.error());
        slot.slist.push_back(std::move(*v));
        return {};
      });
    case FT::U32List:
      slot.list.clear();
      return read_list(r, [&](Reader& rr) -> Status {
        auto v = de::read_u32(rr);
        if (!v) return fail(v.error());
        slot.list.push_back(*v);
        return {};
      });
    case FT::Prop:
      return read_prop(r, slot.p);
    case FT::PropList:
      slot.plist.clear();
      return read_list(r, [&](Reader& rr) -> Status {
        PropExpr p;
        if (auto st = read_prop(rr, p); !st) return st;
        slot.plist.push_back(p);
        return {};
      });
    case FT::NamedPropList:
      slot.plist.clear();
      return read_list(r, [&](Reader& rr) -> Status {
        PropExpr p;
        // Looks at the first character after white space to tell the two spellings apart. An
        // opening brace means a tagged property, anything else must be a bare id. The list
        // [3,{"Inverse":4}] gives atomic 3 and the inverse of 4, and {"Atomic":3} is accepted as
        // another spelling of 3.
        if (rr.parse_whitespace() == uint8_t{'{'}) {
          if (auto st = read_prop(rr, p); !st) return st;
        } else {
          auto v = de::read_u32(rr);
          if (!v) return fail(v.error());
          p = PropExpr::atomic(*v);
        }
        slot.plist.push_back(p);
        return {};
      });
    case FT::Literal:
      return read_data_literal(r, slot.lit);
    case FT::IArg:
      return read_iarg(r, slot.ia);
    case FT::DArg:
      return read_darg(r, slot.da);
  }
  return {};
}

// The counterpart of read_slot, with the same member for each type.
void write_slot(Writer& w, FT type, const Slot& slot) {
  switch (type) {
    case FT::U32:
      w.u64(slot.u);
      return;
    case FT::OptU32:
      // An empty optional is written as null and its key is kept, so the field count of a variant
      // does not vary.
      if (slot.opt) w.u64(*slot.opt);
      else w.null();
      return;
    case FT::Str:
      w.string(slot.s);
      return;
    case FT::StrList:
      w.begin_array();
      for (const auto& s : slot.slist) w.string(s);
      w.end_array();
      return;
    case FT::U32List:
      w.begin_array();
      for (uint32_t v : slot.list) w.u64(v);
      w.end_array();
      return;
    case FT::Prop:
      write_prop(w, slot.p);
      return;
    case FT::PropList:
      w.begin_array();
      for (const auto& p : slot.plist) write_prop(w, p);
      w.end_array();
      return;
    case FT::NamedPropList:
      w.begin_array();
      for (const auto& p : slot.plist) {
        // Only an inverse needs the tagged form. read_slot turns the bare number back into an
        // atomic property, so the value survives a round trip.
        if (p.is_atomic()) w.u64(p.id);
        else write_prop(w, p);
      }
      w.end_array();
      return;
    case FT::Literal:
      write_data_literal(w, slot.lit);
      return;
    case FT::IArg:
      // The argument must have been set. swrl_atom_to_slots does so for each field that
      // swrl_atom_type declares as IArg, and the same goes for DArg below.
      write_iarg(w, *slot.ia);
      return;
    case FT::DArg:
      write_darg(w, *slot.da);
      return;
  }
}

// --- ClassExpr ----------------------------------------------------------------

void class_expr_to_slots(const ClassExpr& e, Slots& s) {
  using CE = ClassExpr;
  // Each case has to put its values at the positions and in the members that class_expr_type
  // declares for the variant, because write_tagged looks nowhere else. Top and Bottom have no
  // fields and leave the slots alone.
  switch (e.kind()) {
    case CE::Kind::Top:
    case CE::Kind::Bottom:
      return;
    case CE::Kind::Atomic: s[0].u = e.as<CE::Atomic>().cls; return;
    case CE::Kind::Not: s[0].u = e.as<CE::Not>().operand; return;
    case CE::Kind::And: s[0].list = e.as<CE::And>().operands; return;
    case CE::Kind::Or: s[0].list = e.as<CE::Or>().operands; return;
    case CE::Kind::Some: s[0].p = e.as<CE::Some>().property; s[1].u = e.as<CE::Some>().filler; return;
    case CE::Kind::All: s[0].p = e.as<CE::All>().property; s[1].u = e.as<CE::All>().filler; return;
    case CE::Kind::OneOf: s[0].list = e.as<CE::OneOf>().individuals; return;
    case CE::Kind::HasValue:
      s[0].p = e.as<CE::HasValue>().property;
      s[1].u = e.as<CE::HasValue>().individual;
      return;
    // The property is a plain id here and goes to u, not to p as in the restrictions above.
    case CE::Kind::HasSelf: s[0].u = e.as<CE::HasSelf>().property; return;
    case CE::Kind::MinCardinality: {
      const auto& x = e.as<CE::MinCardinality>();
      // Slot 0 is the count, slot 1 the property and slot 2 the optional filler. The three object
      // cardinalities share this layout.
      s[0].u = x.n, s[1].p = x.property, s[2].opt = x.filler;
      return;
    }
    case CE::Kind::MaxCardinality: {
      const auto& x = e.as<CE::MaxCardinality>();
      s[0].u = x.n, s[1].p = x.property, s[2].opt = x.filler;
      return;
    }
    case CE::Kind::ExactCardinality: {
      const auto& x = e.as<CE::ExactCardinality>();
      s[0].u = x.n, s[1].p = x.property, s[2].opt = x.filler;
      return;
    }
    case CE::Kind::DataAll: s[0].u = e.as<CE::DataAll>().property, s[1].u = e.as<CE::DataAll>().range; return;
    case CE::Kind::DataSome: s[0].u = e.as<CE::DataSome>().property, s[1].u = e.as<CE::DataSome>().range; return;
    case CE::Kind::DataHasValue:
      s[0].u = e.as<CE::DataHasValue>().property, s[1].u = e.as<CE::DataHasValue>().value;
      return;
    case CE::Kind::DataMinCardinality: {
      const auto& x = e.as<CE::DataMinCardinality>();
      // Same layout as the object cardinalities, except that a data property is a plain id and
      // therefore sits in u.
      s[0].u = x.n, s[1].u = x.property, s[2].opt = x.range;
      return;
    }
    case CE::Kind::DataMaxCardinality: {
      const auto& x = e.as<CE::DataMaxCardinality>();
      s[0].u = x.n, s[1].u = x.property, s[2].opt = x.range;
      return;
    }
    case CE::Kind::DataExactCardinality: {
      const auto& x = e.as<CE::DataExactCardinality>();
      s[0].u = x.n, s[1].u = x.property, s[2].opt = x.range;
      return;
    }
  }
}

// The inverse of class_expr_to_slots. Operand lists are moved out, so the slots are spent
// afterwards and can't be converted a second time.
ClassExpr class_expr_from_slots(size_t idx, Slots& s) {
  using CE = ClassExpr;
  // The cast is valid only while the table and the enum list the variants in the same order.
  switch (static_cast<CE::Kind>(idx)) {
    case CE::Kind::Top: return CE::Top{};
    case CE::Kind::Bottom: return CE::Bottom{};
    case CE::Kind::Atomic: return CE::Atomic{s[0].u};
    case CE::Kind::Not: return CE::Not{s[0].u};
    case CE::Kind::And: return CE::And{std::move(s[0].list)};
    case CE::Kind::Or: return CE::Or{std::move(s[0].list)};
    case CE::Kind::Some: return CE::Some{s[0].p, s[1].u};
    case CE::Kind::All: return CE::All{s[0].p, s[1].u};
    case CE::Kind::OneOf: return CE::OneOf{std::move(s[0].list)};
    case CE::Kind::HasValue: return CE::HasValue{s[0].p, s[1].u};
    case CE::Kind::HasSelf: return CE::HasSelf{s[0].u};
    case CE::Kind::MinCardinality: return CE::MinCardinality{s[0].u, s[1].p, s[2].opt};
    case CE::Kind::MaxCardinality: return CE::MaxCardinality{s[0].u, s[1].p, s[2].opt};
    case CE::Kind::ExactCardinality: return CE::ExactCardinality{s[0].u, s[1].p, s[2].opt};
    case CE::Kind::DataAll: return CE::DataAll{s[0].u, s[1].u};
    case CE::Kind::DataSome: return CE::DataSome{s[0].u, s[1].u};
    case CE::Kind::DataHasValue: return CE::DataHasValue{s[0].u, s[1].u};
    case CE::Kind::DataMinCardinality: return CE::DataMinCardinality{s[0].u, s[1].u, s[2].opt};
    case CE::Kind::DataMaxCardinality: return CE::DataMaxCardinality{s[0].u, s[1].u, s[2].opt};
    case CE::Kind::DataExactCardinality: return CE::DataExactCardinality{s[0].u, s[1].u, s[2].opt};
  }
  // Not reached as long as idx comes from read_tagged and the table matches the enum, since each
  // kind listed above returns.
  return CE::Top{};
}

// --- DataExpr -----------------------------------------------------------------

void data_expr_to_slots(const DataExpr& e, Slots& s) {
  using DE = DataExpr;
  // The layout must follow data_expr_type. Literal mixes members: its text is in s of slot 0 and
  // its datatype id in u of slot 1.
  switch (e.kind()) {
    case DE::Kind::Top: return;
    case DE::Kind::Datatype: s[0].u = e.as<DE::Datatype>().datatype; return;
    case DE::Kind::Facet: {
      const auto& f = e.as<DE::Facet>();
      // The base is an id of another data expression slot-wise stored in u, while the facet IRI
      // and its value are both kept as text.
      s[0].u = f.base, s[1].s = f.facet_iri, s[2].s = f.value;
      return;
    }
    case DE::Kind::And: s[0].list = e.as<DE::And>().operands; return;
    case DE::Kind::Or: s[0].list = e.as<DE::Or>().operands; return;
    case DE::Kind::Literal: s[0].s = e.as<DE::Literal>().lexical, s[1].u = e.as<DE::Literal>().datatype; return;
    case DE::Kind::Not: s[0].u = e.as<DE::Not>().operand; return;
  }
}

DataExpr data_expr_from_slots(size_t idx, Slots& s) {
  using DE = DataExpr;
  // Takes the positions that data_expr_to_slots fills. Strings and operand lists are moved,
  // numbers are copied.
  switch (static_cast<DE::Kind>(idx)) {
    case DE::Kind::Top: return DE::Top{};
    case DE::Kind::Datatype: return DE::Datatype{s[0].u};
    case DE::Kind::Facet: return DE::Facet{s[0].u, std::move(s[1].s), std::move(s[2].s)};
    case DE::Kind::And: return DE::And{std::move(s[0].list)};
    case DE::Kind::Or: return DE::Or{std::move(s[0].list)};
    case DE::Kind::Literal: return DE::Literal{std::move(s[0].s), s[1].u};
    case DE::Kind::Not: return DE::Not{s[0].u};
  }
  // Only a fallback for an index outside the enum, which data_expr_type does not produce.
  return DE::Top{};
}

// --- DlAxiom ------------------------------------------------------------------

void dl_axiom_to_slots(const DlAxiom& a, Slots& s) {
  using A = DlAxiom;
  // The layout must follow dl_axiom_type. Watch the member as well as the position: ids go to u,
  // property expressions to p, id lists to list and property lists to plist.
  switch (a.kind()) {
    case A::Kind::SubClassOf: s[0].u = a.as<A::SubClassOf>().sub, s[1].u = a.as<A::SubClassOf>().sup; return;
    case A::Kind::EquivalentClasses: s[0].list = a.as<A::EquivalentClasses>().members; return;
    case A::Kind::DisjointClasses: s[0].list = a.as<A::DisjointClasses>().members; return;
    case A::Kind::ObjectPropertyDomain:
      s[0].u = a.as<A::ObjectPropertyDomain>().property, s[1].u = a.as<A::ObjectPropertyDomain>().domain;
      return;
    case A::Kind::ObjectPropertyRange:
      s[0].u = a.as<A::ObjectPropertyRange>().property, s[1].u = a.as<A::ObjectPropertyRange>().range;
      return;
    case A::Kind::SubObjectPropertyChain:
      // The order of the chain is kept as it stands, since a property chain means something else
      // when its links are swapped.
      s[0].plist = a.as<A::SubObjectPropertyChain>().chain;
      s[1].p = a.as<A::SubObjectPropertyChain>().super_property;
      return;
    case A::Kind::SubObjectPropertyOf:
      s[0].p = a.as<A::SubObjectPropertyOf>().sub, s[1].p = a.as<A::SubObjectPropertyOf>().sup;
      return;
    case A::Kind::HasKey: {
      const auto& k = a.as<A::HasKey>();
      // Uses three different members: the class id in u, the object properties in plist, because
      // they may be inverses, and the data properties in list.
      s[0].u = k.cls, s[1].plist = k.object_properties, s[2].list = k.data_properties;
      return;
    }
    case A::Kind::ClassAssertion:
      s[0].u = a.as<A::ClassAssertion>().individual, s[1].u = a.as<A::ClassAssertion>().cls;
      return;
    case A::Kind::DataPropertyDomain:
      s[0].u = a.as<A::DataPropertyDomain>().property, s[1].u = a.as<A::DataPropertyDomain>().domain;
      return;
    case A::Kind::DataPropertyRange:
      s[0].u = a.as<A::DataPropertyRange>().property, s[1].u = a.as<A::DataPropertyRange>().range;
      return;
    case A::Kind::SubDataPropertyOf:
      s[0].u = a.as<A::SubDataPropertyOf>().sub, s[1].u = a.as<A::SubDataPropertyOf>().sup;
      return;
    case A::Kind::DataPropertyAssertion: {
      const auto& x = a.as<A::DataPropertyAssertion>();
      s[0].u = x.subject, s[1].u = x.property, s[2].u = x.value;
      return;
    }
    case A::Kind::NegativeObjectPropertyAssertion: {
      const auto& x = a.as<A::NegativeObjectPropertyAssertion>();
      s[0].u = x.subject, s[1].u = x.property, s[2].u = x.object;
      return;
    }
    case A::Kind::NegativeDataPropertyAssertion: {
      const auto& x = a.as<A::NegativeDataPropertyAssertion>();
      s[0].u = x.subject, s[1].u = x.property, s[2].u = x.value;
      return;
    }
    case A::Kind::ObjectPropertyAssertion: {
      const auto& x = a.as<A::ObjectPropertyAssertion>();
      // The property goes to p because it may be an inverse. The negative assertion above stores a
      // plain id in u instead.
      s[0].u = x.subject, s[1].p = x.property, s[2].u = x.object;
      return;
    }
    case A::Kind::DatatypeDefinition:
      s[0].u = a.as<A::DatatypeDefinition>().datatype, s[1].u = a.as<A::DatatypeDefinition>().range;
      return;
    case A::Kind::FunctionalDataProperty: s[0].u = a.as<A::FunctionalDataProperty>().property; return;
    case A::Kind::EquivalentDataProperties: s[0].list = a.as<A::EquivalentDataProperties>().members; return;
    case A::Kind::DisjointDataProperties: s[0].list = a.as<A::DisjointDataProperties>().members; return;
    // Goes to plist, unlike the data property lists around it, since its members may be inverses.
    case A::Kind::DisjointObjectProperties: s[0].plist = a.as<A::DisjointObjectProperties>().members; return;
    case A::Kind::SameIndividual: s[0].list = a.as<A::SameIndividual>().members; return;
    case A::Kind::DifferentIndividuals: s[0].list = a.as<A::DifferentIndividuals>().members; return;
    case A::Kind::TransitiveObjectProperty: s[0].p = a.as<A::TransitiveObjectProperty>().property; return;
    case A::Kind::SymmetricObjectProperty: s[0].p = a.as<A::SymmetricObjectProperty>().property; return;
    // A marker without content: only its name is written, and the rules themselves have their own
    // reader and writer.
    case A::Kind::SwrlRule: return;
    case A::Kind::InverseFunctionalObjectProperty:
      s[0].u = a.as<A::InverseFunctionalObjectProperty>().property;
      return;
    case A::Kind::IrreflexiveObjectProperty: s[0].u = a.as<A::IrreflexiveObjectProperty>().property; return;
  }
}

// The inverse of dl_axiom_to_slots. It consumes the slots, because member lists and chains are
// moved into the axiom.
DlAxiom dl_axiom_from_slots(size_t idx, Slots& s) {
  using A = DlAxiom;
  switch (static_cast<A::Kind>(idx)) {
    case A::Kind::SubClassOf: return A::SubClassOf{s[0].u, s[1].u};
    case A::Kind::EquivalentClasses: return A::EquivalentClasses{std::move(s[0].list)};
    case A::Kind::DisjointClasses: return A::DisjointClasses{std::move(s[0].list)};
    case A::Kind::ObjectPropertyDomain: return A::ObjectPropertyDomain{s[0].u, s[1].u};
    case A::Kind::ObjectPropertyRange: return A::ObjectPropertyRange{s[0].u, s[1].u};
    case A::Kind::SubObjectPropertyChain: return A::SubObjectPropertyChain{std::move(s[0].plist), s[1].p};
    case A::Kind::SubObjectPropertyOf: return A::SubObjectPropertyOf{s[0].p, s[1].p};
    case A::Kind::HasKey: return A::HasKey{s[0].u, std::move(s[1].plist), std::move(s[2].list)};
    case A::Kind::ClassAssertion: return A::ClassAssertion{s[0].u, s[1].u};
    case A::Kind::DataPropertyDomain: return A::DataPropertyDomain{s[0].u, s[1].u};
    case A::Kind::DataPropertyRange: return A::DataPropertyRange{s[0].u, s[1].u};
    case A::Kind::SubDataPropertyOf: return A::SubDataPropertyOf{s[0].u, s[1].u};
    case A::Kind::DataPropertyAssertion: return A::DataPropertyAssertion{s[0].u, s[1].u, s[2].u};
    case A::Kind::NegativeObjectPropertyAssertion:
      return A::NegativeObjectPropertyAssertion{s[0].u, s[1].u, s[2].u};
    case A::Kind::NegativeDataPropertyAssertion: return A::NegativeDataPropertyAssertion{s[0].u, s[1].u, s[2].u};
    case A::Kind::ObjectPropertyAssertion: return A::ObjectPropertyAssertion{s[0].u, s[1].p, s[2].u};
    case A::Kind::DatatypeDefinition: return A::DatatypeDefinition{s[0].u, s[1].u};
    case A::Kind::FunctionalDataProperty: return A::FunctionalDataProperty{s[0].u};
    case A::Kind::EquivalentDataProperties: return A::EquivalentDataProperties{std::move(s[0].list)};
    case A::Kind::DisjointDataProperties: return A::DisjointDataProperties{std::move(s[0].list)};
    case A::Kind::DisjointObjectProperties: return A::DisjointObjectProperties{std::move(s[0].plist)};
    case A::Kind::SameIndividual: return A::SameIndividual{std::move(s[0].list)};
    case A::Kind::DifferentIndividuals: return A::DifferentIndividuals{std::move(s[0].list)};
    case A::Kind::TransitiveObjectProperty: return A::TransitiveObjectProperty{s[0].p};
    case A::Kind::SymmetricObjectProperty: return A::SymmetricObjectProperty{s[0].p};
    case A::Kind::SwrlRule: return A::SwrlRule{};
    case A::Kind::InverseFunctionalObjectProperty: return A::InverseFunctionalObjectProperty{s[0].u};
    case A::Kind::IrreflexiveObjectProperty: return A::IrreflexiveObjectProperty{s[0].u};
  }
  // Only a fallback for an index that matches no kind, which can't come from a table in step with
  // the enum.
  return A::SwrlRule{};
}

// --- SwrlAtom -------------------------------------------------------------------

void swrl_atom_to_slots(const SwrlAtom& a, Slots& s) {
  // The layout must follow swrl_atom_type. Individual arguments go to ia and data arguments to da,
  // and each one the table declares must be set, because write_slot dereferences it.
  switch (a.kind()) {
    case SwrlAtom::Kind::Class:
      s[0].u = a.as<SwrlAtom::Class>().cls, s[1].ia = a.as<SwrlAtom::Class>().arg;
      return;
    case SwrlAtom::Kind::ObjectProperty: {
      const auto& x = a.as<SwrlAtom::ObjectProperty>();
      s[0].u = x.property, s[1].ia = x.subject, s[2].ia = x.object;
      return;
    }
    case SwrlAtom::Kind::DataProperty: {
      const auto& x = a.as<SwrlAtom::DataProperty>();
      s[0].u = x.property, s[1].ia = x.subject, s[2].da = x.value;
      return;
    }
    case SwrlAtom::Kind::SameIndividual:
      // Both arguments are individuals, and their slot order becomes their order in the written
      // array.
      s[0].ia = a.as<SwrlAtom::SameIndividual>().first, s[1].ia = a.as<SwrlAtom::SameIndividual>().second;
      return;
    case SwrlAtom::Kind::DifferentIndividuals:
      s[0].ia = a.as<SwrlAtom::DifferentIndividuals>().first;
      s[1].ia = a.as<SwrlAtom::DifferentIndividuals>().second;
      return;
    case SwrlAtom::Kind::DataRange:
      s[0].u = a.as<SwrlAtom::DataRange>().range, s[1].da = a.as<SwrlAtom::DataRange>().arg;
      return;
  }
}

// Relies on a successful read_tagged: the optional arguments are dereferenced without a test, so
// each argument of the variant must have been read. They are moved out, which leaves the slots
// spent.
SwrlAtom swrl_atom_from_slots(size_t idx, Slots& s) {
  switch (static_cast<SwrlAtom::Kind>(idx)) {
    case SwrlAtom::Kind::Class: return SwrlAtom::Class{s[0].u, std::move(*s[1].ia)};
    case SwrlAtom::Kind::ObjectProperty:
      return SwrlAtom::ObjectProperty{s[0].u, std::move(*s[1].ia), std::move(*s[2].ia)};
    case SwrlAtom::Kind::DataProperty:
      return SwrlAtom::DataProperty{s[0].u, std::move(*s[1].ia), std::move(*s[2].da)};
    case SwrlAtom::Kind::SameIndividual: return SwrlAtom::SameIndividual{std::move(*s[0].ia), std::move(*s[1].ia)};
    case SwrlAtom::Kind::DifferentIndividuals:
      return SwrlAtom::DifferentIndividuals{std::move(*s[0].ia), std::move(*s[1].ia)};
    case SwrlAtom::Kind::DataRange: return SwrlAtom::DataRange{s[0].u, std::move(*s[1].da)};
  }
  // Only a fallback to complete the function, since the six kinds above match the six table
  // entries.
  return SwrlAtom::DataRange{s[0].u, SwrlDArg::Variable{}};
}

// Appends instead of assigning, and only once the whole atom has been read, so a failure adds
// nothing to the list.
Status read_swrl_atom(Reader& r, std::vector<SwrlAtom>& out) {
  Slots slots;
  auto idx = read_tagged(r, swrl_atom_type(), slots);
  if (!idx) return fail(idx.error());
  out.push_back(swrl_atom_from_slots(*idx, slots));
  return {};
}

// The kind's number serves as the table index, which is why the slots have to be filled for
// exactly that kind.
void write_swrl_atom(Writer& w, const SwrlAtom& a) {
  Slots slots;
  swrl_atom_to_slots(a, slots);
  write_tagged(w, swrl_atom_type(), static_cast<size_t>(a.kind()), slots);
}

Status read_atom_list(Reader& r, std::vector<SwrlAtom>& out) {
  // read_swrl_atom appends, so atoms already in the target would otherwise be kept in front of the
  // new ones.
  out.clear();
  return read_list(r, [&](Reader& rr) -> Status { return read_swrl_atom(rr, out); });
}

// The position is the value of EntityKind that read_snapshot_entity stores. The writer takes its
// names from core::entity_kind_name, so both lists have to agree for a document to be read back.
constexpr std::string_view kEntityKindNames[] = {
    "Class",           "Individual",      "ObjectProperty",      "DataProperty",           "AnnotationProperty",
    "Datatype",        "ClassIndividual", "ClassObjectProperty", "ObjectPropertyIndividual"};
constexpr VariantForm kEntityKindForms[] = {kUnit, kUnit, kUnit, kUnit, kUnit, kUnit, kUnit, kUnit, kUnit};
// The count covers both arrays and has to grow with them when a kind is added.
constexpr de::EnumDesc kEntityKindDesc{kEntityKindNames, kEntityKindForms, 9};

}  // namespace

// ---------------------------------------------------------------------------
// Public record readers and writers.

Status read_snapshot_axiom(Reader& r, SnapshotAxiom& out) {
  // Read straight into the record (this is the bulk of a large document).
  const Tagged& t = snapshot_axiom_type();
  // The record may be reused by the caller, so old IRIs and an old literal are dropped first.
  // Without this, list axioms would append to earlier members, and axioms without a literal would
  // keep a stale value.
  out.iris.clear();
  out.value = {};
  auto idx = de::read_enum(r, t.desc, [&](Reader& rr, size_t i) -> Status {
    const VariantDesc& v = t.variants[i];
    // The newtype axioms hold either a list of IRIs or a single one. Both end up in iris, with the
    // single one as a list of length one.
    if (v.form == kNewtype) {
      if (v.fields[0].type == FT::StrList) {
        return read_list(rr, [&](Reader& r3) -> Status {
          auto text = de::read_string(r3);
          if (!text) return fail(text.error());
          out.iris.push_back(std::move(*text));
          return {};
        });
      }
      auto text = de::read_string(rr);
      if (!text) return fail(text.error());
      out.iris.push_back(std::move(*text));
      return {};
    }
    // Fields: IRI members land at their declared position; `value` is last.
    out.iris.resize(v.fields[v.nfields - 1].type == FT::Literal ? v.nfields - 1 : v.nfields);
    // The mask is 0 because no field in this table is optional, and the final true refuses unknown
    // fields, as the table demands.
    RecordDesc d{t.type_texts[i], t.len_texts[i], t.field_names[i].data(), v.nfields, 0, 0, true};
    return read_record(rr, d, [&](Reader& r3, size_t f) -> Status {
      if (v.fields[f].type == FT::Literal) return read_data_literal(r3, out.value);
      auto text = de::read_string(r3);
      if (!text) return fail(text.error());
      // Stored by field index and not appended, so the keys may come in either order: a
      // ClassAssertion that gives "class" before "individual" still has the individual at position
      // 0. DataPropertyAssertion has three fields with the literal last, so iris has size 2 and f
      // is at most 1 here.
      out.iris[f] = std::move(*text);
      return {};
    });
  });
  if (!idx) return fail(idx.error());
  // Set last, so after a failure the record may hold new IRIs together with its former kind and
  // must not be used.
  out.kind = static_cast<core::AxiomKind>(*idx);
  return {};
}

void write_snapshot_axiom(Writer& w, const SnapshotAxiom& axiom) {
  const Tagged& t = snapshot_axiom_type();
  size_t idx = static_cast<size_t>(axiom.kind);
  // Has to precede the table access, which would otherwise index past the end for a kind without
  // an entry.
  core::core_assert(idx < t.variants.size(), "snapshot axiom kind");
  const VariantDesc& v = t.variants[idx];
  // Written straight from the record (no slot copies: this is the bulk of a document).
  w.begin_object();
  w.key(v.name);
  if (v.form == kNewtype) {
    if (v.fields[0].type == FT::StrList) {
      w.begin_array();
      for (const auto& s : axiom.iris) w.string(s);
      w.end_array();
    } else {
      // A record without IRIs is written with an empty string, so the first element is not touched
      // when there is none.
      w.string(axiom.iris.empty() ? std::string_view() : std::string_view(axiom.iris[0]));
    }
  } else {
    w.begin_object();
    // Counts the IRIs used so far, apart from the field index, because a literal field takes none.
    // For DataPropertyAssertion, fields 0 and 1 use IRIs 0 and 1, and field 2 takes the value.
    size_t k = 0;
    for (size_t i = 0; i < v.nfields; ++i) {
      w.key(v.fields[i].name);
      if (v.fields[i].type == FT::Literal) {
        write_data_literal(w, axiom.value);
      } else {
        // If the record has fewer IRIs than the variant has IRI fields, the rest are written as
        // empty strings. Surplus IRIs are ignored.
        w.string(k < axiom.iris.size() ? std::string_view(axiom.iris[k]) : std::string_view());
        ++k;
      }
    }
    w.end_object();
  }
  w.end_object();
}

Status read_snapshot_entity(Reader& r, SnapshotEntity& out) {
  static constexpr std::string_view kNames[] = {"iri", "kind"};
  RecordDesc d{"struct SnapshotEntity", "struct SnapshotEntity with 2 elements", kNames, 2};
  // Extra keys in an entity are an error, as they are in a snapshot axiom.
  d.deny_unknown = true;
  return read_record(r, d, [&](Reader& rr, size_t i) -> Status {
    if (i == 0) {
      auto s = de::read_string(rr);
      if (!s) return fail(s.error());
      out.iri = std::move(*s);
      return {};
    }
    // The kinds are unit variants, so the callback has nothing to read and the index returned is
    // already the enum value.
    auto idx = de::read_enum(rr, kEntityKindDesc, [](Reader&, size_t) -> Status { return {}; });
    if (!idx) return fail(idx.error());
    out.kind = static_cast<EntityKind>(*idx);
    return {};
  });
}

void write_snapshot_entity(Writer& w, const SnapshotEntity& entity) {
  w.begin_object();
  w.key("iri");
  w.string(entity.iri);
  w.key("kind");
  // Must produce the spelling found in kEntityKindNames, or the reader won't recognise the kind.
  w.string(core::entity_kind_name(entity.kind));
  w.end_object();
}

// Field 0 is the warning list, and fields 1 to 3 are counters that share one read, with the index
// choosing the target. The order of kNames therefore decides which counter gets which number.
Status read_parse_meta(Reader& r, core::ParseMetaSummary& out) {
  static constexpr std::string_view kNames[] = {"warnings", "mapped_axiom_count", "skipped_axiom_count",
                                                "logical_axiom_count"};
  RecordDesc d{"struct ParseMetaSummary", "struct ParseMetaSummary with 4 elements", kNames, 4};
  return read_record(r, d, [&](Reader& rr, size_t i) -> Status {
    if (i == 0) {
      out.warnings.clear();
      return read_list(rr, [&](Reader& r3) -> Status {
        auto s = de::read_string(r3);
        if (!s) return fail(s.error());
        out.warnings.push_back(std::move(*s));
        return {};
      });
    }
    // The counters are read with 64 bits, in contrast to the 32-bit ids elsewhere, and are written
    // with the same width.
    auto v = de::read_u64(rr);
    if (!v) return fail(v.error());
    (i == 1 ? out.mapped_axiom_count : i == 2 ? out.skipped_axiom_count : out.logical_axiom_count) = *v;
    return {};
  });
}

// Writes all four members even if the list is empty or a counter is 0. Whether the report appears
// at all is decided by the caller.
void write_parse_meta(Writer& w, const core::ParseMetaSummary& meta) {
  w.begin_object();
  w.key("warnings");
  w.begin_array();
  for (const auto& s : meta.warnings) w.string(s);
  w.end_array();
  w.key("mapped_axiom_count");
  w.u64(meta.mapped_axiom_count);
  w.key("skipped_axiom_count");
  w.u64(meta.skipped_axiom_count);
  w.key("logical_axiom_count");
  w.u64(meta.logical_axiom_count);
  w.end_object();
}

// Reads the three lists independently of each other, so they may appear in any order. Elements
// keep their order from the document, and the ids in them are taken over as plain numbers.
Status read_dl_store(Reader& r, core::DlStore& out) {
  static constexpr std::string_view kNames[] = {"expressions", "data_exprs", "axioms"};
  RecordDesc d{"struct DlStore", "struct DlStore with 3 elements", kNames, 3};
  return read_record(r, d, [&](Reader& rr, size_t i) -> Status {
    if (i == 0) {
      out.expressions.clear();
      return read_list(rr, [&](Reader& r3) -> Status {
        // Fresh slots for each element: the conversion moves lists out, and a later variant must
        // not see values left by an earlier one.
        Slots slots;
        auto idx = read_tagged(r3, class_expr_type(), slots);
        if (!idx) return fail(idx.error());
        // Runs only after a complete read, so on an error the list holds just the expressions
        // before the bad one.
        out.expressions.push_back(class_expr_from_slots(*idx, slots));
        return {};
      });
    }
    if (i == 1) {
      out.data_exprs.clear();
      return read_list(rr, [&](Reader& r3) -> Status {
        Slots slots;
        auto idx = read_tagged(r3, data_expr_type(), slots);
        if (!idx) return fail(idx.error());
        out.data_exprs.push_back(data_expr_from_slots(*idx, slots));
        return {};
      });
    }
    out.axioms.clear();
    return read_list(rr, [&](Reader& r3) -> Status {
      Slots slots;
      auto idx = read_tagged(r3, dl_axiom_type(), slots);
      if (!idx) return fail(idx.error());
      out.axioms.push_back(dl_axiom_from_slots(*idx, slots));
      return {};
    });
  });
}

// For each element, the to_slots call and the table must belong to the same type, and the
// element's kind supplies the table index. Empty lists are written as empty arrays, so the three
// keys are always present.
void write_dl_store(Writer& w, const core::DlStore& store) {
  w.begin_object();
  w.key("expressions");
  w.begin_array();
  for (const auto& e : store.expressions) {
    // Slots start out empty for each element, as the conversions set only what the variant uses.
    Slots slots;
    class_expr_to_slots(e, slots);
    write_tagged(w, class_expr_type(), static_cast<size_t>(e.kind()), slots);
  }
  w.end_array();
  w.key("data_exprs");
  w.begin_array();
  for (const auto& e : store.data_exprs) {
    Slots slots;
    data_expr_to_slots(e, slots);
    write_tagged(w, data_expr_type(), static_cast<size_t>(e.kind()), slots);
  }
  w.end_array();
  w.key("axioms");
  w.begin_array();
  for (const auto& a : store.axioms) {
    Slots slots;
    dl_axiom_to_slots(a, slots);
    write_tagged(w, dl_axiom_type(), static_cast<size_t>(a.kind()), slots);
  }
  w.end_array();
  w.end_object();
}

// The two atom lists have the same form, so the field index only picks the target. read_atom_list
// clears it first, which lets a rule object be reused.
Status read_swrl_rule(Reader& r, core::SwrlRule& out) {
  static constexpr std::string_view kNames[] = {"body", "head"};
  RecordDesc d{"struct SwrlRule", "struct SwrlRule with 2 elements", kNames, 2};
  return read_record(r, d, [&](Reader& rr, size_t i) -> Status {
    return read_atom_list(rr, i == 0 ? out.body : out.head);
  });
}

// Writes both lists even when one is empty, with the atoms in their stored order.
void write_swrl_rule(Writer& w, const core::SwrlRule& rule) {
  w.begin_object();
  w.key("body");
  w.begin_array();
  for (const auto& a : rule.body) write_swrl_atom(w, a);
  w.end_array();
  w.key("head");
  w.begin_array();
  for (const auto& a : rule.head) write_swrl_atom(w, a);
  w.end_array();
  w.end_object();
}

}  // namespace kavrendil::snapshot::forms
