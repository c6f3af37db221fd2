// The main of the window tests: no display (the offscreen platform, with a
// screen of 1920 by 1080), a fresh settings folder for this process, no
// desktop session bus (a remembered password must not land in the keyring
// of whoever runs the tests), one QApplication for every case.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  char pattern[] = "/tmp/zarvel-qtest-XXXXXX";
  const char* made = mkdtemp(pattern);
  const std::string scratch = made ? made : "/tmp";
  // The offscreen platform's own screen is 800 by 800, smaller than the
  // main window's first frame at 32, 32; the windows open on a screen of
  // the common desktop size instead.
  const char* platform = getenv("QT_QPA_PLATFORM");
  if (!platform || std::string(platform) == "offscreen") {
    const std::string screens = scratch + "/screens.json";
    std::ofstream(screens) << R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1920, "height": 1080,
                                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).c_str(), 1);
  }
  setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
  setenv("ZARVEL_TEST_SCRATCH", scratch.c_str(), 1);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("XDG_RUNTIME_DIR", scratch.c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  int result;
  {
    QApplication app(argc, argv);
    result = RUN_ALL_TESTS();
  }
  std::error_code ec;
  if (made) std::filesystem::remove_all(scratch, ec);
  return result;
}
