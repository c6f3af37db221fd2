// Load generator for zarvel-server: N clients in one process, each logged
// in anonymously, subscribed to everyone, uploading one pre-encoded stream
// every interval (paced over it) and counting (not decoding) what comes back. The server lets
// one address have only a few logins in progress, so the clients log in at
// most kMaxPending at a time, and one the server turned away tries again.
//
//   zarvel-loadgen --port P [--host H] [--clients 50] [--seconds 60]
//                  --stream FILE [--kbps 128] [--server-pid PID]
//
// The interval follows the server's tempo; each upload is the stream's first
// kbps * interval / 8 bytes (looped when the file is shorter). With
// --server-pid it also reports the server's CPU time (user and kernel, from
// /proc) and peak memory: over the whole run, logins included, and over the
// steady state, from when every client is uploading to the last interval.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "net/messages.h"
#include "net/netconnection.h"
#include "net/passworddigest.h"
#include "net/random.h"
#include "net/tcpconnection.h"
#include "platform/clock.h"

namespace {

constexpr int kMaxPending = 4;
constexpr int64_t kRetryMicros = 100000;

struct Client {
  std::string name;
  net::TcpConnection* tcp = nullptr;
  std::unique_ptr<net::NetConnection> net;
  bool started = false;     // a connection is open or being opened
  bool challenged = false;  // the server took the connection
  int64_t retryAt = 0;
  bool loggedIn = false;
  bool failed = false;
  int64_t nextUpload = 0;
  net::ChannelGuid guid;
  size_t sentOfStream = 0;
  int64_t uploadStart = 0;
  bool uploading = false;
  uint64_t bytesReceived = 0;
  uint64_t streamsBegun = 0;
  uint64_t streamsEnded = 0;
  uint64_t uploads = 0;
  int subscriptions = 0;
};

struct ProcStat {
  double userSeconds = 0;
  double kernelSeconds = 0;
  long peakKb = 0;
};

ProcStat ReadProc(int pid) {
  ProcStat s;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  if (close != std::string::npos) {
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::atol(field.c_str());
      if (i == 15) stime = std::atol(field.c_str());
    }
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    s.userSeconds = static_cast<double>(utime) / tick;
    s.kernelSeconds = static_cast<double>(stime) / tick;
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) s.peakKb = std::atol(line.c_str() + 6);
  return s;
}

// The server's CPU time and what the clients had received at one moment.
struct Sample {
  int64_t at = 0;  // 0: not taken
  ProcStat proc;
  uint64_t received = 0;
};

