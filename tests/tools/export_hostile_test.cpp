// zarvel-cli export, the real program, on sessions made to hurt whoever
// exports them: a few bytes that claim hours, streams that decode to far more
// than their interval, rates and channel counts no recorder makes, pipes and
// devices where files should be, names that climb out of folders or steer the
// terminal. Each export ends, with warnings or a clear refusal, in little
// memory, writes little, and writes nothing outside OUT_DIR.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "tests/tools/cliprocess.h"
#include "tests/tools/exportsession.h"

namespace ac = audiocheck;
namespace fs = std::filesystem;
using exporttest::Session;

namespace {

// One case of the table below. make lays out the session before the program runs; exitCode and
// said are then held against the run. The table fills the fields by position, so a new field goes
// at the end or into each entry.
struct Hostile {
  const char* what;
  std::function<void(Session&)> make;
  int exitCode;
  std::vector<std::string> said;  // texts the program's output holds
};

// A folder that cannot be opened gives an empty walk, so an export that refused before making
// OUT_DIR counts as 0 bytes.
uintmax_t BytesBelow(const std::string& dir) {
  uintmax_t bytes = 0;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file(ec)) bytes += e.file_size(ec);
  return bytes;
}

// The names go in unescaped, quotes and control bytes as given. The channel index is fixed at 0,
// so parts differ by user and channel name.
std::string UserLine(const std::string& guid, const std::string& user, const std::string& channel) {
  return "user " + guid + " \"" + user + "\" 0 \"" + channel + "\"\n";
}

