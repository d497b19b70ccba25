#pragma once
// What the timeline needs from higher layers, installed by them at start-up. Until a hook
// is installed the timeline behaves as if the service had nothing to offer: no render
// target slots, and script snippets that compile to nothing.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kes {

// The render-target slots: how many exist and their clear-enabled switch.
struct TargetSlotHooks {
  std::function<int()> count;
  std::function<void(int slot, bool enable)> setClearEnabled;
};
void SetTargetSlotHooks(TargetSlotHooks hooks);
int TargetSlotCount();
void SetTargetClearEnabled(int slot, bool enable);  // slot must be in 0..TargetSlotCount()-1

// A compiled script snippet; Run reports script errors itself and never throws them.
class Snippet {
 public:
  virtual ~Snippet() = default;
  virtual void Run() = 0;
};

// Compiles source under label; none on a syntax error (reported by the compiler).
using SnippetCompiler =
    std::function<std::unique_ptr<Snippet>(const std::string& source, const std::string& label)>;
void SetSnippetCompiler(SnippetCompiler compiler);
std::unique_ptr<Snippet> CompileSnippet(const std::string& source, const std::string& label);

}  // namespace kes
