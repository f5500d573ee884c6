// The Diskpart script "c:\Partition.txt": single-byte text, every line ended by CR LF, as a
// text-mode stream writes it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/library.h"
#include "platform/ports.h"

namespace dravik::volume {

inline constexpr std::u16string_view kScriptPath = u"c:\\Partition.txt";

// The script from its creation to its deletion. It is created for Administrators and SYSTEM
// only and written through a handle nobody shares; then it is held open for reading, shared for
// reading only, so that while Diskpart reads it nobody can open it for writing, rename it or
// delete it. Diskpart opens it itself, so the held handle cannot have write or delete access
// (Diskpart would have to share those); what lies between the writing handle's close and the
// held handle's open is checked by reading the held file back.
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

  // Closes the writing handle and holds the script for reading; true only when the held file is
  // exactly what was written. Otherwise the script is removed.
  bool close();

  // Lets the script go and deletes it; DeleteFileW's result does not matter.
  void remove();

 private:
  Library& lib_;
  std::unique_ptr<platform::File> file_;
  std::string written_;
};

// The bytes a text-mode stream writes for a line of ASCII text.
[[nodiscard]] std::string ScriptBytes(std::u16string_view line);

}  // namespace dravik::volume
