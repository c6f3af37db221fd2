#pragma once
// What a console program needs of the system around it: typing a password
// unseen, and being asked to stop.
#include <string>

namespace platform {

// Turns off the echo of the terminal that standard input is; false (and
// nothing changed) when standard input is no terminal. RestoreInputEcho puts
// back what was there before.
bool HideInputEcho();
void RestoreInputEcho();

// Whether standard error is a terminal (a console), where a line may be
// rewritten in place.
bool StandardErrorIsTerminal();

// onStop is called when the process is asked to stop (an interrupt from the
// terminal, the termination request of the system, the console closing); it
// runs in a signal handler or a system thread, so it may only set a flag. A
// peer closing a socket never stops the process.
void InstallStopHandler(void (*onStop)());

// The same requests, and the hang-up of the session that started the
// process (a logout, the terminal closing), for a program with an event
// loop: each request that comes makes a descriptor readable, and the loop,
// watching it, ends the program through its own shutdown rather than where
// the signal found it. Returns the descriptor, or -1 where there is none to
// watch (on Windows a windowed program is asked through its windows).
// Once per process.
int WatchStopRequests();
// Called when the descriptor is readable: takes what came; true when a
// request did.
bool TakeStopRequests();

// Every connection is a descriptor, and many systems start a process with a
// soft limit of 1024 under a far higher hard one: raises the soft limit to
// the hard one. Returns what to log (empty when nothing was to be done, as
// on Windows, whose sockets have no such limit).
std::string RaiseOpenFileLimit();

// The soft limit of open files (at most LONG_MAX), or -1 when there is none.
long OpenFileLimit();

// Asks the process pid to stop as InstallStopHandler hears it; false when
// no such process could be asked.
bool RequestStop(int pid);

}  // namespace platform
