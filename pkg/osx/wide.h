// UTF-8 inside, UTF-16 at the Windows boundary. Windows builds only.
#pragma once

#ifdef _WIN32
#include <string>

namespace tarvik::osx {

std::wstring Wide(const std::string& utf8);
std::string Narrow(const std::wstring& wide);
std::string Narrow(const wchar_t* wide, size_t len);

}  // namespace tarvik::osx
#endif
