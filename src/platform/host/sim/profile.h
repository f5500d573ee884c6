// Private-profile (ini) files read as GetPrivateProfileStringW reads them: UTF-16LE or UTF-8
// with a byte-order mark, else the ANSI code page; sections and keys compared without regard
// to case, blanks around names and values dropped, one pair of quotes around a value removed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::platform::host {

class ProfileFile {
 public:
  // A file without a byte-order mark is in the ANSI code page: `ansi` converts it (Windows-1252
  // when not given).
  using AnsiDecoder = std::function<std::u16string(std::string_view)>;
  [[nodiscard]] static ProfileFile Parse(std::span<const std::uint8_t> bytes, const AnsiDecoder& ansi = {});

  // The raw value of the first matching key in the first matching section; nothing for a
  // missing section or key, or a key line without '='.
  [[nodiscard]] std::optional<std::u16string> find(std::u16string_view section, std::u16string_view key) const;

 private:
  struct Entry {
    std::u16string name;
    std::optional<std::u16string> value;
  };
  struct Section {
    std::u16string name;
    std::vector<Entry> entries;
  };
  std::vector<Section> sections_;
};

// GetPrivateProfileStringW over a file already read (null: the file is missing): at most
// size - 1 characters, the default when the section or key is missing.
[[nodiscard]] std::u16string ProfileString(const ProfileFile* file, std::u16string_view section,
                             std::u16string_view key, std::u16string_view defaultValue,
                             std::uint32_t size);

}  // namespace dravik::platform::host
