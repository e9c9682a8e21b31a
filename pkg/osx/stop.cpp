#include "pkg/osx/stop.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#include <thread>
#else
#include <csignal>
#endif

namespace tarvik::osx {

namespace {

std::atomic<bool> g_stop{false};

#ifdef _WIN32
// Set when the stop is done; a sign-out or shutdown handler waits for it, as
// the system ends the process once the handler returns.
HANDLE g_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
// Longer than the stop's own 10 s deadline, shorter than a patient shutdown.
constexpr DWORD kEndWait = 20'000;

BOOL WINAPI OnConsole(DWORD type) {
  g_stop = true;
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) return TRUE;
  // Close, sign-out, shutdown: the process ends when this returns.
  WaitForSingleObject(g_done, kEndWait);
  return TRUE;
}

LRESULT CALLBACK OnMessage(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE:  // taskkill without /F; the window itself stays until the end
      g_stop = true;
      return 0;
    case WM_QUERYENDSESSION:
      g_stop = true;
      return TRUE;
    case WM_ENDSESSION:
      if (wp) {
        g_stop = true;
        WaitForSingleObject(g_done, kEndWait);
      }
      return 0;
    default:
      return DefWindowProcW(w, msg, wp, lp);
  }
}

// A top-level window that is never shown: the system's close and end-of-session
// messages go to top-level windows, and a windowed program has no console to
// receive the console's events.
void RunStopWindow() {
  HINSTANCE self = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = OnMessage;
  wc.hInstance = self;
  wc.lpszClassName = L"TarvikServerStop";
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(0, wc.lpszClassName, L"TARVIK Server", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, self,
                           nullptr);
  // Without a desktop (Wine with no display) only a message-only window can be
  // made: it still takes close requests sent to it, though no broadcast.
  if (w == nullptr)
    w = CreateWindowExW(0, wc.lpszClassName, L"TARVIK Server", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, self, nullptr);
  if (w == nullptr) return;
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}
#else
void OnSignal(int) { g_stop.store(true); }
#endif

}  // namespace

void ListenForStop() {
#ifdef _WIN32
  SetConsoleCtrlHandler(OnConsole, TRUE);
  std::thread(RunStopWindow).detach();
#else
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
#endif
}

bool StopRequested() { return g_stop.load(); }

void RequestStop() { g_stop.store(true); }

void StopFinished() {
#ifdef _WIN32
  SetEvent(g_done);
#endif
}

void UseParentConsole() {
#ifdef _WIN32
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  // The windowed program starts without standard streams; these reach the console.
  // A stream that cannot be reopened stays silent; the log file still holds every line.
  (void)_wfreopen(L"CONOUT$", L"w", stdout);
  // As above.
  (void)_wfreopen(L"CONOUT$", L"w", stderr);
  SetConsoleOutputCP(CP_UTF8);  // the lines are UTF-8, emoji included
#endif
}

}  // namespace tarvik::osx
