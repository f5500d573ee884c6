/* Every nation Windows knows (EnumSystemGeoID, GEOCLASS_NATION) with the ISO 3166 alpha-3 code
 * GetGeoInfoA gives for it, one "id|code" line each, sorted by id. Run under Wine by
 * make-nations; its output is the host build's nation table. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static GEOID ids[4096];
static int count;

static BOOL CALLBACK Collect(GEOID id) {
  if (count < (int)(sizeof ids / sizeof ids[0])) ids[count++] = id;
  return TRUE;
}

static int ById(const void* a, const void* b) {
  const GEOID x = *(const GEOID*)a, y = *(const GEOID*)b;
  return x < y ? -1 : x > y;
}

int main(void) {
  if (!EnumSystemGeoID(GEOCLASS_NATION, 0, Collect)) {
    fprintf(stderr, "EnumSystemGeoID failed: %lu\n", GetLastError());
    return 1;
  }
  qsort(ids, (size_t)count, sizeof ids[0], ById);
  for (int i = 0; i < count; ++i) {
    char code[20] = {0};
    if (GetGeoInfoA(ids[i], GEO_ISO3, code, sizeof code, 0) > 0 && code[0] != '\0')
      printf("%ld|%s\n", (long)ids[i], code);
  }
  return 0;
}
