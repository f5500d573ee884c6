// Placeholder until the raw NTFS reader lands.
#include <cstdio>

#include "commands.h"

namespace dravik::cli {
int RunReadNtfs(const std::vector<std::string>&) {
  std::fprintf(stderr, "dravik: read-ntfs is not available in this build\n");
  return 2;
}
}  // namespace dravik::cli
