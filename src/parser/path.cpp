#include "parser/path.hpp"

#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

namespace kavrendil::parser {

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

struct Components {
  bool absolute = false;
  std::vector<std::string_view> names;  // ".", ".." kept; empty parts dropped
};

Components split_path(std::string_view path) {
  Components out;
  out.absolute = !path.empty() && path.front() == '/';
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    std::size_t j = i;
    while (j < path.size() && path[j] != '/') ++j;
    if (j > i) out.names.push_back(path.substr(i, j - i));
    i = j;
  }
  return out;
}

std::string join_components(const std::vector<std::string>& names) {
  if (names.empty()) return "/";
  std::string out;
  for (const auto& n : names) {
    out += '/';
    out += n;
  }
  return out;
}

std::expected<std::string, int> canonical_form(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return std::unexpected(errno);
  return std::string(buffer);
}

}  // namespace

std::expected<std::string, LoadError> resolve_sandboxed_path(std::string_view path) {
  // The system would end the name at the NUL and open another file.
  if (path.find('\0') != std::string_view::npos) return std::unexpected(LoadError::parse("embedded null byte"));
  Components requested = split_path(path);
  std::vector<std::string> built;
  if (!requested.absolute) {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return std::unexpected(LoadError::io(errno));
    for (auto name : split_path(buffer).names) built.emplace_back(name);
  }
  // Purely textual: ".." drops the previous name even when it is a link.
  for (auto name : requested.names) {
    if (name == ".") continue;
    if (name == "..") {
      if (built.empty()) return std::unexpected(LoadError::parse("path escapes beyond filesystem root"));
      built.pop_back();
      continue;
    }
    built.emplace_back(name);
  }
  std::string joined = join_components(built);
  struct stat st {};
  if (::stat(joined.c_str(), &st) == 0) {
    auto canonical = canonical_form(joined);
    if (!canonical) return std::unexpected(LoadError::parse_io(canonical.error()));
    return *canonical;
  }
  return joined;
}

bool path_within_base(std::string_view path, std::string_view base) {
  Components p = split_path(path);
  Components b = split_path(base);
  if (b.absolute != p.absolute) return false;
  if (b.names.size() > p.names.size()) return false;
  for (std::size_t i = 0; i < b.names.size(); ++i) {
    if (b.names[i] != p.names[i]) return false;
  }
  return true;
}

std::expected<std::string, LoadError> resolve_load_path(
    std::string_view path, const std::optional<std::string>& base_dir) {
  auto resolved = resolve_sandboxed_path(path);
  if (!resolved) return resolved;
  if (!base_dir) return resolved;
  auto base = resolve_sandboxed_path(*base_dir);
  if (!base) return std::unexpected(base.error());
  if (path_within_base(*resolved, *base)) return resolved;
  return std::unexpected(LoadError::parse(fmt::format("path {} escapes allowed base {}", *resolved, *base)));
}

std::expected<std::string, int> descriptor_path(const OpenFile& file) {
  std::string link = fmt::format("/proc/self/fd/{}", file.fd());
  char buffer[PATH_MAX];
  ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n < 0) return std::unexpected(errno);
  return std::string(buffer, static_cast<std::size_t>(n));
}

