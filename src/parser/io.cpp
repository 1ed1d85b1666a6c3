#include "parser/io.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kavrendil::parser {

std::expected<std::string, LoadError> read_head_bytes(const OpenFile& file, std::size_t n) {
  std::string buffer(n, '\0');
  ssize_t got;
  do {
    got = ::read(file.fd(), buffer.data(), n);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return std::unexpected(LoadError::parse_io(errno));
  buffer.resize(static_cast<std::size_t>(got));
  return buffer;
}

std::expected<void, LoadError> rewind_file(const OpenFile& file) {
  if (::lseek(file.fd(), 0, SEEK_SET) < 0) return std::unexpected(LoadError::parse_io(errno));
  return {};
}

std::expected<std::string, LoadError> read_file_head(const OpenFile& file) {
  auto head = read_head_bytes(file, 4096);
  if (!head) return head;
  if (auto r = rewind_file(file); !r) return std::unexpected(r.error());
  return head;
}

std::expected<std::uint64_t, LoadError> open_file_length(const OpenFile& file) {
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0) return std::unexpected(LoadError::parse_io(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<std::string, LoadError> read_bounded(const OpenFile& file, std::uint64_t limit) {
  const std::uint64_t cap = limit == UINT64_MAX ? limit : limit + 1;
  std::string buffer;
  // Size hint from the metadata, never beyond the cap.
  struct stat st {};
  if (::fstat(file.fd(), &st) == 0 && st.st_size > 0) {
    buffer.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size) + 1, cap)));
  }
  constexpr std::size_t kChunk = 1 << 16;
  while (buffer.size() < cap) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, cap - buffer.size()));
    std::size_t old = buffer.size();
    buffer.resize(old + want);
    ssize_t got = ::read(file.fd(), buffer.data() + old, want);
    if (got < 0) {
      buffer.resize(old);
      if (errno == EINTR) continue;
      return std::unexpected(LoadError::parse_io(errno));
    }
    buffer.resize(old + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  return buffer;
}

}  // namespace kavrendil::parser
