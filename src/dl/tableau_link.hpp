#pragma once
// The one place the DL reasoner includes the tableau from. Without the
// tableau in the build, every step that needs it answers incomplete; nothing
// is claimed from a procedure that did not run.
#include <cstdint>
#include <optional>
#include <string>

#if KAVRENDIL_DL_HAVE_TABLEAU
#include "tableau/tableau.hpp"
namespace kavrendil::dl {
using tableau::TableauError;
}
#else
namespace kavrendil::dl {
// Stand-in error while the tableau is not part of the build.
class TableauError {
 public:
  static TableauError message(std::string text) {
    TableauError e;
    e.text_ = std::move(text);
    return e;
  }
  std::string display() const { return text_; }
  bool operator==(const TableauError&) const = default;

 private:
  std::string text_;
};
}  // namespace kavrendil::dl
#endif

namespace kavrendil::dl {
// The expansion count of a budget error, none for the other cases.
std::optional<std::uint32_t> tableau_budget_count(const TableauError& error);
// What a budget error's cap was when it was not the expansion count (the
// memory of saved search states); none otherwise.
std::optional<std::string> tableau_budget_detail(const TableauError& error);
}  // namespace kavrendil::dl
