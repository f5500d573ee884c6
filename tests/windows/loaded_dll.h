// Dravik.dll as a set-up program meets it: loaded with LoadLibraryW from beside the test
// program, each export found with GetProcAddress by its name; and what the library sends to the
// debugger channel, seen from inside the process.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

inline std::wstring TestProgramDirectory() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring path(self);
  return path.substr(0, path.find_last_of(L'\\'));
}

inline std::wstring DllPath() { return TestProgramDirectory() + L"\\Dravik.dll"; }

// The library, loaded for one test and freed after it, so that what it reads at load (the trace
// switch) is read again by the next test.
class LoadedDll {
 public:
  LoadedDll() : module_(LoadLibraryW(DllPath().c_str())) {}
  LoadedDll(const LoadedDll&) = delete;
  LoadedDll& operator=(const LoadedDll&) = delete;
  ~LoadedDll() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  HMODULE module() const { return module_; }
  bool loaded() const { return module_ != nullptr; }

  FARPROC proc(const char* name) const { return GetProcAddress(module_, name); }

  // The export by its name; null when the library does not export it.
  template <class Fn>
  Fn* get(const char* name) const {
    return reinterpret_cast<Fn*>(reinterpret_cast<void (*)()>(proc(name)));
  }

 private:
  HMODULE module_;
};

// What reaches the debugger channel in this process while the object listens. OutputDebugString
// raises DBG_PRINTEXCEPTION_C (0x40010006, narrow text) for a debugger to see, and newer Windows
// first DBG_PRINTEXCEPTION_WIDE_C (0x4001000A, wide text); a vectored handler sees them first.
// Take the pieces with take() before checking them: GoogleTest itself reports every failed
// expectation through OutputDebugString on Windows.
class DebugChannel {
 public:
  DebugChannel() : handler_(AddVectoredExceptionHandler(1, &DebugChannel::Handler)) {
    current_ = this;
  }
  DebugChannel(const DebugChannel&) = delete;
  DebugChannel& operator=(const DebugChannel&) = delete;
  ~DebugChannel() { stop(); }

  std::vector<std::string> take() {
    stop();
    return std::move(pieces_);
  }

 private:
  void stop() {
    if (handler_ == nullptr) return;
    RemoveVectoredExceptionHandler(handler_);
    handler_ = nullptr;
    current_ = nullptr;
  }

  static LONG CALLBACK Handler(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* r = info->ExceptionRecord;
    if (current_ == nullptr || r->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
    if (r->ExceptionCode == 0x40010006) {
      const auto* text = reinterpret_cast<const char*>(r->ExceptionInformation[1]);
      if (text != nullptr) current_->pieces_.emplace_back(text);
      return EXCEPTION_CONTINUE_SEARCH;
    }
    if (r->ExceptionCode == 0x4001000A) {
      // Seen: Windows then sends no narrow copy of the same text.
      const auto* text = reinterpret_cast<const wchar_t*>(r->ExceptionInformation[1]);
      std::string narrow;
      for (; text != nullptr && *text != 0; ++text)
        narrow += *text < 0x80 ? static_cast<char>(*text) : '?';
      current_->pieces_.push_back(narrow);
      return EXCEPTION_CONTINUE_EXECUTION;
    }
    return EXCEPTION_CONTINUE_SEARCH;
  }

  static inline DebugChannel* current_ = nullptr;
  PVOID handler_;
  std::vector<std::string> pieces_;
};

// The trace lines among the pieces the channel saw: the library sends each line's text, then a
// separate "\n". A piece out of that order shows up in the result as "<unpaired: ...>".
inline std::vector<std::string> TraceLines(const std::vector<std::string>& pieces) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < pieces.size(); i += 2) {
    const bool paired = i + 1 < pieces.size() && pieces[i + 1] == "\n" &&
                        pieces[i].find('\n') == std::string::npos;
    lines.push_back(paired ? pieces[i] : "<unpaired: " + pieces[i] + ">");
  }
  return lines;
}
