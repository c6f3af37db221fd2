/*
 * Lets a stream that repeats known headers skip parsing them, and passes one idle decoding state
 * from stream to stream. A stream's first packet goes through Known, which tries the current set
 * and then the library; later headers are checked with Matches, and at a difference Replay fills a
 * separate set. Once the headers are complete, a shared set goes to Use and a newly parsed one to
 * Adopt. TakeSpare comes after Use, because switching sets drops the spare, and Keep takes the
 * state back when its stream ends.
 */
#include "codec/vorbissetupcache.h"

#include <algorithm>
#include <cstring>

namespace codec {

VorbisHeaderSet::VorbisHeaderSet() {
  vorbis_info_init(&m_info);
  vorbis_comment_init(&m_comment);
}

VorbisHeaderSet::~VorbisHeaderSet() {
  vorbis_comment_clear(&m_comment);
  vorbis_info_clear(&m_info);
}

int VorbisHeaderSet::Add(ogg_packet* packet, bool keepBytes) {
  if (m_count >= 3) return OV_EBADHEADER;
  const int result = vorbis_synthesis_headerin(&m_info, &m_comment, packet);
  if (result < 0) return result;
  // Reached only for an accepted packet, so a refused one leaves m_count and the kept packets as
  // they were.
  Packet& kept = m_packets[m_count];
  if (keepBytes && packet->bytes > 0) kept.bytes.assign(packet->packet, packet->packet + packet->bytes);
  kept.bos = packet->b_o_s;
  m_count += 1;
  return result;
}

bool VorbisHeaderSet::Matches(const ogg_packet& packet, int index) const {
  if (index < 0 || index >= m_count) return false;
  const Packet& kept = m_packets[index];
  // A set parsed without its bytes kept matches nothing.
  return !kept.bytes.empty() && packet.b_o_s == kept.bos && packet.bytes == static_cast<long>(kept.bytes.size()) &&
         std::memcmp(packet.packet, kept.bytes.data(), kept.bytes.size()) == 0;
}

// Bytes are kept in the copy too, so that later streams can be compared with it.
int VorbisHeaderSet::Replay(VorbisHeaderSet& to, int n) const {
  for (int i = 0; i < n && i < m_count; ++i) {
    ogg_packet p{};
    p.packet = const_cast<unsigned char*>(m_packets[i].bytes.data());
    p.bytes = static_cast<long>(m_packets[i].bytes.size());
    p.b_o_s = m_packets[i].bos;
    p.packetno = i;
    const int result = to.Add(&p, true);
    if (result < 0) return result;
  }
  return 0;
}

std::unique_ptr<VorbisSynthesis> VorbisSynthesis::Start(std::shared_ptr<VorbisHeaderSet> set) {
  if (!set || set->Count() < 3) return nullptr;
  std::unique_ptr<VorbisSynthesis> s(new VorbisSynthesis(std::move(set)));
  // A refused init leaves the dsp state cleared; nothing to undo beyond it.
  if (vorbis_synthesis_init(&s->m_dsp, s->m_set->Info()) != 0) return nullptr;
  if (vorbis_block_init(&s->m_dsp, &s->m_block) != 0) return nullptr;
  return s;
}

// m_set is released after this body, so the info that vorbis_dsp_clear reads still exists.
VorbisSynthesis::~VorbisSynthesis() {
  vorbis_block_clear(&m_block);
  vorbis_dsp_clear(&m_dsp);
}

bool VorbisSynthesis::Restart() { return vorbis_synthesis_restart(&m_dsp) == 0; }

std::shared_ptr<VorbisHeaderSet> VorbisHeaderLibrary::Find(const ogg_packet& first) const {
  std::lock_guard<std::mutex> lock(m_lock);
  for (auto set = m_sets.rbegin(); set != m_sets.rend(); ++set)
    if ((*set)->Matches(first, 0)) return *set;
  return nullptr;
}

void VorbisHeaderLibrary::Publish(const std::shared_ptr<VorbisHeaderSet>& set) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Compares pointers, not contents: equal headers parsed separately count as two sets.
  if (std::find(m_sets.begin(), m_sets.end(), set) != m_sets.end()) return;
  // With eight held, a ninth pushes out the oldest; decoders still using that one keep it alive
  // through their own pointers.
  if (m_sets.size() == kKept) m_sets.erase(m_sets.begin());
  m_sets.push_back(set);
}

std::shared_ptr<VorbisHeaderSet> VorbisSetupCache::Known(const ogg_packet& first) const {
  if (m_current && m_current->Matches(first, 0)) return m_current;
  return m_library ? m_library->Find(first) : nullptr;
}

void VorbisSetupCache::Use(const std::shared_ptr<VorbisHeaderSet>& set) {
  if (!set || set == m_current) return;
  m_current = set;
  // The spare belongs to the set just replaced; streams do not go back to it often enough to keep it.
  m_spare.reset();
}

void VorbisSetupCache::Adopt(const std::shared_ptr<VorbisHeaderSet>& set, bool usable) {
  // Counted even when the set turns out unusable.
  m_parses += 1;
  if (!usable || !set) return;
  Use(set);
  if (m_library) m_library->Publish(set);
}

std::unique_ptr<VorbisSynthesis> VorbisSetupCache::TakeSpare(const VorbisHeaderSet* set) {
  if (!m_spare || m_spare->Set() != set) return nullptr;
  // Taken out before the restart, so a state that fails to restart is destroyed rather than
  // offered again.
  std::unique_ptr<VorbisSynthesis> s = std::move(m_spare);
  if (!s->Restart()) return nullptr;
  m_restarts += 1;
  return s;
}

void VorbisSetupCache::Keep(std::unique_ptr<VorbisSynthesis> synthesis) {
  // Replaces any earlier spare, so at most one idle state is held.
  if (synthesis && m_current && synthesis->Set() == m_current.get()) m_spare = std::move(synthesis);
}

}  // namespace codec