TEST(ExportHostile, EndsSoonInLittleMemoryAndWritesOnlyIntoItsFolder) {
  // A log that cannot be used, or an export too big for the disk, ends with 1. Trouble with a
  // single interval file costs only that part: a warning, and exit code 0.
  const Hostile cases[] = {
      {"the clip log is a pipe",
       [](Session& s) { ASSERT_EQ(::mkfifo((s.Dir() + "/clipsort.log").c_str(), 0600), 0); }, 1,
       {"/clipsort.log is not a regular file"}},
      {"the clip log is a link to an endless device",
       [](Session& s) { fs::create_symlink("/dev/zero", s.Dir() + "/clipsort.log"); }, 1,
       {"/clipsort.log is not a regular file"}},
      {"69 bytes that place a second of sound in an interval of 68 hours",
       [](Session& s) { s.Log("interval 1 1.00 4096\n" + UserLine(s.Tone(8000, 440, 8000), "a", "b")); }, 0,
       {"longer than a server can make one", "Exported 1 tracks of 1 intervals, 1.0 s at 8000 Hz"}},
      {"108 KB of one-byte blocks that decode to an hour of stereo",
       [](Session& s) {
         // Eight beats at 120 BPM last 4 s, 192000 frames at 48000 Hz. That is where the expected
         // 4.0 s comes from, however long the stream decodes.
         const std::string g = s.File(exporttest::SilentBlockOgg(2, 48000, 51000));
         s.Log("interval 1 120.00 8\n" + UserLine(g, "a", "b"));
       },
       0, {"holds more than its interval; the rest is left out", "4.0 s at 48000 Hz"}},
      {"a header that claims 2 GHz, and one with three channels",
       [](Session& s) {
         const std::string fast = s.File(exporttest::SilentBlockOgg(1, 2000000000, 10));
         const std::string wide = s.File(exporttest::SilentBlockOgg(3, 48000, 10));
         // Neither bad stream may set the export's rate. The plain 8000 Hz tone in interval 2
         // does, and the two intervals of 4 s give the 8.0 s.
         s.Log("interval 1 120.00 8\n" + UserLine(fast, "a", "b") + UserLine(wide, "c", "d") + "interval 2 120.00 8\n" +
               UserLine(s.Tone(8000, 440, 32000), "a", "b"));
       },
       0,
       {"is a stream at 2000000000 Hz, a rate no recording has; silence there",
        "is a stream of 3 channels, more than a recording has; silence there", "8.0 s at 8000 Hz"}},
      {"interval files that are a pipe, a device and a folder",
       [](Session& s) {
         const std::string pipe = s.NextGuid(), device = s.NextGuid(), folder = s.NextGuid();
         // Opening a pipe to read waits for a writer, and none ever comes here. An export that
         // opened it so would hang until the time-out and be reported as -1.
         ASSERT_EQ(::mkfifo(s.Path(pipe).c_str(), 0600), 0);
         fs::create_symlink("/dev/zero", s.Path(device));
         fs::create_directory(s.Path(folder));
         s.Log("interval 1 120.00 8\n" + UserLine(pipe, "a", "b") + UserLine(device, "c", "d") + UserLine(folder, "e", "f") +
               "interval 2 120.00 8\n" + UserLine(s.Tone(8000, 440, 32000), "a", "b"));
       },
       0, {"is not a regular file; silence there", "Exported 3 tracks of 2 intervals, 8.0 s at 8000 Hz"}},
      {"210 KB of a log that asks for thousands of hours of stereo",
       [](Session& s) {
         // 1024 beats at 20 BPM are 3072 s, so 10000 intervals come to about 8533 hours. The
         // single part belongs to the last of them, which stretches the track over the whole
         // session.
         std::string log;
         for (int i = 1; i <= 10000; ++i) log += "interval " + std::to_string(i) + " 20.00 1024\n";
         s.Log(log + UserLine(s.File(exporttest::SilentBlockOgg(2, 48000, 10)), "a", "b"));
       },
       1, {"the export needs ", " MiB are free there"}},
      {"names that climb out of the folder or steer the terminal",
       [](Session& s) {
         // The literals are split after \x9B because a hex escape takes in the digits that follow
         // it: "\x9B31m" would not be the byte 9B and then "31m".
         s.Log("interval 1 120.00 8\n" + UserLine(s.NextGuid(), "../../../x\xE2\x80\xAEvaw.exe", "\xC2\x9B" "31m\x9B" "2J/..") +
               UserLine(s.NextGuid(), "/tmp/y", "../..") + "interval 2 120.00 8\n" +
               UserLine(s.Tone(8000, 440, 32000), "/tmp/y", "../.."));
       },
       0, {"of \"_.._.._x_vaw.exe - _31m_2J_\": ", "is missing; silence there", "Exported 2 tracks of 2 intervals"}},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.what);
    ac::ScratchDir scratch;
    // Session and output lie side by side in a scratch folder of their own, so a file written one
    // level up shows in the listing below.
    Session s(scratch.File("session"));
    c.make(s);
    const std::string out = scratch.File("out");
    clitest::CliLimits limits;
    // 64 MiB for one file, well above the 16 MiB allowed in total below. A runaway write ends in
    // SIGXFSZ, reported as 128 plus the signal, which no case expects.
    limits.fileBytes = 64 << 20;
    // Address space, not resident memory, hence far more than the 150 MiB peak checked below. The
    // L keeps the shift out of int, where 2 << 30 does not fit.
    limits.memoryBytes = 2L << 30;
    const clitest::CliRun run = clitest::RunCliToEnd({"export", s.Dir(), out}, 60000, limits);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    for (const std::string& text : c.said) EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
    EXPECT_LT(run.maxRssKb, 150 * 1024) << "peak resident size in KiB";
    // The right-to-left override, then the control character 9B in its UTF-8 form and as a bare
    // byte. Warnings quote names from the log, so these would reach the terminal if printed raw.
    for (const char* steering : {"\xE2\x80\xAE", "\xC2\x9B", "\x9B"})
      EXPECT_EQ(run.output.find(steering), std::string::npos) << run.output;
    EXPECT_LT(BytesBelow(out), 16u << 20) << "bytes written";
    // Only the two folders, and in OUT_DIR only the tracks and projects.
    for (const auto& e : fs::directory_iterator(scratch.Path()))
      EXPECT_TRUE(e.path().filename() == "out" || e.path().filename() == "session") << e.path();
    // With the error code a missing OUT_DIR, as after a refusal, gives no entries instead of
    // throwing.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(out, ec)) {
      const std::string ext = e.path().extension().string();
      EXPECT_TRUE(e.is_regular_file() && (ext == ".wav" || ext == ".lof" || ext == ".rpp")) << e.path();
    }
  }
}

}  // namespace
