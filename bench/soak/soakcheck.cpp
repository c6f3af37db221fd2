// zarvel-soak-check: checks one client's recording of a long jam interval by
// interval (tests/support/jamcheck.h says what is checked).
//   usage: zarvel-soak-check SESSION_DIR BOUNDARY_LOG BLOCK SENDER_SESSION_DIR CLIENT_LOG
#include <cstdio>
#include <cstdlib>

#include "support/jamcheck.h"

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: zarvel-soak-check SESSION_DIR BOUNDARY_LOG BLOCK SENDER_SESSION_DIR CLIENT_LOG\n");
    return 2;
  }
  const long block = std::atol(argv[3]);
  const testsupport::JamCheck r = testsupport::CheckJam(argv[1], argv[2], block, argv[4], argv[5]);
  if (!r.ok) {
    std::fprintf(stderr, "zarvel-soak-check: cannot read %s/output.wav\n", argv[1]);
    return 1;
  }
  testsupport::PrintJamCheck(r, block);
  return r.beyondBlock || r.notInMix || r.spacingErrors || r.silent || r.notArrived || r.underruns ? 1 : 0;
}
