// A local strip's "transmit" box as the jam server sees it: a second client,
// scripted in this process on a real socket and subscribed to the desktop
// user, writes down every interval begin and chunk the server relays. The
// desktop client has local channels 0 and 3 (so a channel's number and its
// place in the list differ); only channel 3's box is clicked.
#include <QLabel>
#include <map>
#include <string>
#include <vector>

#include "e2e/desktopjam.h"
#include "guiclient/channellistwnd.h"
#include "net/messages.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "support/scriptedclient.h"
#include "toolkit/configservice.h"
#include "toolkit/configstore.h"

using namespace desktoptest;
using desktopjam::DesktopJam;
using guiclient::g_mainwnd;
using testsupport::ChildProcess;

namespace {

// The relay of one user's uploads, in the order the server sent it.
class UploadWatch {
 public:
  enum Kind { kBegin, kChunk, kStop };
  struct Event {
    Kind kind;
    int channel;
    bool last = false;       // chunks: the interval's last
    uint32_t format = 0;     // begins and stops
    net::ChannelGuid guid;
  };

  bool Join(uint16_t port, const std::string& user) {
    if (!m_client.Connect(port) || m_client.Login("anonymous:watch", "").result != 1) return false;
    net::ClientSetUsermask::Builder subscribe;
    subscribe.Add(user.c_str(), 0xFFFFFFFFu);
    m_client.Send(subscribe.Take());
    return true;
  }

  // Notes what has arrived; returns at once when nothing has.
  void Take() {
    if (platform::MonotonicMicros() - m_lastKeepalive > 1000000) {
      m_client.Send(net::BuildKeepalive());
      m_lastKeepalive = platform::MonotonicMicros();
    }
    while (net::MessageRef m = m_client.Next(0)) {
      if (m->GetType() == net::kServerIntervalBegin) {
        net::ServerIntervalBegin begin;
        if (begin.Parse(m.get()) != 0) continue;
        const Kind kind = begin.guid.IsZero() ? kStop : kBegin;
        m_events.push_back({kind, begin.channelIndex, false, begin.format, begin.guid});
        if (kind == kBegin) m_streams[begin.guid.ToText()].channel = begin.channelIndex;
      } else if (m->GetType() == net::kServerIntervalWrite) {
        net::ServerIntervalWrite write;
        if (write.Parse(m.get()) != 0) continue;
        Stream& stream = m_streams[write.guid.ToText()];
        stream.bytes.append(reinterpret_cast<const char*>(write.data), static_cast<size_t>(write.dataLength));
        m_events.push_back({kChunk, stream.channel, (write.flags & net::kIntervalWriteLast) != 0, 0, write.guid});
      }
    }
  }

  size_t Mark() const { return m_events.size(); }
  const Event& At(size_t i) const { return m_events.at(i); }
  // Events of a kind on a channel from position `from` on (-1: any channel).
  int Count(Kind kind, int channel, size_t from = 0) const { return Count(kind, channel, from, m_events.size()); }
  int Count(Kind kind, int channel, size_t from, size_t to) const {
    int n = 0;
    for (size_t i = from; i < to; ++i)
      n += m_events[i].kind == kind && (channel < 0 || m_events[i].channel == channel);
    return n;
  }
  int Ends(int channel, size_t from = 0) const {
    int n = 0;
    for (size_t i = from; i < m_events.size(); ++i) n += m_events[i].kind == kChunk && m_events[i].last && m_events[i].channel == channel;
    return n;
  }
  // Position of the first event of a kind from `from` on, or Mark().
  size_t Find(Kind kind, size_t from) const {
    while (from < m_events.size() && m_events[from].kind != kind) ++from;
    return from;
  }
  // Every stream of the channel begun before position `to` had its last chunk before it.
  bool AllEndedBefore(int channel, size_t to) const {
    std::map<std::string, bool> ended;
    for (size_t i = 0; i < to; ++i) {
      const Event& e = m_events[i];
      if (e.channel != channel) continue;
      if (e.kind == kBegin) ended[e.guid.ToText()] = false;
      if (e.kind == kChunk && e.last) ended[e.guid.ToText()] = true;
    }
    for (const auto& [guid, done] : ended)
      if (!done) return false;
    return true;
  }
  // The bytes relayed under a stream's name.
  const std::string& Bytes(const net::ChannelGuid& guid) { return m_streams[guid.ToText()].bytes; }

 private:
  struct Stream {
    int channel = -1;
    std::string bytes;
  };
  testsupport::ScriptedClient m_client;
  std::vector<Event> m_events;
  std::map<std::string, Stream> m_streams;
  int64_t m_lastKeepalive = 0;
};

class DesktopTransmit : public DesktopJam {
 protected:
  // Local channels 0 and 3, on inputs 0 and 1.
  void BeforeStart() override {
    toolkit::ConfigStore store;
    store.SetString("public data/Channels had", "0,0|3,1");
    ASSERT_EQ(toolkit::SaveSettings(platform::GetSettingsFolder(), store), 0);
  }
  // The local strip whose number label reads `number`.
  static QWidget* LocalStrip(const QString& number) {
    for (guiclient::Strip* strip : g_mainwnd->ChannelList()->Mixer().Strips().OfKind(guiclient::kStripLocal)) {
      auto* w = dynamic_cast<QWidget*>(strip);
      auto* label = w ? toolkit::FindControl<QLabel>(w, 1061) : nullptr;
      if (label && label->text() == number) return w;
    }
    ADD_FAILURE() << "no local strip " << number.toStdString();
    return nullptr;
  }
  bool Watch(const std::function<bool()>& done, int timeoutMs) {
    return WaitUntil(
        [&] {
          m_watch.Take();
          return done();
        },
        timeoutMs);
  }

