/* A C caller built with mingw-w64 against the installed header and lib/libDravik.dll.a. Exit 7
 * when the exports it links answer within their documented ranges. */
#include <dravik/dravik.h>
#include <string.h>

int main(void) {
  char abbr[DRAVIK_COUNTRY_ABBR_CHARS];
  memset(abbr, 0, sizeof abbr);
  if (GetCountryAbbrName(abbr) != 1 || strlen(abbr) != 3) return 1;
  if (IsBrymPlatform() < -1 || IsBrymPlatform() > 1) return 2;
  return 7;
}
