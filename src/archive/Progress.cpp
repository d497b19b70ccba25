/*
 * Keeps one process-wide hook in a function-local static, built on first use; setting an empty
 * function turns reporting off.
 */
#include "archive/Progress.h"

#include <utility>

namespace kes {
namespace {

std::function<void(int)>& Hook() {
  static std::function<void(int)> hook;
  return hook;
}

}  // namespace

void SetLoadingProgressHook(std::function<void(int percent)> hook) { Hook() = std::move(hook); }

void ReportLoadingProgress(int percent) {
  if (Hook()) Hook()(percent);
}

}  // namespace kes
