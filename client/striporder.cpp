/*
 * Keeps the mixer's strips, owns them, and works out their order and rectangles. Add only notes
 * that the order may be wrong; sorting waits until At, OfKind or Layout needs it. Removal comes in
 * two forms, at once or from the message loop, and both end in Destroy and a relayout that
 * RunDeferred performs. The flags for a posted call and a pending relayout let several removals
 * share one pass.
 */
#include "client/striporder.h"

#include <algorithm>
#include <cctype>

#include "client/stripmix.h"

namespace guiclient {

// Compares the kind's top byte first, so the master (0x00) stands before the metronome (0x0A),
// then the sort key. The address settles what is left: std::sort does not keep the order of equal
// elements, so without it tied strips could change places between sorts.
bool StripBefore(const Strip& a, const Strip& b) {
  const int orderA = StripOrderByte(a.getKind()), orderB = StripOrderByte(b.getKind());
  if (orderA != orderB) return orderA < orderB;
  const int64_t keyA = a.getSortKey(), keyB = b.getSortKey();
  if (keyA != keyB) return keyA < keyB;
  return a.identity() < b.identity();
}

std::string LocalStripSpokenName(int channel) { return "local " + ChannelNumberText(channel); }

std::string RemoteStripSpokenName(const std::string& userKey, int channel, const std::string& channelName) {
  return userKey + " " + (channelName.empty() ? ChannelNumberText(channel) : channelName);
}

std::string StripControlSpokenName(const std::string& strip, const std::string& control) {
  std::string lower = control;
  // std::tolower is undefined for negative values, which a plain char can hold for non-ASCII
  // bytes, hence the cast to unsigned char.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return strip + " " + lower;
}

StripList::~StripList() {
  // The strips go without a relayout: there is nothing left to lay out.
  m_relayout = nullptr;
  m_strips.clear();
}

Strip* StripList::Add(std::unique_ptr<Strip> strip) {
  Strip* added = strip.get();
  // Comparing with the last strip is enough: in a sorted list, a strip that does not belong before
  // the last one is already in place. The flag is set before the relayout, since Layout relies on
  // it to sort.
  if (!m_strips.empty() && StripBefore(*added, *m_strips.back())) m_needsSort = true;
  m_strips.push_back(std::move(strip));
  if (m_relayout) m_relayout();
  return added;
}

void StripList::Destroy(Strip* strip) {
  // A removal still waiting for the message loop must not find this address
  // again later, when a new strip may live there.
  std::erase(m_pendingRemovals, strip);
  auto it = std::find_if(m_strips.begin(), m_strips.end(), [strip](const auto& s) { return s.get() == strip; });
  if (it == m_strips.end()) return;
  // The strip leaves the list before its destructor runs, so anything that destructor calls finds
  // the list without it.
  std::unique_ptr<Strip> doomed = std::move(*it);
  m_strips.erase(it);  // order of the rest is kept
  doomed.reset();
}

void StripList::Remove(Strip* strip) {
  Destroy(strip);
  m_relayoutPending = true;
  if (!m_deferredPosted && m_postDeferred) {
    // Set before the call, so that if the callback ran RunDeferred directly, the flag would end up
    // cleared and later removals could still post.
    m_deferredPosted = true;
    m_postDeferred();
  }
}

void StripList::RemoveDeferred(Strip* strip) {
  // Asking twice for the same strip queues it once. The strip stays in the list, and is still
  // counted and laid out, until RunDeferred.
  if (!IsRemovalPending(strip)) m_pendingRemovals.push_back(strip);
  if (!m_deferredPosted && m_postDeferred) {
    m_deferredPosted = true;
    m_postDeferred();
  }
}

bool StripList::IsRemovalPending(const Strip* strip) const {
  return std::find(m_pendingRemovals.begin(), m_pendingRemovals.end(), strip) != m_pendingRemovals.end();
}

void StripList::RunDeferred() {
  // Cleared first, so a removal requested during this pass can post a new call.
  m_deferredPosted = false;
  while (!m_pendingRemovals.empty()) {
    // Destroy takes the strip out of the pending list even when the strip itself is already gone,
    // and that is what ends this loop.
    Destroy(m_pendingRemovals.front());
    m_relayoutPending = true;
  }
  if (m_relayoutPending) {
    m_relayoutPending = false;
    if (m_relayout) m_relayout();
  }
}

void StripList::SortIfNeeded() {
  if (!m_needsSort) return;
  std::sort(m_strips.begin(), m_strips.end(), [](const auto& a, const auto& b) { return StripBefore(*a, *b); });
  m_needsSort = false;
}

Strip* StripList::At(int index) {
  // Sorting may change which strip an index means, but strip pointers stay valid because only the
  // owning pointers move.
  SortIfNeeded();
  return index >= 0 && index < Count() ? m_strips[index].get() : nullptr;
}

int StripList::CountOfKind(int64_t kind) const {
  if (kind == kAnyStripKind) return Count();
  return static_cast<int>(std::count_if(m_strips.begin(), m_strips.end(),
                                        [kind](const auto& s) { return s->getKind() == kind; }));
}

std::vector<Strip*> StripList::OfKind(int64_t kind) {
  SortIfNeeded();
  std::vector<Strip*> found;
  for (const auto& s : m_strips) {
    if (kind == kAnyStripKind || s->getKind() == kind) found.push_back(s.get());
  }
  return found;
}

// Strips stack downwards with a one-pixel gap: with top 0 and no scrolling, a strip 40 high takes
// 1 to 41 and the next starts at 42. The interval bar is measured from the bottom edge and ignores
// scrollOffset, so a bar 20 high in a window 300 high takes 280 to 300.
int StripList::Layout(const StripRect& client, int scrollOffset) {
  SortIfNeeded();
  const int right = client.right - 1;
  int y = client.top - scrollOffset + 1;
  int bottom = client.bottom;
  for (const auto& s : m_strips) {
    const int height = s->getHeight();
    if (s->getKind() == kStripIntervalBar) {
      s->setRect({client.left, bottom - height, right, bottom});
      bottom -= height + 1;
    } else {
      s->setRect({client.left, y, right, y + height});
      y += height + 1;
    }
  }
  return ContentHeight();
}

int StripList::ContentHeight() const {
  int height = 0;
  // The gap is counted for each strip, the interval bar included, so heights of 40, 60 and 20 give
  // 123.
  for (const auto& s : m_strips) height += s->getHeight() + 1;
  return height;
}

}  // namespace guiclient
