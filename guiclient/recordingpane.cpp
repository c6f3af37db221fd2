#include "guiclient/recordingpane.h"

#include <QDesktopServices>
#include <QResizeEvent>
#include <algorithm>
#include <QUrl>

namespace guiclient {

namespace {

std::string WithoutTrailingSeparator(std::string folder) {
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder;
}

}  // namespace

RecordingPane::RecordingPane(QWidget* parent) : QPushButton(parent) {
  setObjectName("recordingPane");
  setFlat(true);
  // Shrinks (down to its minimum) before the connection's status does.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setToolTip("Opens the session folder");
  setAccessibleName("Session recording");
  hide();
  connect(this, &QPushButton::clicked, this, [this] { OpenFolder(); });
}

void RecordingPane::ShowFolder(const std::string& folder) {
  const std::string shown = WithoutTrailingSeparator(folder);
  if (shown.empty()) {
    // A failure stays in sight after its session; the folder still opens.
    if (m_failed) return;
    m_folder.clear();
    hide();
    return;
  }
  if (shown == m_folder && (m_failed || !isHidden())) return;
  m_folder = shown;
  m_failed = false;
  ShowText(QString::fromStdString("Recording to " + m_folder));
}

void RecordingPane::ShowFailure(const std::string& text) {
  m_failed = true;
  ShowText(QString::fromStdString(text));
}

void RecordingPane::ShowText(const QString& text) {
  // Paths and reasons are plain text; a button shows no markup anyway.
  m_fullText = text;
  setAccessibleName(text);
  updateGeometry();
  FitText();
  show();
}

QSize RecordingPane::sizeHint() const {
  // What the whole text takes, whatever the pane shows of it now.
  const QSize shown = QPushButton::sizeHint();
  return {shown.width() - fontMetrics().horizontalAdvance(text()) + fontMetrics().horizontalAdvance(m_fullText),
          shown.height()};
}

QSize RecordingPane::minimumSizeHint() const {
  // Gives way to the connection's status beside it down to a few words;
  // the rest is shortened in the middle.
  const QSize whole = sizeHint();
  return {std::min(whole.width(), fontMetrics().horizontalAdvance(QString(24, QChar('x')))), whole.height()};
}

void RecordingPane::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  FitText();
}

void RecordingPane::FitText() {
  // The room the button's frame and margins leave for its text.
  const int margins = QPushButton::sizeHint().width() - fontMetrics().horizontalAdvance(text());
  const QString fitted = fontMetrics().elidedText(m_fullText, Qt::ElideMiddle, std::max(0, width() - margins));
  if (fitted != text()) setText(fitted);
}

void RecordingPane::OpenFolder() const {
  if (!m_folder.empty()) QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(m_folder)));
}

}  // namespace guiclient
