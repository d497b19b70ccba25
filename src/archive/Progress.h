#pragma once
// Loading progress of the archive reader. The archive cannot reach the loading screen, so the
// application installs a hook (its ShowLoadingProgress) that receives percent values 0..100.
#include <functional>

namespace kes {

void SetLoadingProgressHook(std::function<void(int percent)> hook);

// Calls the hook, if one is set.
void ReportLoadingProgress(int percent);

}  // namespace kes
