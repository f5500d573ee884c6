// The host build's private-profile reader against Windows' own: every question of the ini corpus
// must get the answer that GetPrivateProfileStringW gave under Wine (tests/windows/ini-corpus/
// expected.txt, which the Windows ring checks against Wine on every run).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corpus_text.h"
#include "platform/host/host_ports.h"

namespace {

using dravik::platform::host::Machine;
using dravik::platform::host::MakeProfiles;
using dravik::testing::Lines;
using dravik::testing::Split;
using dravik::testing::Utf16;
using dravik::testing::Utf8Hex;

TEST(ProfileDifferential, HostReaderAnswersAsWindowsDoes) {
  const std::string corpus = DRAVIK_INI_CORPUS;
  const std::vector<std::string> answers = Lines(corpus + "/expected.txt");
  ASSERT_FALSE(answers.empty()) << corpus << "/expected.txt";
  const Machine machine(corpus);
  const auto profiles = MakeProfiles(machine);
  for (const auto& line : answers) {
    const std::vector<std::string> f = Split(line, '|');
    ASSERT_EQ(f.size(), 6u) << line;
    const std::u16string value = profiles->getString(
        Utf16(f[1]), Utf16(f[2]), Utf16(f[4]), static_cast<std::uint32_t>(std::stoul(f[3])),
        Utf16(corpus + "/" + f[0]));
    EXPECT_EQ(Utf8Hex(value), f[5]) << "file " << f[0] << ", [" << f[1] << "] " << f[2]
                                    << ", size " << f[3] << ", default \"" << f[4] << "\"";
  }
}

}  // namespace
