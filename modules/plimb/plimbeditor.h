#pragma once
// plimb's editor: one window per instance with a slider for each setting and
// input and output meters. GUI thread only.
#include "modules/plimb/plimbinstance.h"

namespace plimb {

// The editor under parent (a QWidget* from the host), made hidden for the
// host to show; null without a parent or when one is open already.
void* CreateEditor(Instance* instance, void* parent);
void* EditorWindow(Instance* instance);
void CloseEditor(Instance* instance);
// Meters fall back and follow the signal; settings changed elsewhere (a
// loaded preset) show.
void TickEditor(Instance* instance);

// The meter's bar (0..100) for a peak: -60 dB and below empty, 0 dB full.
int MeterBar(float peak);

}  // namespace plimb
