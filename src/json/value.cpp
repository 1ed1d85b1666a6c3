/*
 * Converts between JSON text and Value trees, with an explicit stack in both directions so that
 * nesting costs heap rather than call stack. parse sets up a Reader, lets parse_value build the
 * tree and then checks what follows it. parse_value keeps one Frame per open container and hands
 * each closed one to its parent. write_value walks a finished tree in order and drives a Writer,
 * which places the punctuation.
 */
#include "json/value.hpp"

#include <unordered_map>

namespace kavrendil::json {

// A linear scan that returns the first match. The pointer refers to storage inside this object and
// goes stale when the member vector reallocates.
const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  for (const auto& [k, v] : as_object()) {
    if (k == key) return &v;
  }
  return nullptr;
}

namespace {
bool number_equal(const Number& a, const Number& b) {
  // Only the field that matches the kind is meaningful. The unsigned 1 and the float 1.0 are
  // therefore unequal, while Value(5) equals Value(uint64_t{5}) because signed_number stores
  // non-negative values as Unsigned.
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Number::Kind::Unsigned: return a.u == b.u;
    case Number::Kind::Signed: return a.i == b.i;
    case Number::Kind::Float: return a.f == b.f;
  }
  return false;
}
}  // namespace

bool operator==(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Value::Type::Null: return true;
    case Value::Type::Bool: return a.as_bool() == b.as_bool();
    case Value::Type::Number: return number_equal(a.as_number(), b.as_number());
    case Value::Type::String: return a.as_string() == b.as_string();
    case Value::Type::Array: return a.as_array() == b.as_array();
    // Member order counts: the same members in a different order make unequal objects.
    case Value::Type::Object: return a.as_object() == b.as_object();
  }
  return false;
}

namespace {

// One open container while parsing.
struct Frame {
  Value value;  // Array or Object
  std::string pending_key;
  bool first = true;
  // Key positions of large objects, so repeated keys stay linear.
  std::unique_ptr<std::unordered_map<std::string, size_t>> keys;
};

void add_member(Frame& f, std::string key, Value v) {
  auto& obj = f.value.as_object();
  // Small objects are scanned without a map. The insertion that makes the 16th member builds the
  // index from all of them, and later insertions go through it. Stored positions stay right
  // because members are only appended or overwritten here, never removed.
  if (obj.size() < 16 && !f.keys) {
    for (auto& [k, existing] : obj) {
      if (k == key) {
        existing = std::move(v);
        return;
      }
    }
    obj.emplace_back(std::move(key), std::move(v));
    if (obj.size() == 16) {
      f.keys = std::make_unique<std::unordered_map<std::string, size_t>>();
      for (size_t i = 0; i < obj.size(); ++i) f.keys->emplace(obj[i].first, i);
    }
    return;
  }
  // obj.size() is the slot a new member will take. For a repeated key emplace leaves the map
  // alone, and the stored position picks the value to overwrite.
  auto [it, inserted] = f.keys->emplace(key, obj.size());
  if (!inserted) {
    obj[it->second].second = std::move(v);
    return;
  }
  obj.emplace_back(std::move(key), std::move(v));
}

}  // namespace