  UploadWatch m_watch;
};

}  // namespace

TEST_F(DesktopTransmit, UntickingTransmitSendsTheStopAtTheNextBoundaryAndTickingResumesTheUploads) {
  ChildProcess server;
  const std::string address = desktopjam::StartServer(server);
  ASSERT_FALSE(address.empty());
  ConnectThroughTheDialog(address);
  ASSERT_TRUE(WaitForStatus("Connected to " + address + " (alice@anon) 240 BPM, 4 BPI"));
  const auto port = static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
  ASSERT_TRUE(m_watch.Join(port, "alice@anon"));

  // Both channels upload whole intervals.
  ASSERT_TRUE(Watch([&] { return m_watch.Ends(0) >= 2 && m_watch.Ends(3) >= 2; }, 20000))
      << m_watch.Ends(0) << " and " << m_watch.Ends(3) << " intervals";
  QWidget* strip = LocalStrip("04");
  ASSERT_NE(strip, nullptr);
  auto* transmit = Control<QAbstractButton>(strip, 1037);
  ASSERT_TRUE(transmit->isChecked());

  // Clicked right behind an interval's end, so that the click falls early
  // in the next interval: that one still goes up whole, then the stop.
  const int endsBefore = m_watch.Ends(3);
  ASSERT_TRUE(Watch([&] { return m_watch.Ends(3) > endsBefore; }, 5000));
  QTest::mouseClick(transmit, Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_FALSE(transmit->isChecked());
  const size_t off = m_watch.Mark();
  ASSERT_TRUE(Watch([&] { return m_watch.Count(UploadWatch::kStop, -1, off) > 0; }, 10000)) << "no stop begin relayed";
  const size_t stop = m_watch.Find(UploadWatch::kStop, off);
  EXPECT_EQ(m_watch.At(stop).channel, 3);
  EXPECT_EQ(m_watch.At(stop).format, 0u);
  EXPECT_LE(m_watch.Count(UploadWatch::kBegin, 3, off, stop), 1) << "the stop came an interval late";
  EXPECT_TRUE(m_watch.AllEndedBefore(3, stop)) << "the interval running at the click was cut short";

  // Channel 0 goes on; nothing more of channel 3.
  ASSERT_TRUE(Watch([&] { return m_watch.Ends(0, stop) >= 3; }, 10000));
  for (auto kind : {UploadWatch::kBegin, UploadWatch::kChunk, UploadWatch::kStop})
    EXPECT_EQ(m_watch.Count(kind, 3, stop + 1), 0) << "kind " << kind << " on channel 3 after the stop";
  EXPECT_EQ(m_watch.Count(UploadWatch::kStop, 0), 0) << "channel 0 was stopped too";

  // Ticked again: whole Vorbis streams under new names.
  QTest::mouseClick(transmit, Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_TRUE(transmit->isChecked());
  const size_t on = m_watch.Mark();
  ASSERT_TRUE(Watch([&] { return m_watch.Ends(3, on) >= 2; }, 10000)) << "the uploads did not resume";
  int resumed = 0;
  for (size_t i = on; i < m_watch.Mark(); ++i) {
    const UploadWatch::Event& e = m_watch.At(i);
    if (e.kind != UploadWatch::kBegin || e.channel != 3) continue;
    ++resumed;
    EXPECT_EQ(e.format, net::kFormatOggVorbis);
    for (size_t j = 0; j < on; ++j) EXPECT_NE(m_watch.At(j).guid, e.guid) << "a name used before the stop";
    const std::string& bytes = m_watch.Bytes(e.guid);
    EXPECT_EQ(bytes.compare(0, 4, "OggS"), 0);
    EXPECT_NE(bytes.find("\x01vorbis"), std::string::npos) << "no Vorbis identification header";
  }
  EXPECT_GE(resumed, 2);

  // Off and on again within one interval: the boundary finds it on, so
  // nothing stops.
  const int endsNow = m_watch.Ends(3);
  ASSERT_TRUE(Watch([&] { return m_watch.Ends(3) > endsNow; }, 5000));
  QTest::mouseClick(transmit, Qt::LeftButton, {}, QPoint(4, 4));
  QTest::mouseClick(transmit, Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_TRUE(transmit->isChecked());
  const size_t flicked = m_watch.Mark();
  ASSERT_TRUE(Watch([&] { return m_watch.Ends(3, flicked) >= 2; }, 10000));
  EXPECT_EQ(m_watch.Count(UploadWatch::kStop, -1, on), 0);
}
