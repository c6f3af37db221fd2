// The engine's chief header reaches every window and the headless client;
// the codec libraries stay behind it. A build check: this file only compiles.
#include "engine/intervalclient.h"

#if defined(_OGG_H) || defined(_vorbis_codec_h_)
#error "engine/intervalclient.h pulls in libogg or libvorbis"
#endif
