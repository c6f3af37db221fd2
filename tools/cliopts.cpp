// Options of zarvel-cli.
#include <cstdlib>
#include <iterator>

#include "platform/cmdline.h"
#include "platform/files.h"
#include "platform/textparse.h"
#include "tools/cli.h"

namespace cli {

namespace {

// HOST or HOST:PORT as the engine splits it (at the first ":"), with a port
// it will not read as something else: digits only, 1 to 65535.
bool ValidServerAddress(const std::string& address) {
  const size_t colon = address.find(':');
  // Refuses an address without a host, such as ":2049".
  if (colon == 0 || address.empty()) return false;
  if (colon == std::string::npos) return true;
  // A sign would pass the number check but not the engine's reading.
  const std::string port = address.substr(colon + 1);
  // The parsed value is thrown away; only the verdict counts. Because the split is at the first
  // colon, "host:1:2" leaves "1:2" as the port and fails the digit test.
  int v = 0;
  return port.find_first_not_of("0123456789") == std::string::npos && platform::ParseIntInRange(port, 1, 65535, &v);
}

// Each value is also an index into kOptions, and it is the number TakeOption receives for a parsed
// option. A new option therefore needs its enumerator and its row at the same position, plus a row
// in one of the tables below or a case in TakeOption.
enum Option : size_t {
  kServer, kUser, kPasswordFile, kAnonymous, kChannel, kBitrate, kRecord, kWriteWav, kWriteOgg, kWriteLog,
  kIntervals, kSeconds, kAcceptLicense, kChat, kAudio, kAudioIni, kRate, kBlock, kBoundaryLog, kCatchUpLateUsers, kHelp,
};
// In Option order.
const platform::CommandOption kOptions[] = {
    {"server", "HOST[:PORT]", "the jam server (port 2049 unless given)"},
    {"user", "NAME", "log in as NAME, with --password-file"},
    {"password-file", "F", "the password: the first line of F"},
    {"anonymous", "NAME", "log in anonymously as NAME"},
    {"channel", "SOURCE", "a broadcasting local channel playing SOURCE: a WAV file (looped),\n"
                          "tone:HZ or silence; with --audio, input:N (the device's input N,\n"
                          "from 1); may be given again for more channels"},
    {"bitrate", "K", "the channels' encoding bitrate in kbit/s (the engine's default)"},
    {"record", "DIR", "records the session into a new directory below DIR"},
    {"write-wav", nullptr, "with --record: the mix as output.wav"},
    {"write-ogg", nullptr, "with --record: the mix as output.ogg"},
    {"write-log", nullptr, "with --record: the interval files and the clip log"},
    {"intervals", "N", "ends after N interval boundaries"},
    {"seconds", "S", "ends after S seconds"},
    {"accept-license", nullptr, "accepts the server's license text"},
    {"chat", "TEXT", "says TEXT in the chat once connected"},
    {"audio", "MODE", "plays through a sound device instead, with the settings of zarvel.ini\n"
                      "in the settings folder: 0 kernel streaming straight to the card,\n"
                      "1 DirectSound-style ring, 2 wave blocks, 3 the external streamer module"},
    {"audio-ini", "FILE", "with --audio: the settings file, looked for from the current folder"},
    {"rate", "HZ", "the sample rate without --audio (48000)"},
    {"block", "FRAMES", "the block length without --audio (256)"},
    {"boundary-log", "FILE", "writes the frame of the recorded mix at which each interval began"},
    {"catch-up-late-users", nullptr, "a user whose interval came too late is brought back to one\n"
                                     "interval late"},
    {"help", nullptr, "prints this text", 'h'},
};
// Catches a row or enumerator added on one side only. It compares counts, so two rows in swapped
// order still compile and would send each value to the other's field.
static_assert(std::size(kOptions) == kHelp + 1);

// The whole numbers, by option: their ranges.
struct NumberOption {
  Option option;
  int lo, hi;
  int CliOptions::*field;
};
// The lower bounds keep 0 out of reach for bitrate and intervals, so a 0 in those fields still
// means that the option was not given.
const NumberOption kNumbers[] = {
    {kBitrate, 1, 512, &CliOptions::bitrate},
    {kIntervals, 1, 1000000, &CliOptions::intervals},
    {kRate, 8000, 192000, &CliOptions::rate},
    {kBlock, 16, 8192, &CliOptions::block},
};

// The switches and the plain texts, by option: their fields.
struct SwitchOption {
  Option option;
  bool CliOptions::*field;
};
const SwitchOption kSwitches[] = {
    {kHelp, &CliOptions::help},         {kAcceptLicense, &CliOptions::acceptLicense}, {kWriteWav, &CliOptions::writeWav},
    {kWriteOgg, &CliOptions::writeOgg}, {kWriteLog, &CliOptions::writeLog},
    {kCatchUpLateUsers, &CliOptions::catchUpLateUsers},
};
struct TextOption {
  Option option;
  std::string CliOptions::*field;
};
const TextOption kTexts[] = {
    {kUser, &CliOptions::user},        {kPasswordFile, &CliOptions::passwordFile}, {kAnonymous, &CliOptions::anonymous},
    {kRecord, &CliOptions::recordDir}, {kChat, &CliOptions::chat},                 {kBoundaryLog, &CliOptions::boundaryLog},
};

// Stores one parsed value, trying the switches, then the plain texts, then the options with rules
// of their own, and last the ranged numbers. Returns false to refuse the value, with the reason in
// *error. Rules that involve several options wait for ParseCliOptions, since the others may not
// have been read yet.
bool TakeOption(CliOptions* o, size_t option, const std::string& v, std::string* error) {
  // The value is ignored for a switch; the return expression both sets the field and yields true.
  for (const SwitchOption& f : kSwitches)
    if (f.option == option) return o->*f.field = true;
  for (const TextOption& t : kTexts) {
    if (t.option != option) continue;
    o->*t.field = v;
    return true;
  }
  switch (option) {
    case kServer:
      // Stored before it is checked, so a refused address stays in the options; the caller must
      // not use them after a failure.
      o->server = v;
      if (!ValidServerAddress(o->server)) {
        *error = "--server must be HOST or HOST:PORT with a PORT from 1 to 65535";
        return false;
      }
      return true;
    case kChannel:
      o->channels.push_back(v);
      return true;
    // "my.ini" becomes "./my.ini", while "conf/my.ini" already has a parent folder and stays as
    // typed.
    case kAudioIni:
      // A bare name would mean the settings folder; the user means here.
      o->audioIni = platform::PathFromUtf8(v).has_parent_path() ? v : "./" + v;
      return true;
    // Negative modes are refused, so audio >= 0 elsewhere reliably means that --audio was given.
    case kAudio:
      // The device modes zarvel-cli can open; anything else would be saved
      // into the settings file and then open nothing.
      if (!platform::ParseIntInRange(v, 0, 3, &o->audio)) {
        *error = "--audio must be 0, 1, 2 or 3";
        return false;
      }
      return true;
    case kSeconds: {
      char* end = nullptr;
      o->seconds = std::strtod(v.c_str(), &end);
      // A non-zero *end means text was left over, as in "10s". The test is written as !(x > 0)
      // rather than x <= 0 so that "nan", which strtod accepts, is refused too.
      if (v.empty() || *end || !(o->seconds > 0)) {
        *error = "--seconds must be a number above 0";
        return false;
      }
      return true;
    }
    default:
      for (const NumberOption& n : kNumbers) {
        if (n.option != option) continue;
        // The member pointer lets one loop fill four different fields. For --rate 4000 the row's
        // limits give "--rate must be a whole number from 8000 to 192000".
        if (!platform::ParseIntInRange(v, n.lo, n.hi, &(o->*n.field))) {
          *error = "--" + std::string(kOptions[option].name) + " must be a whole number from " + std::to_string(n.lo) +
                   " to " + std::to_string(n.hi);
          return false;
        }
        return true;
      }
      // Reached only by an option that has neither a table row nor a case; every current
      // enumerator has one of the two.
      return false;
  }
}

}  // namespace

// The option list is generated from kOptions, so a new row shows up in the help by itself. The
// synopsis, exit codes and environment notes are fixed text and must be kept in step by hand.
std::string CliUsage() {
  return "usage: zarvel-cli --server HOST[:PORT] (--user NAME --password-file F | --anonymous NAME)\n"
         "                  [OPTION]...\n"
         "       zarvel-cli export SESSION_DIR OUT_DIR [--format wav|flac] [--rate N]   (see export --help)\n"
         "\n"
         "Joins a jam without a sound card. Ends after N interval boundaries, S seconds, or on Ctrl-C.\n"
         "Without --record the downloads are kept in a private folder in TMPDIR only while they play.\n"
         "\n" +
         platform::CommandOptionHelp(kOptions, std::size(kOptions)) +
         "\n"
         "Exit codes: 0 done, 1 could not connect or lost the connection, 2 bad options or files,\n"
         "3 a recording failed (the jam went on; the message names the file).\n"
         "Environment: ZARVEL_DEBUG=1 prints the engine's traces on standard error, and\n"
         "ZARVEL_DEBUG_LEVEL=N sets how many (1: underruns, 2: also every block sent and received).\n";
}

// Works in two steps: the command line is parsed into *o value by value, then the combinations are
// checked once everything is known, so the order of options does not matter. Pass a fresh
// CliOptions, because channels and channelSources are appended to, not replaced.
int ParseCliOptions(const std::vector<std::string>& args, CliOptions* o, std::string* error) {
  // The first word fills the program name's place, as in main's argv; args holds only what follows
  // it.
  std::vector<std::string> words(1, "zarvel-cli");
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of words, so words must be complete before this loop and
  // must not grow or change until parsing is over.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // A null value is turned into "" because a std::string cannot be built from a null pointer.
  const auto take = [o](size_t option, const char* value, std::string* why) {
    return TakeOption(o, option, value ? value : "", why);
  };
  if (platform::ParseCommandLine(static_cast<int>(words.size()), argv.data(), kOptions, std::size(kOptions), take, error))
    return 2;
  // Comes before the checks below so that --help works alone, without a server or a login.
  if (o->help) return 0;
  if (o->server.empty()) {
    *error = "--server is required";
    return 2;
  }
  // Equal emptiness means that both were given or neither was; exactly one login must be named.
  if (o->anonymous.empty() == o->user.empty()) {
    *error = "give either --user NAME --password-file F or --anonymous NAME";
    return 2;
  }
  if (!o->user.empty() && o->passwordFile.empty()) {
    *error = "--user needs --password-file";
    return 2;
  }
  if (o->intervals && o->seconds > 0) {
    *error = "give --intervals or --seconds, not both";
    return 2;
  }
  if ((o->writeWav || o->writeOgg || o->writeLog) && o->recordDir.empty()) {
    *error = "--write-wav, --write-ogg and --write-log need --record DIR";
    return 2;
  }
  // Runs after parsing because --audio may follow --channel on the command line. Each pass adds
  // one entry to channelSources, keeping it parallel to channels, which CliSession::SetUp relies
  // on when it indexes both with the same i.
  for (const std::string& channel : o->channels) {
    const bool input = channel.rfind("input:", 0) == 0;
    if (o->audio >= 0 && !input) {
      *error = "with --audio each --channel is input:N";
      return 2;
    }
    int n = 0;
    // The sizeof counts the terminating null, so the offset is 6 and "input:3" leaves "3", stored
    // below as source 2. Without --audio, "tone:440" followed by "silence" gets sources 0 and 1,
    // matching the order in which ReadFiles creates them.
    if (input && (o->audio < 0 || !platform::ParseIntInRange(channel.substr(sizeof "input:" - 1), 1, 256, &n))) {
      *error = o->audio < 0 ? "input:N needs --audio" : "input:N needs N from 1 to 256";
      return 2;
    }
    // Device inputs count from 0 inside; built-in sources are numbered in order.
    o->channelSources.push_back(input ? n - 1 : static_cast<int>(o->channelSources.size()));
  }
  return 0;
}

}  // namespace cli
