// Fuzz entry for the container reader: trailer, unscrambling, the RAR block walk and decoding.
// The first input byte picks the form of the rest: even, the bytes of a container file as found on
// disk; odd, a plain archive that is wrapped into a container first (so mutations reach the RAR
// structures directly).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "archive/ContainerWriter.h"
#include "archive/FileTable.h"
#include "archive/Source.h"
#include "platform/DebugLog.h"
#include "platform/Error.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kes::SetLogToStderr(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  const std::vector<uint8_t> container =
      (data[0] & 1) ? kes::MakeContainer(std::span<const uint8_t>(), rest) : std::vector<uint8_t>(rest.begin(), rest.end());

  kes::FileTable table;
  try {
    kes::MemorySource source(container);
    table.Load(source, "fuzz");
  } catch (const kes::Error&) {
    // Damaged input: the table keeps what was extracted before the error.
  }
  // Every name without capitals is found again by a lookup.
  for (const auto& [name, bytes] : table.AllFiles()) {
    std::vector<uint8_t> copy;
    if (name == kes::LowerCaseName(name) && (!table.Copy(name, copy) || copy != bytes)) std::abort();
  }
  return 0;
}
