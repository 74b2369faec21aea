// Simulated token library: a token whose disk device stays disabled until
// EnableDiskDevice is called, for rehearsal and tests without the hardware.
// Its settings come from the environment; README lists them. Paths are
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
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    log_call("load");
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
    return int_setting("TOKENSIM_CHECK", GetFileAttributesW(state_file) != INVALID_FILE_ATTRIBUTES);
}

int WINAPI EnableDiskDevice(void)
{
    log_call("EnableDiskDevice");
    say();
    if (setting("TOKENSIM_ENABLE_ABORT"))
        TerminateProcess(GetCurrentProcess(), 3);  // as a crashing library would end it
    FILE *state = _wfopen(state_file, L"wb");
    int enabled = state && fputs("enabled\n", state) >= 0;
    if (state && fclose(state) != 0)
        enabled = 0;
    return enabled ? int_setting("TOKENSIM_ENABLE", 1) : 0;
}
