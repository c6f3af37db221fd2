#pragma once
// The audio tests' name for the shared scratch folder.
#include "support/scratchdir.h"

using TempDir = testsupport::ScratchDir;
