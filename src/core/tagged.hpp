/*
 * Gives each tagged type its storage, constructors, case tests, accessors and equality through one
 * macro expanded inside the struct. The expansion uses the names Kind and Variant, so the struct
 * declares both for itself. Data enters through the converting constructor, which picks the
 * alternative, and is read back by kind(), by type or through a visitor. Everything goes through
 * the public variant, so assigning to it directly changes what kind() reports.
 */
#pragma once
// Shared member set of the tagged-union value types (CoreAxiom, ClassExpr,
// DataExpr, DlAxiom, SwrlAtom, ...): each holds a std::variant `value` whose
// alternatives are nested structs, in case-number order.
#include <type_traits>
#include <utility>
#include <variant>

// The converting constructor is implicit, so an alternative can be passed where Type is expected.
// It excludes Type itself; otherwise copying a non-const object could prefer this template over
// the copy constructor. A default object holds the first alternative, which must be default
// constructible. kind() casts the index unchecked, so Kind must number the cases from 0 in
// Variant's order: alternative 2 reports the Kind valued 2. For another case get_if returns
// nullptr, while as throws std::bad_variant_access. The defaulted equality needs operator== on the
// alternatives, and different cases compare unequal.
#define KAVRENDIL_TAGGED_UNION(Type)                                                    \
  Variant value;                                                                        \
  Type() = default;                                                                     \
  template <class T>                                                                    \
    requires(!std::is_same_v<std::remove_cvref_t<T>, Type> &&                           \
             std::is_constructible_v<Variant, T &&>)                                    \
  Type(T&& alt) : value(std::forward<T>(alt)) {}                                        \
  Kind kind() const { return static_cast<Kind>(value.index()); }                        \
  template <class T>                                                                    \
  bool is() const {                                                                     \
    return std::holds_alternative<T>(value);                                            \
  }                                                                                     \
  template <class T>                                                                    \
  const T* get_if() const {                                                             \
    return std::get_if<T>(&value);                                                      \
  }                                                                                     \
  template <class T>                                                                    \
  T* get_if() {                                                                         \
    return std::get_if<T>(&value);                                                      \
  }                                                                                     \
  template <class T>                                                                    \
  const T& as() const {                                                                 \
    return std::get<T>(value);                                                          \
  }                                                                                     \
  template <class T>                                                                    \
  T& as() {                                                                             \
    return std::get<T>(value);                                                          \
  }                                                                                     \
  template <class F>                                                                    \
  decltype(auto) visit(F&& f) const {                                                   \
    return std::visit(std::forward<F>(f), value);                                       \
  }                                                                                     \
  template <class F>                                                                    \
  decltype(auto) visit(F&& f) {                                                         \
    return std::visit(std::forward<F>(f), value);                                       \
  }                                                                                     \
  bool operator==(const Type&) const = default;
