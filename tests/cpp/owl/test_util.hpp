/*
 * Loads test data files byte for byte; a file that cannot be opened gives an empty string, not an
 * error.
 */
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace kavrendil::owl::testing {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::string data_path(const std::string& name) {
  // The macro must be defined by the build.
  return std::string(KAVRENDIL_TEST_DATA_DIR) + "/owl/" + name;
}

}  // namespace kavrendil::owl::testing
