// How often the audio settings touch their file, seen through Linux's
// inotify.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <map>
#include <string>

#include "audio/audiosettings.h"
#include "audio/tempdir.h"

namespace {

// What happened to the files of a folder while it was watched, by name. The
// closes are watched too: inotify merges an event into an unread one just
// like it, and a close between two opens keeps them apart.
class FolderWatch {
 public:
  explicit FolderWatch(const std::string& folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    m_ok = m_fd >= 0 && inotify_add_watch(m_fd, folder.c_str(), IN_OPEN | IN_MOVED_TO | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) >= 0;
  }
  ~FolderWatch() {
    if (m_fd >= 0) close(m_fd);
  }
  bool Ok() const { return m_ok; }
  // The events since the last call: opens and files moved in place, by name.
  std::map<std::string, int> Opens() { return Drain().first; }
  std::pair<std::map<std::string, int>, std::map<std::string, int>> Drain() {
    std::map<std::string, int> opens, moves;
    alignas(inotify_event) char buffer[64 * 1024];
    ssize_t n;
    while ((n = read(m_fd, buffer, sizeof buffer)) > 0) {
      for (char* p = buffer; p < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        const std::string name = e->len ? e->name : "";
        if (e->mask & IN_OPEN) ++opens[name];
        if (e->mask & IN_MOVED_TO) ++moves[name];
        p += sizeof(inotify_event) + e->len;
      }
    }
    return {opens, moves};
  }

 private:
  int m_fd;
  bool m_ok = false;
};

// However much the file holds, a load reads it once and a save writes it
// once, and what the caller relies on stays: a missing key keeps the value
// held, a value written reads back, every other line is kept.
TEST(AudioSettings, ALoadReadsTheFileOnceAndASaveWritesItOnce) {
  TempDir dir;
  std::string text = "[elsewhere]\n";
  for (int i = 0; i < 20000; ++i) text += "junk" + std::to_string(i) + "=" + std::string(40, 'x') + "\n";
  text += "[audioconfig]\nmode=2\nwaveout_srate=22050\n";
  dir.Write("zarvel.ini", text);
  SetAudioSettingsFile(dir.File("zarvel.ini"));
  FolderWatch watch(dir.Path());
  ASSERT_TRUE(watch.Ok());

  AudioSettings s;
  s.dsound_numblocks = 5;
  LoadAudioSettings(s);
  EXPECT_EQ(s.mode, 2);
  EXPECT_EQ(s.waveout_srate, 22050);
  EXPECT_EQ(s.dsound_numblocks, 5);
  EXPECT_EQ(watch.Opens()["zarvel.ini"], 1);

  s.ks_srate = 96000;
  ASSERT_TRUE(SaveAudioSettings(s));
  const auto [opens, moves] = watch.Drain();
  EXPECT_LE(opens.count("zarvel.ini") ? opens.at("zarvel.ini") : 0, 1);
  EXPECT_EQ(moves.count("zarvel.ini") ? moves.at("zarvel.ini") : 0, 1);

  AudioSettings back;
  LoadAudioSettings(back);
  EXPECT_TRUE(back == s);
  const std::string after = dir.Read("zarvel.ini");
  EXPECT_EQ(after.rfind(text.substr(0, text.find("[audioconfig]")), 0), 0u) << "the other section is kept whole";
}

}  // namespace
