#pragma once
// The premise documents of the W3C suite, for tests run on each of them.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace kavrendil::conformance {

// Every premise document of the suite, relative to its root; one empty entry
// when the data is absent.
inline std::vector<std::string> premise_documents() {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(KAVRENDIL_SHARED_DATA_DIR) / "owl2-conformance";
  std::vector<std::string> out;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return {""};
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    if (!entry.is_directory()) continue;
    for (const char* name : {"premise.ofn", "premise.owx", "premise.rdf"}) {
      if (fs::exists(entry.path() / name)) out.push_back((entry.path().filename() / name).string());
    }
  }
  std::sort(out.begin(), out.end());
  if (out.empty()) return {""};
  return out;
}

}  // namespace kavrendil::conformance
