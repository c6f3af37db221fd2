// The login, license, About and audio configuration dialogs on the
// offscreen platform, driven by keyboard and mouse as a user would.
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QRadioButton>

#include "audio/audiosettings.h"
#include "client/login.h"
#include "desktop.h"
#include "guiclient/audioconfigwnd.h"
#include "guiclient/connectdialog.h"
#include "guiclient/licensedialog.h"
#include "guiclient/midioutputwnd.h"
#include "platform/secret.h"
#include "support/midisim.h"
#include "toolkit/application.h"
#include "toolkit/configattribute.h"

using namespace desktoptest;
using guiclient::ConnectRequest;
using guiclient::RunConnectDialog;

namespace {

// A setting that was never stored and one stored empty both read as "".
std::string Stored(const char* name) { return toolkit::StringAttribute(name, "").Get(); }

// Runs the login dialog; act fills it in and ends it.
bool Login(std::function<void(QWidget*)> act, ConnectRequest& request) {
  // The handler is registered first because RunConnectDialog blocks until the dialog ends; act
  // must therefore end it, or the test hangs.
  OnNextModal(std::move(act));
  return RunConnectDialog(nullptr, request);
}

// Text is added to what the field already holds, so callers clear a filled field first. For a
// combo box the keys go to its inner line edit, which is what holds the typed text.
void Type(QWidget* dialog, int id, const char* text) {
  QWidget* w = toolkit::FindControl(dialog, id);
  if (auto* combo = qobject_cast<QComboBox*>(w)) w = combo->lineEdit();
  QTest::keyClicks(w, text);
}

}  // namespace

TEST(ConnectDialog, TheFirstRunIsAnonymousWithPasswordAndRememberDisabled) {
  ConnectRequest request;
  EXPECT_TRUE(Login(
      [](QWidget* d) {
        EXPECT_EQ(d->windowTitle(), "Log in to Zarvel server");
        EXPECT_TRUE(Control<QCheckBox>(d, 1034)->isChecked());
        EXPECT_FALSE(Control<QLineEdit>(d, 1021)->isEnabled());
        EXPECT_FALSE(Control<QCheckBox>(d, 1029)->isEnabled());
        EXPECT_EQ(Control<QLineEdit>(d, 1021)->echoMode(), QLineEdit::Password);
        ExpectAccessible(d);
        // Unticking enables both at once, ticking disables them again.
        QTest::keyClick(d, Qt::Key_A, Qt::AltModifier);
        // A mnemonic clicks its button a moment later, as it shows the press.
        EXPECT_TRUE(WaitUntil([d] { return Control<QLineEdit>(d, 1021)->isEnabled(); }));
        EXPECT_TRUE(Control<QCheckBox>(d, 1029)->isEnabled());
        Click(d, 1034);
        EXPECT_FALSE(Control<QLineEdit>(d, 1021)->isEnabled());
        Type(d, 1023, "127.0.0.1:2050");
        Type(d, 1022, "bob");
        Screenshot(d, "connect-dialog");
        // Enter in the name field presses the default button, so this run connects without a click
        // on OK.
        QTest::keyClick(Control<QLineEdit>(d, 1022), Qt::Key_Return);
      },
      request));
  EXPECT_EQ(request.server, "127.0.0.1:2050");
  // An anonymous login puts "anonymous:" before the typed name; a login with a password sends the
  // name alone, as the "dave" case below shows.
  EXPECT_EQ(request.user, "anonymous:bob");
  EXPECT_EQ(request.password, "");
  EXPECT_EQ(Stored("Previous servers"), "127.0.0.1:2050");
  EXPECT_EQ(Stored("Last server"), "127.0.0.1:2050");
}

TEST(ConnectDialog, TheHistoryFillsTheListAndAUsedServerMovesToTheEndInItsNewSpelling) {
  // The history is one string with "|" between servers, the most recently used last. Names compare
  // without regard to case, so typing "jam.EXAMPLE" removes "Jam.Example" and adds the new
  // spelling at the end.
  toolkit::StringAttribute("Previous servers", "").Set("one.example|Jam.Example|two.example");
  toolkit::StringAttribute("Last server", "").Set("two.example");
  ConnectRequest request;
  EXPECT_TRUE(Login(
      [](QWidget* d) {
        auto* combo = Control<QComboBox>(d, 1023);
        ASSERT_EQ(combo->count(), 3);
        EXPECT_EQ(combo->itemText(0), "one.example");
        EXPECT_EQ(combo->currentText(), "two.example");
        // The box opens holding the last server, "two.example"; without clearing it the typed name
        // would be joined to that.
        combo->lineEdit()->clear();
        Type(d, 1023, "jam.EXAMPLE");
        Click(d, 1);
      },
      request));
  EXPECT_EQ(Stored("Previous servers"), "one.example|two.example|jam.EXAMPLE");
}

