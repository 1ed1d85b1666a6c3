#pragma once
// The tagged-union errors (DlError, ElError, ExplainError, TableauError, ...)
// make each of their cases in a factory function: a default error with its
// kind and that kind's fields set. make_tagged is that body, written once.
#include <utility>

namespace kavrendil::core {

namespace detail {

template <class E>
void set_tagged_fields(E&) {}

template <class E, class Field, class Value, class... Rest>
void set_tagged_fields(E& e, Field E::*field, Value&& value, Rest&&... rest) {
  e.*field = std::forward<Value>(value);
  set_tagged_fields(e, std::forward<Rest>(rest)...);
}

}  // namespace detail

// A default E with each field given set to the value after it, in order; the
// factory passes its private members' pointers, so the fields may stay private:
//   return core::make_tagged<DlError>(&DlError::kind_, Kind::El, &DlError::el_, std::move(error));
template <class E, class... FieldsAndValues>
E make_tagged(FieldsAndValues&&... fields_and_values) {
  static_assert(sizeof...(FieldsAndValues) % 2 == 0, "make_tagged takes field, value pairs");
  E e;
  detail::set_tagged_fields(e, std::forward<FieldsAndValues>(fields_and_values)...);
  return e;
}

}  // namespace kavrendil::core
