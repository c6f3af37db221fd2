/*
 * Provides a strip without a window that keeps the rectangle it was last given and counts the
 * calls it receives. The counts and the names of destroyed strips go to a StripLog shared by
 * reference, so the log must outlive the strips. Tests compare those records with what the list
 * should have done.
 */
#pragma once
// Plain strips for the list's tests: a kind, a height and the identity a
// window strip would carry, recording where the list put them.
#include <memory>
#include <string>
#include <vector>

#include "client/striporder.h"

namespace guiclienttest {

struct StripLog {
  std::vector<std::string> destroyed;
  int meterRefreshes = 0;
  int deviceChanges = 0;
  int refreshes = 0;
};

class TestStrip : public guiclient::Strip {
 public:
  TestStrip(StripLog& log, uint32_t kind, std::string name, int height, int channel = -1, std::string key = {},
            int64_t sortKey = -1)
      : m_log(log), m_kind(kind), m_name(std::move(name)), m_height(height), m_channel(channel),
        m_key(std::move(key)), m_sortKey(sortKey) {}
  ~TestStrip() override { m_log.destroyed.push_back(m_name); }

  uint32_t getKind() const override { return m_kind; }
  int getHeight() const override { return m_height; }
  int64_t getSortKey() const override {
    // -1 stands for no key given; a key of 0 or more wins. Without one, local strips sort by
    // channel, master and metronome get 0 and 1, and the rest fall back to identity().
    if (m_sortKey >= 0) return m_sortKey;
    if (m_kind == guiclient::kStripLocal) return guiclient::LocalStripSortKey(m_channel);
    return m_kind == guiclient::kStripMaster ? 0 : m_kind == guiclient::kStripMetronome ? 1 : identity();
  }
  void setRect(const guiclient::StripRect& r) override { m_rect = r; }
  void refreshMeters() override { ++m_log.meterRefreshes; }
  void onDeviceChanged() override { ++m_log.deviceChanges; }
  void refresh() override { ++m_log.refreshes; }
  int getChannelIndex() const override { return m_channel; }
  std::string getUserKey() const override { return m_key; }

  const std::string& Name() const { return m_name; }
  guiclient::StripRect m_rect;

 private:
  StripLog& m_log;
  uint32_t m_kind;
  std::string m_name;
  int m_height;
  int m_channel;
  std::string m_key;
  int64_t m_sortKey;
};

inline std::vector<std::string> Names(const std::vector<guiclient::Strip*>& strips) {
  std::vector<std::string> names;
  // The cast is unchecked, so the strips passed in must all be TestStrips.
  for (guiclient::Strip* s : strips) names.push_back(static_cast<TestStrip*>(s)->Name());
  return names;
}

}  // namespace guiclienttest
