// Options of zarvel-cli.
#include <cstdlib>

#include "platform/textparse.h"
#include "tools/cli.h"

namespace cli {

const char kUsage[] =
    "usage: zarvel-cli --server HOST[:PORT] (--user NAME --password-file F | --anonymous NAME)\n"
    "                  [--channel SOURCE]... [--bitrate K]\n"
    "                  [--record DIR [--write-wav] [--write-ogg] [--write-log]]\n"
    "                  [--intervals N | --seconds S] [--accept-license] [--chat TEXT]\n"
    "                  [--audio MODE [--audio-ini FILE]] [--rate HZ] [--block FRAMES]\n"
    "                  [--boundary-log FILE] [--catch-up-late-users]\n"
    "       zarvel-cli export SESSION_DIR OUT_DIR [--format wav|flac] [--rate N]   (see export --help)\n"
    "\n"
    "Joins a jam without a sound card. Each --channel is a broadcasting local channel playing\n"
    "SOURCE: a WAV file (looped), tone:HZ or silence. --record DIR records the session into a\n"
    "new directory below DIR (interval files and clip log with --write-log, the mix as\n"
    "output.wav / output.ogg). Ends after N interval boundaries, S seconds, or on Ctrl-C.\n"
    "--boundary-log FILE writes the frame of the recorded mix at which each interval began.\n"
    "--catch-up-late-users: a user whose interval came too late is brought back to one interval late.\n"
    "--audio MODE plays through a sound device instead (0 kernel streaming straight to the\n"
    "card, 1 DirectSound-style ring, 2 wave blocks, 3 the external streamer module) with the\n"
    "settings of zarvel.ini in the settings folder (or --audio-ini FILE, looked for from the\n"
    "current folder); then each --channel is input:N, the device's input N (from 1). Without\n"
    "--record the downloads are kept in a private folder in TMPDIR only while they play.\n"
    "Exit codes: 0 done, 1 could not connect or lost the connection, 2 bad options or files,\n"
    "3 a recording failed (the jam went on; the message names the file).\n"
    "Environment: ZARVEL_DEBUG=1 prints the engine's traces on standard error, and\n"
    "ZARVEL_DEBUG_LEVEL=N sets how many (1: underruns, 2: also every block sent and received).\n";

namespace {

// HOST or HOST:PORT as the engine splits it (at the first ":"), with a port
// it will not read as something else: digits only, 1 to 65535.
bool ValidServerAddress(const std::string& address) {
  const size_t colon = address.find(':');
  if (colon == 0 || address.empty()) return false;
  if (colon == std::string::npos) return true;
  // A sign would pass the number check but not the engine's reading.
  const std::string port = address.substr(colon + 1);
  int v = 0;
  return port.find_first_not_of("0123456789") == std::string::npos && platform::ParseIntInRange(port, 1, 65535, &v);
}

}  // namespace

int ParseCliOptions(const std::vector<std::string>& args, CliOptions* o, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) {
        *error = a + " needs a value";
        return false;
      }
      *out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      o->help = true;
    } else if (a == "--accept-license") {
      o->acceptLicense = true;
    } else if (a == "--catch-up-late-users") {
      o->catchUpLateUsers = true;
    } else if (a == "--write-wav") {
      o->writeWav = true;
    } else if (a == "--write-ogg") {
      o->writeOgg = true;
    } else if (a == "--write-log") {
      o->writeLog = true;
    } else if (a == "--server") {
      if (!value(&o->server)) return 2;
      if (!ValidServerAddress(o->server)) {
        *error = "--server must be HOST or HOST:PORT with a PORT from 1 to 65535";
        return 2;
      }
    } else if (a == "--user") {
      if (!value(&o->user)) return 2;
    } else if (a == "--password-file") {
      if (!value(&o->passwordFile)) return 2;
    } else if (a == "--anonymous") {
      if (!value(&o->anonymous)) return 2;
    } else if (a == "--channel") {
      if (!value(&v)) return 2;
      o->channels.push_back(v);
    } else if (a == "--record") {
      if (!value(&o->recordDir)) return 2;
    } else if (a == "--chat") {
      if (!value(&o->chat)) return 2;
    } else if (a == "--boundary-log") {
      if (!value(&o->boundaryLog)) return 2;
    } else if (a == "--audio-ini") {
      if (!value(&o->audioIni)) return 2;
      // A bare name would mean the settings folder; the user means here.
      if (o->audioIni.find('/') == std::string::npos) o->audioIni = "./" + o->audioIni;
    } else if (a == "--audio") {
      // The device modes zarvel-cli can open; anything else would be saved
      // into the settings file and then open nothing.
      if (!value(&v)) return 2;
      if (!platform::ParseIntInRange(v, 0, 3, &o->audio)) {
        *error = "--audio must be 0, 1, 2 or 3";
        return 2;
      }
    } else if (a == "--bitrate" || a == "--intervals" || a == "--rate" || a == "--block") {
      if (!value(&v)) return 2;
      int* field = a == "--bitrate" ? &o->bitrate : a == "--intervals" ? &o->intervals : a == "--rate" ? &o->rate
                                                                                         : &o->block;
      const int lo = a == "--rate" ? 8000 : a == "--block" ? 16 : 1;
      const int hi = a == "--rate" ? 192000 : a == "--block" ? 8192 : a == "--bitrate" ? 512 : 1000000;
      if (!platform::ParseIntInRange(v, lo, hi, field)) {
        *error = a + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
        return 2;
      }
    } else if (a == "--seconds") {
      if (!value(&v)) return 2;
      char* end = nullptr;
      o->seconds = std::strtod(v.c_str(), &end);
      if (v.empty() || *end || !(o->seconds > 0)) {
        *error = "--seconds must be a number above 0";
        return 2;
      }
    } else {
      *error = "unknown option " + a;
      return 2;
    }
  }
  if (o->help) return 0;
  if (o->server.empty()) {
    *error = "--server is required";
    return 2;
  }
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
  for (const std::string& channel : o->channels) {
    const bool input = channel.rfind("input:", 0) == 0;
    if (o->audio >= 0 && !input) {
      *error = "with --audio each --channel is input:N";
      return 2;
    }
    int n = 0;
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
