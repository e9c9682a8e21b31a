// The system's requests to stop the server, all taking the same clean path.
// Linux: SIGINT and SIGTERM. Windows: Ctrl+C and Ctrl+Break of an attached
// console, the console being closed, the user signing out, the machine shutting
// down, and a close request to the program's hidden window (what `taskkill`
// without /F sends).
#pragma once

namespace tarvik::osx {

// Starts listening; call once, early, from the main thread. A request that
// comes while the program still starts is kept.
void ListenForStop();
// True once a stop was asked for.
bool StopRequested();
// Asks for the stop as the system would (for tests, and for callers that stop
// the server themselves).
void RequestStop();
// Tells the listening side that the stop is done, just before the program ends:
// on Windows a sign-out or shutdown waits for it (up to the system's limit)
// instead of ending the process halfway.
void StopFinished();

// For the windowed Windows program run headless from a console: its lines go
// to that console and Ctrl+C there stops it. Nothing elsewhere, or when the
// program was not started from a console.
void UseParentConsole();

}  // namespace tarvik::osx
