// Simulated token library: a token whose disk device stays disabled until
// EnableDiskDevice is called, for rehearsal and tests without the hardware.
// Its settings come from the environment; tokendisk-reference.md lists them
// (and tests/check-readme-usage-and-states.sh holds it to them). Paths are
// wide-character throughout, so that it works in a folder of any name.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#define PATH_LIMIT 32768

static wchar_t state_file[PATH_LIMIT];

static const char *setting(const char *name)
{
    const char *value = getenv(name);
    return value && *value ? value : NULL;
}

static const wchar_t *path_setting(const wchar_t *name)
{
    const wchar_t *value = _wgetenv(name);
    return value && *value ? value : NULL;
}

// Decimal, 0x-hex or negative; wraps to 32 bits, so 0x80000000 reads as INT_MIN.
static int int_setting(const char *name, int fallback)
{
    const char *value = setting(name);
    return value ? (int)strtoll(value, NULL, 0) : fallback;
}

// A chatty library: its own line on the caller's standard output.
static void say(void)
{
    const char *words = setting("TOKENSIM_SAY");
    if (words) {
        printf("%s\n", words);
        fflush(stdout);
    }
}

// TOKENSIM_PRINT_<WHERE>'s text as bytes, with no line end added, on the
// standard handle itself, as a library's own writes would come; \n, \r, \0,
// \xHH and a doubled backslash stand for those bytes. TOKENSIM_PRINT_TIMES
// copies of it.
static void print_at(const char *where)
{
    char name[64];
    snprintf(name, sizeof name, "TOKENSIM_PRINT_%s", where);
    const char *text = setting(name);
    if (!text)
        return;
    static char bytes[32768];
    size_t length = 0;
    for (const char *c = text; *c && length < sizeof bytes; c++) {
        char hex[3] = {0};
        if (*c != '\\' || !c[1])
            bytes[length++] = *c;
        else if (*++c == 'n')
            bytes[length++] = '\n';
        else if (*c == 'r')
            bytes[length++] = '\r';
        else if (*c == '0')
            bytes[length++] = 0;
        else if (*c == 'x' && c[1] && c[2]) {
            hex[0] = c[1], hex[1] = c[2], c += 2;
            bytes[length++] = (char)strtol(hex, NULL, 16);
        } else
            bytes[length++] = *c;
    }
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written;
    for (int times = int_setting("TOKENSIM_PRINT_TIMES", 1); times > 0; times--)
        WriteFile(output, bytes, (DWORD)length, &written, NULL);
}

// What TOKENSIM_HANG, TOKENSIM_EXIT and TOKENSIM_TERMINATE name for WHERE
// (load, check, unload): never return, ExitProcess(4), TerminateProcess(5).
static void misbehave_at(const char *where)
{
    const char *hang = setting("TOKENSIM_HANG"), *exit_at = setting("TOKENSIM_EXIT"), *end = setting("TOKENSIM_TERMINATE");
    if (exit_at && strcmp(exit_at, where) == 0)
        ExitProcess(4);
    if (end && strcmp(end, where) == 0)
        TerminateProcess(GetCurrentProcess(), 5);
    while (hang && strcmp(hang, where) == 0)
        Sleep(INFINITE);
}

// TOKENSIM_SPAWN: a program of the library's own, left running: a copy of the
// program that loaded it, with its command line, in which the load hangs.
static void spawn(void)
{
    static wchar_t program[PATH_LIMIT], hang[64];
    if (!setting("TOKENSIM_SPAWN") || !GetModuleFileNameW(NULL, program, PATH_LIMIT))
        return;
    // The copy's environment only: this process's own stays as it was.
    DWORD had_hang = GetEnvironmentVariableW(L"TOKENSIM_HANG", hang, 64);
    SetEnvironmentVariableW(L"TOKENSIM_SPAWN", NULL);
    SetEnvironmentVariableW(L"TOKENSIM_HANG", L"load");
    STARTUPINFOW startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child;
    if (CreateProcessW(program, GetCommandLineW(), NULL, NULL, FALSE, CREATE_NO_WINDOW, NULL, NULL, &startup, &child)) {
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
    SetEnvironmentVariableW(L"TOKENSIM_SPAWN", L"1");
    SetEnvironmentVariableW(L"TOKENSIM_HANG", had_hang && had_hang < 64 ? hang : NULL);
}

static void log_call(const char *what)
{
    const wchar_t *path = path_setting(L"TOKENSIM_LOG");
    FILE *log = path ? _wfopen(path, L"ab") : NULL;
    if (log) {
        fprintf(log, "%s\n", what);
        fclose(log);
    }
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_DETACH) {
        print_at("UNLOAD");
        misbehave_at("unload");
    }
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    log_call("load");
    spawn();
    print_at("LOAD");
    misbehave_at("load");
    if (setting("TOKENSIM_LOG_ERROR_MODE")) {
        char mode[32];
        snprintf(mode, sizeof mode, "error-mode=0x%x", GetErrorMode());
        log_call(mode);
    }
    say();
    if (setting("TOKENSIM_REFUSE_LOAD"))
        return FALSE;

    const wchar_t *path = path_setting(L"TOKENSIM_STATE");
    if (path) {
        if (wcslen(path) >= PATH_LIMIT)
            return FALSE;
        wcscpy(state_file, path);
    } else {  // tokensim.state beside this DLL
        DWORD length = GetModuleFileNameW(self, state_file, PATH_LIMIT);
        wchar_t *name = length && length < PATH_LIMIT ? wcsrchr(state_file, L'\\') : NULL;
        if (!name || (size_t)(name + 1 - state_file) + wcslen(L"tokensim.state") >= PATH_LIMIT)
            return FALSE;
        wcscpy(name + 1, L"tokensim.state");
    }
    return TRUE;
}

int WINAPI CheckDiskDevice(void)
{
    log_call("CheckDiskDevice");
    // A slow token: the caller stays running, its files in use, until told.
    const wchar_t *wait_for = path_setting(L"TOKENSIM_WAIT_FOR");
    for (int waited = 0; wait_for && GetFileAttributesW(wait_for) == INVALID_FILE_ATTRIBUTES && waited < 60000; waited += 50)
        Sleep(50);
    print_at("CHECK");
    misbehave_at("check");
    if (setting("TOKENSIM_CHECK_QUITS"))
        ExitProcess(0);  // status 0, as if all went well, but no answer
    return int_setting("TOKENSIM_CHECK", GetFileAttributesW(state_file) != INVALID_FILE_ATTRIBUTES);
}

int WINAPI EnableDiskDevice(void)
{
    log_call("EnableDiskDevice");
    say();
    print_at("ENABLE");
    if (setting("TOKENSIM_ENABLE_ABORT"))
        TerminateProcess(GetCurrentProcess(), 3);  // as a crashing library would end it
    FILE *state = _wfopen(state_file, L"wb");
    int enabled = state && fputs("enabled\n", state) >= 0;
    if (state && fclose(state) != 0)
        enabled = 0;
    return enabled ? int_setting("TOKENSIM_ENABLE", 1) : 0;
}
