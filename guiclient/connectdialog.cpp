/*
 * Runs the login dialog on top of stored settings and fills a ConnectRequest when the user
 * confirms. Bound controls write server, user name and the two tick boxes straight to their
 * settings, so those changes survive a cancel. The password and the server history are stored only
 * after a confirmed connect. The request carries both the credentials to send and the values as
 * typed, which differ for an anonymous login.
 */
#include "guiclient/connectdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "client/login.h"
#include "client/settingdefaults.h"
#include "platform/secret.h"
#include "toolkit/bindings.h"
#include "toolkit/dialogtemplate.h"
#include "toolkit/services.h"

namespace guiclient {
namespace {

using K = toolkit::ControlKind;

const toolkit::DialogTemplate kConnect = {
    107,
    "Log in to Zarvel server",
    {
        {0, K::kLabel, "&Server:", 0, 0, 1, 1023},
        {1023, K::kEditCombo, nullptr, 0, 1, 2},
        {0, K::kLabel, "&Username:", 1, 0, 1, 1022},
        {1022, K::kEdit, nullptr, 1, 1, 2},
        {1034, K::kCheck, "Connect &anonymously", 2, 1, 2},
        {0, K::kLabel, "&Password:", 3, 0, 1, 1021},
        {1021, K::kPasswordEdit, nullptr, 3, 1, 2},
        {1029, K::kCheck, "&Remember my password", 4, 1, 2},
        {1, K::kDefaultButton, "OK", 5, 1},
        {2, K::kButton, "Cancel", 5, 2},
    },
    {},
    {1},
};

}  // namespace

bool RunConnectDialog(QWidget* owner, ConnectRequest& request) {
  using toolkit::BoolAttribute;
  using toolkit::StringAttribute;
  auto server = std::make_shared<StringAttribute>("Last server", SettingDefault("Last server"));
  auto user = std::make_shared<StringAttribute>("Last username", SettingDefault("Last username"));
  StringAttribute storedPassword("Last password", SettingDefault("Last password"));
  auto remember = std::make_shared<BoolAttribute>("Remember password", SettingDefaultInt("Remember password") != 0);
  auto anonymous = std::make_shared<BoolAttribute>("Login anonymously", SettingDefaultInt("Login anonymously") != 0);
  StringAttribute history("Previous servers", SettingDefault("Previous servers"));

  // A remembered password is opened for the edit (an old plain value shows
  // as it is); what is typed stays in this unnamed setting.
  std::string plain;
  // The result code is kept apart from the text, so a stored password that can't be opened leads
  // to a message while the dialog still opens.
  const int opened = platform::UnprotectForCurrentUser(storedPassword.Get(), plain);
  auto password = toolkit::UnnamedString(plain.c_str());
  if (const char* problem = RememberedPasswordProblem(opened))
    toolkit::ShowMessageBox(owner, problem, kRememberedPasswordCaption, toolkit::kMessageOk);

  toolkit::Dialog dialog(kConnect, owner);
  auto* combo = dialog.Control<QComboBox>(1023);
  for (const std::string& entry : SplitServerHistory(history.Get())) combo->addItem(QString::fromStdString(entry));
  // Bound only after the history entries are added: an empty combo box selects its first added
  // item, which through the binding would replace the last server.
  toolkit::BindValue(combo, server);
  toolkit::BindValue(dialog.Control<QLineEdit>(1022), user);
  toolkit::BindValue(dialog.Control<QLineEdit>(1021), password);
  toolkit::BindValue(dialog.Control<QCheckBox>(1029), remember);
  toolkit::BindValue(dialog.Control<QCheckBox>(1034), anonymous);
  // The last argument is the value that disables the control: ticking anonymous (1) greys out the
  // password and its remember box, and unticking it brings both back.
  toolkit::BindEnable(dialog.Control<QLineEdit>(1021), anonymous, 1);
  toolkit::BindEnable(dialog.Control<QCheckBox>(1029), anonymous, 1);
  combo->setFocus();

  // An empty server counts as a cancel, even with OK. Returning here leaves the history, the
  // stored password and the request untouched.
  if (dialog.RunModal() != 1 || server->Get().empty()) return false;
  history.Set(UpdateServerHistory(history.Get(), server->Get()).c_str());
  const bool anon = anonymous->Get();
  request.server = server->Get();
  request.user = LoginUserName(anon, user->Get());
  request.password = LoginPassword(anon, password->GetText());
  request.lastUserName = user->Get();
  request.lastPassword = password->GetText();
  std::string sealed;  // stays empty unless remembered: never the password in readable form
  // If protecting the password fails, sealed is emptied and the user is told, but the connect goes
  // ahead with the typed password.
  if (remember->Get() && !password->GetText().empty() &&
      !platform::ProtectForCurrentUser(password->GetText(), sealed)) {
    sealed.clear();
    toolkit::ShowMessageBox(owner, kPasswordNotRememberedText, kRememberedPasswordCaption, toolkit::kMessageOk);
  }
  // Written on each confirmed connect, so unticking the remember box or clearing the password also
  // erases what an earlier login stored.
  storedPassword.Set(sealed.c_str());
  return true;
}

}  // namespace guiclient
