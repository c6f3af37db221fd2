#include "platform/module.h"

#include <windows.h>

#include "platform/paths.h"
#include "platform/widetext_win.h"

namespace platform {

const char kModuleSuffix[] = ".dll";

ModuleHandle LoadModule(const std::string& path) {
  // A bare name is looked for in the program's folder and nowhere else:
  // never the current folder or PATH, where anybody may have put a library
  // of that name. What the module itself needs comes from its own folder
  // and the system's.
  const bool bare = path.find_first_of("\\/") == std::string::npos;
  const std::wstring given = WideFromUtf8(bare ? GetProgramFolder() + "\\" + path : path);
  // The search flags take only a full path.
  wchar_t full[32768];
  const DWORD n = GetFullPathNameW(given.c_str(), sizeof full / sizeof full[0], full, nullptr);
  if (n == 0 || n >= sizeof full / sizeof full[0]) return nullptr;
  return LoadLibraryExW(full, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void* ModuleSymbol(ModuleHandle module, const char* name) {
  return module ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name)) : nullptr;
}

void UnloadModule(ModuleHandle module) {
  if (module) FreeLibrary(static_cast<HMODULE>(module));
}

std::string ModuleError() { return SystemErrorText(GetLastError()); }

}  // namespace platform
