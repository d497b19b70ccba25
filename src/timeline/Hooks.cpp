/*
 * Holds the installed hooks in function-local statics, so they can be set or queried at any point
 * of start-up, and supplies the fallback while one is empty.
 */
#include "timeline/Hooks.h"

namespace kes {

namespace {
TargetSlotHooks& Slots() {
  static TargetSlotHooks hooks;
  return hooks;
}
SnippetCompiler& Compiler() {
  static SnippetCompiler compiler;
  return compiler;
}
}  // namespace

void SetTargetSlotHooks(TargetSlotHooks hooks) { Slots() = std::move(hooks); }

// Calling an empty std::function throws, hence the test first.
int TargetSlotCount() { return Slots().count ? Slots().count() : 0; }

void SetTargetClearEnabled(int slot, bool enable) {
  if (Slots().setClearEnabled) Slots().setClearEnabled(slot, enable);
}

void SetSnippetCompiler(SnippetCompiler compiler) { Compiler() = std::move(compiler); }

std::unique_ptr<Snippet> CompileSnippet(const std::string& source, const std::string& label) {
  return Compiler() ? Compiler()(source, label) : nullptr;
}

}  // namespace kes
