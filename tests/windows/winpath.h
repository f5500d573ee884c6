// Paths handed to the Windows test programs by CTest are host paths; Wine shows the host's root
// as drive Z:.
#pragma once

#include <string>

inline std::wstring WindowsPath(const std::string& path) {
  std::wstring out;
  if (!path.empty() && path[0] == '/') out = L"Z:";
  for (char c : path) out += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
  return out;
}
