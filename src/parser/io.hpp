#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "parser/error.hpp"
#include "parser/path.hpp"

namespace kavrendil::parser {

// One read of at most n bytes from the current position.
std::expected<std::string, LoadError> read_head_bytes(const OpenFile& file, std::size_t n);

// The first 4096 bytes at most; the file is rewound afterwards.
std::expected<std::string, LoadError> read_file_head(const OpenFile& file);

std::expected<void, LoadError> rewind_file(const OpenFile& file);

// Length of the open file (its own metadata).
std::expected<std::uint64_t, LoadError> open_file_length(const OpenFile& file);

// Everything from the current position to the end, but never more than
// limit + 1 bytes; interrupted reads are retried.
std::expected<std::string, LoadError> read_bounded(const OpenFile& file, std::uint64_t limit);

}  // namespace kavrendil::parser
