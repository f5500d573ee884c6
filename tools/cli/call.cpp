#include "call.h"

#include <string>

namespace dravik::cli {

namespace {

int AsInt(std::uint32_t v) { return static_cast<int>(v); }

}  // namespace

// Calls the export with its parameter shape; each pointer goes as void*, each integer as int.
bool Invoke(void* symbol, std::string_view shape, std::vector<Argument>& a, int& result) {
  using F0 = int (*)();
  using Fp = int (*)(void*);
  using Fi = int (*)(int);
  using Fpi = int (*)(void*, int);
  using Fip = int (*)(int, void*);
  using Fipii = int (*)(int, void*, int, int);
  using Fiiiip = int (*)(int, int, int, int, void*);
  if (shape == "") result = reinterpret_cast<F0>(symbol)();
  else if (shape == "p") result = reinterpret_cast<Fp>(symbol)(a[0].pointer());
  else if (shape == "i") result = reinterpret_cast<Fi>(symbol)(AsInt(a[0].number));
  else if (shape == "pi") result = reinterpret_cast<Fpi>(symbol)(a[0].pointer(), AsInt(a[1].number));
  else if (shape == "ip") result = reinterpret_cast<Fip>(symbol)(AsInt(a[0].number), a[1].pointer());
  else if (shape == "ipii")
    result = reinterpret_cast<Fipii>(symbol)(AsInt(a[0].number), a[1].pointer(),
                                             AsInt(a[2].number), AsInt(a[3].number));
  else if (shape == "iiiip")
    result = reinterpret_cast<Fiiiip>(symbol)(AsInt(a[0].number), AsInt(a[1].number),
                                              AsInt(a[2].number), AsInt(a[3].number),
                                              a[4].pointer());
  else return false;
  return true;
}

// The export's entry point in the loaded library, under its decorated name first.
void* FindExportSymbol(ExportLoader& loader, const ExportInfo& info) {
  void* symbol = loader.find(std::string(info.windowsSymbol));
  if (symbol == nullptr) symbol = loader.find(std::string(info.name));
  return symbol;
}

CallOutcome CallSymbol(void* symbol, const ExportInfo& info, std::vector<Argument>& args,
                       bool trace) {
  char shapeBuffer[8];
  CallOutcome outcome;
  outcome.called = Invoke(symbol, ShapeOf(info, shapeBuffer, sizeof shapeBuffer), args, outcome.result);
  // Before the listener's own calls can overwrite it.
  outcome.lastError = LastErrorCode();
  if (trace) StopTraceListener();
  return outcome;
}

}  // namespace dravik::cli
