// The main of the window tests: a fresh settings folder for this process
// (the configuration home on Linux, the application-data folder on
// Windows), one QApplication for every case. On Linux no display (the
// offscreen platform, with a screen of 1920 by 1080) and no desktop session
// bus (a remembered password must not land in the keyring of whoever runs
// the tests); on Windows the system's own windows platform, on whatever
// desktop the process has.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/environment.h"
#include "platform/files.h"

int main(int argc, char** argv) {
  int error = 0;
  const std::string made = platform::CreatePrivateTempFolder("zarvel-qtest-", &error);
  const std::string scratch = made.empty() ? std::filesystem::temp_directory_path().string() : made;
  platform::SetEnvironmentValue("ZARVEL_TEST_SCRATCH", scratch.c_str());
#ifdef _WIN32
  platform::SetEnvironmentValue("APPDATA", (scratch + "\\config").c_str());
#else
  // The offscreen platform's own screen is 800 by 800, smaller than the
  // main window's first frame at 32, 32; the windows open on a screen of
  // the common desktop size instead.
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  if (!qpa || std::string(qpa) == "offscreen") {
    const std::string screens = scratch + "/screens.json";
    std::ofstream(screens) << R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1920, "height": 1080,
                                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    platform::SetEnvironmentValue("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).c_str());
  }
  platform::SetEnvironmentValue("XDG_CONFIG_HOME", (scratch + "/config").c_str());
  platform::SetEnvironmentValue("DBUS_SESSION_BUS_ADDRESS", nullptr);
  platform::SetEnvironmentValue("XDG_RUNTIME_DIR", scratch.c_str());
#endif
  ::testing::InitGoogleTest(&argc, argv);
  int result;
  {
    QApplication app(argc, argv);
    result = RUN_ALL_TESTS();
  }
  std::error_code ec;
  if (!made.empty()) std::filesystem::remove_all(made, ec);
  return result;
}
