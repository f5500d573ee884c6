// The maker's boot-record tools, and boot.ini's ARC paths.
#include <vector>

#include "disk/disk.h"
#include "base/run.h"
#include "base/text.h"

namespace dravik::disk {

using namespace platform::win;

int SetMBR(Library& lib, int disk, std::u16string_view ModelName, int First, int Second) {
  lib.TraceW(u"[Dravik] SetMBR() Disc=%d, ModelName=%s, First=%d, Second=%d",
             {disk, ModelName, First, Second});
  if (First == 0) First = GetActivePartition(lib, disk);
  if (Second == 0) Second = GetXPE_Partition(lib, disk);
  lib.TraceW(u"[Dravik] SetMBR() ActivePartition=%d", {First});
  lib.TraceW(u"[Dravik] SetMBR() XPePartition=%d", {Second});

  auto failed = [&lib] {
    lib.TraceW(u"[Dravik] SetMBR() End Failed");
    return 0;
  };
  if (Second == 0) return failed();
  const auto directory = GetModuleDirectory(lib);
  if (!directory) return failed();

  // Both command lines are composed before either tool runs, so that one that does not fit
  // fails the call without a half-done installation.
  const auto tagwell = ToolPath(lib, u"Tagwell.exe");
  const auto bootcast = ToolPath(lib, u"Bootcast.exe");
  const std::u16string tagwellArgs = FormatWide(u"%d", {Second});
  const std::u16string bootcastArgs = FormatWide(u"/INI \"%s\\BOOTCAST.INI\" /Q", {*directory});
  if (!tagwell || !bootcast || !FitsMaxPath(bootcastArgs)) return failed();

  // The installer starts only after the partition-id tool has ended. A tool's exit code means
  // nothing to us, but a tool that never started means the boot manager was never installed.
  auto run = [&lib](const std::u16string& tool, const std::u16string& args) {
    lib.TraceW(u"[Dravik] SetMBR() File=%s, Param=%s", {tool, args});
    return RunAndWait(lib, tool, args, kInfinite).launched;
  };
  const bool tagwellStarted = run(*tagwell, tagwellArgs);
  const bool bootcastStarted = run(*bootcast, bootcastArgs);
  if (!tagwellStarted || !bootcastStarted) return failed();
  lib.TraceW(u"[Dravik] SetMBR() End Successed");
  return 1;
}

namespace {

constexpr std::string_view kMarker = "partition(";
// A boot.ini is a few hundred bytes; anything far larger is not one.
constexpr std::uint64_t kMaxBootIniBytes = 1u << 20;

bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

bool MarkerAt(const std::vector<std::uint8_t>& text, std::size_t p) {
  if (p + kMarker.size() > text.size()) return false;
  for (std::size_t i = 0; i < kMarker.size(); ++i) {
    std::uint8_t c = text[p + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c - 'A' + 'a');
    if (c != static_cast<std::uint8_t>(kMarker[i])) return false;
  }
  return true;
}

// The positions of the bytes to replace: the byte after each marker, wherever that byte lies
// inside the file. Nothing when a marker is followed by a number of two digits or more, which a
// single replaced byte cannot turn into the new number.
std::optional<std::vector<std::size_t>> PartitionDigits(const std::vector<std::uint8_t>& text) {
  std::vector<std::size_t> at;
  for (std::size_t p = 0; p + kMarker.size() < text.size(); ++p) {
    if (!MarkerAt(text, p)) continue;
    const std::size_t digit = p + kMarker.size();
    if (IsDigit(text[digit]) && digit + 1 < text.size() && IsDigit(text[digit + 1]))
      return std::nullopt;
    at.push_back(digit);
  }
  return at;
}

// Puts the file's attributes back however the rewrite ends.
class AttributesRestorer {
 public:
  AttributesRestorer(platform::Files& files, std::u16string path)
      : files_(files), path_(std::move(path)), original_(files.getAttributesW(path_)) {}
  ~AttributesRestorer() {
    if (original_ != kInvalidFileAttributes && original_ != kFileAttributeNormal)
      static_cast<void>(files_.setAttributesW(path_, original_));  // nothing left to do if not
  }
  AttributesRestorer(const AttributesRestorer&) = delete;
  AttributesRestorer& operator=(const AttributesRestorer&) = delete;

