// close-window CLASS: posts WM_CLOSE to the window of that class, as `taskkill`
// without /F does to a program's top-level windows. Wine without a display
// makes only message-only windows, which taskkill does not look for; this finds
// those too. Exit status 0 when a window was found, 1 otherwise.
#include <windows.h>

#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::wstring name(argv[1], argv[1] + std::char_traits<char>::length(argv[1]));
  HWND w = FindWindowW(name.c_str(), nullptr);
  if (!w) w = FindWindowExW(HWND_MESSAGE, nullptr, name.c_str(), nullptr);
  return w && PostMessageW(w, WM_CLOSE, 0, 0) ? 0 : 1;
}
