/*
 * Wraps the dlopen family, passing over null handles.
 */
#include "platform/module.h"

#include <dlfcn.h>

namespace platform {

const char kModuleSuffix[] = ".so";

ModuleHandle LoadModule(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void* ModuleSymbol(ModuleHandle module, const char* name) { return module ? dlsym(module, name) : nullptr; }

void UnloadModule(ModuleHandle module) {
  if (module) dlclose(module);
}

std::string ModuleError() {
  // dlerror clears what it returns, so a second call straight after gives an empty string.
  const char* e = dlerror();
  return e ? e : "";
}

}  // namespace platform
