#pragma once
// The one place the DL reasoner includes the tableau from.
#include <cstdint>
#include <optional>
#include <string>

#include "tableau/tableau.hpp"
namespace kavrendil::dl {
using tableau::TableauError;
}

namespace kavrendil::dl {
// The expansion count of a budget error, none for the other cases.
std::optional<std::uint32_t> tableau_budget_count(const TableauError& error);
// What a budget error's cap was when it was not the expansion count (the
// memory of saved search states); none otherwise.
std::optional<std::string> tableau_budget_detail(const TableauError& error);
}  // namespace kavrendil::dl
