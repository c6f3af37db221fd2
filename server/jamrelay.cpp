// What a logged-in client says: its channels, its subscriptions, its interval
// streams (relayed to the subscribers) and chat with the server commands.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "net/messages.h"
#include "net/netconnection.h"
#include "platform/clock.h"
#include "platform/textparse.h"
#include "server/jamserver.h"

namespace server {
namespace {

constexpr size_t kMaxOpenUploads = 64;
constexpr int kMaxChannelName = 256;
// A peer's channel changes reach the others at most this often, the latest
// winning: each one makes every listener subscribe again.
constexpr int64_t kChannelInfoSpacingUs = 250000;

// Splits "word rest" at the first blank; the word is returned in lower case.
std::string FirstWord(const std::string& line, std::string* rest) {
  const std::string t = platform::TrimBlanks(line);
  const size_t blank = t.find_first_of(" \t");
  // Without a blank, find_first_of gives npos and substr returns the whole line as the word.
  std::string word = t.substr(0, blank);
  for (char& ch : word) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  *rest = blank == std::string::npos ? "" : platform::TrimBlanks(t.substr(blank + 1));
  return word;
}

bool HasControlBytes(const std::string& text) {
  // The bytes are taken as unsigned so that those from 0x80 up, as in UTF-8 names, do not count as
  // control characters.
  for (unsigned char ch : text)
    if (ch < 0x20 || ch == 0x7F) return true;
  return false;
}

// "channel 2", "channels 2 and 4", "channels 2, 3 and 4": counted from 1, in
// the order the client lists its channels.
std::string ChannelList(const std::vector<int>& indexes) {
  std::string text = indexes.size() == 1 ? "channel " : "channels ";
  for (size_t i = 0; i < indexes.size(); ++i) {
    if (i) text += i + 1 == indexes.size() ? " and " : ", ";
    text += std::to_string(indexes[i] + 1);
  }
  return text;
}

}  // namespace

void JamServer::SendAllUserInfo(Client& to) {
  net::ServerUserInfoChange::Builder items;
  for (const auto& c : m_clients) {
    if (c.get() == &to || c->phase != Phase::kJamming || c->dead) continue;
    for (int i = 0; i < net::kMaxUserChannels; ++i) {
      const Channel& ch = c->announced[i];
      if (!ch.present) continue;
      if (!items.Add(1, i, ch.volume, ch.pan, ch.flags, c->name.c_str(), ch.name.c_str())) {
        to.net->Send(items.Take());  // full: this message goes, the item starts the next
        items.Add(1, i, ch.volume, ch.pan, ch.flags, c->name.c_str(), ch.name.c_str());
      }
    }
  }
  if (items.Count()) to.net->Send(items.Take());
}

bool JamServer::HandleChannelInfo(Client& c, net::NetMessage* msg) {
  net::ClientSetChannelInfo info;
  if (info.Parse(msg) != net::kParseOk) {
    Drop(c, "malformed channel info");
    return false;
  }
  Channel now[net::kMaxUserChannels];
  int count = 0;
  std::vector<int> refused;
  if (msg->GetSize() > 0) {
    net::ChannelInfoEntry e;
    for (int at = info.FirstEntryOffset(); count < m_config.maxChannels && (at = info.ReadEntry(at, &e)) != 0; ++count) {
      const std::string name(e.name, strnlen(e.name, kMaxChannelName));
      // Refused as user names with them are: listeners write channel names
      // into their clip logs and onto the screen, one line each.
      if (HasControlBytes(name)) {
        refused.push_back(count);
        continue;
      }
      now[count].present = true;
      now[count].name = name;
      now[count].volume = e.volume;
      now[count].pan = e.pan;
      now[count].flags = e.flags;
    }
  }
  if (!refused.empty()) {
    const std::string which = ChannelList(refused);
    ServerLogFrom(c.peer, "connection %d (%s): %s refused, control characters in the name", c.id,
                  Printable(c.name).c_str(), which.c_str());
    ChatToOne(c, "channel names may not contain control characters: " + which + " refused");
  }
  for (int i = 0; i < net::kMaxUserChannels; ++i) c.channels[i] = now[i];
  c.infoChanged = true;
  const int64_t nowUs = platform::MonotonicMicros();
  if (nowUs >= c.nextInfoUs) {
    AnnounceChannels(c, nowUs);
  } else {
    Sleep(c);
  }
  return true;
}

void JamServer::AnnounceChannels(Client& c, int64_t nowUs) {
  c.infoChanged = false;
  net::ServerUserInfoChange::Builder items;
  std::vector<net::NetMessage*> out;
  auto same = [](const Channel& a, const Channel& b) {
    return a.present == b.present &&
           (!a.present || (a.name == b.name && a.volume == b.volume && a.pan == b.pan && a.flags == b.flags));
  };
  for (int i = 0; i < net::kMaxUserChannels; ++i) {
    const Channel& ch = c.channels[i];
    if (same(ch, c.announced[i])) continue;
    if (!items.Add(ch.present ? 1 : 0, i, ch.volume, ch.pan, ch.flags, c.name.c_str(), ch.name.c_str())) {
      out.push_back(items.Take());
      items.Add(ch.present ? 1 : 0, i, ch.volume, ch.pan, ch.flags, c.name.c_str(), ch.name.c_str());
    }
    c.announced[i] = ch;
  }
  if (items.Count()) out.push_back(items.Take());
  if (out.empty()) return;  // back to what they know: nothing to tell, nor to wait for
  c.nextInfoUs = nowUs + kChannelInfoSpacingUs;
  for (net::NetMessage* m : out) {
    net::MessageRef hold(m);
    SendToJammers(m, &c);
  }
}

bool JamServer::HandleUsermask(Client& c, net::NetMessage* msg) {
  net::ClientSetUsermask masks;
  if (masks.Parse(msg) != net::kParseOk) {
    Drop(c, "malformed subscription");
    return false;
  }
  const char* name = nullptr;
  uint32_t mask = 0;
  // ReadEntry takes the offset of an entry and returns the next one, with 0 as the end, so the
  // loop can start at 0 and still stop there.
  for (int at = 0; (at = masks.ReadEntry(at, &name, &mask)) != 0;) {
    // Only users who are here can be subscribed to; that bounds the table.
    if (!FindJammer(name)) continue;
    // A mask of 0 ends the subscription, and its entry is removed rather than kept as 0. Users the
    // message does not mention keep the mask they had.
    if (mask) {
      c.masks[name] = mask;
    } else {
      c.masks.erase(name);
    }
  }
  return true;
}

bool JamServer::HandleIntervalBegin(Client& c, net::NetMessage* msg) {
  net::ClientIntervalBegin begin;
  if (begin.Parse(msg) != net::kParseOk || begin.channelIndex >= net::kMaxUserChannels) {
    Drop(c, "malformed interval begin");
    return false;
  }
  // A stream follows only a named interval in a known format; a format-0
  // begin points at an interval the listeners already hold, so it may repeat.
  const bool stream = !begin.guid.IsZero() && begin.format != 0;
  if (stream && !m_seenGuids.Remember(begin.guid, platform::NowSeconds())) {
    ServerLogFrom(c.peer, "connection %d (%s) announced interval %s again: dropped with its data", c.id,
                  Printable(c.name).c_str(), begin.guid.ToText().c_str());
    // Chunks under that name from here on are not the interval first begun.
    c.uploads.erase(std::remove_if(c.uploads.begin(), c.uploads.end(),
                                   [&](const Upload& u) { return u.guid == begin.guid; }),
                    c.uploads.end());
    return true;
  }
  // One interval at a time per channel: a new one ends the one before, for
  // its listeners too, so that none of them keeps a file open for it.
  for (auto it = c.uploads.begin(); it != c.uploads.end(); ++it) {
    if (it->channel != begin.channelIndex) continue;
    net::MessageRef end(net::ServerIntervalWrite::Build(it->guid, net::kIntervalWriteLast, nullptr, 0));
    for (int id : it->recipients) {
      auto r = m_byId.find(id);
      if (r != m_byId.end() && !r->second->dead) r->second->net->Send(end.get());
    }
    c.uploads.erase(it);
    break;
  }
  Upload up;
  up.guid = begin.guid;
  up.channel = begin.channelIndex;
  for (const auto& other : m_clients) {
    if (other.get() == &c || other->phase != Phase::kJamming || other->dead) continue;
    auto it = other->masks.find(c.name);
    if (it != other->masks.end() && (it->second >> begin.channelIndex & 1u)) up.recipients.push_back(other->id);
  }
  net::MessageRef relay(
      net::ServerIntervalBegin::Build(begin.guid, begin.estimatedSize, begin.format, begin.channelIndex, c.name.c_str()));
  for (int id : up.recipients) m_byId[id]->net->Send(relay.get());

  if (!stream) return true;
  if (!up.recipients.empty()) ++m_relayedStreams;
  if (c.uploads.size() >= kMaxOpenUploads) c.uploads.erase(c.uploads.begin());
  c.uploads.push_back(std::move(up));
  return true;
}

bool JamServer::HandleIntervalWrite(Client& c, net::NetMessage* msg) {
  net::ClientIntervalWrite write;
  if (write.Parse(msg) != net::kParseOk) {
    Drop(c, "malformed interval write");
    return false;
  }
  // Only this client's own uploads are searched, so a client cannot add chunks to a stream that
  // another one began.
  auto it = std::find_if(c.uploads.begin(), c.uploads.end(), [&](const Upload& u) { return u.guid == write.guid; });
  if (it == c.uploads.end()) return true;  // not announced (or already ended): dropped
  // The server's chunk has the client's layout byte for byte: the message
  // itself goes on, retyped (nothing else holds it yet).
  msg->SetType(net::kServerIntervalWrite);
  for (int id : it->recipients) {
    // Recipients are kept as ids, not pointers, because a listener may have left since the begin;
    // such ids are skipped.
    auto r = m_byId.find(id);
    if (r == m_byId.end() || r->second->dead) continue;
    r->second->net->Send(msg);
    // Counted once per listener: a 1000-byte chunk sent to three of them adds 3000.
    m_relayedBytes += static_cast<uint64_t>(write.dataLength);
  }
  // The upload goes only after the relay loop, which reads its recipients. Later chunks with this
  // guid are dropped.
  if (write.flags & net::kIntervalWriteLast) c.uploads.erase(it);
  return true;
}

void JamServer::ChatToOne(Client& c, const std::string& text) {
  c.net->Send(net::ChatMessage::Build("MSG", "", text.c_str()));
}

bool JamServer::HandleChat(Client& c, net::NetMessage* msg) {
  net::ChatMessage chat;
  const int r = chat.Parse(msg);
  // A command without any text is accepted too; missing fields are read as empty strings below.
  if (r != net::kParseOk && r != net::kParseOneField) {
    Drop(c, "malformed chat");
    return false;
  }
  const std::string command = chat.fields[0] ? chat.fields[0] : "";
  const std::string text = chat.fields[1] ? chat.fields[1] : "";
  if (command == "MSG") {
    net::MessageRef relay(net::ChatMessage::Build("MSG", c.name.c_str(), text.c_str()));
    SendToJammers(relay.get(), nullptr);
  } else if (command == "ADMIN") {
    HandleAdmin(c, text);
  } else {
    ChatToOne(c, "unknown chat command: " + Printable(command));
  }
  return true;
}

void JamServer::HandleAdmin(Client& c, const std::string& line) {
  std::string rest;
  const std::string word = FirstWord(line, &rest);
  if (word == "topic") {
    if (m_config.topicByAdmins && !c.admin) {
      ChatToOne(c, "only an administrator may set the topic");
      return;
    }
    m_topic = rest.substr(0, 1000);
    ServerLogFrom(c.peer, "%s sets topic: %s", Printable(c.name).c_str(), Printable(m_topic).c_str());
    net::MessageRef relay(net::ChatMessage::Build("TOPIC", c.name.c_str(), m_topic.c_str()));
    SendToJammers(relay.get(), nullptr);
    return;
  }
  if (word == "bpm" || word == "bpi") {
    if (!c.admin) {
      ChatToOne(c, "only an administrator may change the " + std::string(word == "bpm" ? "tempo" : "interval length"));
      return;
    }
    const int lo = word == "bpm" ? net::kMinBpm : net::kMinBpi;
    const int hi = word == "bpm" ? net::kMaxBpm : net::kMaxBpi;
    int value = 0;
    if (!platform::ParseIntInRange(rest, lo, hi, &value)) {
      ChatToOne(c, word + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
      return;
    }
    (word == "bpm" ? m_bpm : m_bpi) = value;
    ServerLogFrom(c.peer, "%s sets %s to %d", Printable(c.name).c_str(), word.c_str(), value);
    net::MessageRef config(net::ServerConfigChange::Build(m_bpm, m_bpi));
    SendToJammers(config.get(), nullptr);
    net::MessageRef note(net::ChatMessage::Build(
        "MSG", "", (c.name + " sets " + (word == "bpm" ? "BPM" : "BPI") + " to " + std::to_string(value)).c_str()));
    SendToJammers(note.get(), nullptr);
    return;
  }
  if (word == "kick") {
    if (!c.admin) {
      ChatToOne(c, "only an administrator may kick");
      return;
    }
    Client* target = FindJammer(rest);
    if (!target) {
      ChatToOne(c, "no such user: " + Printable(rest));
      return;
    }
    const std::string reason = "kicked by " + Printable(c.name);
    Drop(*target, reason.c_str());
    return;
  }
  ChatToOne(c, "unknown command: " + Printable(word));
}

}  // namespace server