TEST(ConnectDialog, CancelKeepsAnEditedNameAndAnEmptyServerConnectsNothing) {
  ConnectRequest request;
  EXPECT_FALSE(Login(
      [](QWidget* d) {
        Type(d, 1022, "carol");
        QTest::keyClick(d, Qt::Key_Escape);
      },
      request));
  EXPECT_EQ(Stored("Last username"), "carol");
  // OK with no server gives the same false result as Cancel, and nothing enters the history.
  EXPECT_FALSE(Login([](QWidget* d) { Click(d, 1); }, request)) << "OK without a server";
  EXPECT_EQ(Stored("Previous servers"), "");
  EXPECT_TRUE(Login(
      [](QWidget* d) {
        EXPECT_EQ(Control<QLineEdit>(d, 1022)->text(), "carol");
        // No clearing is needed here: neither earlier attempt stored a server, so the field is
        // still empty.
        Type(d, 1023, "jam.example");
        Click(d, 1);
      },
      request));
  EXPECT_EQ(request.user, "anonymous:carol");
}

TEST(ConnectDialog, ARememberedPasswordIsStoredOnlyInProtectedForm) {
  const std::string folder = testsupport::Scratch() + "/config/Zarvel";
  const char kPassword[] = "pw-Tr0ub4dor&3";
  {
    // The inner block ends the application before the settings file is read, so the checks at the
    // end see what a finished run leaves on disk.
    toolkit::Application app("Zarvel", 1);
    ConnectRequest request;
    // fill returns a handler for one login. remember is captured by value because the handler runs
    // after fill has returned.
    auto fill = [&](bool remember) {
      return [remember, &kPassword](QWidget* d) {
        // Anonymous has to be off first: while it is ticked the password field and the remember
        // box are disabled and would take no input.
        if (Control<QCheckBox>(d, 1034)->isChecked()) Click(d, 1034);  // not anonymous
        Control<QLineEdit>(d, 1021)->clear();
        Type(d, 1021, kPassword);
        // The box may still be ticked or not from an earlier login, so it is clicked only when its
        // state differs from the one wanted.
        if (Control<QCheckBox>(d, 1029)->isChecked() != remember) Click(d, 1029);
        Click(d, 1);
      };
    };
    toolkit::StringAttribute("Last server", "").Set("jam.example");
    toolkit::StringAttribute("Last username", "").Set("dave");
    ASSERT_TRUE(Login(fill(false), request));
    EXPECT_EQ(request.user, "dave");
    EXPECT_EQ(request.password, kPassword);
    EXPECT_EQ(Stored("Last password"), "") << "not remembered: emptied";
    ASSERT_TRUE(Login(fill(true), request));
    // This must hold for the next check to mean anything, since an empty value would not contain
    // the password either.
    EXPECT_NE(Stored("Last password"), "");
    EXPECT_EQ(Stored("Last password").find(kPassword), std::string::npos);
    // The next run shows it again, opened.
    toolkit::BoolAttribute("Login anonymously", true).Set(false);
    ASSERT_TRUE(Login(
        [&](QWidget* d) {
          EXPECT_EQ(Control<QLineEdit>(d, 1021)->text(), kPassword);
          Click(d, 1);
        },
        request));
    EXPECT_EQ(request.password, kPassword);
  }
  const std::string file = ReadText(folder + "/brisol.xmlconfig");
  const std::string entry = "name=\"Last password\" value=\"";
  const size_t at = file.find(entry);
  ASSERT_NE(at, std::string::npos) << file;
  // The stored value runs from here to the next double quote. Quotes inside an XML attribute are
  // escaped, so that quote is the closing one.
  const size_t start = at + entry.size();
  EXPECT_TRUE(platform::IsProtectedText(file.substr(start, file.find('"', start) - start))) << file;
  EXPECT_EQ(file.find(kPassword), std::string::npos) << file;
  // The ampersand in the password would be written as an entity, so a search for the whole
  // password could miss a plain copy. The part before it has no such character and would still be
  // found.
  EXPECT_EQ(file.find("Tr0ub4dor"), std::string::npos) << "not even escaped";
}

