#include "toolkit/timerclient.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

namespace toolkit {

TimerClient::TimerClient() : m_context(new QObject) {}

TimerClient::~TimerClient() { delete m_context; }

void TimerClient::SetTimer(int id, int periodMs) {
  QTimer*& timer = m_timers[id];
  if (!timer) {
    timer = new QTimer(m_context);
    QObject::connect(timer, &QTimer::timeout, m_context, [this, id] { OnTimer(id); });
  }
  timer->start(periodMs);
}

void TimerClient::KillTimer(int id) {
  auto it = m_timers.find(id);
  if (it == m_timers.end()) return;
  it->second->stop();
  it->second->deleteLater();
  m_timers.erase(it);
}

bool TimerClient::IsTimerRunning(int id) const {
  auto it = m_timers.find(id);
  return it != m_timers.end() && it->second->isActive();
}

void TimerClient::PostCall(int n, void* p) {
  // Queued on the context object: a client destroyed before the call runs
  // takes its pending calls with it.
  QMetaObject::invokeMethod(m_context, [this, n, p] { OnPostedCall(n, p); }, Qt::QueuedConnection);
}

}  // namespace toolkit
