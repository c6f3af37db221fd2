/*
 * Packs log events into one byte string and later unpacks them as text. Each Add method appends a
 * one-byte tag and then its fields, and AppendText walks the string from the front, choosing by
 * tag what to read. Fields carry no type, so both sides must agree on types and order, or every
 * later record is misread. AppendText leaves the records in place.
 */
#include "engine/cliplogstage.h"

#include <cstdint>
#include <cstring>

#include "engine/sessionfiles.h"

namespace engine {

namespace {

enum Tag : char { kInterval = 'i', kPlaying = 'u', kText = 't' };

template <typename T>
void Put(std::string& to, const T& value) {
  to.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void PutName(std::string& to, const std::string& name) {
  Put(to, static_cast<uint32_t>(name.size()));
  to.append(name);
}

template <typename T>
T Get(const std::string& from, size_t* at) {
  T value;
  // Copied rather than cast, since records are packed and a value can start at an unaligned
  // offset.
  std::memcpy(&value, from.data() + *at, sizeof value);
  *at += sizeof value;
  return value;
}

std::string GetName(const std::string& from, size_t* at) {
  const uint32_t n = Get<uint32_t>(from, at);
  std::string name = from.substr(*at, n);
  *at += n;
  return name;
}

void AppendLine(std::string& to, const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendClipLogLine(to, format, args);
  va_end(args);
}

}  // namespace

void ClipLogStage::AddInterval(int count, int bpm, int bpi) {
  m_bytes.push_back(kInterval);
  Put(m_bytes, count);
  Put(m_bytes, bpm);
  Put(m_bytes, bpi);
}

void ClipLogStage::AddPlaying(const net::ChannelGuid& guid, const std::string& user, int channel,
                              const std::string& name) {
  m_bytes.push_back(kPlaying);
  m_bytes.append(reinterpret_cast<const char*>(guid.bytes), sizeof guid.bytes);
  Put(m_bytes, channel);
  PutName(m_bytes, user);
  PutName(m_bytes, name);
}

void ClipLogStage::AddFormatted(const char* format, va_list args) {
  m_bytes.push_back(kText);
  // Kept as an index, not a pointer, because appending the text may reallocate the string.
  const size_t lengthAt = m_bytes.size();
  Put(m_bytes, uint32_t{0});
  AppendClipLogLine(m_bytes, format, args);
  // In an empty stage the tag is at 0, lengthAt is 1 and the text starts at 5; ten bytes of text
  // end at 15, and 15 - 1 - 4 = 10.
  const auto length = static_cast<uint32_t>(m_bytes.size() - lengthAt - sizeof(uint32_t));
  std::memcpy(&m_bytes[lengthAt], &length, sizeof length);
}

void ClipLogStage::AppendText(std::string& to) const {
  for (size_t at = 0; at < m_bytes.size();) {
    const char tag = m_bytes[at++];
    if (tag == kInterval) {
      const int count = Get<int>(m_bytes, &at);
      const int bpm = Get<int>(m_bytes, &at);
      const int bpi = Get<int>(m_bytes, &at);
      AppendLine(to, kClipLogIntervalFormat, count, static_cast<double>(bpm), bpi);
    } else if (tag == kPlaying) {
      net::ChannelGuid guid;
      std::memcpy(guid.bytes, m_bytes.data() + at, sizeof guid.bytes);
      at += sizeof guid.bytes;
      // The channel is stored ahead of both names, unlike its place in the printed line.
      const int channel = Get<int>(m_bytes, &at);
      const std::string user = GetName(m_bytes, &at);
      const std::string name = GetName(m_bytes, &at);
      char guidText[33];
      guid.ToText(guidText);
      AppendLine(to, kClipLogUserFormat, guidText, user.c_str(), channel, name.c_str());
    } else {
      const uint32_t n = Get<uint32_t>(m_bytes, &at);
      to.append(m_bytes, at, n);
      at += n;
    }
  }
}

}  // namespace engine
