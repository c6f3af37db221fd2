/*
 * Runs real sessions against a scratch folder and checks the names they get, the files they leave
 * and the settings they read. In the fixture tests startSession creates a directory under the
 * configured base folder, attaches the chosen outputs to the client and publishes the result in
 * the globals g_sessionDir, g_sessionName and in_session; endSession then deletes what is not
 * worth keeping. Those globals outlive each fixture, so a started session has to be ended, and the
 * directory name is copied while the session runs. The remaining tests cover name building,
 * default settings and the live name example without starting a session.
 */
#include "client/sessionmanager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "codec/audiocheck.h"
#include "engine/intervalclient.h"
#include "engine/wavfilewriter.h"
#include "toolkit/configstore.h"

namespace fs = std::filesystem;
using guiclient::SessionSettings;

namespace {

// Builds the time from local clock fields, so a name formatted in local time shows the same hour
// and minute in whatever zone the test runs. tm counts years from 1900 and months from 0, and the
// -1 lets mktime work out daylight saving itself.
time_t LocalTime(int year, int month, int day, int hour, int minute) {
  tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_isdst = -1;
  return mktime(&t);
}

// Gives files and folders alike, at every depth, as paths relative to dir with forward slashes. A
// missing directory and an empty one both give an empty set, so a test that must tell them apart
// asks fs::exists as well.
std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> names;
  if (!fs::exists(dir)) return names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.insert(fs::relative(e.path(), dir).generic_string());
  return names;
}

// Leaves an empty file, truncating one that is there. It does not create folders and stays silent
// when the open fails, so the parent folder has to exist first.
void Touch(const std::string& path) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) std::fclose(f);
}

}  // namespace

// Attempt 0 adds no suffix. Later attempts put theirs before the last dot of the final path
// component, so "jam.%Y.take" with 3 gives "jam.2005_3.take".
TEST(SessionDirName, AttemptSuffixGoesBeforeTheExtension) {
  const time_t t = LocalTime(2005, 5, 3, 21, 7);
  struct Case {
    const char* format;
    int n;
    const char* name;
  } cases[] = {
      {"%Y%m%d_%H%M.zarvel", 0, "20050503_2107.zarvel"},
      {"%Y%m%d_%H%M.zarvel", 1, "20050503_2107_1.zarvel"},
      {"%Y%m%d_%H%M.zarvel", 2, "20050503_2107_2.zarvel"},
      {"jam.%Y.take", 3, "jam.2005_3.take"},
      {"sessions.d/%H%M", 4, "sessions.d/2107_4"},  // the dot is in a folder: no extension
      {"%H%M", 1, "2107_1"},
  };
  for (const Case& c : cases) EXPECT_EQ(guiclient::makeSessionDirName(c.format, c.n, t), c.name) << c.format;
}

// Keeps the store ahead of the settings, which are built on its address; members are constructed
// in the order of declaration.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { m_settings.m_sessionDir.Set(m_scratch.File("sessions/nested").c_str()); }
  // Also runs after a failed ASSERT has left a test early, and after tests that ended their
  // session themselves, so endSession must accept a client with no session open.
  void TearDown() override { guiclient::endSession(&m_client, m_settings); }
  audiocheck::ScratchDir m_scratch;
  toolkit::ConfigStore m_store;
  SessionSettings m_settings{&m_store};
  engine::IntervalClient m_client;
};

TEST_F(SessionTest, TwoSessionsInOneMinuteGetDistinctDirectories) {
  // With the log kept, the first directory survives its end. Otherwise the empty session would be
  // deleted and its name would be free again for the second.
  m_settings.m_writeLog.Set(true);
  ASSERT_TRUE(guiclient::startSession(&m_client, m_settings, 48000, 2));
  const std::string first = guiclient::g_sessionDir;
  EXPECT_EQ(first.back(), '/');
  EXPECT_EQ(m_client.GetWorkDir(), first);
  EXPECT_TRUE(fs::is_directory(first + "f"));
  EXPECT_TRUE(fs::exists(first + "clipsort.log"));
  guiclient::endSession(&m_client, m_settings);
  ASSERT_TRUE(guiclient::startSession(&m_client, m_settings, 48000, 2));
  const std::string second = guiclient::g_sessionDir;
  ASSERT_NE(first, second);
  // Both names come from the same minute unless the clock turned over between them.
  if (guiclient::makeSessionDirName(m_settings.m_format.Get(), 0, time(nullptr)) ==
      fs::path(first.substr(0, first.size() - 1)).filename().string()) {
    // The trailing slash is cut off first, because filename() of a path ending in a slash is
    // empty.
    EXPECT_EQ(fs::path(second.substr(0, second.size() - 1)).filename().string(),
              guiclient::makeSessionDirName(m_settings.m_format.Get(), 1, time(nullptr)));
  }
  EXPECT_EQ(guiclient::g_sessionName + "/", second.substr(second.size() - guiclient::g_sessionName.size() - 1));
}

