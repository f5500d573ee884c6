#include "capture/recording_devices.h"

#include <algorithm>

namespace dravik::capture {

namespace {

std::u16string Folded(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

// A fresh handle reads from byte 0; the position then follows each read and each seek, as the
// file pointer of a Windows handle does.
class RecordingDevice final : public platform::Device {
 public:
  RecordingDevice(std::unique_ptr<platform::Device> inner, DiskRanges& into)
      : inner_(std::move(inner)), into_(into) {}

  platform::IoResult read(std::span<std::uint8_t> out) override {
    const platform::IoResult r = inner_->read(out);
    const std::size_t count = std::min<std::size_t>(r.count, out.size());
    if (r.ok && count > 0) into_.add(position_, out.data(), count);
    position_ += r.count;
    return r;
  }
  platform::IoResult write(std::span<const std::uint8_t> in) override { return inner_->write(in); }
  bool flush() override { return inner_->flush(); }
  bool seek(std::uint64_t offset) override {
    const bool ok = inner_->seek(offset);
    if (ok) position_ = offset;
    return ok;
  }
  std::optional<std::uint64_t> diskSize() override { return inner_->diskSize(); }
  std::optional<platform::DriveLayout> driveLayout(std::uint32_t bufferBytes) override {
    return inner_->driveLayout(bufferBytes);
  }
  bool lockVolume() override { return inner_->lockVolume(); }
  bool dismountVolume() override { return inner_->dismountVolume(); }
  bool unlockVolume() override { return inner_->unlockVolume(); }

 private:
  std::unique_ptr<platform::Device> inner_;
  DiskRanges& into_;
  std::uint64_t position_ = 0;
};

}  // namespace

void DiskRanges::add(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return;
  std::uint64_t start = offset;
  std::vector<std::uint8_t> merged(bytes, bytes + count);
  // Join the range that begins at or before `offset` and reaches it.
  auto it = ranges_.upper_bound(offset);
  if (it != ranges_.begin()) {
    auto before = std::prev(it);
    const std::uint64_t beforeEnd = before->first + before->second.size();
    if (beforeEnd >= offset) {
      std::vector<std::uint8_t> joined = std::move(before->second);
      // Inside the earlier range or at its end, so it fits a size_t.
      const auto at = static_cast<std::size_t>(offset - before->first);
      if (joined.size() < at + count) joined.resize(at + count);
      std::copy(bytes, bytes + count, joined.begin() + static_cast<std::ptrdiff_t>(at));
      start = before->first;
      merged = std::move(joined);
      ranges_.erase(before);
    }
  }
  // Then every range that begins inside the new one or right after it; the newest bytes win.
  for (it = ranges_.lower_bound(start); it != ranges_.end() && it->first <= start + merged.size();) {
    const std::uint64_t end = it->first + it->second.size();
    if (end > start + merged.size()) {
      const auto keepFrom = static_cast<std::size_t>(start + merged.size() - it->first);
      merged.insert(merged.end(), it->second.begin() + static_cast<std::ptrdiff_t>(keepFrom),
                    it->second.end());
    }
    it = ranges_.erase(it);
  }
  ranges_.emplace(start, std::move(merged));
}

std::uint64_t DiskRanges::bytes() const {
  std::uint64_t total = 0;
  for (const auto& [offset, data] : ranges_) total += data.size();
  return total;
}

std::uint64_t DiskRanges::end() const {
  if (ranges_.empty()) return 0;
  const auto& last = *ranges_.rbegin();
  return last.first + last.second.size();
}

RecordingDevices::RecordingDevices(platform::Devices& inner, std::u16string recorded,
                                   DiskRanges& into)
    : inner_(inner), recorded_(Folded(recorded)), into_(into) {}

std::unique_ptr<platform::Device> RecordingDevices::wrap(std::unique_ptr<platform::Device> device,
                                                         const std::u16string& path) {
  if (!device || Folded(path) != recorded_) return device;
  return std::make_unique<RecordingDevice>(std::move(device), into_);
}

std::unique_ptr<platform::Device> RecordingDevices::openA(const std::string& path,
                                                          std::uint32_t access, std::uint32_t share,
                                                          std::uint32_t flags) {
  std::u16string wide;
  for (const char c : path) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return wrap(inner_.openA(path, access, share, flags), wide);
}

std::unique_ptr<platform::Device> RecordingDevices::openW(const std::u16string& path,
                                                          std::uint32_t access, std::uint32_t share,
                                                          std::uint32_t flags) {
  return wrap(inner_.openW(path, access, share, flags), path);
}

}  // namespace dravik::capture