// The outer loop reads a scalar or opens a container; the inner loop attaches finished values and
// finds the next one. For {"a":[1]} the object opens and "a" becomes its pending key, the array
// opens, 1 is appended, the bracket turns the array into the current scalar, which is stored under
// "a", and the brace returns the object.
Result<Value> parse_value(Reader& r) {
  std::vector<Frame> stack;
  // Reads the key and colon of the next member of the object on top, or
  // reports that it closed.
  for (;;) {
    // Parse one scalar or open one container.
    auto p = r.parse_whitespace();
    if (!p) return fail(r.peek_error("EOF while parsing a value"));
    Value scalar;
    bool opened = false;
    switch (*p) {
      case 'n':
        r.eat();
        if (auto st = r.parse_ident("ull"); !st) return fail(st.error());
        break;
      case 't':
        r.eat();
        if (auto st = r.parse_ident("rue"); !st) return fail(st.error());
        scalar = Value(true);
        break;
      case 'f':
        r.eat();
        if (auto st = r.parse_ident("alse"); !st) return fail(st.error());
        scalar = Value(false);
        break;
      case '-': {
        r.eat();
        auto n = r.parse_integer(false);
        if (!n) return fail(n.error());
        scalar = Value(*n);
        break;
      }
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': {
        auto n = r.parse_integer(true);
        if (!n) return fail(n.error());
        scalar = Value(*n);
        break;
      }
      case '"': {
        r.eat();
        auto s = r.parse_str();
        if (!s) return fail(s.error());
        scalar = Value(std::move(*s));
        break;
      }
      case '[':
      case '{': {
        if (auto st = r.enter_container(); !st) return fail(st.error());
        r.eat();
        Frame f;
        f.value = (*p == '[') ? Value(Value::Array{}) : Value(Value::Object{});
        stack.push_back(std::move(f));
        opened = true;
        break;
      }
      default:
        return fail(r.peek_error("expected value"));
    }
    // Attach the finished value and move to the next value to parse.
    for (;;) {
      if (!opened) {
        if (stack.empty()) return scalar;
        Frame& top = stack.back();
        if (top.value.is_array()) {
          top.value.as_array().push_back(std::move(scalar));
        } else {
          add_member(top, std::move(top.pending_key), std::move(scalar));
        }
      }
      // Cleared so that a container that closes at once, as in [], is attached to its parent on
      // the next pass.
      opened = false;
      Frame& top = stack.back();
      auto q = r.parse_whitespace();
      bool is_array = top.value.is_array();
      if (!q) return fail(r.peek_error(is_array ? "EOF while parsing a list" : "EOF while parsing an object"));
      bool closes = (is_array && *q == ']') || (!is_array && *q == '}');
      if (closes) {
        r.eat();
        r.leave_container();
        // Moved out before pop_back destroys the frame that top refers to; scalar now carries the
        // whole container.
        scalar = std::move(top.value);
        stack.pop_back();
        continue;  // attach the closed container to its parent
      }
      // The first element has no comma before it. In [,1] the comma is left unread and the outer
      // loop reports "expected value".
      if (!top.first) {
        if (*q != ',') return fail(r.peek_error(is_array ? "expected `,` or `]`" : "expected `,` or `}`"));
        r.eat();
        q = r.parse_whitespace();
        if (!q) return fail(r.peek_error("EOF while parsing a value"));
        // Without this check the bracket in [1,] would reach the outer loop and be reported as
        // "expected value".
        if ((is_array && *q == ']') || (!is_array && *q == '}')) return fail(r.peek_error("trailing comma"));
      }
      top.first = false;
      if (!is_array) {
        if (*q != '"') return fail(r.peek_error("key must be a string"));
        r.eat();
        auto key = r.parse_str();
        if (!key) return fail(key.error());
        top.pending_key = std::move(*key);
        auto c = r.parse_whitespace();
        if (!c) return fail(r.peek_error("EOF while parsing an object"));
        if (*c != ':') return fail(r.peek_error("expected `:`"));
        r.eat();
      }
      break;
    }
  }
}

Result<Value> parse(std::string_view text, uint32_t depth_allowance) {
  Reader r(text, depth_allowance);
  auto v = parse_value(r);
  if (!v) return v;
  // parse_value stops right after the value, so the x in [] x is refused only here.
  if (auto st = r.end(); !st) return fail(st.error());
  return v;
}

void write_value(Writer& w, const Value& root) {
  // Explicit stack so a deep value built in code cannot exhaust the stack.
  struct Item {
    const Value* v;
    size_t next = 0;
  };
  std::vector<Item> stack;
  auto open = [&](const Value& v) {
    switch (v.type()) {
      case Value::Type::Null: w.null(); return;
      case Value::Type::Bool: w.boolean(v.as_bool()); return;
      case Value::Type::Number: {
        const Number& n = v.as_number();
        if (n.kind == Number::Kind::Unsigned) w.u64(n.u);
        else if (n.kind == Number::Kind::Signed) w.i64(n.i);
        else w.f64(n.f);
        return;
      }
      case Value::Type::String: w.string(v.as_string()); return;
      case Value::Type::Array: w.begin_array(); stack.push_back({&v}); return;
      case Value::Type::Object: w.begin_object(); stack.push_back({&v}); return;
    }
  };
  open(root);
  while (!stack.empty()) {
    Item& top = stack.back();
    if (top.v->is_array()) {
      const auto& arr = top.v->as_array();
      if (top.next == arr.size()) {
        w.end_array();
        stack.pop_back();
        continue;
      }
      // next is advanced before open runs, because open may push onto stack and leave top
      // dangling. arr refers to the value itself and stays valid.
      open(arr[top.next++]);
    } else {
      const auto& obj = top.v->as_object();
      if (top.next == obj.size()) {
        w.end_object();
        stack.pop_back();
        continue;
      }
      const auto& member = obj[top.next++];
      w.key(member.first);
      open(member.second);
    }
  }
}

std::string to_compact(const Value& v) {
  Writer w(Writer::Style::Compact);
  write_value(w, v);
  return w.take();
}

}  // namespace kavrendil::json
