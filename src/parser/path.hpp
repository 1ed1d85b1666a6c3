#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "parser/error.hpp"

namespace kavrendil::parser {

// An open, read-only file descriptor, closed on destruction.
class OpenFile {
public:
  OpenFile() = default;
  explicit OpenFile(int fd) : fd_(fd) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  OpenFile(OpenFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OpenFile& operator=(OpenFile&& other) noexcept;
  ~OpenFile();

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }

private:
  int fd_ = -1;
};

// Absolute, normalised path; canonical when it names something that exists.
std::expected<std::string, LoadError> resolve_sandboxed_path(std::string_view path);

// Component-wise containment; a path equal to the base is inside it.
bool path_within_base(std::string_view path, std::string_view base);

std::expected<std::string, LoadError> resolve_load_path(
    std::string_view path, const std::optional<std::string>& base_dir);

// Opens the resolved path for reading. The containment test with a base
// directory is made on the file actually opened (its descriptor), so a link
// swapped in after resolution cannot lead outside the base.
std::expected<OpenFile, LoadError> open_sandboxed_file(
    std::string_view resolved_path, const std::optional<std::string>& base_dir);

// Canonical path of the file behind an open descriptor, or an errno value.
std::expected<std::string, int> descriptor_path(const OpenFile& file);

}  // namespace kavrendil::parser
