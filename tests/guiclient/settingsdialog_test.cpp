// "ZARVEL settings" from the main window's "&Settings...": every edit is
// stored as it is made, the example name follows each keystroke of the
// format, and both folder choosers store what is chosen.
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <ctime>
#include <filesystem>

#include "client/sessionsettings.h"
#include "desktop.h"
#include "toolkit/configattribute.h"

using namespace desktoptest;
using guiclient::g_mainwnd;
using guiclient::MainWnd;

namespace {

std::string Stored(const char* name) { return toolkit::StringAttribute(name, "").Get(); }

// Answers the folder chooser that opens next: the folder, or Cancel.
void ChooseFolderNext(std::string* title, const std::string& folder) {
  OnNextModal([title, folder](QWidget* w) {
    auto* chooser = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(chooser, nullptr);
    *title = chooser->windowTitle().toStdString();
    if (folder.empty()) {
      chooser->reject();
      return;
    }
    // Typed into the chooser's name field, as a user may.
    auto* name = chooser->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(folder));
    static_cast<QDialog*>(chooser)->accept();  // as its OK does, with its checks
  });
}

}  // namespace

TEST(SettingsDialog, EditsAreStoredAsMadeAndTheExampleFollowsEveryKeystroke) {
  Start();
  // In the system's own spelling, as the folder chooser gives folders back.
  const std::string sessions = (std::filesystem::path(testsupport::Scratch()) / "sessions").string();
  const std::string plimb = (std::filesystem::path(testsupport::Scratch()) / "plimb").string();
  std::filesystem::create_directories(sessions);
  std::filesystem::create_directories(plimb);
  bool ran = false;
  OnNextModal([&](QWidget* dialog) {
    ran = true;
    EXPECT_EQ(dialog->windowTitle(), "ZARVEL settings");
    ExpectAccessible(dialog);
    auto* format = Control<QLineEdit>(dialog, 1072);
    auto* example = Control<QLineEdit>(dialog, 1071);
    EXPECT_TRUE(example->isReadOnly());
    EXPECT_EQ(format->text(), "%Y%m%d_%H%M.zarvel");
    EXPECT_EQ(example->text().size(), std::string("20050503_2107.zarvel").size()) << example->text().toStdString();
    Screenshot(dialog, "settings-dialog");

    format->selectAll();
    QTest::keyClick(format, Qt::Key_Delete);
    std::string typed;
    for (char c : std::string("jam-%Y.z")) {
      QTest::keyClick(format, c);
      typed += c;
      // "%" alone and "%Y" are formats; everything else stands as typed.
      if (typed.find('%') == std::string::npos) {
        EXPECT_EQ(example->text().toStdString(), typed);
      }
    }
    const time_t now = time(nullptr);
    char year[8];
    strftime(year, sizeof year, "%Y", localtime(&now));
    EXPECT_EQ(example->text().toStdString(), std::string("jam-") + year + ".z");
    EXPECT_EQ(Stored("Session format(2)"), "jam-%Y.z");

    auto* bitrate = Control<QLineEdit>(dialog, 1064);
    bitrate->selectAll();
    QTest::keyClicks(bitrate, "1x92");
    EXPECT_EQ(bitrate->text(), "192") << "digits only";
    EXPECT_EQ(toolkit::IntAttribute("OGG bitrate", 0).Get(), 192);
    auto* wav = Control<QCheckBox>(dialog, 1044);
    const bool before = wav->isChecked();
    wav->setFocus();
    QTest::keyClick(wav, Qt::Key_Space);
    EXPECT_EQ(toolkit::BoolAttribute("Write WAV", before).Get(), !before);

    // The choosers: Cancel keeps the folder, a choice is stored and shown.
    std::string title;
    Control<QLineEdit>(dialog, 1051)->setText("before");
    ChooseFolderNext(&title, "");
    Click(dialog, 1001);
    EXPECT_EQ(title, "Select the directory to which ZARVEL should record sessions");
    EXPECT_EQ(Stored("Session dir"), "before");
    ChooseFolderNext(&title, sessions);
    Click(dialog, 1001);
    EXPECT_EQ(Stored("Session dir"), sessions);
    EXPECT_EQ(Control<QLineEdit>(dialog, 1051)->text().toStdString(), sessions);
    ChooseFolderNext(&title, plimb);
    Click(dialog, 1062);
    EXPECT_EQ(title, "Indicate the location of the hidden rebel base, I mean Plimbatox install directory");
    EXPECT_EQ(Stored("Plimbatox install dir"), plimb);
    EXPECT_EQ(Control<QLineEdit>(dialog, 1018)->text().toStdString(), plimb);
    Click(dialog, 1);
  });
  g_mainwnd->FindCommand(MainWnd::kSettings)->trigger();
  EXPECT_TRUE(ran);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "\"Close\" closed it";
  guiclient::StopClient();
  const std::string file = ReadText(SettingsFile());
  EXPECT_NE(file.find("name=\"Session dir\" value=\"" + sessions + "\""), std::string::npos) << file;
}
