// The settings file's reader against what only Linux can put under its name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "toolkit/configreader.h"
#include "toolkit/configstore.h"
#include "toolkit/scratchdir.h"

using namespace toolkit;

// Whatever lies under the name, the start neither waits for it nor reads
// more than the limit: a FIFO with no writer, a link to an endless device.
TEST(ConfigFileOnLinux, NoFileThatNeverEndsHoldsUpTheStart) {
  ScratchDir dir;
  const std::string path = dir.File("brisol.xmlconfig");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  ConfigStore store;
  EXPECT_EQ(ReadConfigFile(path.c_str(), store), kConfigReadNoFile);
  std::filesystem::remove(path);
  std::filesystem::create_symlink("/dev/zero", path);
  EXPECT_EQ(ReadConfigFile(path.c_str(), store), kConfigReadNoFile);
  EXPECT_TRUE(store.Entries().empty());
}
