// One call of an export of the loaded library, its arguments held in buffers of the sizes the
// export table gives: the export call on the command line and the recorded answers
// (answers.json) both go through it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "exports/export_table.h"
#include "loader.h"

namespace dravik::cli {

struct Argument {
  std::uint32_t number = 0;
  std::vector<char16_t> wide;  // wide buffers, terminated
  std::vector<char> narrow;    // narrow buffers, terminated
  void* pointer() {
    if (!wide.empty()) return wide.data();
    if (!narrow.empty()) return narrow.data();
    return nullptr;
  }
};

// Calls the export with its parameter shape; each pointer goes as void*, each integer as int.
// False for a shape it has no caller for.
bool Invoke(void* symbol, std::string_view shape, std::vector<Argument>& a, int& result);

// The export's entry point in the loaded library, under its decorated name first.
void* FindExportSymbol(ExportLoader& loader, const ExportInfo& info);

struct CallOutcome {
  bool called = false;
  int result = 0;
  std::uint32_t lastError = 0;
};

// The call, with the system's last error taken at once; with `trace`, the trace listener is
// stopped after it.
CallOutcome CallSymbol(void* symbol, const ExportInfo& info, std::vector<Argument>& args,
                       bool trace);

}  // namespace dravik::cli
