#pragma once
// Loading a module at run time. A module name written "name.dll" by the client
// is "name.so" on Linux; on Windows it is the DLL itself.
#include <string>

namespace platform {

using ModuleHandle = void*;

// Loads the module at path; a path without '/' goes through the system's
// library search (which, unlike some platforms, never looks in the current
// folder). On Windows a path without a folder is looked for in the program's
// own folder only. Returns null on failure.
ModuleHandle LoadModule(const std::string& path);
// The address of an exported name, or null.
void* ModuleSymbol(ModuleHandle module, const char* name);
void UnloadModule(ModuleHandle module);
// The loader's description of the last failure, for debug output.
std::string ModuleError();
// What a module's file name ends in here: ".so", or ".dll" on Windows.
extern const char kModuleSuffix[];

}  // namespace platform