 private:
  platform::Files& files_;
  std::u16string path_;
  std::uint32_t original_;
};

// The whole file, read through a handle that lets nobody write while it reads; nothing when it
// does not open, is empty, far too large or does not read whole.
std::optional<std::vector<std::uint8_t>> ReadWhole(platform::Files& files, const std::u16string& path) {
  auto file = files.openW(path, kGenericRead, kFileShareRead, kOpenExisting, kFileAttributeNormal,
                          platform::FileSecurity::Default);
  if (!file) return std::nullopt;
  const auto size = file->size();
  if (!size || *size == 0 || *size > kMaxBootIniBytes) return std::nullopt;
  std::vector<std::uint8_t> text(static_cast<std::size_t>(*size));
  if (!file->seek(0)) return std::nullopt;
  const platform::IoResult read = file->read(text);
  if (!read.ok || read.count != text.size()) return std::nullopt;
  return text;
}

// Writes `text` to a new file `path` and makes sure it is on the disk; false (and the new file
// gone) otherwise.
bool WriteNew(platform::Files& files, const std::u16string& path, const std::vector<std::uint8_t>& text) {
  static_cast<void>(files.deleteW(path));  // one left by an earlier call; the create-new open tells
  auto file = files.openW(path, kGenericWrite, 0, kCreateNew, kFileAttributeNormal,
                          platform::FileSecurity::Default);
  if (!file) return false;
  const platform::IoResult written = file->write(text);
  const bool whole = written.ok && written.count == text.size() && file->flush();
  if (file->close() && whole) return true;
  file.reset();
  static_cast<void>(files.deleteW(path));  // gone or not, the old file is untouched
  return false;
}

// The new contents go to a new file beside boot.ini, which then takes its place in one step: a
// volume that fills up, or any other failure, leaves the old file byte for byte, never a mix.
int PatchBootIni(Library& lib, std::string_view Path, int Partition) {
  // ARC partition numbers run from 1; a number of two digits cannot be written as one byte.
  if (Partition < 1 || Partition > 9) return 0;
  const std::u16string path = lib.os().system.ansiToWide(Path);
  const std::u16string fresh = path + u".new";
  if (path.empty() || !FitsMaxPath(fresh)) return 0;

  platform::Files& files = lib.os().files;
  auto text = ReadWhole(files, path);
  if (!text) return 0;
  const auto digits = PartitionDigits(*text);
  if (!digits) return 0;
  const auto digit = static_cast<std::uint8_t>('0' + Partition);
  for (const std::size_t p : *digits) (*text)[p] = digit;

  if (!WriteNew(files, fresh, *text)) return 0;
  // The file's attributes go onto the new file at its name, however the replacement ends; a
  // read-only boot.ini could not be replaced.
  AttributesRestorer restorer(files, path);
  static_cast<void>(files.setAttributesW(path, kFileAttributeNormal));  // the replacement tells
  if (files.replaceW(fresh, path)) return 1;
  static_cast<void>(files.deleteW(fresh));
  return 0;
}

}  // namespace

int ChangeBootIni(Library& lib, const char* Path, int Partition) {
  lib.TraceW(u"[Dravik] ChangeBootIni() Path=%s, Partition=%d", {Path, Partition});
  if (Path == nullptr || PatchBootIni(lib, Path, Partition) != 1) {
    lib.TraceW(u"[Dravik] ChangeBootIni() End Failed");
    return 0;
  }
  lib.TraceW(u"[Dravik] ChangeBootIni() End Successed");
  return 1;
}

}  // namespace dravik::disk