void PrintCpu(const char* what, const Sample& from, const Sample& to) {
  const double seconds = static_cast<double>(to.at - from.at) / 1e6;
  const double cpu = to.proc.userSeconds + to.proc.kernelSeconds - from.proc.userSeconds - from.proc.kernelSeconds;
  const double mb = static_cast<double>(to.received - from.received) / 1e6;
  std::printf("server CPU %s: %.2f s in %.1f s (%.1f %% of one core), %.2f MB relayed, %.4f ms per relayed MB\n", what, cpu,
              seconds, seconds > 0 ? 100.0 * cpu / seconds : 0.0, mb, mb > 0 ? 1000.0 * cpu / mb : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1", streamFile;
  int port = 0, clients = 50, seconds = 60, kbps = 128, serverPid = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const char* v = argv[i + 1];
    if (a == "--port") port = std::atoi(v);
    else if (a == "--host") host = v;
    else if (a == "--clients") clients = std::atoi(v);
    else if (a == "--seconds") seconds = std::atoi(v);
    else if (a == "--stream") streamFile = v;
    else if (a == "--kbps") kbps = std::atoi(v);
    else if (a == "--server-pid") serverPid = std::atoi(v);
  }
  std::ifstream in(streamFile, std::ios::binary);
  std::vector<unsigned char> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!port || stream.empty()) {
    std::fprintf(stderr, "usage: zarvel-loadgen --port P --stream FILE [--clients N] [--seconds S] [--server-pid PID]\n");
    return 2;
  }
  net::AddStartupEntropy();

  std::vector<Client> all(static_cast<size_t>(clients));
  for (int i = 0; i < clients; ++i) all[static_cast<size_t>(i)].name = "load" + std::to_string(i);
  uint64_t retries = 0;
  auto open = [&](Client& c) {
    c.tcp = new net::TcpConnection(net::TcpConnection::kNoResolver, 65536, 65536);
    c.tcp->Open(host.c_str(), static_cast<uint16_t>(port));
    c.net = std::make_unique<net::NetConnection>(c.tcp);
    c.started = true;
    c.challenged = false;
  };

  int bpm = 120, bpi = 32;
  const ProcStat before = serverPid ? ReadProc(serverPid) : ProcStat{};
  const int64_t start = platform::MonotonicMicros();
  auto sample = [&](int64_t at) {
    Sample s{at, ReadProc(serverPid), 0};
    for (const Client& c : all) s.received += c.bytesReceived;
    return s;
  };
  Sample steadyFrom, steadyTo;
  const int64_t end = start + static_cast<int64_t>(seconds) * 1000000;
  int64_t intervalUs = 0;
  size_t uploadBytes = 0;
  uint64_t expectedBytes = 0;  // relayed bytes that subscribers should receive
  std::vector<pollfd> fds(all.size());

  while (platform::MonotonicMicros() < end) {
    const int64_t now = platform::MonotonicMicros();
    int pending = 0;
    for (const Client& c : all) pending += c.started && !c.loggedIn && !c.failed;
    for (Client& c : all) {
      if (pending >= kMaxPending) break;
      if (c.started || c.loggedIn || c.failed || now < c.retryAt) continue;
      open(c);
      ++pending;
    }
    // Uploads start once everyone has subscribed to everyone (and the
    // server has had a moment to take the last subscription).
    static int64_t allSubscribedAt = 0;
    int ready = 0;
    for (Client& c : all) ready += c.loggedIn && c.subscriptions >= clients - 1;
    if (ready == clients && !allSubscribedAt) allSubscribedAt = now;
    const bool go = allSubscribedAt && now > allSubscribedAt + 500000;
    if (serverPid && go && intervalUs > 0) {
      // The clients' first uploads begin spread over one interval; in the
      // last one some have no time left to begin another.
      const int64_t from = allSubscribedAt + 500000 + intervalUs, to = end - intervalUs;
      if (!steadyFrom.at && now >= from && from < to) steadyFrom = sample(now);
      if (steadyFrom.at && !steadyTo.at && now >= to) steadyTo = sample(now);
    }
    for (size_t i = 0; i < all.size(); ++i) {
      Client& c = all[i];
      if (c.failed || !c.started) continue;
      // Each client's clock starts at its own login, so their intervals
      // begin spread over the interval; only uploads that can end are begun.
      if (go && intervalUs > 0 && !c.nextUpload)
        c.nextUpload = now + intervalUs * static_cast<int64_t>(i) / static_cast<int64_t>(all.size());
      if (go && intervalUs > 0 && now >= c.nextUpload && !c.uploading && c.nextUpload + intervalUs <= end) {
        net::RandomBytes(c.guid.bytes, 16);
        c.net->Send(net::ClientIntervalBegin::Build(c.guid, 0, net::kFormatOggVorbis, 0));
        c.uploading = true;
        c.sentOfStream = 0;
        c.uploadStart = now;
        c.nextUpload += intervalUs;
        ++c.uploads;
        expectedBytes += static_cast<uint64_t>(uploadBytes) * static_cast<uint64_t>(clients - 1);
      }
      // A client sends its stream as the encoder makes it, spread over the
      // interval; sent all at once, every subscriber's queue would take every
      // other client's whole interval in the same instant.
      const size_t due = std::min(uploadBytes, 9216 + static_cast<size_t>(static_cast<int64_t>(uploadBytes) *
                                                                           (now - c.uploadStart) / (intervalUs * 9 / 10 + 1)));
      while (c.uploading && c.sentOfStream < due && c.net->QueuedCount() < 16) {
        const size_t n = std::min<size_t>(9216, uploadBytes - c.sentOfStream);
        std::vector<unsigned char> chunk(n);
        for (size_t k = 0; k < n; ++k) chunk[k] = stream[(c.sentOfStream + k) % stream.size()];
        c.sentOfStream += n;
        const bool last = c.sentOfStream >= uploadBytes;
        c.net->Send(net::ClientIntervalWrite::Build(c.guid, last ? 1 : 0, chunk.data(), static_cast<int>(n)));
        if (last) c.uploading = false;
      }
      for (int k = 0; k < 64; ++k) {
        net::NetMessage* raw = c.net->Run();
        if (!raw) break;
        net::MessageRef msg(raw);
        switch (msg->GetType()) {
          case net::kServerAuthChallenge: {
            net::ServerAuthChallenge ch;
            if (ch.Parse(raw) != net::kParseOk) break;
            c.challenged = true;
            const std::string login = "anonymous:" + c.name;
            unsigned char digest[20];
            net::PasswordDigest(login.c_str(), "", ch.challenge, digest);
            c.net->Send(net::ClientAuthUser::Build(digest, login.c_str(), 1, net::kProtocolVersion));
            const int keepalive = net::KeepaliveFromCapabilities(ch.capabilities);
            if (keepalive) c.net->SetKeepaliveInterval(keepalive);
            break;
          }
          case net::kServerAuthReply: {
            net::ServerAuthReply r;
            if (r.Parse(raw) == net::kParseOk && r.result) {
              c.loggedIn = true;
              net::ClientSetChannelInfo::Builder b(4);
              b.Add("load", 0, 0, 0);
              c.net->Send(b.Take());
            } else {
              c.failed = true;
            }
            break;
          }
          case net::kServerConfigChange: {
            net::ServerConfigChange cc;
            if (cc.Parse(raw) == net::kParseOk && cc.bpm > 0 && cc.bpi > 0) {
              bpm = cc.bpm;
              bpi = cc.bpi;
              intervalUs = 60000000LL * bpi / bpm;
              uploadBytes = static_cast<size_t>(static_cast<int64_t>(kbps) * 1000 / 8 * intervalUs / 1000000);
            }
            break;
          }
          case net::kServerUserInfoChange: {
            net::ServerUserInfoChange info;
            net::UserInfoItem item;
            if (info.Parse(raw) != net::kParseOk) break;
            for (int at = 0; (at = info.ReadItem(at, &item)) != 0;) {
              if (!item.active) continue;
              net::ClientSetUsermask::Builder b;
              b.Add(item.userName, 1);
              c.net->Send(b.Take());
              ++c.subscriptions;
            }
            break;
          }
          case net::kServerIntervalBegin:
            ++c.streamsBegun;
            break;
          case net::kServerIntervalWrite: {
            net::ServerIntervalWrite w;
            if (w.Parse(raw) == net::kParseOk) {
              c.bytesReceived += static_cast<uint64_t>(w.dataLength);
              if (w.flags & 1) ++c.streamsEnded;
            }
            break;
          }
          default:
            break;
        }
      }
      if (c.net->GetStatus() == net::NetConnection::kAlive) continue;
      if (!c.loggedIn && !c.challenged) {
        // Turned away before the challenge: too many logins in progress.
        c.net.reset();
        c.tcp = nullptr;
        c.started = false;
        c.retryAt = now + kRetryMicros;
        ++retries;
      } else {
        c.failed = true;
      }
    }
    for (size_t i = 0; i < all.size(); ++i) {
      fds[i].fd = all[i].tcp ? all[i].tcp->GetSocket() : -1;
      fds[i].events = POLLIN | (all[i].tcp && all[i].tcp->SendHeld() ? POLLOUT : 0);
    }
    ::poll(fds.data(), fds.size(), 2);
  }
  // Let the last uploads arrive.
  const int64_t settle = platform::MonotonicMicros() + 3000000;
  while (platform::MonotonicMicros() < settle) {
    for (Client& c : all) {
      if (!c.net) continue;
      for (int k = 0; k < 64; ++k) {
        net::NetMessage* raw = c.net->Run();
        if (!raw) break;
        net::MessageRef msg(raw);
        net::ServerIntervalWrite w;
        if (msg->GetType() == net::kServerIntervalWrite && w.Parse(raw) == net::kParseOk) {
          c.bytesReceived += static_cast<uint64_t>(w.dataLength);
          if (w.flags & 1) ++c.streamsEnded;
        }
      }
    }
    ::usleep(1000);
  }
  const ProcStat after = serverPid ? ReadProc(serverPid) : ProcStat{};
  const int64_t finished = platform::MonotonicMicros();

  uint64_t received = 0, begun = 0, ended = 0, uploads = 0;
  int failed = 0, connected = 0;
  for (const Client& c : all) {
    received += c.bytesReceived;
    begun += c.streamsBegun;
    ended += c.streamsEnded;
    uploads += c.uploads;
    failed += c.failed || !c.loggedIn;
    connected += c.loggedIn;
  }
  const double mb = static_cast<double>(received) / 1e6;
  std::printf("clients %d (logged in %d, failed or dropped %d, %llu logins retried), %d s at %d BPM / %d BPI (%.2f s intervals)\n",
              clients, connected, failed, static_cast<unsigned long long>(retries), seconds, bpm, bpi,
              static_cast<double>(intervalUs) / 1e6);
  std::printf("uploads %llu of %zu bytes; relayed streams begun %llu, completed %llu\n",
              static_cast<unsigned long long>(uploads), uploadBytes, static_cast<unsigned long long>(begun),
              static_cast<unsigned long long>(ended));
  std::printf("bytes received %llu of %llu expected (%.3f %%)\n", static_cast<unsigned long long>(received),
              static_cast<unsigned long long>(expectedBytes),
              expectedBytes ? 100.0 * static_cast<double>(received) / static_cast<double>(expectedBytes) : 0.0);
  if (serverPid) {
    const double user = after.userSeconds - before.userSeconds;
    const double kernel = after.kernelSeconds - before.kernelSeconds;
    const double cpu = user + kernel;
    const double elapsed = static_cast<double>(finished - start) / 1e6;
    std::printf("server CPU whole run: %.2f s in %.1f s (%.1f %% of one core), %.4f ms per relayed MB; peak memory %ld kB\n",
                cpu, elapsed, 100.0 * cpu / elapsed, mb > 0 ? 1000.0 * cpu / mb : 0.0, after.peakKb);
    if (steadyTo.at) {
      PrintCpu("steady state (every client uploading)", steadyFrom, steadyTo);
    } else {
      std::printf("server CPU steady state: none, the run is too short for an interval with every client uploading\n");
    }
    // The kernel's time is what moving the bytes costs at the least; the
    // ratio says how much the server adds on top of it.
    std::printf("server kernel time %.2f s, user %.2f s: kernel share %.1f %%, %.4f ms kernel per relayed MB, "
                "CPU / kernel %.3f\n",
                kernel, user, cpu > 0 ? 100.0 * kernel / cpu : 0.0, mb > 0 ? 1000.0 * kernel / mb : 0.0,
                kernel > 0 ? cpu / kernel : 0.0);
  }
  return failed ? 1 : 0;
}
