#pragma once
// The status bar's word on the session's recording: where the session is
// recorded ("Recording to FOLDER"), and, once a recording failed, what
// failed ("Recording failed: PATH: REASON"). Activated (a click, Space or
// Enter), it opens the folder in the desktop's file manager. GUI thread only.
#include <QPushButton>
#include <string>

namespace guiclient {

class RecordingPane : public QPushButton {
 public:
  explicit RecordingPane(QWidget* parent = nullptr);

  // The session folder being recorded to, "" when no session is open. A
  // failure shown stays until a session records to another folder.
  void ShowFolder(const std::string& folder);
  void ShowFailure(const std::string& text);
  // What the pane says; on a narrow window it shows it shortened in the
  // middle, and a screen reader still reads the whole.
  const QString& FullText() const { return m_fullText; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowText(const QString& text);
  void FitText();
  // Through the desktop's URL handling (xdg-open or the portal on Linux),
  // which a test can take over with QDesktopServices::setUrlHandler.
  void OpenFolder() const;
  std::string m_folder;
  bool m_failed = false;
  QString m_fullText;
};

}  // namespace guiclient
