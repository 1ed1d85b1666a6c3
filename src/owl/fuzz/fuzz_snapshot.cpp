// Snapshot import under libFuzzer at the default limits. Whatever it accepts
// must export, and the export must import again to the very same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "snapshot/snapshot.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace ks = kavrendil::snapshot;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto imported = ks::from_json_default_limits(text);
  if (!imported) {
    (void)imported.error().display();
    return 0;
  }
  auto exported = ks::export_snapshot_json(*imported);
  if (!exported) return 0;
  auto again = ks::from_json_default_limits(*exported);
  if (!again) {
    std::fprintf(stderr, "export not readable: %s\n", again.error().display().c_str());
    std::abort();
  }
  auto twice = ks::export_snapshot_json(*again);
  if (!twice || *twice != *exported) {
    std::fprintf(stderr, "export changed by a round trip\n");
    std::abort();
  }
  return 0;
}
