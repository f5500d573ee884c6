// The dravik command on a machine whose registry.reg is a 38 MB regedit export of HKLM (made
// here, at bench time, in the shape regedit writes: UTF-16LE with its mark, CRLF lines, deep key
// paths, strings, dwords and hex data continued over lines), with the keys the library reads
// among them. Each iteration is one whole process, as QA runs it:
//
//   BM_OneExport   dravik --machine M GetKXModel
//   BM_Inspect     dravik --machine M inspect
//
//   build/host/bin/dravik_registry_bench [--benchmark_repetitions=3]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kTargetBytes = 38u << 20;

void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string Hex(unsigned v, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", digits, v);
  return text;
}

// One line in UTF-16LE with CRLF; the text is ASCII.
void Line(std::string& out, const std::string& text) {
  for (char c : text) {
    out.push_back(c);
    out.push_back('\0');
  }
  out.append("\r\0\n\0", 4);
}

std::string MakeRegistry() {
  std::string out = "\xFF\xFE";
  Line(out, "Windows Registry Editor Version 5.00");
  Line(out, "");
  unsigned seed = 12345;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (unsigned key = 0; out.size() < kTargetBytes; ++key) {
    if (key == 1000) {  // what the library reads, among the rest
      Line(out, "[HKEY_LOCAL_MACHINE\\Software\\Vennor\\Lumaset]");
      Line(out, "\"DumpMsg\"=dword:00000000");
      Line(out, "");
      Line(out, "[HKEY_LOCAL_MACHINE\\Software\\KXFlag]");
      Line(out, "\"KXModel\"=dword:00000002");
      Line(out, "");
    }
    const std::string guid = Hex(next(), 8) + "-" + Hex(next() & 0xFFFF, 4) + "-" +
                             Hex(next() & 0xFFFF, 4) + "-" + Hex(next() & 0xFFFF, 4) + "-" +
                             Hex(next(), 8) + Hex(next() & 0xFFFF, 4);
    const std::string base = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\{" + guid + "}";
    Line(out, "[" + base + "]");
    Line(out, "@=\"Component " + std::to_string(key) + " of the demo system\"");
    Line(out, "\"AppID\"=\"{" + guid + "}\"");
    Line(out, "");
    Line(out, "[" + base + "\\InprocServer32]");
    Line(out, "@=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,00,74,00,25,\\");
    Line(out, "  00,5c,00,73,00,79,00,73,00,74,00,65,00,6d,00,33,00,32,00,5c,00,64,00,65,00,\\");
    Line(out, "  6d,00,6f,00,2e,00,64,00,6c,00,6c,00,00,00");
    Line(out, "\"ThreadingModel\"=\"Both\"");
    Line(out, "\"Flags\"=dword:" + Hex(next(), 8));
    Line(out, "");
  }
  return out;
}

struct Machine {
  fs::path root;
  std::string dravik;
  Machine() {
    char pattern[] = "/tmp/dravik-regbench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    root = pattern;
    std::ofstream(root / "registry.reg", std::ios::binary) << MakeRegistry();
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) throw std::runtime_error("readlink");
    dravik = fs::path(std::string(self, static_cast<std::size_t>(n))).parent_path() / "dravik";
  }
  ~Machine() { fs::remove_all(root); }
  std::string command(const std::string& words) const {
    return "'" + dravik + "' --machine '" + root.string() + "' " + words + " >/dev/null 2>&1";
  }
};

const Machine& TheMachine() {
  static const Machine machine;
  return machine;
}

void BM_OneExport(benchmark::State& state) {
  const Machine& m = TheMachine();
  for (auto _ : state) Run(m.command("GetKXModel"));
  state.counters["registry_MB"] = static_cast<double>(fs::file_size(m.root / "registry.reg")) / 1e6;
}

void BM_Inspect(benchmark::State& state) {
  const Machine& m = TheMachine();
  for (auto _ : state) Run(m.command("inspect"));
}

BENCHMARK(BM_OneExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Inspect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
