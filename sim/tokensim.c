// Simulated token library: a token whose disk device stays disabled until
// EnableDiskDevice is called, for rehearsal and tests without the hardware.
// Its settings come from the environment; README lists them.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char state_file[MAX_PATH];

static const char *setting(const char *name)
{
    const char *value = getenv(name);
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
    const char *path = setting("TOKENSIM_LOG");
    FILE *log = path ? fopen(path, "ab") : NULL;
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

    const char *path = setting("TOKENSIM_STATE");
    if (path) {
        snprintf(state_file, sizeof state_file, "%s", path);
    } else {  // tokensim.state beside this DLL
        DWORD length = GetModuleFileNameA(self, state_file, sizeof state_file);
        char *name = length && length < sizeof state_file ? strrchr(state_file, '\\') : NULL;
        if (!name || (size_t)(name + 1 - state_file) + sizeof "tokensim.state" > sizeof state_file)
            return FALSE;
        strcpy(name + 1, "tokensim.state");
    }
    return TRUE;
}

int WINAPI CheckDiskDevice(void)
{
    log_call("CheckDiskDevice");
    // A slow token: the caller stays running, its files in use, until told.
    const char *wait_for = setting("TOKENSIM_WAIT_FOR");
    for (int waited = 0; wait_for && GetFileAttributesA(wait_for) == INVALID_FILE_ATTRIBUTES && waited < 60000; waited += 50)
        Sleep(50);
    return int_setting("TOKENSIM_CHECK", GetFileAttributesA(state_file) != INVALID_FILE_ATTRIBUTES);
}

int WINAPI EnableDiskDevice(void)
{
    log_call("EnableDiskDevice");
    say();
    if (setting("TOKENSIM_ENABLE_ABORT"))
        TerminateProcess(GetCurrentProcess(), 3);  // as a crashing library would end it
    FILE *state = fopen(state_file, "wb");
    int enabled = state && fputs("enabled\n", state) >= 0;
    if (state && fclose(state) != 0)
        enabled = 0;
    return enabled ? int_setting("TOKENSIM_ENABLE", 1) : 0;
}
