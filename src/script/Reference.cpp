/*
 * Builds the Markdown reference from the same two tables that fill the module. Function entries
 * are grouped by family and written under one heading each, with the format, arguments, result and
 * errors they were registered with. The constants follow in table order, as one small table per
 * run of equal groups.
 */
#include "script/Reference.h"

#include <algorithm>
#include <vector>

#include "script/Constants.h"
#include "script/MethodTable.h"

namespace kes {

std::string KxReference() {
  // A copy, because sorting must not disturb the registered list: its order is what
  // AddScriptFunctions follows, and guarded functions keep pointers into it.
  std::vector<ScriptFunction> functions = ScriptFunctions();
  // Stable, so functions of one family stay in registration order while the families themselves
  // are sorted by name. The output then depends on registration order only within a family.
  std::stable_sort(functions.begin(), functions.end(), [](const ScriptFunction& a, const ScriptFunction& b) {
    return std::string_view(a.family) < std::string_view(b.family);
  });

  std::string out =
      "# The script module `kx`\n"
      "\n"
      "The game's Python scripts reach the engine through the module `kx`, imported before any\n"
      "script module runs. This file is generated from the module's method table and constant\n"
      "table (`KxReference`, src/script/Reference.cpp); the script tests fail when it differs\n"
      "from them. Regenerate it with\n"
      "`KES_WRITE_KX_REFERENCE=docs/kx-module.md test_script --gtest_filter=KxReference.*`\n"
      "run from the checkout's root.\n"
      "\n"
      "Conventions:\n"
      "- Arguments are positional (`CreateCommand` and `CreateParticleSystem` also take keywords).\n"
      "  The format gives their kinds: `s` string, `s#` string or bytes, `i` integer, `f` float,\n"
      "  `O` any object, `|` optional arguments after it. A wrong argument raises the interpreter's own TypeError\n"
      "  (or OverflowError for an integer out of range); errors about the number of arguments\n"
      "  and about `s` arguments carry the name after `:` (for example \"GetData() argument 1\n"
      "  must be str, not int\"), errors about `i`, `f` and `s#` arguments do not.\n"
      "- A function with nothing to return returns None. Errors raised by a function are listed\n"
      "  with it; no script error stops the engine: uncaught exceptions are printed through\n"
      "  `sys.excepthook` to the debug output. Any other failure inside a function is raised\n"
      "  too, never crashing the interpreter: MemoryError when memory runs out, otherwise the\n"
      "  function's exception (RuntimeError for a function that lists none) with the engine's\n"
      "  message.\n"
      "- `print` and tracebacks go to the engine's debug output unchanged.\n";

  std::string family;
  for (const ScriptFunction& f : functions) {
    // Works because the list is sorted: a family's functions are adjacent, so its heading appears
    // once.
    if (family != f.family) {
      family = f.family;
      out += "\n## " + family + "\n";
    }
    out += "\n### `" + std::string(f.name) + "`\n\n";
    out += "- Format: `\"" + std::string(f.format) + "\"`";
    if (f.flags & METH_KEYWORDS) out += " (keyword arguments accepted)";
    out += "\n";
    // This text and the two below must not be null, since each is made into a std::string.
    out += "- Arguments: " + std::string(f.arguments) + "\n";
    out += "- Result: " + std::string(f.result) + "\n";
    out += "- Errors: " + std::string(f.errors) + "\n";
  }

  out += "\n## Constants\n\nIntegers, added to the module in this order.\n";
  std::string group;
  // Not sorted, so a group whose constants are not adjacent in the table gets a heading for each
  // stretch.
  for (const ScriptConstant& c : ScriptConstants()) {
    if (group != c.group) {
      group = c.group;
      out += "\n### " + group + "\n\n| Name | Value |\n|---|---|\n";
    }
    out += "| `" + std::string(c.name) + "` | " + std::to_string(c.value) + " |\n";
  }
  return out;
}

}  // namespace kes
