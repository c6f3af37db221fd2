// The class library against simulated filters: pin roles, ranges, nodes,
// format acceptance and the order in which pins are tried.
#include <gtest/gtest.h>

#include "ks/audfilter.h"
#include "ks/enum.h"
#include "ks/simcard.h"
#include "ks/trace.h"

namespace {

using namespace platform;
using kstest::Card;

// Every pin starts as a working simulated one with a PCM range, and its communication and flow are
// overwritten afterwards. A bridge or source pin therefore differs from a usable one in those two
// fields alone, and a skipped pin was skipped for its role.
KsPinDescription Pin(uint32_t communication, uint32_t flow) {
  KsPinDescription p = SimSinkPin(flow == KSPIN_DATAFLOW_OUT, {SimPcmRange()});
  p.communication = communication;
  p.dataFlow = flow;
  return p;
}

// Keeps the list's order, so comparing the result checks which pins were sorted in and also their
// sequence.
std::vector<uint32_t> Ids(const std::vector<CKsPin*>& pins) {
  std::vector<uint32_t> ids;
  for (CKsPin* p : pins) ids.push_back(p->m_pinId);
  return ids;
}

// Pin ids are positions in f.pins: 0 bridge, 1 sink in, 2 sink out, 3 source out, 4 none, 5 both,
// 6 the one with the foreign medium. Pin 1 must land in the render list, 2 in the capture list, 3
// and 5 among the others, while 0, 4 and 6 appear in no list.
TEST(CKsAudioFilter, SortsPinsByRoleAndSkipsThoseItCannotUse) {
  SimKsApi api;
  KsFilterDescription f = Card("sim:a");
  KsPinDescription noMedium = Pin(KSPIN_COMMUNICATION_SINK, KSPIN_DATAFLOW_IN);
  KsIdentifier other;
  other.Set = KSMEDIUMSETID_Standard;
  other.Id = 7;
  // Replaces the whole medium list. Apart from this, pin 6 equals pin 1, so it would show up as a
  // second render pin if mediums were not compared.
  noMedium.mediums = {other};
  f.pins = {Pin(KSPIN_COMMUNICATION_BRIDGE, KSPIN_DATAFLOW_IN),  Pin(KSPIN_COMMUNICATION_SINK, KSPIN_DATAFLOW_IN),
            Pin(KSPIN_COMMUNICATION_SINK, KSPIN_DATAFLOW_OUT),   Pin(KSPIN_COMMUNICATION_SOURCE, KSPIN_DATAFLOW_OUT),
            Pin(KSPIN_COMMUNICATION_NONE, KSPIN_DATAFLOW_IN),    Pin(KSPIN_COMMUNICATION_BOTH, KSPIN_DATAFLOW_IN),
            noMedium};
  // Two different node types, so that looking at index 1 below also proves the order is kept.
  f.nodes = {KSCATEGORY_AUDIO, KSCATEGORY_RENDER};
  api.m_filters = {f};
  CKsAudioFilter filter(api, "sim:a");
  ASSERT_EQ(filter.Instantiate(), S_OK);
  ASSERT_EQ(filter.EnumerateNodes(), S_OK);
  ASSERT_EQ(filter.EnumeratePins(), S_OK);
  EXPECT_EQ(Ids(filter.m_listRenderPins), std::vector<uint32_t>{1});
  EXPECT_EQ(Ids(filter.m_listCapturePins), std::vector<uint32_t>{2});
  EXPECT_EQ(Ids(filter.m_listOtherPins), (std::vector<uint32_t>{3, 5}));
  ASSERT_EQ(filter.m_listNodes.size(), 2u);
  EXPECT_EQ(filter.m_listNodes[1]->m_type, KSCATEGORY_RENDER);
  EXPECT_EQ(filter.m_listRenderPins[0]->m_name, "Playback");
}

// Opening the filter and finding pins fail separately. A filter whose pins are all skipped still
// instantiates and gives E_FAIL from EnumeratePins, whereas an unknown path fails in Instantiate,
// with the reason kept in m_openError.
TEST(CKsAudioFilter, AFilterWithoutUsablePinsIsNotViable) {
  SimKsApi api;
  KsFilterDescription f = Card("sim:a");
  f.pins = {Pin(KSPIN_COMMUNICATION_BRIDGE, KSPIN_DATAFLOW_IN), Pin(KSPIN_COMMUNICATION_NONE, KSPIN_DATAFLOW_OUT)};
  api.m_filters = {f};
  CKsAudioFilter filter(api, "sim:a");
  ASSERT_EQ(filter.Instantiate(), S_OK);
  EXPECT_EQ(filter.EnumeratePins(), E_FAIL);
  CKsAudioFilter missing(api, "sim:none");
  EXPECT_EQ(missing.Instantiate(), E_FAIL);
  EXPECT_EQ(missing.m_openError, kKsErrorFileNotFound);
}

TEST(CKsAudioPin, KeepsOnlyAudioRangesOfWaveSubFormats) {
  SimKsApi api;
  KsFilterDescription f = Card("sim:a");
  // The sub-format stays PCM here, so the major format is the sole ground for dropping this range.
  KsDataRangeAudio video = SimPcmRange();
  video.DataRange.MajorFormat = KSCATEGORY_CAPTURE;  // any non-audio type
  // The ranges carry different widths (32, 24 and 8 bits) so the survivors can be told apart. The
  // 32-bit one and the wildcard must remain, in the order the pin listed them.
  KsDataRangeAudio wildcard = SimPcmRange(8, 8);
  wildcard.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_WILDCARD;
  KsDataRangeAudio notWave = SimPcmRange(24, 24);
  notWave.DataRange.SubFormat = KSCATEGORY_AUDIO;
  f.pins[1].dataRanges = {video, SimPcmRange(32, 32), notWave, wildcard};
  api.m_filters = {f};
  CKsAudioFilter filter(api, "sim:a");
  ASSERT_EQ(filter.Instantiate(), S_OK);
  ASSERT_EQ(filter.EnumeratePins(), S_OK);
  // The list holds CKsPin pointers, and the downcast is valid only because the filter creates its
  // render pins as CKsAudioPin.
  const auto& ranges = static_cast<CKsAudioPin*>(filter.m_listRenderPins[0])->m_listDataRange;
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].MinimumBitsPerSample, 32u);
  EXPECT_EQ(ranges[1].DataRange.SubFormat, KSDATAFORMAT_SUBTYPE_WILDCARD);
}

