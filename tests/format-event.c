/* format-event.exe MODULE ID [STRING...]: the text that Event Viewer shows
   for the event ID with the insertion STRINGs, from MODULE's message table:
   FormatMessageW with FORMAT_MESSAGE_FROM_HMODULE, the ID exactly as given
   (decimal, or hexadecimal with 0x). Prints the text in UTF-8 and exits 0;
   prints "FormatMessageW: error N" and exits 1 when there is none.
   A message that names an insertion string beyond those given gets
   "<no string N>" there, for the tests to see. */
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

#define MAX_STRINGS 99

int wmain(int argc, wchar_t **argv)
{
    if (argc < 3) {
        fputs("usage: format-event.exe MODULE ID [STRING...]\n", stderr);
        return 2;
    }
    HMODULE module = LoadLibraryExW(argv[1], NULL, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
        printf("LoadLibraryExW: error %lu\n", GetLastError());
        return 1;
    }
    DWORD id = wcstoul(argv[2], NULL, 0);
    static wchar_t missing[MAX_STRINGS][32];
    const wchar_t *strings[MAX_STRINGS];
    for (int i = 0; i < MAX_STRINGS; i++) {
        _snwprintf(missing[i], 32, L"<no string %d>", i + 1);
        strings[i] = i + 3 < argc ? argv[i + 3] : missing[i];
    }
    static wchar_t text[65536];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, module, id, 0, text,
                                  65536, (va_list *)strings);
    if (length == 0) {
        printf("FormatMessageW: error %lu\n", GetLastError());
        return 1;
    }
    static char utf8[4 * 65536];
    int size = WideCharToMultiByte(CP_UTF8, 0, text, (int)length, utf8, sizeof utf8, NULL, NULL);
    fwrite(utf8, 1, size > 0 ? (size_t)size : 0, stdout);
    return 0;
}
