#include "platform/GraphicsDriver.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

namespace kes {

void KeepGraphicsDriverLoaded() {
  static bool kept = false;  // once the driver was found
  if (kept) return;
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        const char* name = info->dlpi_name;
        if (name && (std::strstr(name, "/dri/") || std::strstr(name, "libEGL_mesa") || std::strstr(name, "libGLX_mesa") ||
                     std::strstr(name, "libgallium")))
          static_cast<std::vector<std::string>*>(data)->push_back(name);
        return 0;
      },
      &names);
  // Only after the walk: dlopen takes the loader's lock that the walk holds.
  for (const std::string& name : names) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  kept = !names.empty();
}

}  // namespace kes
