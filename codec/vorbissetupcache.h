#pragma once
// Every interval of one remote channel arrives as a new Ogg Vorbis stream that
// repeats the same three header packets. Parsing the setup header and building
// its decoding codebooks costs about as much as decoding half a second of
// audio, so the decoders of one channel share the last header set they parsed
// and hand each other their finished synthesis state.
//
// One cache per remote channel. The cache and every decoder that shares it are
// used by one thread at a time: feeding, and destroying, the decoders of one
// cache must not overlap. Nothing here locks but the library of header sets,
// which the caches of many channels share: musicians' clients encode with
// the same few settings, so most channels repeat the same headers, and a
// set's codebooks are most of what its decoding holds in memory.
#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <memory>
#include <mutex>
#include <vector>

namespace codec {

// The header packets of one logical stream and the vorbis_info/vorbis_comment
// libvorbis filled from them. Once its synthesis has been set up the info is
// only read, so decoders on any number of streams may share it.
class VorbisHeaderSet {
 public:
  VorbisHeaderSet();
  ~VorbisHeaderSet();
  VorbisHeaderSet(const VorbisHeaderSet&) = delete;
  VorbisHeaderSet& operator=(const VorbisHeaderSet&) = delete;

  // Hands the next header packet to libvorbis and returns its result; an
  // accepted packet's bytes are kept when keepBytes is set, so that later
  // streams can be compared with it.
  int Add(ogg_packet* packet, bool keepBytes);
  // Header packets accepted so far.
  int Count() const { return m_count; }
  // Whether packet equals accepted packet `index` of this set byte for byte
  // (the stream-start flag included, which libvorbis demands of the first).
  bool Matches(const ogg_packet& packet, int index) const;
  // Parses this set's first n kept packets into `to`; a stream that repeated
  // them and then differed goes on from there in a set of its own.
  int Replay(VorbisHeaderSet& to, int n) const;

  vorbis_info* Info() { return &m_info; }
  const vorbis_info* Info() const { return &m_info; }

 private:
  struct Packet {
    std::vector<unsigned char> bytes;
    long bos = 0;
  };
  vorbis_info m_info{};
  vorbis_comment m_comment{};
  Packet m_packets[3];
  int m_count = 0;
};

// libvorbis's decoding state for one header set. It points into the set's
// info, so it keeps the set alive.
class VorbisSynthesis {
 public:
  // vorbis_synthesis_init on a complete set; null when libvorbis refuses it.
  static std::unique_ptr<VorbisSynthesis> Start(std::shared_ptr<VorbisHeaderSet> set);
  ~VorbisSynthesis();
  VorbisSynthesis(const VorbisSynthesis&) = delete;
  VorbisSynthesis& operator=(const VorbisSynthesis&) = delete;

  // Ready for the first audio packet of another stream with the same set.
  bool Restart();
  const VorbisHeaderSet* Set() const { return m_set.get(); }
  vorbis_dsp_state* Dsp() { return &m_dsp; }
  vorbis_block* Block() { return &m_block; }

 private:
  explicit VorbisSynthesis(std::shared_ptr<VorbisHeaderSet> set) : m_set(std::move(set)) {}
  std::shared_ptr<VorbisHeaderSet> m_set;  // declared first: outlives the states below
  vorbis_dsp_state m_dsp{};
  vorbis_block m_block{};
};

// Header sets whose synthesis has been set up (and whose info is thus only
// read from then on), shared by the caches of any number of channels, on any
// thread. It keeps the few it was given last.
class VorbisHeaderLibrary {
 public:
  // The set kept whose first header packet is `first`, or null.
  std::shared_ptr<VorbisHeaderSet> Find(const ogg_packet& first) const;
  // A usable set, with its packets' bytes kept.
  void Publish(const std::shared_ptr<VorbisHeaderSet>& set);

 private:
  static constexpr size_t kKept = 8;
  mutable std::mutex m_lock;
  std::vector<std::shared_ptr<VorbisHeaderSet>> m_sets;  // m_lock; the newest last
};

class VorbisSetupCache {
 public:
  VorbisSetupCache() = default;
  explicit VorbisSetupCache(std::shared_ptr<VorbisHeaderLibrary> library) : m_library(std::move(library)) {}

  // Complete header sets that decoders of this cache parsed themselves
  // because they differed from the cached one (or none was cached).
  int Parses() const { return m_parses; }
  // Streams that started on the synthesis state an earlier one finished with.
  int Restarts() const { return m_restarts; }

  // The decoders' side.
  // The set the next stream is compared with, or null.
  const std::shared_ptr<VorbisHeaderSet>& Current() const { return m_current; }
  // The set a stream whose first header packet is `first` may share: the
  // cached one, else one of the library's; null when none begins so.
  std::shared_ptr<VorbisHeaderSet> Known(const ogg_packet& first) const;
  // A stream shares `set` (one Known gave): it becomes the cached one.
  void Use(const std::shared_ptr<VorbisHeaderSet>& set);
  // A set parsed anew. When its synthesis could be set up (usable) it
  // replaces the cached one and goes to the library; a set libvorbis
  // refused is never shared.
  void Adopt(const std::shared_ptr<VorbisHeaderSet>& set, bool usable);
  // The spare synthesis, restarted, when it belongs to `set`; else null.
  std::unique_ptr<VorbisSynthesis> TakeSpare(const VorbisHeaderSet* set);
  // The synthesis of a decoder that finished its stream; kept as the spare
  // when it belongs to the cached set, dropped otherwise.
  void Keep(std::unique_ptr<VorbisSynthesis> synthesis);

 private:
  std::shared_ptr<VorbisHeaderLibrary> m_library;
  std::shared_ptr<VorbisHeaderSet> m_current;
  std::unique_ptr<VorbisSynthesis> m_spare;  // destroyed before m_current
  int m_parses = 0;
  int m_restarts = 0;
};

}  // namespace codec