struct AcceptCase {
  const char* name;
  KsDataRangeAudio range;
  uint16_t tag, channels;
  uint32_t rate, bits;
  bool accepted;
};

// Takes the range by value, so each table row edits its own copy and the shared pcm range stays as
// it was for the rows after it.
KsDataRangeAudio With(KsDataRangeAudio r, void (*edit)(KsDataRangeAudio&)) {
  edit(r);
  return r;
}

TEST(CKsAudioPin, FormatAcceptanceFollowsEveryFieldOfTheRange) {
  // Two channels, 16 to 24 bits, 44100 to 48000 Hz. The limits belong to the range: 24 bits at
  // 48000 and 16 bits at 44100 are both accepted, while 32 bits, 32000 Hz and 96000 Hz fall
  // outside.
  const KsDataRangeAudio pcm = MakeAudioRange(KSDATAFORMAT_SUBTYPE_PCM, 2, 16, 24, 44100, 48000);
  const AcceptCase cases[] = {
      {"inside", pcm, WAVE_FORMAT_PCM, 2, 48000, 24, true},
      {"extensible inside", pcm, WAVE_FORMAT_EXTENSIBLE, 2, 44100, 16, true},
      {"bits above", pcm, WAVE_FORMAT_PCM, 2, 48000, 32, false},
      {"rate below", pcm, WAVE_FORMAT_PCM, 2, 32000, 16, false},
      {"rate above", pcm, WAVE_FORMAT_EXTENSIBLE, 2, 96000, 16, false},
      {"too many channels", With(pcm, [](KsDataRangeAudio& r) { r.MaximumChannels = 1; }), WAVE_FORMAT_PCM, 2, 48000,
       16, false},
      {"float range", MakeAudioRange(KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 2, 16, 32, 8000, 96000), WAVE_FORMAT_PCM, 2,
       48000, 16, false},
      {"wildcard sub-format",
       With(pcm, [](KsDataRangeAudio& r) { r.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_WILDCARD; }),
       WAVE_FORMAT_EXTENSIBLE, 2, 48000, 16, true},
      {"wildcard major and specifier",
       With(pcm, [](KsDataRangeAudio& r) {
         // Both wildcards are set in one row, so a failure here does not tell which of the two
         // fields was refused.
         r.DataRange.MajorFormat = KSDATAFORMAT_TYPE_WILDCARD;
         r.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WILDCARD;
       }),
       WAVE_FORMAT_PCM, 2, 48000, 16, true},
      {"other specifier", With(pcm, [](KsDataRangeAudio& r) { r.DataRange.Specifier = KSCATEGORY_AUDIO; }),
       WAVE_FORMAT_PCM, 2, 48000, 16, false},
  };
  for (const AcceptCase& c : cases) {
    SimKsApi api;
    KsFilterDescription f = Card("sim:a");
    // Pin 1 is the card's render pin. It gets this one range, so no second range can accept a
    // format the row expects to be refused.
    f.pins[1].dataRanges = {c.range};
    api.m_filters = {f};
    CKsAudioFilter filter(api, "sim:a");
    ASSERT_EQ(filter.Instantiate(), S_OK);
    ASSERT_EQ(filter.EnumeratePins(), S_OK);
    WaveFormatExtensible w;
    w.Format.wFormatTag = c.tag;
    w.Format.nChannels = c.channels;
    w.Format.nSamplesPerSec = c.rate;
    w.Format.wBitsPerSample = static_cast<uint16_t>(c.bits);
    // Bytes for one sample on all channels: 24 bits in stereo give 24 / 8 * 2 = 6.
    w.Format.nBlockAlign = static_cast<uint16_t>(c.bits / 8 * c.channels);
    // An extensible header is followed by 22 more bytes, a plain PCM one by none.
    w.Format.cbSize = c.tag == WAVE_FORMAT_EXTENSIBLE ? 22 : 0;
    w.wValidBitsPerSample = w.Format.wBitsPerSample;
    // Stays PCM in all rows, so the float range has to be refused on its sub-format, as its width
    // and rate limits would let 16 bits at 48000 through.
    w.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    CKsAudioPin* pin = static_cast<CKsAudioPin*>(filter.m_listRenderPins[0]);
    EXPECT_EQ(pin->IsFormatSupported(&w.Format), c.accepted) << c.name;
    // The driver side agrees with the client's view.
    ASSERT_EQ(pin->SetFormat(&w.Format), S_OK);
    // SetFormat returns S_OK for the refused rows too. The refusal appears when the pin is
    // created, so the format has to be set before this call.
    EXPECT_EQ(pin->Instantiate() == S_OK, c.accepted) << c.name;
  }
}

