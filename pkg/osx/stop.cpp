#include "pkg/osx/stop.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>

#include <future>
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

// A top-level window that is never shown: taskkill without /F and the
// end-of-session messages reach only top-level windows (never a message-only
// one), and the windowed program has no console for the console's events.
// `made` is set to whether the window exists, before the loop runs.
void RunStopWindow(std::promise<bool>* made) {
  HINSTANCE self = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = OnMessage;
  wc.hInstance = self;
  wc.lpszClassName = kStopWindowClass;
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(0, wc.lpszClassName, L"TARVIK Server", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, self,
                           nullptr);
  made->set_value(w != nullptr);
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

bool ListenForStop() {
#ifdef _WIN32
  SetConsoleCtrlHandler(OnConsole, TRUE);
  // Lives as long as the process: the window's thread is detached.
  static std::promise<bool> made;
  std::future<bool> answer = made.get_future();
  std::thread(RunStopWindow, &made).detach();
  return answer.get();
#else
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  return true;
#endif
}

bool StopRequested() { return g_stop.load(); }

void RequestStop() { g_stop.store(true); }

void StopFinished() {
#ifdef _WIN32
  SetEvent(g_done);
#endif
}

}  // namespace tarvik::osx
