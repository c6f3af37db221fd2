// Load generator for zarvel-server: N clients spread over P worker processes
// (so that the generator is not what runs short of a core), each client
// logged in anonymously, each uploading one channel every interval, paced over
// the interval as an encoder makes it, and each subscribed to the K clients
// after it in a ring (K = N - 1: everyone to everyone). Every byte that comes
// back is checked against what its sender sent: each stream is announced
// before its data, reaches exactly its subscribers, whole, in order and
// unchanged, or the run fails and says what it saw first.
//
//   zarvel-loadgen --port P --stream FILE [--host 127.0.0.1] [--clients 50]
//                  [--seconds 60] [--kbps 128] [--listen K] [--processes 4]
//                  [--server-pid PID]
//
// The interval follows the server's tempo; each upload is kbps * interval / 8
// bytes of the stream file, begun at a place of its own for each sender and
// interval (so that a misrouted or reordered chunk cannot pass for another).
// On loopback each worker connects from an address of its own (127.0.0.2,
// 127.0.0.3, ...): the server lets one address have only a few logins in
// progress. With --server-pid it also reports the server's CPU time (user and
// kernel, from /proc) and peak memory: over the whole run, logins included,
// and over the steady state, from when every client is uploading to the last
// interval; and the workers' own CPU, to show they had a core to spare.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "connectfrom.h"
#include "net/messages.h"
#include "net/netconnection.h"
#include "net/passworddigest.h"
#include "net/random.h"
#include "net/tcpconnection.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace {

constexpr int kMaxPending = 4;  // logins in progress per worker (per source address)
constexpr int64_t kRetryMicros = 100000;
constexpr int kMaxProcesses = 64;
constexpr size_t kChunk = 9216;
constexpr int64_t kSettleMicros = 3000000;

struct Options {
  std::string host = "127.0.0.1", streamFile;
  int port = 0, clients = 50, seconds = 60, kbps = 128, serverPid = 0, processes = 4;
  int listen = -1;  // -1: everyone
};

// What a worker found, written once before it leaves.
struct WorkerReport {
  int loggedIn = 0, failed = 0;
  uint64_t retries = 0, uploads = 0, begun = 0, completed = 0, faults = 0;
  uint64_t verifiedBytes = 0, expectedBytes = 0;
  int64_t cpuMicros = 0, wallMicros = 0;
  size_t uploadBytes = 0;
  int bpm = 0, bpi = 0;
  char firstFault[200] = "";
};

// Shared by the parent and its workers (anonymous shared memory made before
// the fork; the atomics are lock-free, so they work across processes).
struct Shared {
  std::atomic<int> ready{0};         // workers whose clients are all in and subscribed
  std::atomic<int64_t> goAt{0};      // monotonic microseconds from which uploads begin
  std::atomic<int64_t> intervalUs{0};
  std::atomic<uint64_t> received[kMaxProcesses];  // interval bytes, as they come
  WorkerReport report[kMaxProcesses];
};

// A number below `size` that looks drawn at random but follows from the two
// given: where in the stream file the upload `seq` of client `sender` begins,
// or where in the interval a client's uploads begin.
size_t Scatter(int sender, uint32_t seq, size_t size) {
  uint64_t x = (static_cast<uint64_t>(sender) << 32 | seq) * 0x9E3779B97F4A7C15ull;
  x ^= x >> 29;
  return static_cast<size_t>(x % size);
}

// The bytes [at, at + n) of an upload, the stream file looped.
void CopyUpload(const std::vector<unsigned char>& stream, size_t start, size_t at, unsigned char* out, size_t n) {
  size_t pos = (start + at) % stream.size();
  while (n > 0) {
    const size_t run = std::min(n, stream.size() - pos);
    std::memcpy(out, stream.data() + pos, run);
    out += run;
    n -= run;
    pos = 0;
  }
}

bool MatchesUpload(const std::vector<unsigned char>& stream, size_t start, size_t at, const unsigned char* data, size_t n) {
  size_t pos = (start + at) % stream.size();
  while (n > 0) {
    const size_t run = std::min(n, stream.size() - pos);
    if (std::memcmp(data, stream.data() + pos, run) != 0) return false;
    data += run;
    n -= run;
    pos = 0;
  }
  return true;
}

