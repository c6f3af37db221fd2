#pragma once
class QWidget;

namespace guiclient {

// The engine's license callback: user is the owner window (a QWidget*).
// Shows the server's license as plain text; 1 when the user ticked the box
// and chose "Continue>>", 0 on any other way out.
int LicenseAgreementCallback(void* user, const char* licenseText);
int RunLicenseAgreementDialog(QWidget* owner, const char* licenseText);

}  // namespace guiclient
