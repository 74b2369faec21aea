// tokendisk: enable the token's disk device when the token library's check fails.
#include <cstdio>

#include "token-library.h"

int main()
{
    TokenLibrary token;
    if (!token_library_load(&token))
        return 0;

    // fputs, not printf: mingw's libstdc++ forces its own printf
    // (__USE_MINGW_ANSI_STDIO), about 30 KB, where the whole program is 18 KB.
    if (token.check_disk_device() != 0) {
        std::fputs("check ok!\n", stdout);
        return 0;
    }
    std::fputs("EnableDiskDevice!\n", stdout);
    std::fflush(stdout);  // out before the library's code runs, whatever that code does
    token.enable_disk_device();
    return 0;
}
