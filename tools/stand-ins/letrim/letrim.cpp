// Letrim.exe, the maker's drive-letter tool, on a test machine. It logs its command line
// (command_log.h). In the host build it also does the tool's work on the machine that
// DRAVIK_MACHINE names: "Z: \device\harddisk0\partition3" links dosdevices/z: to the
// partition's folder volumes/harddisk0/partition3/ (made when missing), and "-r Z:" removes the
// link. Exit code 0, or 1 for arguments it does not understand.
#include <cctype>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "../command_log.h"

namespace {

// "Z:" (either case): the link's name in dosdevices/, else empty.
std::string LinkName(const std::string& root) {
  if (root.size() != 2 || root[1] != ':' || !std::isalpha(static_cast<unsigned char>(root[0]))) return {};
  return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(root[0])))) + ":";
}

// "\device\harddiskN\partitionM" (either case): "harddiskN/partitionM", else empty.
std::string PartitionFolder(const std::string& device) {
  std::string lower;
  for (char c : device) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string prefix = "\\device\\harddisk";
  if (lower.rfind(prefix, 0) != 0) return {};
  const std::size_t slash = lower.find("\\partition", prefix.size());
  if (slash == std::string::npos) return {};
  const std::string disk = lower.substr(prefix.size(), slash - prefix.size());
  const std::string part = lower.substr(slash + 10);
  const auto digits = [](const std::string& s) {
    return !s.empty() && s.size() < 4 && s.find_first_not_of("0123456789") == std::string::npos;
  };
  if (!digits(disk) || !digits(part)) return {};
  return "harddisk" + disk + "/partition" + part;
}

#ifndef _WIN32
int Bind(const std::string& machine, const std::string& link, const std::string& folder) {
  std::string path = machine + "/volumes";
  mkdir(path.c_str(), 0777);
  path += "/" + folder.substr(0, folder.find('/'));
  mkdir(path.c_str(), 0777);
  mkdir((machine + "/volumes/" + folder).c_str(), 0777);
  return symlink(("../volumes/" + folder).c_str(), (machine + "/dosdevices/" + link).c_str()) == 0 ? 0 : 1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  standin::LogCommandLine("Letrim.exe", argc, argv);
  if (argc != 3) return 1;
  const bool removing = std::string(argv[1]) == "-r";
  const std::string link = LinkName(removing ? argv[2] : argv[1]);
  const std::string folder = removing ? std::string("-") : PartitionFolder(argv[2]);
  if (link.empty() || folder.empty()) return 1;
#ifdef _WIN32
  return 0;
#else
  const char* machine = std::getenv("DRAVIK_MACHINE");
  if (machine == nullptr || *machine == '\0') return 0;
  if (removing) return unlink((std::string(machine) + "/dosdevices/" + link).c_str()) == 0 ? 0 : 1;
  return Bind(machine, link, folder);
#endif
}
