/*
 * Builds the rows of labelled lists from the caller's settings array and copies the selections
 * back into it when the client's OK event arrives.
 */
#include "modules/asiopage.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <algorithm>

#include "audio/asiomodule.h"

AsioConfigPage::AsioConfigPage(QWidget* parent, int* settings, const std::vector<AsioPageRow>& rows)
    : QWidget(parent), m_settings(settings) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  // m_combos has five slots, so further rows are ignored.
  const int n = std::min(static_cast<int>(rows.size()), 5);
  for (int i = 0; i < n; ++i) {
    const AsioPageRow& row = rows[static_cast<size_t>(i)];
    auto* combo = new QComboBox(this);
    combo->setObjectName(row.objectName);
    for (const std::string& item : row.items) combo->addItem(QString::fromStdString(item));
    // The placeholder also keeps the count at 1 or more, so the clamp below has a valid upper
    // bound.
    if (combo->count() == 0) combo->addItem(QString::fromUtf8(row.none ? row.none : ""));
    combo->setCurrentIndex(std::clamp(settings[i], 0, combo->count() - 1));
    auto* label = new QLabel(QString::fromUtf8(row.label), this);
    label->setBuddy(combo);
    // "&First input:" is announced as "First input".
    combo->setAccessibleName(QString::fromUtf8(row.label).remove('&').remove(':'));
    grid->addWidget(label, i, 0);
    grid->addWidget(combo, i, 1);
    m_combos[i] = combo;
  }
  grid->setColumnStretch(1, 1);
}

bool AsioConfigPage::event(QEvent* e) {
  if (e->type() != static_cast<QEvent::Type>(kAsioPageOkEvent)) return QWidget::event(e);
  // Settings without a row keep their value here, and no selection (-1) is stored as 0.
  for (int i = 0; i < 5; ++i)
    if (m_combos[i]) m_settings[i] = std::max(0, m_combos[i]->currentIndex());
  // The last input is never before the first.
  m_settings[2] = std::max(m_settings[2], m_settings[1]);
  return true;
}