TEST_F(SessionTest, WhatIsKeptAtTheEnd) {
  struct Case {
    const char* what;
    bool wav, ogg, log;
    bool audio;                  // the WAV received frames
    std::set<std::string> kept;  // nothing: the directory is gone
  } cases[] = {
      {"nothing recorded", false, false, false, false, {}},
      {"only the WAV", true, false, false, true, {"output.wav"}},
      {"WAV and OGG", true, true, false, true, {"output.wav", "output.ogg"}},
      {"a WAV without audio is nothing", true, false, false, false, {}},
      {"the OGG beside a WAV without audio", true, true, false, false, {"output.ogg"}},
      {"multitrack kept", false, false, true, false, {}},
  };
  // The rows share one fixture and usually one minute, so later rows get suffixed names beside the
  // directories left by earlier ones. The kept column is compared only in rows without the log.
  for (const Case& c : cases) {
    m_settings.m_writeWav.Set(c.wav);
    m_settings.m_writeOgg.Set(c.ogg);
    m_settings.m_writeLog.Set(c.log);
    ASSERT_TRUE(guiclient::startSession(&m_client, m_settings, 44100, 1)) << c.what;
    const std::string dir = guiclient::g_sessionDir;
    if (c.audio) {
      // The mix as the run entry would have written it: the session's WAV
      // continued with a few frames.
      m_client.SetOutputWav(nullptr);
      // The session's own writer is let go before this one opens the same file, and the rate and
      // channel count repeat those given to startSession.
      auto wav = std::make_unique<engine::WavFileWriter>(dir + "output.wav", 24, 1, 44100, true);
      const float frames[4] = {0.1f, 0.2f, 0.3f, 0.4f};
      const float* channels[1] = {frames};
      wav->WriteFrames(channels, 4);
      m_client.SetOutputWav(std::move(wav));
    }
    // An interval file (the engine names them in capitals) and a local raw WAV.
    Touch(dir + "a/a0000000000000000000000000000001.OGG");
    Touch(dir + "3/3000000000000000000000000000000f.wav");
    m_client.WriteLog("interval 1 120.00 32\n");
    guiclient::endSession(&m_client, m_settings);
    EXPECT_EQ(guiclient::in_session, 0);
    std::set<std::string> left = Listing(dir);
    if (c.log) {
      EXPECT_TRUE(left.count("a/a0000000000000000000000000000001.OGG")) << c.what;
      EXPECT_TRUE(left.count("clipsort.log")) << c.what;
      continue;
    }
    // The raw WAV and its folder are taken out of the listing, and the rest must match exactly: a
    // leftover interval file, log or empty subfolder fails the row.
    left.erase("3/3000000000000000000000000000000f.wav");
    left.erase("3");
    EXPECT_EQ(left, c.kept) << c.what;
    if (c.kept.empty()) {
      EXPECT_TRUE(fs::exists(dir + "3")) << "a subdirectory with a raw WAV stays";
    }
  }
}

TEST_F(SessionTest, EmptySessionLeavesNoDirectory) {
  ASSERT_TRUE(guiclient::startSession(&m_client, m_settings, 48000, 2));
  const std::string dir = guiclient::g_sessionDir;
  guiclient::endSession(&m_client, m_settings);
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_TRUE(fs::is_directory(m_settings.m_sessionDir.Get()));  // the base folder was made with its parents
}

TEST_F(SessionTest, EmptySessionDirMeansTheCurrentDirectory) {
  const std::string here = fs::current_path().string();
  ASSERT_EQ(::chdir(m_scratch.Path().c_str()), 0);
  m_settings.m_sessionDir.Set("");
  m_settings.m_writeWav.Set(true);
  // Results are only collected until the old working directory is back. An ASSERT returns at once
  // and would leave the whole process in the scratch folder.
  const bool started = guiclient::startSession(&m_client, m_settings, 48000, 2);
  const std::string dir = guiclient::g_sessionDir;
  // Looked up before the end, since a WAV without audio is deleted there.
  const bool recorded = fs::exists(m_scratch.File(dir + "output.wav"));
  guiclient::endSession(&m_client, m_settings);
  EXPECT_EQ(::chdir(here.c_str()), 0);
  ASSERT_TRUE(started);
  EXPECT_TRUE(recorded);
}