// A damaged key does not end "Remember password" for good: the user is told
// why the password field is empty, types it once more, and it is remembered
// under a new key.
TEST(ConnectDialog, ADamagedKeyAsksForThePasswordOnceMoreAndSaysWhy) {
  const std::string folder = testsupport::Scratch() + "/config/Zarvel";
  const char kPassword[] = "pw-c0rrect-h0rse";
  toolkit::Application app("Zarvel", 1);
  toolkit::BoolAttribute("Login anonymously", true).Set(false);
  toolkit::BoolAttribute("Remember password", false).Set(true);
  toolkit::StringAttribute("Last server", "").Set("jam.example");
  // Used for the first login and again after the damage: both times the password field must open
  // empty.
  auto typeAndConnect = [&](QWidget* d) {
    EXPECT_EQ(Control<QLineEdit>(d, 1021)->text(), "");
    Type(d, 1021, kPassword);
    Click(d, 1);
  };
  ConnectRequest request;
  // This login stores a password under a working key, which the next step then spoils. The
  // temporary stream closes at the end of its statement, so the damage is on disk before the
  // dialog opens again.
  ASSERT_TRUE(Login(typeAndConnect, request));
  std::ofstream(folder + "/zarvel.key", std::ios::trunc) << "damaged";
  QString told;
  // The message box is expected before the login dialog. If the login dialog comes first it is
  // still answered, so the run ends and the comparison of told fails instead of the test hanging.
  OnNextModal([&](QWidget* first) {
    auto* box = qobject_cast<QMessageBox*>(first);
    if (!box) return typeAndConnect(first);  // nothing said: told stays empty
    told = box->text();
    EXPECT_EQ(box->windowTitle(), "Remembered password");
    // The handler for the login dialog is registered before OK is clicked, because that dialog
    // opens as soon as the box closes.
    OnNextModal(typeAndConnect);
    box->button(QMessageBox::Ok)->click();
  });
  // Login() is not used here, since it would register a handler of its own beside the one above.
  ASSERT_TRUE(RunConnectDialog(nullptr, request));
  EXPECT_EQ(told.toStdString(), guiclient::RememberedPasswordProblem(platform::kUnprotectKeyLost));
  EXPECT_NE(told.indexOf("missing or damaged"), -1);
  std::string plain;
  // The value stored by the second login opens again, so it was written under a usable key and not
  // the damaged one.
  EXPECT_EQ(platform::UnprotectForCurrentUser(Stored("Last password"), plain), platform::kUnprotectOk);
  EXPECT_EQ(plain, kPassword);
  // The next run opens it without a word.
  ASSERT_TRUE(Login(
      [&](QWidget* d) {
        EXPECT_EQ(Control<QLineEdit>(d, 1021)->text(), kPassword);
        Click(d, 1);
      },
      request));
}

TEST(ConnectDialog, AnOldPlainPasswordIsStillShown) {
  // The value is stored without protection, and the dialog shows it as it is rather than refusing
  // it.
  toolkit::StringAttribute("Last password", "").Set("plain-old");
  toolkit::BoolAttribute("Login anonymously", true).Set(false);
  ConnectRequest request;
  Login(
      [](QWidget* d) {
        EXPECT_EQ(Control<QLineEdit>(d, 1021)->text(), "plain-old");
        Click(d, 2);
      },
      request);
}