namespace {

constexpr int kFileFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

// Opens `relative` (a path of plain names) beneath the directory `dir`
// without following any link on the way: openat2 refuses links and escapes
// in the kernel where it has the call; elsewhere each directory is opened in
// turn with O_NOFOLLOW. A link swapped in after the path was resolved so
// ends the open with an errno (ELOOP, ENOTDIR or EXDEV) instead of leading
// outside. Returns the descriptor or an errno value.
std::expected<int, int> open_beneath(int dir, const std::vector<std::string_view>& relative) {
  std::string joined;
  for (auto name : relative) {
    if (!joined.empty()) joined += '/';
    joined += name;
  }
#ifdef SYS_openat2
  open_how how{};
  how.flags = static_cast<std::uint64_t>(kFileFlags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long direct = ::syscall(SYS_openat2, dir, joined.c_str(), &how, sizeof how);
  if (direct >= 0) return static_cast<int>(direct);
  // ENOSYS: an older kernel; EPERM: a filter forbids the call; E2BIG/EINVAL:
  // the kernel reads another open_how. Anything else is the open's answer.
  if (errno != ENOSYS && errno != EPERM && errno != E2BIG && errno != EINVAL) return std::unexpected(errno);
#endif
  OpenFile at(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
  if (!at.is_open()) return std::unexpected(errno);
  for (std::size_t i = 0; i + 1 < relative.size(); ++i) {
    const std::string name(relative[i]);
    if (name == "." || name == "..") return std::unexpected(EXDEV);
    OpenFile next(::openat(at.fd(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.is_open()) return std::unexpected(errno);
    // O_PATH with O_NOFOLLOW would hand back a link itself: refuse one.
    struct stat st {};
    if (::fstat(next.fd(), &st) != 0) return std::unexpected(errno);
    if (!S_ISDIR(st.st_mode)) return std::unexpected(ELOOP);
    at = std::move(next);
  }
  const std::string last(relative.back());
  if (last == "." || last == "..") return std::unexpected(EXDEV);
  const int fd = ::openat(at.fd(), last.c_str(), kFileFlags);
  if (fd < 0) return std::unexpected(errno);
  return fd;
}

}  // namespace

std::expected<OpenFile, LoadError> open_sandboxed_file(
    std::string_view resolved_path, const std::optional<std::string>& base_dir) {
  std::string path(resolved_path);
  struct stat link_st {};
  if (::lstat(path.c_str(), &link_st) != 0) return std::unexpected(LoadError::io(errno));
  std::optional<std::string> canonical_base;
  int fd = -1;
  if (!base_dir) {
    // The resolved path is canonical, so its last component is no link;
    // refusing to follow one keeps a link swapped in since then from being
    // opened. A FIFO swapped in must not block the open either.
    fd = ::open(path.c_str(), kFileFlags);
    if (fd < 0) return std::unexpected(LoadError::io(errno));
  } else {
    auto base = resolve_sandboxed_path(*base_dir);
    if (!base) return std::unexpected(base.error());
    auto canonical = canonical_form(*base);
    if (!canonical) return std::unexpected(LoadError::parse_io(canonical.error()));
    canonical_base = std::move(*canonical);
    auto escapes = [&](std::string_view what) {
      return LoadError::parse(fmt::format("path {} escapes allowed base {}", what, *canonical_base));
    };
    // The file is opened beneath the base directory, one name at a time, so
    // no directory swapped for a link since the path was resolved can lead
    // the open outside (where it could reach a device or a FIFO).
    if (!path_within_base(path, *canonical_base)) return std::unexpected(escapes(path));
    const Components inside = split_path(path);
    const std::size_t depth = split_path(*canonical_base).names.size();
    if (inside.names.size() <= depth) return std::unexpected(LoadError::parse(fmt::format("not a file: {}", path)));
    const std::vector<std::string_view> relative(inside.names.begin() + static_cast<std::ptrdiff_t>(depth),
                                                 inside.names.end());
    OpenFile base_fd(::open(canonical_base->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!base_fd.is_open()) return std::unexpected(LoadError::io(errno));
    auto opened = open_beneath(base_fd.fd(), relative);
    if (!opened) {
      const int error = opened.error();
      // A link met on the way was put there after resolution: the error
      // names where it leads (read from the links, the file left unopened).
      if (error == ELOOP || error == EXDEV || error == ENOTDIR) {
        auto leads_to = canonical_form(path);
        if (!leads_to || !path_within_base(*leads_to, *canonical_base)) {
          return std::unexpected(escapes(leads_to ? *leads_to : path));
        }
      }
      return std::unexpected(LoadError::io(error));
    }
    fd = *opened;
  }
  OpenFile file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(LoadError::io(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(LoadError::parse(fmt::format("not a file: {}", path)));
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (!base_dir) return file;

  // Second containment test on the file that is open, not on its name.
  std::string opened;
  if (auto by_fd = descriptor_path(file)) {
    opened = *by_fd;
  } else {
    // Without /proc: the path must still name the very file that is open.
    auto canonical = canonical_form(path);
    if (!canonical) return std::unexpected(LoadError::parse_io(canonical.error()));
    struct stat again {};
    if (::stat(canonical->c_str(), &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino) {
      return std::unexpected(LoadError::parse(fmt::format("path {} escapes allowed base {}", *canonical, *canonical_base)));
    }
    opened = *canonical;
  }
  if (path_within_base(opened, *canonical_base)) return file;
  return std::unexpected(LoadError::parse(fmt::format("path {} escapes allowed base {}", opened, *canonical_base)));
}

}  // namespace kavrendil::parser
