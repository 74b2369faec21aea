// Stand-in until the summary is written: says so and fails.
#include <cstdio>

#include "logon-summary.h"

int logon_summary(const wchar_t *, int) { std::fputs("--summary is not built yet\n", stderr); return 2; }
