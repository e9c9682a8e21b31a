// The system's requests to stop the server, all taking the same clean path.
// Linux: SIGINT and SIGTERM. Windows: Ctrl+C and Ctrl+Break of the console
// program, its console being closed, the user signing out, the machine shutting
// down, and a close request to the program's hidden top-level window (what
// `taskkill` without /F sends).
#pragma once

namespace tarvik::osx {

// The class of the hidden window on Windows, for tools that look it up.
inline constexpr const wchar_t* kStopWindowClass = L"TarvikServerStop";

// Starts listening; call once, early, from the main thread. A request that
// comes while the program still starts is kept. False when a way to stop is
// missing: on Windows, the window could not be made (no desktop), so taskkill
// without /F, sign-out and shutdown cannot reach the program; Ctrl+C of the
// console program still can.
[[nodiscard]] bool ListenForStop();
// True once a stop was asked for.
bool StopRequested();
// Asks for the stop as the system would (for tests, and for callers that stop
// the server themselves).
void RequestStop();
// Tells the listening side that the stop is done, just before the program ends:
// on Windows a sign-out or shutdown waits for it (up to the system's limit)
// instead of ending the process halfway.
void StopFinished();

}  // namespace tarvik::osx