TEST_F(SessionTest, NoDirectoryAfterAllAttemptsFail) {
  // Only the base folder is made with its parents; "no/such" is missing beneath it, so each
  // attempt fails.
  m_settings.m_format.Set("no/such/parent");
  EXPECT_FALSE(guiclient::startSession(&m_client, m_settings, 48000, 2));
  EXPECT_EQ(guiclient::in_session, 0);
  EXPECT_TRUE(m_client.GetWorkDir().empty());
}

TEST_F(SessionTest, AfterNinetyNineTakenNamesTheSessionIsRefused) {
  // The attempts are names 0 to 98; with 0..97 taken the last attempt still
  // succeeds, with 0..98 taken there is none left.
  m_settings.m_format.Set("take.zarvel");
  const std::string base = m_settings.m_sessionDir.Get() + "/";
  fs::create_directories(base);
  // Makes take.zarvel, then take_1.zarvel to take_97.zarvel. The format has no time fields, so
  // time 0 serves.
  for (int n = 0; n < 98; ++n) fs::create_directory(base + guiclient::makeSessionDirName("take.zarvel", n, 0));
  ASSERT_TRUE(guiclient::startSession(&m_client, m_settings, 48000, 2));
  EXPECT_EQ(guiclient::g_sessionName, "take_98.zarvel");
  m_settings.m_writeLog.Set(true);  // keep it, so the name stays taken
  guiclient::endSession(&m_client, m_settings);
  EXPECT_FALSE(guiclient::startSession(&m_client, m_settings, 48000, 2));
  EXPECT_EQ(guiclient::in_session, 0);
  EXPECT_FALSE(fs::exists(base + "take_99.zarvel"));
}

TEST_F(SessionTest, TheChoicesComeFromTheSettingsStore) {
  // What the settings dialog stored (or the settings file held) is what the
  // next session records; a second view of the same store sees it too.
  m_store.SetString("public data/Write WAV", "1");
  m_store.SetString("public data/Write OGG", "1");
  m_store.SetString("public data/OGG bitrate", "64");
  m_store.SetString("public data/Session format(2)", "from-store.%Y");
  guiclient::SessionSettings again(&m_store);
  EXPECT_EQ(again.m_sessionDir.Get(), m_settings.m_sessionDir.Get());
  ASSERT_TRUE(guiclient::startSession(&m_client, again, 44100, 2));
  const std::string dir = guiclient::g_sessionDir;
  // rfind from position 0 tests for a prefix, which leaves the current year out of the comparison.
  EXPECT_EQ(guiclient::g_sessionName.rfind("from-store.", 0), 0u) << guiclient::g_sessionName;
  EXPECT_TRUE(fs::exists(dir + "output.wav"));
  guiclient::endSession(&m_client, again);
  // The WAV received no audio and counts as nothing; the OGG holds a whole
  // (empty) stream.
  EXPECT_EQ(Listing(dir), (std::set<std::string>{"output.ogg"}));
}

TEST(SessionSettingsDefaults, AreTheTableDefaults) {
  toolkit::ConfigStore store;
  guiclient::SessionSettings s(&store);
  EXPECT_EQ(s.m_sessionDir.Get(), "");
  EXPECT_EQ(s.m_format.Get(), "%Y%m%d_%H%M.zarvel");
  EXPECT_FALSE(s.m_writeWav.Get());
  EXPECT_FALSE(s.m_writeOgg.Get());
  EXPECT_EQ(s.m_oggBitrate.Get(), 128);
  EXPECT_FALSE(s.m_writeLog.Get());
  // Comes after the reads above, which are what might have stored something.
  EXPECT_TRUE(store.Entries().empty()) << "reading a default stores nothing";
}

TEST(SessionNameExample, FollowsEveryChangeOfTheFormat) {
  toolkit::ConfigStore store;
  guiclient::SessionSettings settings(&store);
  const time_t t = LocalTime(2005, 5, 3, 21, 7);
  guiclient::SessionNameExample example(settings, t);
  EXPECT_EQ(example.m_example.Get(), "20050503_2107.zarvel");
  std::vector<std::string> shown;
  example.m_example.AddDependent([&](toolkit::ConfigAttribute& a) { shown.push_back(a.GetText()); });
  // Five formats give five notifications. A lone or trailing % is shown as typed, so half-typed
  // formats still give an example: "%H%" at 21:07 shows "21%".
  for (const char* typed : {"%", "%H", "%H%", "%H%M", "%H%M.x"}) settings.m_format.Set(typed);
  EXPECT_EQ(shown, (std::vector<std::string>{"%", "21", "21%", "2107", "2107.x"}));
  EXPECT_FALSE(example.m_example.IsPersisted());
}
