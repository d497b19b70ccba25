// Test helper: loads the container appended to this program's own executable and prints each file
// as "name size text".
#include <cstdio>

#include "archive/FileTable.h"
#include "platform/Error.h"

int main() {
  kes::FileTable table;
  try {
    table.Load("", "");
  } catch (const kes::Error& e) {
    std::printf("error: %s\n", e.what());
    return 1;
  }
  for (const auto& [name, bytes] : table.AllFiles())
    std::printf("%s %zu %.*s\n", name.c_str(), bytes.size(), int(bytes.size()), reinterpret_cast<const char*>(bytes.data()));
  return 0;
}
