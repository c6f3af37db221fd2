#include "platform/module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/paths.h"
#include "support/scratchdir.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {
using AnswerFn = int (*)();
constexpr char kModule[] = "zvtestmod.dll";
}  // namespace

TEST(Module, BareNameLoadsFromTheProgramFolder) {
  ModuleHandle module = LoadModule(kModule);
  ASSERT_NE(module, nullptr) << ModuleError();
  auto answer = reinterpret_cast<AnswerFn>(ModuleSymbol(module, "zarvel_test_module_answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(ModuleSymbol(module, "no_such_function"), nullptr);
  UnloadModule(module);
}

// A library of that name in the current folder is never picked up by a bare
// name: only the program's folder is searched.
TEST(Module, CurrentFolderIsNotSearched) {
  testsupport::ScratchDir dir;
  const fs::path copy = fs::path(dir.Path()) / "zvcwdonly.dll";
  fs::copy_file(fs::path(GetProgramFolder()) / kModule, copy);
  const fs::path saved = fs::current_path();
  fs::current_path(dir.Path());
  ModuleHandle bare = LoadModule("zvcwdonly.dll");
  const std::string error = ModuleError();
  fs::current_path(saved);
  EXPECT_EQ(bare, nullptr);
  EXPECT_FALSE(error.empty());
  if (bare) UnloadModule(bare);

  // Named with its folder, the same file loads.
  ModuleHandle full = LoadModule(copy.string());
  ASSERT_NE(full, nullptr) << ModuleError();
  EXPECT_NE(ModuleSymbol(full, "zarvel_test_module_answer"), nullptr);
  UnloadModule(full);
}

TEST(Module, MissingModuleIsNull) {
  EXPECT_EQ(LoadModule("zv-no-such-module.dll"), nullptr);
  EXPECT_FALSE(ModuleError().empty());
  EXPECT_EQ(ModuleSymbol(nullptr, "zarvel_test_module_answer"), nullptr);
}
