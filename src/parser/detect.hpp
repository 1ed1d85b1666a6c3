#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "parser/error.hpp"
#include "parser/options.hpp"

namespace kavrendil::parser {

enum class InputFormat : std::uint8_t { OwlXml = 0, RdfXml = 1, Turtle = 2, Functional = 3 };

inline constexpr std::size_t kSampleBytes = 4096;

// What the file name's extension says: a syntax, "look at the content"
// (owl, xml) or nothing.
enum class ExtensionVerdict : std::uint8_t { Decided, Sniff, Unknown };
struct ExtensionDecision {
  ExtensionVerdict verdict = ExtensionVerdict::Unknown;
  InputFormat format = InputFormat::Functional;  // meaningful when Decided
};
ExtensionDecision extension_decision(std::string_view path);

// The extension table; for "owl" and "xml" the sample decides. The sample is
// supplied by the caller from the file it already holds open.
std::optional<InputFormat> detect_format_by_extension(std::string_view path, std::string_view sample);

// Nothing when the bytes are valid UTF-8, else the decoder's error text.
std::optional<std::string> utf8_decode_error(std::string_view bytes);

std::optional<InputFormat> sniff_format(std::string_view sample);
bool looks_like_functional_syntax(std::string_view sample);
bool looks_like_turtle(std::string_view sample);

// Estimate of the component count from fixed tokens, compared with
// max_axioms; the estimate when within it.
std::expected<std::uint64_t, LoadError> count_prescan_tokens(std::string_view text, InputFormat format,
                                                             const LoadOptions& options);
std::uint64_t prescan_estimate(std::string_view text, InputFormat format);
// The same estimate by one substring search per token (reference for tests).
std::uint64_t prescan_estimate_naive(std::string_view text, InputFormat format);

}  // namespace kavrendil::parser