using Attempt = SimKsApi::Attempt;
constexpr uint16_t kExt = WAVE_FORMAT_EXTENSIBLE, kPcm = WAVE_FORMAT_PCM;

// The refusals are given to the simulated api, and the attempts are what it must have logged, in
// order. A refusal with format tag 0 covers both tags: {a, 5, 0} turns away pin 5 as extensible
// and as plain PCM.
struct OrderCase {
  const char* name;
  KsDirection direction;
  std::vector<SimKsApi::Refusal> refusals;
  std::vector<Attempt> attempts;
  int created;  // pin id, -1 for none
};

// For 48000 Hz and 16 bits, rendering tries the viable pin 2 first, then 1, 2 and 3, all
// extensible, and at last pin 2 with plain PCM. Pin 1 is logged although it takes just 8 bits.
// Capturing stays with pin 5 and tries its two formats.
TEST(CKsEnumFilters, TriesPinsInTheirOrderExtensibleFirst) {
  // Render pins 1..3 and capture pins 4..6: the first of each takes only
  // 8 bits, so the first viable one is the second.
  auto card = [] {
    KsFilterDescription f = Card("sim:a");
    // The bridge pin takes id 0, which shifts the usable pins so that their ids differ from their
    // places in the render list.
    f.pins = {Pin(KSPIN_COMMUNICATION_BRIDGE, KSPIN_DATAFLOW_IN)};
    // False comes first, giving the render pins 1 to 3; true then appends the capture pins 4 to 6.
    for (bool capture : {false, true}) {
      f.pins.push_back(SimSinkPin(capture, {SimPcmRange(8, 8)}));
      f.pins.push_back(SimSinkPin(capture, {SimPcmRange(16, 32)}));
      f.pins.push_back(SimSinkPin(capture, {SimPcmRange(16, 32)}));
    }
    return f;
  };
  const std::string a = "sim:a";
  const OrderCase cases[] = {
      {"render: the viable pin", kKsRender, {}, {{a, 2, kExt}}, 2},
      {"render: every pin in turn after the viable one fails",
       kKsRender,
       {{a, 2, 0}},
       {{a, 2, kExt}, {a, 1, kExt}, {a, 2, kExt}, {a, 3, kExt}},
       3},
      {"render: all refuse extensible, plain PCM on the viable pin",
       kKsRender,
       {{a, 1, kExt}, {a, 2, kExt}, {a, 3, kExt}},
       {{a, 2, kExt}, {a, 1, kExt}, {a, 2, kExt}, {a, 3, kExt}, {a, 2, kPcm}},
       2},
      {"capture: only the first viable pin", kKsCapture, {{a, 5, 0}}, {{a, 5, kExt}, {a, 5, kPcm}}, -1},
      {"capture: plain PCM fallback", kKsCapture, {{a, 5, kExt}}, {{a, 5, kExt}, {a, 5, kPcm}}, 5},
  };
  for (const OrderCase& c : cases) {
    SimKsApi api;
    api.m_filters = {card()};
    api.m_refusals = c.refusals;
    CKsEnumFilters e(api, nullptr);
    int count = 8, bytes = 512;
    EXPECT_EQ(e.EnumFilters(c.direction, 48000, 16, &count, &bytes), c.created < 0 ? -1 : 0) << c.name;
    EXPECT_EQ(api.Attempts(), c.attempts) << c.name;
    CKsAudioPin* pin = c.direction == kKsRender ? e.m_renderPin : e.m_capturePin;
    EXPECT_EQ(pin ? static_cast<int>(pin->m_pinId) : -1, c.created) << c.name;
    if (pin) {
      // A successful EnumFilters leaves the pin running, with no further call by the test.
      EXPECT_EQ(pin->m_state, KSSTATE_RUN) << c.name;
    }
  }
}

