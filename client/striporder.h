#pragma once
// The mixer's column of strips as a model: which kind each strip is, the
// order they stand in, where each goes in the window, and removal that may
// wait until the strip's own handler has returned. The window lays its strip
// widgets out from here; heights are logical pixels.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace guiclient {

// A kind's top byte orders the column; the three low bytes spell its tag.
enum StripKind : uint32_t {
  kStripMaster = 0x006D7374,           // mst
  kStripMetronome = 0x0A6D7472,        // mtr
  kStripSessionControls = 0x14617564,  // aud
  kStripLocalLabel = 0x1E736570,       // sep "Local channels"
  kStripLocal = 0x286C6368,            // lch
  kStripRemoteLabel = 0x32736570,      // sep "Remote channels"
  kStripRemote = 0x3C63686E,           // chn
  kStripIntervalBar = 0x46737770,      // swp
};
inline constexpr int kAnyStripKind = -1;

inline int StripOrderByte(uint32_t kind) { return static_cast<int8_t>(kind >> 24); }

struct StripRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const StripRect&) const = default;
};

// What the list needs of a strip. The window's strips implement it.
class Strip {
 public:
  virtual ~Strip() = default;
  virtual uint32_t getKind() const = 0;
  virtual int getHeight() const = 0;
  // Orders strips within their kind; kinds that never tie use identity().
  virtual int64_t getSortKey() const = 0;
  virtual void setRect(const StripRect&) {}
  virtual void refreshMeters() {}
  virtual void onDeviceChanged() {}
  // Remote strips: read the channel's name, subscription, mute and solo from
  // the engine again.
  virtual void refresh() {}
  // Local strips: their channel index; remote strips: their channel index
  // and user key. -1 and empty otherwise.
  virtual int getChannelIndex() const { return -1; }
  virtual std::string getUserKey() const { return {}; }

  int64_t identity() const { return static_cast<int64_t>(reinterpret_cast<intptr_t>(this)); }
};

// Sort keys of the kinds whose order within the kind means something.
inline int64_t LocalStripSortKey(int channel) { return channel + 1000; }
inline int64_t RemoteStripSortKey(int userIndex, int channel) { return userIndex * 100 + channel; }

// a stands before b.
bool StripBefore(const Strip& a, const Strip& b);

// What a screen reader calls a strip: "master", "metronome", a local channel
// by its number ("local 01"), a remote channel by its user and its name
// ("bob@anon bass", or by its number while it has none, "bob@anon 02").
inline constexpr const char* kMasterStripName = "master";
inline constexpr const char* kMetronomeStripName = "metronome";
std::string LocalStripSpokenName(int channel);
std::string RemoteStripSpokenName(const std::string& userKey, int channel, const std::string& channelName);
// One of its controls: the strip's name, then the control's in lower case
// ("local 01 mute"), so that the strips' controls never sound alike.
std::string StripControlSpokenName(const std::string& strip, const std::string& control);

class StripList {
 public:
  // A deferred call must be posted to run RunDeferred from the message loop.
  std::function<void()> m_postDeferred;
  // The list changed; the window lays itself out again (with Layout).
  std::function<void()> m_relayout;

  ~StripList();

  // Takes the strip and lays the list out again.
  Strip* Add(std::unique_ptr<Strip> strip);
  // Destroys the strip now; a relayout follows from the message loop.
  void Remove(Strip* strip);
  // Destroys the strip once the message loop runs again, so a strip may ask
  // for its own removal from inside one of its handlers.
  void RemoveDeferred(Strip* strip);
  bool IsRemovalPending(const Strip* strip) const;
  // The deferred calls: pending removals, then the relayout.
  void RunDeferred();

  int Count() const { return static_cast<int>(m_strips.size()); }
  // Sorted first.
  Strip* At(int index);
  int CountOfKind(int64_t kind) const;
  std::vector<Strip*> OfKind(int64_t kind);  // kAnyStripKind: all, in order

  // Places every strip in client (the window's client rectangle) scrolled by
  // scrollOffset; the interval bar stays at the visible bottom edge. Returns
  // the scrollable content height.
  int Layout(const StripRect& client, int scrollOffset);
  int ContentHeight() const;

  bool NeedsSort() const { return m_needsSort; }

 private:
  void SortIfNeeded();
  void Destroy(Strip* strip);

  std::vector<std::unique_ptr<Strip>> m_strips;
  std::vector<Strip*> m_pendingRemovals;
  bool m_needsSort = false;
  bool m_relayoutPending = false;
  bool m_deferredPosted = false;
};

}  // namespace guiclient
