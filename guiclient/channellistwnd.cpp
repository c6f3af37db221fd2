#include "guiclient/channellistwnd.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <map>
#include <vector>

#include "audio/audiodevice.h"
#include "guiclient/basicpanel.h"
#include "guiclient/channelpanels.h"
#include "guiclient/stagepanels.h"
#include "platform/midi.h"
#include "toolkit/services.h"

namespace guiclient {
namespace {

enum PostedCall { kDeferredCall = 0, kStripMenuCall = 1 };

// A separator stays a default item without text or command. The recursion ends at an item whose
// submenu is empty.
std::vector<toolkit::PopupItem> ToPopup(const Menu& menu) {
  std::vector<toolkit::PopupItem> items;
  for (const MenuItem& m : menu) {
    toolkit::PopupItem item;
    if (!m.IsSeparator()) {
      item.text = QString::fromStdString(m.text);
      item.command = m.id;
      item.checked = m.checked;
      item.submenu = ToPopup(m.submenu);
    }
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

ChannelListWnd::ChannelListWnd(engine::IntervalClient& client, AudioStreamer* const* device, FxProcessor* fx,
                               toolkit::ConfigStore* store, platform::MidiApi* midi, QWidget* parent)
    : QAbstractScrollArea(parent),
      m_client(client),
      m_device(device),
      m_fx(fx),
      m_store(store),
      m_midi(midi ? *midi : platform::SystemMidiApi()),
      m_list(client, *this, device, store) {
  setObjectName("ChannelListWnd");
  setAccessibleName("Channels");
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setBackgroundRole(QPalette::Dark);
  viewport()->setAutoFillBackground(true);
  verticalScrollBar()->setSingleStep(20);
  m_onAudioEnabled = [](bool on) {
    if (on) {
      StartAudio();
    } else {
      StopAudio();
    }
    // Whether or not the device opened.
    g_audioFeedEnabled = on;
  };
  m_list.Strips().m_postDeferred = [this] { PostCall(kDeferredCall, nullptr); };
  m_list.Strips().m_relayout = [this] {
    Relayout();
    FollowTheOrder();
  };
  // Tab and the arrow keys may reach a strip scrolled out of sight.
  m_focusWatch =
      connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { KeepInView(now); });
}

ChannelListWnd::~ChannelListWnd() {
  // The base class's destructor moves the focus away from the strips, which
  // would call back into this object when it is no longer one.
  disconnect(m_focusWatch);
  m_list.SaveChannelsHad();
  // The strips go later, with m_list, when this window is already partly destroyed; they must not
  // ask it for a layout then.
  m_list.Strips().m_relayout = nullptr;
}

void ChannelListWnd::Initialise() {
  SetTimer(kMeterTimer, kMeterTimerMs);
  m_list.Initialise();
  m_laidOut = true;
  Relayout();
  FollowTheOrder();
}

// A child made under a visible parent stays hidden until shown. The returned pointer owns the
// strip even though the viewport is its Qt parent; m_list is destroyed before the base class, so
// each strip leaves the viewport first.
std::unique_ptr<Strip> ChannelListWnd::Shown(std::unique_ptr<Strip> strip) {
  if (auto* w = dynamic_cast<QWidget*>(strip.get())) w->show();
  return strip;
}

std::unique_ptr<Strip> ChannelListWnd::MakeMaster() {
  return Shown(std::make_unique<MasterPanel>(*this, m_client, m_store, m_device));
}
std::unique_ptr<Strip> ChannelListWnd::MakeMetronome() {
  return Shown(std::make_unique<MetroPanel>(*this, m_client, m_store));
}
std::unique_ptr<Strip> ChannelListWnd::MakeSessionControls() {
  return Shown(std::make_unique<SessionControlsPanel>(viewport()));
}
std::unique_ptr<Strip> ChannelListWnd::MakeIntervalBar() {
  return Shown(std::make_unique<IntervalBarPanel>(viewport(), m_client));
}
std::unique_ptr<Strip> ChannelListWnd::MakeSectionLabel(bool remote) {
  return Shown(std::make_unique<SectionLabelPanel>(viewport(), remote));
}
std::unique_ptr<Strip> ChannelListWnd::MakeLocal(int channel) {
  return Shown(std::make_unique<LocalChannelPanel>(*this, m_client, channel, m_device, m_fx, m_store, m_midi));
}
std::unique_ptr<Strip> ChannelListWnd::MakeRemote(const std::string& userKey, int channel) {
  return Shown(std::make_unique<RemoteChannelPanel>(*this, m_client, userKey, channel, m_store));
}

// With content 900 high in an area of 600 the offset may run from 0 to 300, so 450 becomes 300.
// Content shorter than the area gives a maximum of 0.
void ChannelListWnd::Relayout() {
  if (!m_laidOut) return;
  const QSize area = viewport()->size();
  const int content = m_list.Strips().ContentHeight();
  const int maximum = std::max(0, content - area.height());
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(area.height());
  bar->setRange(0, maximum);
  m_scroll = std::clamp(m_scroll, 0, maximum);
  if (bar->value() != m_scroll) bar->setValue(m_scroll);
  // Needed even when the bar's value did not change, since the width, the height or the set of
  // strips may have.
  m_list.Strips().Layout({0, 0, area.width(), area.height()}, m_scroll);
}

// Any offset may be passed, as Relayout limits it; before Initialise it is only remembered.
void ChannelListWnd::SetScrollOffset(int offset) {
  m_scroll = offset;
  Relayout();
}

void ChannelListWnd::scrollContentsBy(int, int) {
  // Takes the bar's absolute value, not the deltas, and lays out directly: Relayout would set the
  // bar again from inside its own change.
  m_scroll = verticalScrollBar()->value();
  m_list.Strips().Layout({0, 0, viewport()->width(), viewport()->height()}, m_scroll);
}

void ChannelListWnd::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  Relayout();
}

void ChannelListWnd::OnTimer(int id) {
  if (id == kMeterTimer) m_list.RefreshMeters();
}

void ChannelListWnd::OnPostedCall(int n, void*) {
  if (n == kDeferredCall) m_list.Strips().RunDeferred();
  if (n == kStripMenuCall) ShowPendingStripMenu();
}

// Returns after the popup's nested event loop ends. Dismissing the menu gives no action and so -1,
// which callers must test before using the id.
int ChannelListWnd::RunMenu(const Menu& menu, const QPoint& at) {
  // Owned by the list, not by a strip the choice may remove.
  QMenu* popup = toolkit::BuildPopupMenu(ToPopup(menu), this);
  popup->setObjectName("ChannelListMenu");
  QAction* chosen = popup->exec(at);
  const int id = chosen && chosen->data().isValid() ? chosen->data().toInt() : -1;
  popup->deleteLater();
  return id;
}

void ChannelListWnd::contextMenuEvent(QContextMenuEvent* event) {
  const int id = RunMenu(m_list.ListItems(kListMenuBase), event->globalPos());
  // Ids start at kListMenuBase, so base + 2 runs list command 2.
  if (id >= 0) m_list.RunListCommand(id - kListMenuBase);
}

// If a second request comes before the posted call, the later strip wins, and the second call
// finds none and returns.
void ChannelListWnd::ShowStripMenu(BasicPanel* strip, const QPoint& at) {
  m_menuStrip = strip;
  m_menuAt = at;
  PostCall(kStripMenuCall, nullptr);
}

void ChannelListWnd::ShowPendingStripMenu() {
  // Null if the strip was destroyed after the request, because m_menuStrip is a QPointer.
  auto* strip = dynamic_cast<BasicPanel*>(m_menuStrip.data());
  m_menuStrip = nullptr;
  if (!strip || m_list.Strips().IsRemovalPending(strip)) return;
  const Menu own = strip->fillContextMenu(kStripMenuBase);
  QPointer<QWidget> alive(strip);
  const int id = RunMenu(m_list.StripPopup(own), m_menuAt);
  if (id < 0) return;
  const MenuChoice choice = RouteStripPopupChoice(id);
  if (!choice.forStrip) {
    // A list command needs no strip, so it runs even if the strip went while the menu was open.
    m_list.RunListCommand(choice.command);
  } else if (alive && !m_list.Strips().IsRemovalPending(strip)) {
    // The menu's own event loop may have seen the strip go meanwhile.
    strip->onContextCommand(choice.command);
  }
}

void ChannelListWnd::FollowTheOrder() {
  // Strips are made in no particular order (a remote user's second channel
  // comes later, after the chat too); Tab goes through them as they stand,
  // each strip's own stops in their order, right after the list itself, and
  // a screen reader meets them in that order too. Raising them in order
  // also keeps the pinned interval bar, the last, above what scrolls by.
  std::map<QWidget*, std::vector<QWidget*>> stops;
  QWidget* start = window();
  for (QWidget* w = start->nextInFocusChain(); w && w != start; w = w->nextInFocusChain()) {
    if (!(w->focusPolicy() & Qt::TabFocus)) continue;
    QWidget* strip = w;
    while (strip && strip->parentWidget() != viewport()) strip = strip->parentWidget();
    if (strip) stops[strip].push_back(w);
  }
  QWidget* previous = this;
  for (Strip* s : m_list.Strips().OfKind(kAnyStripKind)) {
    auto* strip = dynamic_cast<QWidget*>(s);
    if (strip) strip->raise();
    const auto it = stops.find(strip);
    if (it == stops.end()) continue;
    for (QWidget* w : it->second) {
      QWidget::setTabOrder(previous, w);
      previous = w;
    }
  }
}

void ChannelListWnd::KeepInView(QWidget* focused) {
  // Climbs to the direct child of the viewport; focus that is null or outside the list ends as
  // null and is ignored.
  QWidget* strip = focused;
  while (strip && strip->parentWidget() != viewport()) strip = strip->parentWidget();
  if (!strip || !strip->isVisible()) return;
  const Strip* s = dynamic_cast<const Strip*>(strip);
  if (!s || s->getKind() == kStripIntervalBar) return;
  // The part of the viewport the interval bar leaves free.
  int bottom = viewport()->height();
  for (Strip* bar : m_list.Strips().OfKind(kStripIntervalBar)) bottom -= bar->getHeight() + 1;
  const QRect r = strip->geometry();
  // A strip at the top stands one pixel down, as the layout puts the first.
  if (r.top() < 1) {
    // Offset 200 with the strip's top at -30 becomes 169, which puts the top at 1.
    SetScrollOffset(m_scroll + r.top() - 1);
  } else if (r.bottom() > bottom) {
    // Top 350, bottom 480 and a free height of 400 scroll by 80. A strip too tall to fit, with top
    // 20 and bottom 500, scrolls by only 20, so its top stays in view.
    SetScrollOffset(m_scroll + std::min(r.bottom() - bottom, r.top()));
  }
}

}  // namespace guiclient
