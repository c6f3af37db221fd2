/*
 * Pairs a set for lookup with a queue for age, adding and removing names in both together.
 */
#include "server/guidhistory.h"

namespace server {

void GuidHistory::ForgetOldest() {
  m_names.erase(m_order.front().guid);
  m_order.pop_front();
}

bool GuidHistory::Remember(const net::ChannelGuid& guid, int64_t nowSeconds) {
  while (!m_order.empty() && m_order.front().second + m_window <= nowSeconds) ForgetOldest();
  // A repeat keeps its first time, extending nothing.
  if (m_names.count(guid)) return false;
  if (m_order.size() >= m_capacity) ForgetOldest();
  m_names.insert(guid);
  m_order.push_back({guid, nowSeconds});
  return true;
}

}  // namespace server
