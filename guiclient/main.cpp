// zarvel: the desktop client.
#include "guiclient/app.h"

int main(int argc, char** argv) { return guiclient::RunClient(argc, argv); }