TEST(LicenseDialog, ContinueWaitsForTheTickAndDisagreeIsThenDisabled) {
  const char kLicense[] = "Line one <b>not bold</b>\nLine two & more";
  // Result 1 means agreed; the other ways out give 0. Each case opens a fresh dialog, so a tick
  // never carries over.
  struct Case {
    const char* what;
    std::function<void(QWidget*)> act;
    int result;
  } cases[] = {
      {"tick, continue",
       [](QWidget* d) {
         EXPECT_FALSE(Control<QPushButton>(d, 1)->isEnabled());
         EXPECT_TRUE(Control<QPushButton>(d, 2)->isEnabled());
         EXPECT_TRUE(Control<QCheckBox>(d, 1050)->hasFocus());
         QTest::keyClick(d, Qt::Key_Return);  // the default button is disabled: nothing
         EXPECT_TRUE(d->isVisible());
         // Space ticks the box, and the two buttons swap: Continue becomes available and Disagree
         // does not.
         QTest::keyClick(Control<QCheckBox>(d, 1050), Qt::Key_Space);
         EXPECT_TRUE(Control<QPushButton>(d, 1)->isEnabled());
         EXPECT_FALSE(Control<QPushButton>(d, 2)->isEnabled());
         Screenshot(d, "license-prompt");
         // The same key did nothing before the tick; now the default button is enabled, so Enter
         // on the check box presses it.
         QTest::keyClick(Control<QCheckBox>(d, 1050), Qt::Key_Return);
       },
       1},
      {"disagree", [](QWidget* d) { Click(d, 2); }, 0},
      {"tick, Escape",
       [](QWidget* d) {
         Click(d, 1050);
         // Escape still refuses after the tick, although the Disagree button is disabled by then.
         QTest::keyClick(d, Qt::Key_Escape);
       },
       0},
      {"close", [](QWidget* d) { d->close(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OnNextModal([&](QWidget* d) {
      EXPECT_EQ(d->windowTitle(), "Server license agreement");
      // Equality with the source text, tags and ampersand included, shows that the license is
      // treated as plain text.
      EXPECT_EQ(Control<QPlainTextEdit>(d, 1018)->toPlainText(), kLicense);
      EXPECT_TRUE(Control<QPlainTextEdit>(d, 1018)->isReadOnly());
      EXPECT_FALSE(Control<QCheckBox>(d, 1050)->isChecked()) << "unticked at every prompt";
      ExpectAccessible(d);
      c.act(d);
    });
    EXPECT_EQ(guiclient::RunLicenseAgreementDialog(nullptr, kLicense), c.result);
  }
}

TEST(AudioConfigDialog, PagesFollowTheModeAndOkStoresTheOpenPageAndTheMode) {
  AudioSettings settings;
  settings.mode = 7;
  {
    guiclient::AudioConfigWnd dialog(nullptr, settings);
    QWidget* w = dialog.Window();
    // Number 1024 is used twice: for the mode list in the window and for the device list in the
    // page. The root passed to Control decides which one is found.
    auto* modes = Control<QComboBox>(w, 1024);
    ASSERT_EQ(modes->count(), 4);
    EXPECT_EQ(modes->itemText(0), "Kernel Streaming");
    EXPECT_EQ(modes->itemText(3), "ASIO");
    EXPECT_EQ(modes->currentIndex(), 0) << "a stored mode outside 0 to 3 shows kernel streaming";
    // Each mode has its own page, so the pointer is fetched again after every mode change.
    QWidget* page = dialog.Page();
    EXPECT_EQ(Control<QComboBox>(page, 1024)->itemText(0), "(default device (todo))");
    EXPECT_EQ(Control<QLabel>(page, 1069)->text(), "(latency: 21 ms)");
    EXPECT_TRUE(Control<QRadioButton>(page, 1065)->isChecked());
    ExpectAccessible(w);

    // Tab goes from the mode list into the page, through it, and on to OK.
    w->show();
    w->activateWindow();
    // Without an active window there is no focus widget for the Tab keys to go to.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    modes->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), toolkit::FindControl(page, 1024));
    std::vector<QString> stops;
    // The limit of 12 steps ends the loop if the tab order never reaches OK; the comparison of
    // stops then fails.
    for (int i = 0; i < 12 && QApplication::focusWidget() != toolkit::FindControl(w, 1); ++i) {
      stops.push_back(QApplication::focusWidget()->objectName());
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // One stop for the radio group (the arrow keys move within it).
    EXPECT_EQ(stops, (std::vector<QString>{"id1024", "id1026", "id1065", "id1018", "id1051", "id1068"}));
    EXPECT_EQ(QApplication::focusWidget(), toolkit::FindControl(w, 1));

    // WaveOut edited, then DirectSound chosen: the WaveOut edits are lost.
    modes->setCurrentIndex(2);
    page = dialog.Page();
    EXPECT_EQ(Control<QLabel>(page, 1069)->text(), "(latency: 185 ms)");
    // A screen reader hears the latency itself, and the new one.
    EXPECT_EQ(SpokenName(Control<QLabel>(page, 1069)), "(latency: 185 ms)");
    Click(page, 1066);
    // 185 * 16 / 24 is about 123, the drop to expect when samples grow from 16 to 24 bits and the
    // buffers keep their size in bytes.
    EXPECT_EQ(Control<QLabel>(page, 1069)->text(), "(latency: 123 ms)");
    EXPECT_EQ(SpokenName(Control<QLabel>(page, 1069)), "(latency: 123 ms)");
    auto* rate = Control<QLineEdit>(page, 1018);
    rate->selectAll();
    QTest::keyClicks(rate, "x0");  // digits only: the letter is refused
    EXPECT_EQ(rate->text(), "0");
    // A rate of 0 gives no playing time to compute, so the label is blank rather than showing a
    // false figure.
    EXPECT_EQ(Control<QLabel>(page, 1069)->text(), "");
    modes->setCurrentIndex(1);
    page = dialog.Page();
    auto* blocks = Control<QLineEdit>(page, 1051);
    // Selecting all makes the typed 4 replace the old number instead of extending it.
    blocks->selectAll();
    QTest::keyClicks(blocks, "4");
    Screenshot(w, "audio-configuration");
    // Until here the window was shown without a modal loop. It is closed and then run modally, and
    // the edited page must come through that unchanged for OK to store it.
    dialog.End(0);
    OnNextModal([&](QWidget*) { Click(w, 1); });
    dialog.RunModal();
  }
  EXPECT_EQ(settings.mode, 1);
  EXPECT_EQ(settings.dsound_numblocks, 4);
  // Only the page open at OK is written. The depth click and the rate of 0 went with the WaveOut
  // page, leaving 16 and 44100.
  EXPECT_EQ(settings.waveout_bps, 16) << "the WaveOut page was dropped unstored";
  EXPECT_EQ(settings.waveout_srate, 44100);

  // Cancel stores nothing; the ASIO entry shows a page even without the module's.
  AudioSettings before = settings;
  // The mode is changed before Cancel, so the comparison of the whole settings afterwards would
  // show a change stored too early.
  OnNextModal([](QWidget* w) {
    Control<QComboBox>(w, 1024)->setCurrentIndex(3);
    EXPECT_NE(toolkit::FindControl(w, 1075), nullptr);
    ExpectAccessible(w);
    Click(w, 2);
  });
  guiclient::RunAudioConfigWnd(nullptr, settings);
  EXPECT_EQ(settings, before);
}

TEST(MidiOutputDialog, ListsTheOutputsOrSaysThereAreNone) {
  // The result is the row of the chosen output, or -1 when nothing was chosen. With no outputs the
  // list holds one line of text that must not count as a choice.
  struct Case {
    std::vector<std::string> devices;
    std::vector<QString> shown;
    bool choosable;
    int result;
  } cases[] = {
      {{}, {"No MIDI outputs found"}, false, -1},
      {{"synth", "drum machine"}, {"synth", "drum machine"}, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.devices.size());
    platform::SimMidiApi midi;
    for (const std::string& name : c.devices) midi.AddDevice(name);
    MidiOutputDialog model(midi);
    OnNextModal([&](QWidget* d) {
      EXPECT_EQ(d->windowTitle(), "Select MIDI Output");
      auto* list = Control<QListWidget>(d, MidiOutputDialog::kListId);
      std::vector<QString> shown;
      for (int i = 0; i < list->count(); ++i) {
        shown.push_back(list->item(i)->text());
        EXPECT_EQ(list->item(i)->flags().testFlag(Qt::ItemIsSelectable), c.choosable) << i;
      }
      EXPECT_EQ(shown, c.shown);
      EXPECT_EQ(Control<QPushButton>(d, 1)->isEnabled(), c.choosable);
      ExpectAccessible(d);
      if (!c.choosable) {
        // An item without the selectable flag can become the current row but is never selected,
        // which is why both states matter to the dialog.
        list->setCurrentRow(0);
        EXPECT_TRUE(list->selectedItems().isEmpty());
        QTest::keyClick(d, Qt::Key_Return);  // OK is disabled: nothing happens
        EXPECT_TRUE(d->isVisible());
        Screenshot(d, "midi-output-none");
        Click(d, 2);
        return;
      }
      // The second row is picked because its index, 1, differs both from -1 and from a result of 0
      // that would come from always taking the first.
      list->setCurrentRow(1);
      Click(d, 1);
    });
    EXPECT_EQ(guiclient::RunMidiOutputWnd(nullptr, model), c.result);
  }
}
