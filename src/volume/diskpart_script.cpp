#include "volume/diskpart_script.h"

#include <span>

namespace dravik::volume {

using namespace platform::win;

DiskpartScript::~DiskpartScript() = default;

std::string ScriptBytes(std::u16string_view line) {
  std::string bytes;
  bytes.reserve(line.size() + 2);
  for (char16_t c : line) {
    if (c == u'\n') bytes.push_back('\r');
    // The lines hold only the library's own ASCII text and numbers.
    bytes.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
  return bytes;
}

bool DiskpartScript::create() {
  file_.reset();
  auto& files = lib_.os().files;
  static_cast<void>(files.deleteW(std::u16string(kScriptPath)));  // the create-new open tells
  file_ = files.openW(std::u16string(kScriptPath), kGenericWrite, 0, kCreateNew,
                      kFileAttributeNormal, platform::FileSecurity::Default);
  return file_ != nullptr;
}

bool DiskpartScript::writeLine(std::u16string_view line) {
  if (!file_) return false;
  const std::string bytes = ScriptBytes(line);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const platform::IoResult r = file_->write(std::span<const std::uint8_t>(data, bytes.size()));
  if (r.ok && r.count == bytes.size()) return true;
  remove();
  return false;
}

bool DiskpartScript::close() {
  if (!file_) return false;
  const bool closed = file_->close();
  file_.reset();
  if (!closed) remove();
  return closed;
}

void DiskpartScript::remove() {
  file_.reset();
  static_cast<void>(lib_.os().files.deleteW(std::u16string(kScriptPath)));  // gone or not, done
}

}  // namespace dravik::volume
