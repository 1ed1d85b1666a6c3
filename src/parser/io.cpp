#include "parser/io.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>

#include "core/huge_pages.hpp"
#include "core/parallel.hpp"

namespace kavrendil::parser {

namespace {
// Files from this size on are read in this many parts side by side.
constexpr std::size_t kPartedReadBytes = std::size_t{1} << 22;
constexpr std::size_t kReadParts = 4;

// The `want` bytes at offset `start` of the file into `data`, in parts side
// by side (their page faults and copies too); false when any part came
// short (the file shrank) or failed, the file's position then unknown.
bool read_in_parts(int fd, char* data, off_t start, std::size_t want) {
  std::array<bool, kReadParts> whole{};
  std::vector<std::function<void()>> parts;
  for (std::size_t k = 0; k < kReadParts; ++k) {
    parts.emplace_back([&, k] {
      std::size_t at = want * k / kReadParts;
      const std::size_t end = want * (k + 1) / kReadParts;
      while (at < end) {
        const ssize_t got = ::pread(fd, data + at, end - at, start + static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        at += static_cast<std::size_t>(got);
      }
      whole[k] = true;
    });
  }
  core::run_pulled(parts);
  return std::all_of(whole.begin(), whole.end(), [](bool w) { return w; }) &&
         ::lseek(fd, start + static_cast<off_t>(want), SEEK_SET) >= 0;
}
}  // namespace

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
  const bool hinted = ::fstat(file.fd(), &st) == 0 && st.st_size > 0;
  if (hinted) {
    buffer.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size) + 1, cap)));
  }
  // A large file is read into huge pages in large steps, without zeroing
  // the room first: a page fault per 2 MiB rather than per 4 KiB.
  core::advise_huge_pages(buffer.data(), buffer.capacity());
  // A large file: the size its metadata gives, in parts side by side; then
  // on step by step as below (the file may have grown since). When a part
  // comes short, the whole is read step by step from the start again.
  if (const off_t start = hinted ? ::lseek(file.fd(), 0, SEEK_CUR) : -1; start >= 0 && st.st_size > start) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size - start), cap));
    if (want >= kPartedReadBytes && want <= buffer.capacity() && core::can_run_side_by_side()) {
      bool read = false;
      buffer.resize_and_overwrite(want, [&](char* data, std::size_t) {
        read = read_in_parts(file.fd(), data, start, want);
        return read ? want : 0;
      });
      if (!read && ::lseek(file.fd(), start, SEEK_SET) < 0) return std::unexpected(LoadError::parse_io(errno));
    }
  }
  constexpr std::size_t kChunk = 1 << 16;
  while (buffer.size() < cap) {
    // The room left (the size hint has a byte to spare, so the end of the
    // file is met without growing the buffer), else a chunk more (the file
    // grew since).
    const std::size_t left = buffer.capacity() - buffer.size();
    const std::size_t room = hinted && left > 0 ? left : kChunk;
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(room, cap - buffer.size()));
    std::size_t old = buffer.size();
    ssize_t got = -1;
    int error = 0;
    buffer.resize_and_overwrite(old + want, [&](char* data, std::size_t) {
      got = ::read(file.fd(), data + old, want);
      if (got < 0) error = errno;
      return old + static_cast<std::size_t>(std::max<ssize_t>(got, 0));
    });
    if (got < 0) {
      if (error == EINTR) continue;
      return std::unexpected(LoadError::parse_io(error));
    }
    if (got == 0) break;
  }
  return buffer;
}

}  // namespace kavrendil::parser
