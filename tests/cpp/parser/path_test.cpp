/*
 * Exercises how a load path becomes an absolute one, how it is held inside a base directory, and
 * how the file is then opened and read up to a limit. Resolution and opening are separate steps:
 * several tests resolve a path, change the directory tree and then open the earlier result, so the
 * open has to check the base again by itself. Reads move the offset of the open descriptor, so a
 * second read needs a rewind or a seek first. Tests that touch files do so in a temporary
 * directory of their own.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "parser/io.hpp"
#include "parser/path.hpp"
#include "test_util.hpp"

namespace kp = kavrendil::parser;
namespace fs = std::filesystem;
using kp::testing_util::TempDir;

namespace {

// Runs the body with the current directory set to dir.
template <typename F>
void in_directory(const fs::path& dir, F body) {
  // An ASSERT_ macro inside the lambda returns from the lambda alone, so the old directory is
  // still restored before the caller's TempDir goes away.
  auto old = fs::current_path();
  fs::current_path(dir);
  body();
  fs::current_path(old);
}

TEST(ResolvePath, DotDotIsTextual) {
  TempDir dir;
  in_directory(dir.path(), [&] {
    // The directory a does not exist yet, so the answer can only come from the text: a is entered
    // and left again by the dots, and b.owl remains.
    auto r = kp::resolve_sandboxed_path("a/../b.owl");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, (dir.path() / "b.owl").string());
    fs::create_directory(dir.path() / "a");
    dir.write("b.owl", "x");
    r = kp::resolve_sandboxed_path("./a/../b.owl");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, (dir.path() / "b.owl").string());
  });
}

TEST(ResolvePath, EscapesBeyondRoot) {
  // In the second path the depth runs 1 for a, 0 after the first pair of dots, and above the root
  // at the second. A system path walk would stay at the root there, while the resolver reports an
  // error.
  for (const char* p : {"/../etc/passwd", "/a/../../b"}) {
    auto r = kp::resolve_sandboxed_path(p);
    ASSERT_FALSE(r.has_value()) << p;
    EXPECT_EQ(r.error().display(), "parse error: path escapes beyond filesystem root");
  }
  TempDir dir;
  in_directory(dir.path(), [&] {
    std::string up;
    // 64 steps up are more than the depth of the temporary directory, so the excess goes past the
    // root.
    for (int i = 0; i < 64; ++i) up += "../";
    auto r = kp::resolve_sandboxed_path(up + "x");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "path escapes beyond filesystem root");
  });
}

TEST(PathWithinBase, ComponentWise) {
  EXPECT_TRUE(kp::path_within_base("/a/b/c", "/a/b"));
  EXPECT_TRUE(kp::path_within_base("/a/b", "/a/b/"));
  EXPECT_TRUE(kp::path_within_base("/a/b/", "/a/b"));
  // The string /a/bc does start with /a/b, but its second component is bc and not b, so a plain
  // prefix test would give the wrong answer.
  EXPECT_FALSE(kp::path_within_base("/a/bc", "/a/b"));
  EXPECT_FALSE(kp::path_within_base("/a", "/a/b"));
  EXPECT_FALSE(kp::path_within_base("a/b", "/a"));
}

TEST(ResolveLoadPath, EscapeFromBase) {
  TempDir dir;
  auto base = (dir.path() / "D").string();
  fs::create_directory(base);
  // The file x.owl is not created, so the refusal does not depend on it, and the message shows the
  // path with the dots already worked out.
  auto r = kp::resolve_load_path(base + "/../x.owl", base);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(),
            "parse error: path " + (dir.path() / "x.owl").string() + " escapes allowed base " + base);
}

TEST(ResolveLoadPath, SymlinkOutOfBaseRefused) {
  TempDir dir;
  auto base = dir.path() / "base";
  fs::create_directory(base);
  auto outside = dir.write("outside.ofn", "Ontology()");
  fs::create_symlink(outside, base / "link.ofn");
  auto r = kp::resolve_load_path((base / "link.ofn").string(), base.string());
  ASSERT_FALSE(r.has_value());
  // By its text the path lies inside base; following the link is what shows the file outside, and
  // the message names that target instead of the link.
  EXPECT_EQ(r.error().text(), "path " + outside + " escapes allowed base " + base.string());
}

TEST(ResolveLoadPath, RelativeBaseAndTrailingSeparator) {
  TempDir dir;
  fs::create_directory(dir.path() / "base");
  auto file = dir.write("base/f.ofn", "Ontology()");
  in_directory(dir.path(), [&] {
    // The relative base has to be made absolute before it is compared with the absolute file path,
    // and its closing separator must not count as a further component.
    auto r = kp::resolve_load_path(file, std::string("base/"));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, file);
  });
}

TEST(OpenSandboxed, LinkSwappedAfterResolutionIsRefused) {
  TempDir dir;
  auto base = dir.path() / "base";
  fs::create_directory(base);
  auto inside = dir.write("base/f.ofn", "Ontology()");
  auto outside = dir.write("secret.ofn", "Ontology(<urn:secret>)");
  auto resolved = kp::resolve_load_path(inside, base.string());
  ASSERT_TRUE(resolved.has_value());
  // The file is replaced by a link to outside between the checks.
  fs::remove(inside);
  fs::create_symlink(outside, inside);
  auto opened = kp::open_sandboxed_file(*resolved, base.string());
  EXPECT_FALSE(opened.has_value());
}

TEST(OpenSandboxed, DirectorySwappedForLinkIsRefused) {
  TempDir dir;
  auto base = dir.path() / "base";
  fs::create_directories(base / "sub");
  auto inside = dir.write("base/sub/f.ofn", "Ontology()");
  dir.write("elsewhere/f.ofn", "Ontology(<urn:secret>)");
  auto resolved = kp::resolve_load_path(inside, base.string());
  ASSERT_TRUE(resolved.has_value());
  fs::remove_all(base / "sub");
  // The link target holds a file of the same name, so the old path would still open without a
  // system error. The refusal depends on seeing where the directory now leads.
  fs::create_directory_symlink(dir.path() / "elsewhere", base / "sub");
  auto opened = kp::open_sandboxed_file(*resolved, base.string());
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().text(), "path " + (dir.path() / "elsewhere/f.ofn").string() +
                                       " escapes allowed base " + base.string());
}

// A directory swapped for a link to where a device or a FIFO stands: the
// open itself must not reach it (opening a device can act), so the refusal
// is the escape, not "not a file" after the device was opened.
TEST(OpenSandboxed, DirectorySwappedForLinkOpensNothingOutside) {
  TempDir dir;
  fs::create_directory(dir.path() / "pipes");
  // Nothing writes to this FIFO, so a blocking open for reading would hang the test instead of
  // failing it.
  ASSERT_EQ(::mkfifo((dir.path() / "pipes/p").c_str(), 0600), 0);
  const struct {
    fs::path target;
    std::string name;
  } cases[] = {{"/dev", "null"}, {dir.path() / "pipes", "p"}};
  for (const auto& c : cases) {
    auto base = dir.path() / "base";
    // Removing the tree deletes the link left by the first case without following it, so /dev is
    // not touched.
    fs::remove_all(base);
    fs::create_directories(base / "sub");
    // A regular file with the target's name has to stand here first, so that the path resolves
    // inside base before the swap.
    auto inside = dir.write("base/sub/" + c.name, "Ontology()");
    auto resolved = kp::resolve_load_path(inside, base.string());
    ASSERT_TRUE(resolved.has_value());
    fs::remove_all(base / "sub");
    fs::create_directory_symlink(c.target, base / "sub");
    auto opened = kp::open_sandboxed_file(*resolved, base.string());
    ASSERT_FALSE(opened.has_value()) << c.target;
    EXPECT_EQ(opened.error().text(),
              "path " + (c.target / c.name).string() + " escapes allowed base " + base.string());
  }
}

// A link inside the base, to a file inside it, met below the base: read as
// before (the last name a link is refused by the open, an intermediate one
// resolves inside).
TEST(OpenSandboxed, LinkedDirectoryInsideBaseResolvesInside) {
  TempDir dir;
  auto base = dir.path() / "base";
  fs::create_directories(base / "real");
  dir.write("base/real/f.ofn", "Ontology()");
  fs::create_directory_symlink(base / "real", base / "alias");
  auto resolved = kp::resolve_load_path((base / "alias/f.ofn").string(), base.string());
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(*resolved, (base / "real/f.ofn").string());
  EXPECT_TRUE(kp::open_sandboxed_file(*resolved, base.string()).has_value());
}

TEST(OpenSandboxed, MissingFileIsIo) {
  TempDir dir;
  auto opened = kp::open_sandboxed_file((dir.path() / "none").string(), std::nullopt);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().kind(), kp::LoadError::Kind::Io);
}

TEST(ReadHead, EmptyFileGivesEmptyHeadAtStart) {
  TempDir dir;
  auto path = dir.write("e.ofn", "");
  auto file = kp::open_sandboxed_file(path, std::nullopt);
  ASSERT_TRUE(file.has_value());
  auto head = kp::read_file_head(*file);
  ASSERT_TRUE(head.has_value());
  EXPECT_TRUE(head->empty());
  EXPECT_EQ(::lseek(file->fd(), 0, SEEK_CUR), 0);
}

TEST(ReadBounded, TakesAtMostLimitPlusOne) {
  TempDir dir;
  auto path = dir.write("f", std::string(100, 'x'));
  auto file = kp::open_sandboxed_file(path, std::nullopt);
  ASSERT_TRUE(file.has_value());
  // A file of exactly the limit comes back as it is, while a longer one gives limit plus one, as
  // the 11 bytes below do. The extra byte lets a caller tell a file that fits from one that was
  // cut.
  auto all = kp::read_bounded(*file, 100);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->size(), 100u);
  // The first read left the offset at the end; without the rewind the next one would return
  // nothing.
  ASSERT_TRUE(kp::rewind_file(*file).has_value());
  auto capped = kp::read_bounded(*file, 10);
  ASSERT_TRUE(capped.has_value());
  EXPECT_EQ(capped->size(), 11u);
}

// Whole files come back byte for byte, around the read step and past the
// size from which the buffer asks for huge pages.
TEST(ReadBounded, ReadsWholeFilesOfEverySize) {
  TempDir dir;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536}, std::size_t{65537},
                           std::size_t{9} << 20}) {
    SCOPED_TRACE(size);
    std::string text(size, '\0');
    // 7919 leaves 15 modulo 26, so the letters run a, p, e, t and repeat after 26 bytes. As 65536
    // is no multiple of 26, a block lost or repeated in the middle changes the text.
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i * 7919 % 26);
    auto path = dir.write("g" + std::to_string(size), text);
    auto file = kp::open_sandboxed_file(path, std::nullopt);
    ASSERT_TRUE(file.has_value());
    // Limit plus one does not fit in 64 bits here, so the reader must not let it wrap to 0.
    auto all = kp::read_bounded(*file, UINT64_MAX);
    ASSERT_TRUE(all.has_value());
    EXPECT_TRUE(*all == text);
    ASSERT_TRUE(kp::rewind_file(*file).has_value());
    auto capped = kp::read_bounded(*file, size / 2);
    ASSERT_TRUE(capped.has_value());
    // For size 0 nothing comes back, for size 1 the limit is 0 and the one byte comes back, and
    // for 65537 the limit is 32768 and 32769 bytes do.
    EXPECT_EQ(capped->size(), std::min(size, size / 2 + 1));
    EXPECT_TRUE(*capped == text.substr(0, capped->size()));
    // From where the file stands, up to its end, where it stands after.
    const std::size_t from = size / 3;
    // The capped read may have stopped part way, so the offset is set from the start of the file.
    // For 65536 it is 21845, which leaves 43691 bytes.
    ASSERT_EQ(::lseek(file->fd(), static_cast<off_t>(from), SEEK_SET), static_cast<off_t>(from));
    auto rest = kp::read_bounded(*file, UINT64_MAX);
    ASSERT_TRUE(rest.has_value());
    EXPECT_TRUE(*rest == text.substr(from));
    EXPECT_EQ(::lseek(file->fd(), 0, SEEK_CUR), static_cast<off_t>(size));
  }
}

}  // namespace
