// A stand-in for a program that only has to be seen running: one of the maker's boot-record
// tools, or one of Windows' own programs (format.com, Chkdsk.exe) on a test machine. It logs
// its command line (command_log.h) and exits with 0.
#include "command_log.h"

#ifndef STANDIN_NAME
#error "STANDIN_NAME names the tool this program stands in for"
#endif

int main(int argc, char** argv) {
  standin::LogCommandLine(STANDIN_NAME, argc, argv);
  return 0;
}
