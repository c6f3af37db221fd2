// zarvel-cli's sound-device mode 0 on a machine without a sound card.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/tempdir.h"
#include "streamer/openfailure.h"
#include "support/process.h"

namespace {

TEST(CliAudio, ModeZeroWithoutADeviceSaysSoAndExits) {
  if (std::filesystem::exists("/dev/snd")) GTEST_SKIP() << "this machine has /dev/snd: mode 0 may find a device";
  TempDir dir;
  testsupport::ChildProcess cli;
  // No server listens on port 1: the run must end before any connect.
  ASSERT_TRUE(cli.Start({ZARVEL_BINARY_DIR "/tools/zarvel-cli", "--server", "127.0.0.1:1", "--anonymous", "bot",
                         "--audio", "0", "--audio-ini", dir.File("zarvel.ini"), "--channel", "input:1"}));
  EXPECT_TRUE(cli.WaitForErr("zarvel-cli: The audio device could not be opened: no sound card offers capture through "
                             "Kernel Streaming.",
                             20000))
      << cli.Log();
  EXPECT_EQ(cli.Wait(20000), 1) << cli.Log();
  // The mode went into the settings file, which now has the section.
  EXPECT_NE(ProfileText(dir.Read("zarvel.ini")).find("mode=0"), std::string::npos);
}

}  // namespace
