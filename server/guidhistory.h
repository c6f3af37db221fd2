#pragma once
// The interval names announced lately. A name is one interval, and a listener
// would overwrite the recording it already holds under it; so a name is
// refused while it is remembered. Remembered for a time window, and no more
// of them than a fixed number, so that a peer inventing names cannot grow
// the server's memory.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>

#include "net/channelguid.h"

namespace server {

class GuidHistory {
 public:
  GuidHistory(int64_t windowSeconds, size_t capacity) : m_window(windowSeconds), m_capacity(capacity) {}

  // True when the name is new (it is remembered from now on), false when it
  // was announced within the window.
  bool Remember(const net::ChannelGuid& guid, int64_t nowSeconds);
  size_t Size() const { return m_order.size(); }

 private:
  struct Entry {
    net::ChannelGuid guid;
    int64_t second;
  };
  void ForgetOldest();
  int64_t m_window;
  size_t m_capacity;
  std::deque<Entry> m_order;  // oldest first
  // Ordered, not hashed: the names come from peers, who could choose them
  // to collide.
  std::set<net::ChannelGuid> m_names;
};

}  // namespace server
