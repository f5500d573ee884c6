// Small text helpers of the Windows test programs: ASCII text for messages and comparisons, and
// a file read whole.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

// Each character below 0x80 as itself, any other as '?'.
inline std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// The file's bytes; empty when it does not open.
inline std::string ReadAll(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
