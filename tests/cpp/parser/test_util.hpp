/*
 * Gives parser tests scratch files on disk: a TempDir owns one directory, write() puts a file in
 * it and returns the path as a string, and read_text() loads such a file back byte for byte.
 */
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kavrendil::parser::testing_util {

// A fresh directory under the system temp dir, removed at the end of the test.
class TempDir {
public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavrendil-parser-XXXXXX").string();
    // mkdtemp fills in the X characters inside the string itself; if it fails, canonical() gets a
    // path that normally does not exist and throws.
    char* made = ::mkdtemp(pattern.data());
    path_ = std::filesystem::canonical(made ? made : pattern.c_str());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

  std::string write(const std::string& name, const std::string& content) const {
    auto p = path_ / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
    return p.string();
  }

private:
  std::filesystem::path path_;
};

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace kavrendil::parser::testing_util
