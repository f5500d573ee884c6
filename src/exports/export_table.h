// The one description of the exports: symbol, parameters with their kinds and buffer sizes, and
// what the result means. It drives the command line, its --list, the export-table tests and the
// check that docs/exports.md has a section for every export. Each export lands with its row.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace dravik {

enum class ParamKind {
  Int,        // a 32-bit signed integer
  Unsigned,   // a 32-bit unsigned integer
  InWide,     // a terminated wide string the export reads
  InOutWide,  // a wide buffer of `size` characters: read on entry, written on return
  OutWide,    // a wide buffer of `size` characters the export writes
  InNarrow,   // a terminated narrow string the export reads
  OutNarrow,  // a narrow buffer of `size` characters the export writes
};

struct ParamInfo {
  std::string_view name;
  ParamKind kind;
  std::size_t size;  // characters, for buffers; 0 otherwise
};

struct ExportInfo {
  std::string_view name;           // as the host build exports it and the command line calls it
  std::string_view windowsSymbol;  // as Dravik.dll exports it
  std::string_view folder;         // the subsystem it calls: src/FOLDER/, entry in src/exports/FOLDER.cpp
  std::span<const ParamInfo> params;
  bool changesMachine;             // disks, volumes or files: the Windows command asks for --yes
  std::string_view summary;
  std::string_view results;        // what the result means, as docs/exports.md says it
};

std::span<const ExportInfo> Exports();
const ExportInfo* FindExport(std::string_view name);

// The parameter shape, one letter per parameter: 'i' for integers, 'p' for pointers.
std::string_view ShapeOf(const ExportInfo& info, char* buffer, std::size_t capacity);

}  // namespace dravik
