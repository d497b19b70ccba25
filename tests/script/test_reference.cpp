// The module reference for game authors is generated from the module's tables and kept in
// docs/kx-module.md; it must list exactly what the module holds.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "script/Constants.h"
#include "script/MethodTable.h"
#include "script/Reference.h"

namespace kes {
namespace {

TEST(KxReference, DocumentMatchesTheModule) {
  const std::string generated = KxReference();
  if (const char* out = std::getenv("KES_WRITE_KX_REFERENCE")) std::ofstream(out, std::ios::binary) << generated;
  std::ifstream in(std::string(KES_SOURCE_DIR) + "/docs/kx-module.md", std::ios::binary);
  ASSERT_TRUE(in) << "docs/kx-module.md is missing";
  const std::string document((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(document, generated) << "docs/kx-module.md is stale; regenerate it as its header says";
}

TEST(KxReference, ListsEveryFunctionWithItsFormatAndEveryConstant) {
  const std::string text = KxReference();
  for (const ScriptFunction& f : ScriptFunctions()) {
    EXPECT_NE(text.find("### `" + std::string(f.name) + "`\n\n- Format: `\"" + f.format + "\"`"), std::string::npos)
        << f.name;
    // The format names the function, so the interpreter's argument errors do too.
    EXPECT_TRUE(std::string(f.format).ends_with(std::string(":") + f.name)) << f.format;
  }
  for (const ScriptConstant& c : ScriptConstants())
    EXPECT_NE(text.find("| `" + std::string(c.name) + "` | " + std::to_string(c.value) + " |\n"), std::string::npos)
        << c.name;
}

}  // namespace
}  // namespace kes
