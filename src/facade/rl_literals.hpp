#pragma once
// The datatype library as the rule materialiser's literal oracle, so the RL
// and RDFS roads check every datatype the library knows.
#include <memory>

#include "rules/engine.hpp"

namespace kavrendil::facade {

std::shared_ptr<const rules::LiteralOracle> make_literal_oracle();

}  // namespace kavrendil::facade