// The five filters stand in the order they are found. The first two must drop out by their alias,
// the third because it is in use, and the search must end at the fourth.
TEST(CKsEnumFilters, KeepsOnlyInterfacesWithAnEnabledAliasAndTakesTheFirst) {
  SimKsApi api;
  KsFilterDescription noAlias = Card("sim:none"), removed = Card("sim:removed"), busy = Card("sim:busy");
  noAlias.renderAlias = 0;
  // The active flag alone is not enough: an alias also marked as removed is passed over.
  removed.renderAlias = SPINT_ACTIVE | SPINT_REMOVED;
  busy.inUse = true;
  api.m_filters = {noAlias, removed, busy, Card("sim:first"), Card("sim:second")};
  CKsEnumFilters e(api, nullptr);
  int count = 8, bytes = 512;
  ASSERT_EQ(e.EnumFilters(kKsRender, 48000, 16, &count, &bytes), 0);
  EXPECT_STREQ(e.m_renderFilter->m_szFilterName, "sim:first");
  // The busy device's name is kept even though a later filter opened successfully.
  EXPECT_EQ(e.m_deviceInUse, "sim:busy");
  // One entry shows that no pin was tried on the busy filter and that sim:second was not touched.
  EXPECT_EQ(api.Attempts(), (std::vector<Attempt>{{"sim:first", 1, kExt}}));
}

// The hook lambda captures nothing, so the texts it receives are gathered in a global.
std::vector<std::string> g_reports;

TEST(CKsEnumFilters, ReportsWhyItFailed) {
  SetKsReportHook([](const char* text) { g_reports.push_back(text); });
  // Without a card the failure comes from finding no filter; with one, the filter is found and pin
  // creation fails on the rate. Each path must give exactly one report, with its line end.
  struct {
    KsDirection direction;
    bool haveCard;
    const char* report;
  } cases[] = {
      {kKsRender, false, "No filters available for rendering\n"},
      {kKsCapture, false, "No filters available for capturing\n"},
      {kKsRender, true, "Can't create pin for rendering!\n"},
      {kKsCapture, true, "Can't create pin for capturing!\n"},
  };
  for (const auto& c : cases) {
    g_reports.clear();
    SimKsApi api;
    if (c.haveCard) api.m_filters = {Card("sim:a")};
    CKsEnumFilters e(api, nullptr);
    int count = 8, bytes = 512;
    EXPECT_EQ(e.EnumFilters(c.direction, 384000, 16, &count, &bytes), -1);  // no pin takes 384 kHz
    EXPECT_EQ(g_reports, std::vector<std::string>{c.report});
  }
  // Taken out again so that reports from later tests do not land in this list.
  SetKsReportHook(nullptr);
}

}  // namespace
