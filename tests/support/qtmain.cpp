// The main of the window tests: no display (the offscreen platform), a
// fresh settings folder for this process, no desktop session bus (a
// remembered password must not land in the keyring of whoever runs the
// tests), one QApplication for every case.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  char pattern[] = "/tmp/zarvel-qtest-XXXXXX";
  const char* made = mkdtemp(pattern);
  const std::string scratch = made ? made : "/tmp";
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
