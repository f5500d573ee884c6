// The Diskpart script "c:\Partition.txt": single-byte text, every line ended by CR LF, as a
// text-mode stream writes it.
#pragma once

#include <memory>
#include <string_view>

#include "base/library.h"
#include "platform/ports.h"

namespace dravik::volume {

inline constexpr std::u16string_view kScriptPath = u"c:\\Partition.txt";

class DiskpartScript {
 public:
  explicit DiskpartScript(Library& lib) : lib_(lib) {}
  ~DiskpartScript();
  DiskpartScript(const DiskpartScript&) = delete;
  DiskpartScript& operator=(const DiskpartScript&) = delete;

  // Removes whatever is at the path and creates the script anew, exclusively: a file that
  // someone else put there (and may still change) is never written into or run.
  bool create();

  // Writes one composed line; each "\n" in it reaches the file as CR LF. False when the line
  // did not reach the file whole; the script is then removed.
  bool writeLine(std::u16string_view line);

  // Closes the script; false (and the script removed) when the close failed.
  bool close();

  // Closes and deletes the script; DeleteFileW's result does not matter.
  void remove();

 private:
  Library& lib_;
  std::unique_ptr<platform::File> file_;
};

// The bytes a text-mode stream writes for a line of ASCII text.
std::string ScriptBytes(std::u16string_view line);

}  // namespace dravik::volume
