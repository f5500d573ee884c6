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
  written_.clear();
  auto& files = lib_.os().files;
  static_cast<void>(files.deleteW(std::u16string(kScriptPath)));  // the create-new open tells
  file_ = files.openW(std::u16string(kScriptPath), kGenericWrite, 0, kCreateNew, kFileAttributeNormal,
                      platform::FileSecurity::AdministratorsOnly);
  return file_ != nullptr;
}

bool DiskpartScript::writeLine(std::u16string_view line) {
  if (!file_) return false;
  const std::string bytes = ScriptBytes(line);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const platform::IoResult r = file_->write(std::span<const std::uint8_t>(data, bytes.size()));
  if (r.ok && r.count == bytes.size()) {
    written_ += bytes;
    return true;
  }
  remove();
  return false;
}

bool DiskpartScript::close() {
  if (!file_) return false;
  const bool closed = file_->close();
  file_.reset();
  if (closed) {
    file_ = lib_.os().files.openW(std::u16string(kScriptPath), kGenericRead, kFileShareRead,
                                  kOpenExisting, kFileAttributeNormal, platform::FileSecurity::Default);
  }
  // Read back one byte more than was written, so that a longer file shows too.
  std::string held(written_.size() + 1, '\0');
  const auto read = file_ ? file_->read(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(held.data()),
                                                                held.size()))
                          : platform::IoResult{};
  if (read.ok && held.substr(0, read.count) == written_) return true;
  remove();
  return false;
}

void DiskpartScript::remove() {
  file_.reset();
  written_.clear();
  static_cast<void>(lib_.os().files.deleteW(std::u16string(kScriptPath)));  // gone or not, done
}

}  // namespace dravik::volume
