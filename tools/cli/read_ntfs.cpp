// dravik read-ntfs: one file from the root directory of an NTFS partition, through the library's
// raw reader, on standard output. With --image FILE the disk is that image file rather than the
// machine's \\.\PhysicalDriveN (the reader opens \\.\PhysicalDriveDISK, DISK 0 unless given, and
// gets the image).
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "base/format.h"
#include "base/library.h"
#include "loader.h"
#include "ntfs/ntfs.h"
#include "utf.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "platform/win32/adapters.h"
#else
#include "platform/host/devices.h"
#include "platform/host/machine.h"
#endif

namespace dravik::cli {

namespace {

int Usage(const std::string& message) {
  std::fprintf(stderr, "dravik: read-ntfs: %s\n", message.c_str());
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

std::unique_ptr<platform::Devices> PlatformDevices(const std::string& image) {
#ifdef _WIN32
  (void)image;
  return std::make_unique<platform::win32::Win32Devices>();
#else
  if (!image.empty())
    return platform::host::MakeDevices(
        [image](std::u16string_view) -> std::optional<std::string> { return image; });
  return platform::host::MakeDevices(platform::host::Machine::FromEnvironment());
#endif
}

}  // namespace

int RunReadNtfs(const std::vector<std::string>& args) {
  std::string image;
  std::size_t i = 0;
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
  const std::string& shownName = args[i + 1];
  const std::string name = ToAnsi(Utf8ToUtf16(shownName));
  if (name.empty()) return Usage("NAME must not be empty");

  std::unique_ptr<platform::Devices> devices = PlatformDevices(image);
  if (!image.empty())
    devices = std::make_unique<ImageDevices>(
        std::move(devices), FormatNarrow("\\\\.\\PhysicalDrive%d", {*disk}, 259), image);
  PositioningLookup positioning;
  const auto bytes = ntfs::ReadNtfsFile(*devices, positioning, *disk, *index, name);
  if (!bytes) {
    std::fprintf(stderr, "dravik: read-ntfs: %s not found in partition index %d of %s\n",
                 shownName.c_str(), *index,
                 image.empty() ? FormatNarrow("disk %d", {*disk}, 259).c_str() : image.c_str());
    return 1;
  }
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  if (!bytes->empty() && std::fwrite(bytes->data(), 1, bytes->size(), stdout) != bytes->size()) {
    std::fprintf(stderr, "dravik: read-ntfs: writing the file failed\n");
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace dravik::cli