// An interval's name carries its sender and sequence number, then bytes of
// the sending worker's own, so that any receiver can tell what to expect.
net::ChannelGuid GuidOf(int sender, uint32_t seq, const unsigned char salt[8]) {
  net::ChannelGuid g;
  for (int i = 0; i < 4; ++i) {
    g.bytes[i] = static_cast<unsigned char>(static_cast<uint32_t>(sender) >> (8 * i));
    g.bytes[4 + i] = static_cast<unsigned char>(seq >> (8 * i));
  }
  std::memcpy(g.bytes + 8, salt, 8);
  return g;
}

uint64_t KeyOf(const net::ChannelGuid& g) {
  uint64_t k = 0;
  for (int i = 7; i >= 0; --i) k = k << 8 | g.bytes[i];
  return k;
}

std::string NameOf(int index) { return "load" + std::to_string(index); }

// The client index behind a name the server gave, or -1.
int IndexOfName(const char* name) {
  if (std::strncmp(name, "load", 4) != 0) return -1;
  char* end = nullptr;
  const long n = std::strtol(name + 4, &end, 10);
  if (end == name + 4 || std::strcmp(end, "@anon") != 0 || n < 0 || n > 1000000) return -1;
  return static_cast<int>(n);
}

int64_t CpuMicros(int who) {
  rusage u{};
  ::getrusage(who, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000LL + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

class Worker {
 public:
  Worker(const Options& o, const std::vector<unsigned char>& stream, Shared* shared, int index, int from, int to,
         int64_t end)
      : m_o(o), m_stream(stream), m_shared(shared), m_index(index), m_end(end),
        m_listen(o.listen < 0 || o.listen > o.clients - 1 ? o.clients - 1 : o.listen) {
    for (int i = from; i < to; ++i) {
      m_all.emplace_back();
      m_all.back().index = i;
    }
    net::RandomBytes(m_salt, sizeof m_salt);
    if (m_o.host.rfind("127.", 0) == 0) m_source = "127.0.0." + std::to_string(2 + index);
  }

  void Run() {
    const int64_t began = platform::MonotonicMicros();
    while (platform::MonotonicMicros() < m_end) {
      const int64_t now = platform::MonotonicMicros();
      StartLogins(now);
      NoteReady();
      const int64_t go = m_shared->goAt.load();
      for (Client& c : m_all) Pump(c, now, go);
      Wait();
    }
    const int64_t settle = platform::MonotonicMicros() + kSettleMicros;
    while (platform::MonotonicMicros() < settle) {
      const int64_t go = m_shared->goAt.load();
      for (Client& c : m_all) Pump(c, platform::MonotonicMicros(), go);
      Wait();
    }
    Report(platform::MonotonicMicros() - began);
  }

 private:
  struct Incoming {
    net::ChannelGuid guid;
    int sender = 0;
    size_t start = 0;
    size_t at = 0;  // bytes received so far
  };
  struct Client {
    int index = 0;
    net::TcpConnection* tcp = nullptr;
    std::unique_ptr<net::NetConnection> net;
    bool started = false;     // a connection is open
    bool challenged = false;  // the server took the connection
    int64_t retryAt = 0;
    bool loggedIn = false;
    bool failed = false;
    int subscribed = 0;
    std::vector<bool> heard;  // of the clients it listens to, by ring distance
    int64_t nextUpload = 0;
    uint32_t seq = 0;
    net::ChannelGuid guid;
    size_t start = 0;
    size_t sent = 0;
    int64_t uploadStart = 0;
    bool uploading = false;
    std::unordered_map<uint64_t, Incoming> incoming;
  };

  // Ring distance from the listener to the sender, 1..N-1.
  int Distance(int listener, int sender) const { return (sender - listener + m_o.clients) % m_o.clients; }
  bool Listens(int listener, int sender) const {
    const int d = Distance(listener, sender);
    return d >= 1 && d <= m_listen;
  }

  void Fault(Client& c, const char* what, int sender) {
    if (!m_report.faults++)
      std::snprintf(m_report.firstFault, sizeof m_report.firstFault, "client %d, stream of client %d: %s", c.index,
                    sender, what);
  }

  void StartLogins(int64_t now) {
    int pending = 0;
    for (const Client& c : m_all) pending += c.started && !c.loggedIn && !c.failed;
    for (Client& c : m_all) {
      if (pending >= kMaxPending) break;
      if (c.started || c.loggedIn || c.failed || now < c.retryAt) continue;
      c.tcp = new net::TcpConnection(net::TcpConnection::kNoResolver, 65536, 65536);
      if (m_source.empty()) {
        c.tcp->Open(m_o.host.c_str(), static_cast<uint16_t>(m_o.port));
      } else {
        c.tcp->Adopt(servertest::ConnectFrom(m_source.c_str(), static_cast<uint16_t>(m_o.port)));
      }
      c.net = std::make_unique<net::NetConnection>(c.tcp);
      c.started = true;
      c.challenged = false;
      c.heard.assign(static_cast<size_t>(m_listen) + 1, false);
      ++pending;
    }
  }

  void NoteReady() {
    if (m_ready) return;
    for (const Client& c : m_all)
      if (!c.loggedIn || c.subscribed < m_listen) return;
    m_ready = true;
    m_shared->ready.fetch_add(1);
  }

  void Pump(Client& c, int64_t now, int64_t go) {
    if (c.failed || !c.started) return;
    if (go && now >= go && m_intervalUs > 0) Upload(c, now, go);
    for (int k = 0; k < 64; ++k) {
      net::NetMessage* raw = c.net->Run();
      if (!raw) break;
      net::MessageRef msg(raw);
      Handle(c, raw);
    }
    if (c.net->GetStatus() == net::NetConnection::kAlive) return;
    if (!c.loggedIn && !c.challenged) {
      // Turned away before the challenge: too many logins in progress.
      c.net.reset();
      c.tcp = nullptr;
      c.started = false;
      c.retryAt = now + kRetryMicros;
      ++m_report.retries;
    } else {
      c.failed = true;
    }
  }

  void Upload(Client& c, int64_t now, int64_t go) {
    // Each client's intervals begin at a place of its own in the interval, so
    // that the uploads are spread over it; only uploads that can end are begun.
    // The places are scattered, not in the ring's order: the clients one
    // listens to would otherwise send their chunks together, which gathers
    // better than a real band's.
    if (!c.nextUpload) c.nextUpload = go + m_intervalUs * static_cast<int64_t>(Scatter(c.index, 0, 1 << 20)) / (1 << 20);
    if (now >= c.nextUpload && !c.uploading && c.nextUpload + m_intervalUs <= m_end) {
      c.guid = GuidOf(c.index, c.seq, m_salt);
      c.start = Scatter(c.index, c.seq, m_stream.size());
      ++c.seq;
      c.net->Send(net::ClientIntervalBegin::Build(c.guid, 0, net::kFormatOggVorbis, 0));
      c.uploading = true;
      c.sent = 0;
      c.uploadStart = now;
      c.nextUpload += m_intervalUs;
      ++m_report.uploads;
      m_report.expectedBytes += static_cast<uint64_t>(m_uploadBytes) * static_cast<uint64_t>(m_listen);
    }
    // Sent all at once, every subscriber's queue would take every other
    // client's whole interval in the same instant.
    const size_t due = std::min(
        m_uploadBytes, kChunk + static_cast<size_t>(static_cast<int64_t>(m_uploadBytes) * (now - c.uploadStart) /
                                                    (m_intervalUs * 9 / 10 + 1)));
    unsigned char chunk[kChunk];
    while (c.uploading && c.sent < due && c.net->QueuedCount() < 16) {
      const size_t n = std::min(kChunk, m_uploadBytes - c.sent);
      CopyUpload(m_stream, c.start, c.sent, chunk, n);
      c.sent += n;
      const bool last = c.sent >= m_uploadBytes;
      c.net->Send(net::ClientIntervalWrite::Build(c.guid, last ? net::kIntervalWriteLast : 0, chunk, static_cast<int>(n)));
      if (last) c.uploading = false;
    }
  }

  void Handle(Client& c, net::NetMessage* raw) {
    switch (raw->GetType()) {
      case net::kServerAuthChallenge: {
        net::ServerAuthChallenge ch;
        if (ch.Parse(raw) != net::kParseOk) break;
        c.challenged = true;
        const std::string login = "anonymous:" + NameOf(c.index);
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
        if (cc.Parse(raw) == net::kParseOk && cc.bpm > 0 && cc.bpi > 0 && !m_intervalUs) {
          m_report.bpm = cc.bpm;
          m_report.bpi = cc.bpi;
          m_intervalUs = 60000000LL * cc.bpi / cc.bpm;
          m_uploadBytes = static_cast<size_t>(static_cast<int64_t>(m_o.kbps) * 1000 / 8 * m_intervalUs / 1000000);
          m_shared->intervalUs.store(m_intervalUs);
        }
        break;
      }
      case net::kServerUserInfoChange: {
        net::ServerUserInfoChange info;
        net::UserInfoItem item;
        if (info.Parse(raw) != net::kParseOk) break;
        // One subscription message for all the users one message announces:
        // one each would overflow the client's own queue when hundreds are
        // announced at once.
        net::ClientSetUsermask::Builder b;
        int added = 0;
        for (int at = 0; (at = info.ReadItem(at, &item)) != 0;) {
          const int sender = IndexOfName(item.userName);
          if (!item.active || sender < 0 || !Listens(c.index, sender)) continue;
          const size_t d = static_cast<size_t>(Distance(c.index, sender));
          if (c.heard[d]) continue;
          c.heard[d] = true;
          if (!b.Add(item.userName, 1)) {
            c.net->Send(b.Take());
            b.Add(item.userName, 1);
            added = 0;
          }
          ++added;
          ++c.subscribed;
        }
        if (added) c.net->Send(b.Take());
        break;
      }
      case net::kServerIntervalBegin: {
        net::ServerIntervalBegin b;
        if (b.Parse(raw) != net::kParseOk) {
          Fault(c, "malformed interval begin", -1);
          break;
        }
        ++m_report.begun;
        Incoming in;
        in.guid = b.guid;
        in.sender = static_cast<int>(KeyOf(b.guid) & 0xFFFFFFFFu);
        in.start = Scatter(in.sender, static_cast<uint32_t>(KeyOf(b.guid) >> 32), m_stream.size());
        if (IndexOfName(b.userName) != in.sender) {
          Fault(c, "announced under another sender's name", in.sender);
        } else if (!Listens(c.index, in.sender)) {
          Fault(c, "reached a client not subscribed to it", in.sender);
        } else if (!c.incoming.emplace(KeyOf(b.guid), in).second) {
          Fault(c, "announced twice", in.sender);
        }
        break;
      }
      case net::kServerIntervalWrite: {
        net::ServerIntervalWrite w;
        if (w.Parse(raw) != net::kParseOk) {
          Fault(c, "malformed interval write", -1);
          break;
        }
        m_shared->received[m_index].fetch_add(static_cast<uint64_t>(w.dataLength), std::memory_order_relaxed);
        auto it = c.incoming.find(KeyOf(w.guid));
        if (it == c.incoming.end() || it->second.guid != w.guid) {
          Fault(c, "data without its announcement", static_cast<int>(KeyOf(w.guid) & 0xFFFFFFFFu));
          break;
        }
        Incoming& in = it->second;
        const size_t n = static_cast<size_t>(w.dataLength);
        if (in.at + n > m_uploadBytes || !MatchesUpload(m_stream, in.start, in.at, w.data, n)) {
          Fault(c, "bytes other than those sent at that place (lost, reordered or changed)", in.sender);
          c.incoming.erase(it);
          break;
        }
        in.at += n;
        if (!(w.flags & net::kIntervalWriteLast)) break;
        if (in.at == m_uploadBytes) {
          ++m_report.completed;
          m_report.verifiedBytes += in.at;
        } else {
          Fault(c, "ended short", in.sender);
        }
        c.incoming.erase(it);
        break;
      }
      default:
        break;
    }
  }

  void Wait() {
    m_fds.resize(m_all.size());
    for (size_t i = 0; i < m_all.size(); ++i) {
      // A failed client's socket may stay readable (at its end) for good.
      const net::TcpConnection* tcp = m_all[i].net && !m_all[i].failed ? m_all[i].tcp : nullptr;
      m_fds[i].fd = tcp ? tcp->GetSocket() : -1;
      m_fds[i].events = POLLIN | (tcp && tcp->SendHeld() ? POLLOUT : 0);
    }
    ::poll(m_fds.data(), m_fds.size(), 2);
  }

  void Report(int64_t wall) {
    for (Client& c : m_all) {
      m_report.loggedIn += c.loggedIn;
      m_report.failed += c.failed || !c.loggedIn;
      for (const auto& [key, in] : c.incoming) Fault(c, "never ended", in.sender);
    }
    m_report.uploadBytes = m_uploadBytes;
    m_report.cpuMicros = CpuMicros(RUSAGE_SELF);
    m_report.wallMicros = wall;
    m_shared->report[m_index] = m_report;
  }

  const Options& m_o;
  const std::vector<unsigned char>& m_stream;
  Shared* m_shared;
  int m_index;
  int64_t m_end;
  int m_listen;
  std::string m_source;
  unsigned char m_salt[8] = {};
  std::vector<Client> m_all;
  std::vector<pollfd> m_fds;
  bool m_ready = false;
  int64_t m_intervalUs = 0;
  size_t m_uploadBytes = 0;
  WorkerReport m_report;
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

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const char* v = argv[i + 1];
    if (a == "--port") o->port = std::atoi(v);
    else if (a == "--host") o->host = v;
    else if (a == "--clients") o->clients = std::atoi(v);
    else if (a == "--seconds") o->seconds = std::atoi(v);
    else if (a == "--stream") o->streamFile = v;
    else if (a == "--kbps") o->kbps = std::atoi(v);
    else if (a == "--listen") o->listen = std::atoi(v);
    else if (a == "--processes") o->processes = std::atoi(v);
    else if (a == "--server-pid") o->serverPid = std::atoi(v);
    else return false;
  }
  o->processes = std::clamp(o->processes, 1, std::min(kMaxProcesses, std::max(1, o->clients)));
  return o->port > 0 && o->clients >= 2 && o->seconds > 0 && o->kbps > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  const bool valid = ParseOptions(argc, argv, &o);
  std::ifstream in(o.streamFile, std::ios::binary);
  const std::vector<unsigned char> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!valid || stream.empty()) {
    std::fprintf(stderr,
                 "usage: zarvel-loadgen --port P --stream FILE [--host H] [--clients N] [--seconds S] [--kbps 128]\n"
                 "                      [--listen K] [--processes P] [--server-pid PID]\n");
    return 2;
  }
  platform::RaiseOpenFileLimit();
  net::AddStartupEntropy();
  std::fflush(stdout);

  void* memory = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    std::perror("zarvel-loadgen: shared memory");
    return 1;
  }
  Shared* shared = new (memory) Shared;
  const ProcStat before = o.serverPid ? ReadProc(o.serverPid) : ProcStat{};
  const int64_t start = platform::MonotonicMicros();
  const int64_t end = start + static_cast<int64_t>(o.seconds) * 1000000;
  std::vector<pid_t> workers;
  for (int w = 0; w < o.processes; ++w) {
    const pid_t pid = ::fork();
    if (pid < 0) {
      std::perror("zarvel-loadgen: fork");
      return 1;
    }
    if (pid == 0) {
      net::AddStartupEntropy();  // each worker its own interval names
      Worker worker(o, stream, shared, w, o.clients * w / o.processes, o.clients * (w + 1) / o.processes, end);
      worker.Run();
      std::fflush(stdout);
      ::_exit(0);
    }
    workers.push_back(pid);
  }

  auto sample = [&](int64_t at) {
    Sample s{at, o.serverPid ? ReadProc(o.serverPid) : ProcStat{}, 0};
    for (int w = 0; w < o.processes; ++w) s.received += shared->received[w].load();
    return s;
  };
  Sample steadyFrom, steadyTo;
  // Uploads begin once every client has subscribed to those it listens to
  // (and the server has had a moment to take the last subscription).
  while (platform::MonotonicMicros() < end + kSettleMicros) {
    const int64_t now = platform::MonotonicMicros();
    if (!shared->goAt.load() && shared->ready.load() == o.processes) shared->goAt.store(now + 500000);
    const int64_t go = shared->goAt.load(), interval = shared->intervalUs.load();
    if (go && interval > 0) {
      // The first uploads begin spread over one interval; in the last one
      // some clients have no time left to begin another.
      const int64_t from = go + interval, to = end - interval;
      if (!steadyFrom.at && now >= from && from < to) steadyFrom = sample(now);
      if (steadyFrom.at && !steadyTo.at && now >= to) steadyTo = sample(now);
    }
    ::usleep(5000);
  }
  int crashed = 0;
  for (pid_t pid : workers) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    crashed += !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  }
  const ProcStat after = o.serverPid ? ReadProc(o.serverPid) : ProcStat{};
  const int64_t finished = platform::MonotonicMicros();

  WorkerReport all;
  double busiest = 0;
  for (int w = 0; w < o.processes; ++w) {
    const WorkerReport& r = shared->report[w];
    all.loggedIn += r.loggedIn;
    all.failed += r.failed;
    all.retries += r.retries;
    all.uploads += r.uploads;
    all.begun += r.begun;
    all.completed += r.completed;
    all.verifiedBytes += r.verifiedBytes;
    all.expectedBytes += r.expectedBytes;
    all.cpuMicros += r.cpuMicros;
    if (r.uploadBytes) all.uploadBytes = r.uploadBytes;
    if (r.bpm) all.bpm = r.bpm, all.bpi = r.bpi;
    if (r.wallMicros > 0) busiest = std::max(busiest, static_cast<double>(r.cpuMicros) / static_cast<double>(r.wallMicros));
    if (r.faults && !all.faults) std::memcpy(all.firstFault, r.firstFault, sizeof all.firstFault);
    all.faults += r.faults;
  }
  uint64_t received = 0;
  for (int w = 0; w < o.processes; ++w) received += shared->received[w].load();
  const int listen = o.listen < 0 || o.listen > o.clients - 1 ? o.clients - 1 : o.listen;
  const double intervalS = all.bpm ? 60.0 * all.bpi / all.bpm : 0.0;
  std::printf("clients %d in %d processes (logged in %d, failed or dropped %d, %llu logins retried), each listening to %d%s; "
              "%d s at %d BPM / %d BPI (%.2f s intervals)\n",
              o.clients, o.processes, all.loggedIn, all.failed, static_cast<unsigned long long>(all.retries), listen,
              listen == o.clients - 1 ? " (everyone)" : "", o.seconds, all.bpm, all.bpi, intervalS);
  std::printf("uploads %llu of %zu bytes; relayed streams begun %llu, completed whole %llu of %llu expected\n",
              static_cast<unsigned long long>(all.uploads), all.uploadBytes, static_cast<unsigned long long>(all.begun),
              static_cast<unsigned long long>(all.completed),
              static_cast<unsigned long long>(all.uploads * static_cast<uint64_t>(listen)));
  std::printf("bytes delivered whole and in order %llu of %llu expected (%.3f %%), %llu received in all; faults %llu%s%s\n",
              static_cast<unsigned long long>(all.verifiedBytes), static_cast<unsigned long long>(all.expectedBytes),
              all.expectedBytes ? 100.0 * static_cast<double>(all.verifiedBytes) / static_cast<double>(all.expectedBytes) : 0.0,
              static_cast<unsigned long long>(received), static_cast<unsigned long long>(all.faults),
              all.faults ? ", the first: " : "", all.firstFault);
  const double elapsed = static_cast<double>(finished - start) / 1e6;
  std::printf("generator CPU: %.2f s in all, %.1f %% of one core per process on average, the busiest %.1f %%\n",
              static_cast<double>(all.cpuMicros) / 1e6, 100.0 * static_cast<double>(all.cpuMicros) / 1e6 / elapsed / o.processes,
              100.0 * busiest);
  if (o.serverPid) {
    const double user = after.userSeconds - before.userSeconds;
    const double kernel = after.kernelSeconds - before.kernelSeconds;
    const double cpu = user + kernel;
    const double mb = static_cast<double>(received) / 1e6;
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
  const bool whole = all.expectedBytes > 0 && all.verifiedBytes == all.expectedBytes && all.faults == 0;
  return all.failed || crashed || !whole ? 1 : 0;
}
