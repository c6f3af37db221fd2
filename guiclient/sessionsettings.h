#pragma once
// The session recording settings as the settings store holds them now.
#include "guiclient/sessionmanager.h"

namespace guiclient {

SessionSettings CurrentSessionSettings();

}  // namespace guiclient
