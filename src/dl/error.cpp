/*
 * Builds tagged errors, one payload per kind, and renders them as text. Stops on a limit are
 * sorted in steps: the tableau helpers accept only budget errors, and memory_cap() splits those
 * into memory stops and expansion stops. tableau_budget(), display() and resource_limit_message()
 * all rest on that split, so changing its test shifts all three.
 */
#include "dl/error.hpp"

#include <fmt/format.h>

#include "core/tagged_error.hpp"

namespace kavrendil::dl {

// The budget parts of a tableau error: the error's own queries below read them.
std::optional<std::uint32_t> tableau_budget_count(const TableauError& error) {
  if (error.kind != TableauError::Kind::Budget) return std::nullopt;
  return error.limit;
}

// Empty text counts as no detail, which lets memory_cap() use mere presence as its signal.
std::optional<std::string> tableau_budget_detail(const TableauError& error) {
  if (error.kind != TableauError::Kind::Budget || error.text.empty()) return std::nullopt;
  return error.text;
}

DlError DlError::tableau(TableauError error, std::string refusal_reason) {
  return core::make_tagged<DlError>(&DlError::kind_, Kind::Tableau, &DlError::tableau_, std::move(error),
                                    &DlError::refusal_, std::move(refusal_reason));
}
DlError DlError::core(core::CoreError error) {
  return core::make_tagged<DlError>(&DlError::kind_, Kind::Core, &DlError::core_, std::move(error));
}
DlError DlError::preview(std::string text) {
  return core::make_tagged<DlError>(&DlError::kind_, Kind::Preview, &DlError::text_, std::move(text));
}
DlError DlError::profile(profile::ProfileError error) {
  return core::make_tagged<DlError>(&DlError::kind_, Kind::Profile, &DlError::profile_error_, std::move(error));
}
DlError DlError::message(std::string text) {
  return core::make_tagged<DlError>(&DlError::kind_, Kind::Message, &DlError::text_, std::move(text));
}
DlError DlError::incomplete(std::string text) {
  return core::make_tagged<DlError>(&DlError::kind_, Kind::Incomplete, &DlError::text_, std::move(text));
}

DlError DlError::incomplete_non_simple(std::string reason) {
  DlError e = incomplete(std::move(reason));
  e.non_simple_ = true;
  return e;
}

// With refusal "expansion budget", a budget error is an expansion stop if its text is empty and a
// memory stop if it is not. The kind test must come first, because tableau_ is dereferenced right
// after it.
bool DlError::memory_cap() const {
  return kind_ == Kind::Tableau && tableau_budget_count(*tableau_).has_value() &&
         (refusal_.find("memory cap") != std::string::npos || tableau_budget_detail(*tableau_).has_value());
}

std::optional<std::uint32_t> DlError::tableau_budget() const {
  // Memory stops give none, so a returned count always belongs to an expansion stop.
  if (kind_ != Kind::Tableau || memory_cap()) return std::nullopt;
  return tableau_budget_count(*tableau_);
}

std::optional<std::string> DlError::resource_limit_message() const {
  if (memory_cap()) return display();
  // A bare count says nothing to the caller: the message says which limit
  // ended the search and the budget it ran under.
  if (auto count = tableau_budget()) {
    if (refusal_.empty() || refusal_ == "expansion budget") return tableau_->display();
    // Refusal "node limit" with count 500 gives "tableau search stopped: node limit (expansion
    // budget 500)".
    return fmt::format("tableau search stopped: {} (expansion budget {})", refusal_, *count);
  }
  // None tells the caller that the error is not a resource stop.
  return std::nullopt;
}

std::string DlError::display() const {
  switch (kind_) {
    case Kind::Tableau:
      if (!memory_cap()) return tableau_->display();
      // The tableau's own text names the cap when it has one.
      return tableau_budget_detail(*tableau_).value_or(std::string(kMemoryCapText));
    case Kind::Core:
      return core_.display();
    case Kind::Preview:
      return fmt::format("DL preview: {}", text_);
    case Kind::Profile:
      return profile_error_.display();
    case Kind::Message:
      return text_;
    case Kind::Incomplete:
      return fmt::format("consistency check incomplete: {}", text_);
  }
  // A kind without a case above ends here as empty text.
  return {};
}

}  // namespace kavrendil::dl
