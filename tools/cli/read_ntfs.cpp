// dravik read-ntfs: one file from the root directory of an NTFS partition, through the library's
// raw reader, on standard output. With --image FILE the disk is that image file rather than the
// machine's \\.\PhysicalDriveN (the reader opens \\.\PhysicalDriveDISK, DISK 0 unless given, and
// gets the image).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "base/format.h"
#include "base/library.h"
#include "base/result.h"
#include "loader.h"
#include "ntfs/ntfs.h"
#include "platform/device_names.h"
#include "utf.h"

namespace dravik::cli {

namespace {

// Each platform's own (Unix/read_ntfs.inc, Windows/read_ntfs.inc).
// The devices port of the build, over the machine or, when given, the image file.
std::unique_ptr<platform::Devices> PlatformDevices(const std::string& image);
// Why the chosen disk is no disk to read; empty when it may be one.
std::string DiskProblem(const std::string& image, int disk);
// Why the chosen disk cannot be opened: the system's reason.
std::string OpenProblem(const std::string& image, int disk);
// Standard output takes the file's bytes as they are.
void SetBinaryOutput();

int Usage(const std::string& message) {
  if (!message.empty()) std::fprintf(stderr, "dravik: read-ntfs: %s\n", message.c_str());
  std::fprintf(stderr, "usage: dravik read-ntfs DISK INDEX NAME\n"
                       "       dravik read-ntfs --image FILE [DISK] INDEX NAME\n");
  return 2;
}

std::optional<int> ParseInt(const std::string& text) {
  if (text.empty() || text.size() > 11) return std::nullopt;
  const std::size_t digits = text[0] == '-' ? 1 : 0;  // no blanks, no '+'
  if (digits >= text.size() || text[digits] < '0' || text[digits] > '9') return std::nullopt;
  std::size_t used = 0;
  long long value = 0;
  try {
    value = std::stoll(text, &used, 10);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (used != text.size() || value < -2147483648LL || value > 2147483647LL) return std::nullopt;
  return static_cast<int>(value);
}

// Opens the image file wherever the reader asks for the chosen disk; no other device exists.
class ImageDevices final : public platform::Devices {
 public:
  ImageDevices(std::unique_ptr<platform::Devices> base, std::string device, std::string image)
      : base_(std::move(base)), device_(std::move(device)), image_(std::move(image)) {}

  std::unique_ptr<platform::Device> openA(const std::string& path, std::uint32_t access,
                                          std::uint32_t share,
                                          std::uint32_t attributes) override {
    if (path != device_) return nullptr;
    return base_->openA(image_, access, share, attributes);
  }
  std::unique_ptr<platform::Device> openW(const std::u16string&, std::uint32_t, std::uint32_t,
                                          std::uint32_t) override {
    return nullptr;
  }
  bool lookUpPositioning() override { return base_->lookUpPositioning(); }

 private:
  std::unique_ptr<platform::Devices> base_;
  std::string device_;
  std::string image_;
};

// What the words ask for.
struct ReadNtfsRequest {
  std::string image;      // --image FILE, or none for a disk of the machine
  int disk = 0;
  int index = 0;          // the table entry
  std::string shownName;  // NAME as given
  std::string name;       // NAME in the ANSI code page, as the reader compares it
};

// The words into `request`; an exit code where the command ends here (help, a wrong word).
std::optional<int> ReadNtfsWords(const std::vector<std::string>& args, ReadNtfsRequest& request) {
  std::string& image = request.image;
  std::size_t i = 0;
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::printf("usage: dravik read-ntfs DISK INDEX NAME\n"
                "       dravik read-ntfs --image FILE [DISK] INDEX NAME\n"
                "NAME from the root directory of table entry INDEX (0 to 3) on standard output.\n");
    return 0;
  }
  if (i < args.size() && args[i] == "--image") {
    if (i + 1 >= args.size()) return Usage("--image needs a file");
    image = args[i + 1];
    if (image.empty()) return Usage("--image needs a file");
    i += 2;
  }
  // An image is a disk of its own: its number may be left out (disk 0).
  const std::size_t words = args.size() - i;
  if (words != 3 && !(words == 2 && !image.empty()))
    return Usage(image.empty() ? "DISK INDEX NAME expected" : "[DISK] INDEX NAME expected");
  const std::optional<int> disk = words == 3 ? ParseInt(args[i]) : 0;
  if (words == 3) ++i;
  const auto index = ParseInt(args[i]);
  if (!disk) return Usage("DISK must be a number: " + args[i - 1]);
  if (!index) return Usage("INDEX must be a number: " + args[i]);
  request.shownName = args[i + 1];
  request.name = ToAnsi(Utf8ToUtf16(request.shownName));
  if (request.name.empty()) return Usage("NAME must not be empty");

  if (*index < 0 || *index > 3) return Usage("INDEX must be 0 to 3 (the four table entries): " + args[i]);
  request.disk = *disk;
  request.index = *index;
  return std::nullopt;
}

// Why the file could not be read, from the reader's reason, as the command says it.
std::string ReadNtfsFailure(const Error& e, const ReadNtfsRequest& request, const std::string& shownDisk) {
  if (e.step == "disk") return "cannot open " + shownDisk + ": " + OpenProblem(request.image, request.disk);
  if (e.absent() && e.step == "root index")
    return request.shownName + " not found in the root directory of partition index " +
           std::to_string(request.index) + " of " + shownDisk;
  // Up to the boot sector the reader names the entry itself; past it, the volume is the entry's.
  if (e.step == "partition table" || e.step == "boot sector") return shownDisk + ": " + e.message;
  return shownDisk + ": partition index " + std::to_string(request.index) + ": " + e.message;
}

}  // namespace

int RunReadNtfs(const std::vector<std::string>& args, const GlobalOptions&) {
  ReadNtfsRequest request;
  if (const auto code = ReadNtfsWords(args, request)) return *code;
  const std::string& image = request.image;
  const int disk = request.disk;

  std::unique_ptr<platform::Devices> devices = PlatformDevices(image);
  const std::string device = platform::win::PhysicalDrivePathA(disk);
  if (!image.empty()) devices = std::make_unique<ImageDevices>(std::move(devices), device, image);
  const std::string shownDisk = image.empty() ? FormatNarrow("disk %d", {disk}, 259) : image;
  const auto fail = [&](const std::string& why) {
    std::fprintf(stderr, "dravik: read-ntfs: %s\n", why.c_str());
    return 1;
  };
  PositioningLookup positioning;
  // A folder opens on the host (a volume is one) but holds no sectors: say so before reading.
  if (const std::string problem = DiskProblem(image, disk); !problem.empty())
    return fail("cannot open " + shownDisk + ": " + problem);
  const auto bytes = ntfs::ReadRootFile(*devices, positioning, disk, request.index, request.name);
  if (!bytes) return fail(ReadNtfsFailure(bytes.error(), request, shownDisk));
  SetBinaryOutput();
  if (!bytes->empty() && std::fwrite(bytes->data(), 1, bytes->size(), stdout) != bytes->size()) {
    std::fprintf(stderr, "dravik: read-ntfs: writing the file failed\n");
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace dravik::cli

#ifdef _WIN32
#include "Windows/read_ntfs.inc"
#else
#include "Unix/read_ntfs.inc"
#endif
