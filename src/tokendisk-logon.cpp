// tokendisk-logon.exe: the administrator's runner of tokendisk.exe. It runs the
// tokendisk.exe beside it with a time limit, prints the outcome in one line,
// exits with a status for it, and can append a line to a log on a share.
//   tokendisk-logon.exe [--log FOLDER] [--timeout SECONDS] [--check-only]
//   tokendisk-logon.exe --summary FOLDER [--since DAYS]
// Its own output goes straight to the standard handles it started with: a
// library's code that it loads, or that tokendisk.exe loads, never joins it.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <cstdio>
#include <cwchar>

#include "logon-log.h"
#include "logon-summary.h"
#include "token-library.h"

const DWORD DEFAULT_TIMEOUT_SECONDS = 60;
const long MAX_TIMEOUT_SECONDS = 86400;
const long MAX_SINCE_DAYS = 36500;
const DWORD PATH_LIMIT = 32768;  // the longest path Windows has
const char USAGE[] =
    "usage: tokendisk-logon.exe [--log FOLDER] [--timeout SECONDS] [--check-only]\r\n"
    "       tokendisk-logon.exe --summary FOLDER [--since DAYS]\r\n";

struct Options {
    const wchar_t *log_folder;      // NULL: no log
    DWORD timeout_seconds;
    bool check_only;
    const wchar_t *summary_folder;  // NULL: a run
    int since_days;                 // -1 without --since
};

struct Outcome {
    char line[sizeof LogonOutcome::line];  // printed and logged
    int status;
    wchar_t library[PATH_LIMIT];    // the library's path for the log, "" for none
};

// The handles the runner started with; its own output goes there only.
static HANDLE standard_output, standard_error;

// Writes TEXT to HANDLE, through the one writer of the log's programs.
static void write_text(HANDLE handle, const wchar_t *text)
{
    static char utf8[4 * PATH_LIMIT];
    int size = WideCharToMultiByte(CP_UTF8, 0, text, (int)wcslen(text), utf8, sizeof utf8, NULL, NULL);
    if (size > 0)
        logon_write(handle, utf8, (size_t)size);
}

static void write_ascii(HANDLE handle, const char *text) { logon_write(handle, text, strlen(text)); }

// FORMAT takes WHAT (%ls) and WHY (%hs).
static void complain(const wchar_t *format, const wchar_t *what, const char *why)
{
    wchar_t message[PATH_LIMIT + 200];
    _snwprintf(message, PATH_LIMIT + 199, format, what, why);
    message[PATH_LIMIT + 199] = 0;
    write_text(standard_error, message);
}

// A whole number from 0 to MAX in decimal digits only, into *NUMBER.
static bool parse_number(const wchar_t *text, long max, long *number)
{
    if (!text || !*text)
        return false;
    long value = 0;
    for (; *text; text++) {
        if (*text < L'0' || *text > L'9' || value > (max - (*text - L'0')) / 10)
            return false;
        value = value * 10 + (*text - L'0');
    }
    *number = value;
    return true;
}

// Reads the options into *OPTIONS; false, after saying why on standard error,
// when they are not the usage's.
static bool parse_options(int argc, wchar_t **argv, Options *options)
{
    *options = Options{NULL, DEFAULT_TIMEOUT_SECONDS, false, NULL, -1};
    bool run_option = false, since = false;
    for (int i = 1; i < argc; i++) {
        const wchar_t *option = argv[i], *value = i + 1 < argc ? argv[i + 1] : NULL;
        long number;
        if (wcscmp(option, L"--check-only") == 0) {
            options->check_only = run_option = true;
            continue;
        } else if (wcscmp(option, L"--log") == 0 && value && *value) {
            options->log_folder = value;
            run_option = true;
        } else if (wcscmp(option, L"--timeout") == 0 && parse_number(value, MAX_TIMEOUT_SECONDS, &number) && number > 0) {
            options->timeout_seconds = (DWORD)number;
            run_option = true;
        } else if (wcscmp(option, L"--summary") == 0 && value && *value) {
            options->summary_folder = value;
        } else if (wcscmp(option, L"--since") == 0 && parse_number(value, MAX_SINCE_DAYS, &number)) {
            options->since_days = (int)number;
            since = true;
        } else {
            static wchar_t why[PATH_LIMIT + 100];
            if (wcscmp(option, L"--timeout") == 0)
                _snwprintf(why, PATH_LIMIT, L"%ls needs a number of seconds from 1 to %ld", option, MAX_TIMEOUT_SECONDS);
            else if (wcscmp(option, L"--since") == 0)
                _snwprintf(why, PATH_LIMIT, L"%ls needs a number of days from 0 to %ld", option, MAX_SINCE_DAYS);
            else if (wcscmp(option, L"--log") == 0 || wcscmp(option, L"--summary") == 0)
                _snwprintf(why, PATH_LIMIT, L"%ls needs a folder", option);
            else
                _snwprintf(why, PATH_LIMIT, L"unknown option %ls", option);
            why[PATH_LIMIT] = 0;
            complain(L"tokendisk-logon.exe: %ls%hs\r\n", why, "");
            return false;
        }
        i++;
    }
    if (options->summary_folder ? run_option : since) {
        complain(L"tokendisk-logon.exe: %ls%hs\r\n", options->summary_folder ? L"--summary takes only --since" : L"--since goes with --summary", "");
        return false;
    }
    return true;
}

// Writes into FOLDER the folder of this program, ending in "\".
static bool own_folder(wchar_t *folder)
{
    DWORD length = GetModuleFileNameW(NULL, folder, PATH_LIMIT);
    if (length == 0 || length >= PATH_LIMIT)
        return false;
    wchar_t *name = wcsrchr(folder, L'\\');
    if (!name)
        return false;
    name[1] = 0;
    return true;
}

static Outcome *set_outcome(Outcome *outcome, const LogonOutcome &said)
{
    memcpy(outcome->line, said.line, sizeof outcome->line);
    outcome->status = said.status;
    return outcome;
}

// What tokendisk.exe printed. Only its own two lines can decide the outcome,
// and only as whole lines, each ended by a line end; a library it loads
// shares its standard output and may print anything before them and after.
struct Said {
    HANDLE pipe;
    bool check_ok, enable;
};

// Reads the child's output to its end, line by line, keeping only whether
// each of the program's two lines came as a whole line.
static DWORD WINAPI read_output(void *parameter)
{
    Said *said = static_cast<Said *>(parameter);
    char chunk[4096], line[32];
    size_t length = 0;
    bool too_long = false;
    DWORD count;
    while (ReadFile(said->pipe, chunk, sizeof chunk, &count, NULL) && count > 0) {
        for (DWORD i = 0; i < count; i++) {
            if (chunk[i] != '\n') {
                too_long = too_long || length == sizeof line - 1;
                if (!too_long)
                    line[length++] = chunk[i];
                continue;
            }
            if (length > 0 && line[length - 1] == '\r')
                length--;
            line[length] = 0;
            if (!too_long && strcmp(line, "check ok!") == 0)
                said->check_ok = true;
            if (!too_long && strcmp(line, "EnableDiskDevice!") == 0)
                said->enable = true;
            length = 0;
            too_long = false;
        }
    }
    return 0;
}

// Runs PROGRAM (tokendisk.exe) as a child: no window, standard input from
// NUL, standard output through a pipe, standard error to NUL, in a job that
// ends it and whatever it started when the time limit is reached or this
// program ends.
static Outcome *run_program(const wchar_t *program, DWORD timeout_seconds, Outcome *outcome)
{
    DWORD attributes = GetFileAttributesW(program);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return set_outcome(outcome, logon_exe_missing);

    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, NULL, TRUE};
    Said said = {NULL, false, false};
    HANDLE output = NULL;
    HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, NULL);
    HANDLE errors = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, NULL);
    if (input == INVALID_HANDLE_VALUE || errors == INVALID_HANDLE_VALUE || !CreatePipe(&said.pipe, &output, &inheritable, 0) ||
        !SetHandleInformation(said.pipe, HANDLE_FLAG_INHERIT, 0))
        return set_outcome(outcome, logon_exe_missing);

    // Only these three handles reach the child, whatever else is inheritable.
    HANDLE handles[3] = {input, output, errors};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(NULL, 1, 0, &size);
    static char attribute_buffer[256];
    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = errors;
    DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED;
    if (size <= sizeof attribute_buffer) {
        startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_buffer);
        if (InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size) &&
            UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof handles, NULL, NULL))
            flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    static wchar_t command_line[PATH_LIMIT + 2];
    _snwprintf(command_line, PATH_LIMIT + 1, L"\"%ls\"", program);
    PROCESS_INFORMATION child;
    BOOL started = CreateProcessW(program, command_line, NULL, NULL, TRUE, flags, NULL, NULL, &startup.StartupInfo, &child);
    DWORD start_error = GetLastError();
    CloseHandle(input);
    CloseHandle(output);  // the child's copy is the pipe's only writer: its end is the output's end
    CloseHandle(errors);
    if (!started) {
        if (start_error != ERROR_FILE_NOT_FOUND && start_error != ERROR_PATH_NOT_FOUND) {
            char why[32];
            snprintf(why, sizeof why, "Windows error %lu", start_error);
            complain(L"tokendisk-logon.exe: cannot start \"%ls\": %hs\r\n", program, why);
        }
        CloseHandle(said.pipe);
        return set_outcome(outcome, logon_exe_missing);
    }

    // Where the runner is in a job that allows no other (Windows 7), the
    // child stays outside one: the time limit still ends it, though not what
    // it started.
    HANDLE job = CreateJobObjectW(NULL, NULL);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job && !(SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) &&
                 AssignProcessToJobObject(job, child.hProcess))) {
        CloseHandle(job);
        job = NULL;
    }
    HANDLE reader = CreateThread(NULL, 0, read_output, &said, 0, NULL);
    ResumeThread(child.hThread);
    bool timed_out = WaitForSingleObject(child.hProcess, timeout_seconds * 1000) == WAIT_TIMEOUT;
    if (timed_out)
        TerminateProcess(child.hProcess, 1);
    WaitForSingleObject(child.hProcess, 5000);
    if (job)
        TerminateJobObject(job, 1);  // what the program or its library started
    // The pipe ends when its last writer does; one the job could not end is not waited for.
    if (reader)
        WaitForSingleObject(reader, 5000);
    DWORD exit_code = 1;
    GetExitCodeProcess(child.hProcess, &exit_code);
    if (job)
        CloseHandle(job);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);

    if (timed_out)
        return set_outcome(outcome, logon_timed_out(timeout_seconds));
    // tokendisk.exe always exits with 0: any other status came from
    // something that ended it (a crash in the library, say).
    if (exit_code != 0)
        return set_outcome(outcome, logon_ended_with(exit_code));
    // The rule for a library that prints the program's own words: "check
    // ok!" wins. The program prints exactly one of the two lines, and both
    // in one output mean that the library printed the other. A passed check
    // is never reported as an enabling by a library's "EnableDiskDevice!",
    // before the program's line or after it; what cannot be told apart is a
    // library that prints "check ok!" itself while the program enables.
    if (said.check_ok)
        return set_outcome(outcome, logon_check_ok);
    if (said.enable)
        return set_outcome(outcome, logon_enabled);
    return set_outcome(outcome, logon_not_usable);
}

// --check-only: the library found by tokendisk.exe's own search is loaded
// here, and only its CheckDiskDevice is called, in a thread of its own that
// the time limit does not wait for.
struct CheckOnly {
    Outcome *outcome;
    volatile LONG library_known;  // outcome->library holds the library's path
};

static DWORD WINAPI check_only_worker(void *parameter)
{
    CheckOnly *check = static_cast<CheckOnly *>(parameter);
    Outcome *outcome = check->outcome;
    TokenLibrary token;
    bool usable = token_library_load(&token);
    HMODULE found = token.module ? token.module : token_library_find();  // one that refused to load too
    if (!found || !GetModuleFileNameW(found, outcome->library, PATH_LIMIT))
        outcome->library[0] = 0;
    InterlockedExchange(&check->library_known, 1);
    if (!usable)
        set_outcome(outcome, logon_not_usable);
    else if (token.check_disk_device() != 0)
        set_outcome(outcome, logon_check_ok);
    else
        set_outcome(outcome, logon_disabled);
    return 0;
}

static Outcome *check_only(DWORD timeout_seconds, Outcome *outcome)
{
    // The library's own lines, on its load, in its check or at its unload,
    // go nowhere: through the standard handles, or the C runtime that this
    // program shares with it.
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    SetStdHandle(STD_OUTPUT_HANDLE, nul);
    SetStdHandle(STD_ERROR_HANDLE, nul);
    int nul_fd = _open("NUL", _O_WRONLY);
    if (nul_fd >= 0) {
        _dup2(nul_fd, 1);
        _dup2(nul_fd, 2);
    }
    static CheckOnly check;
    check.outcome = outcome;
    set_outcome(outcome, LogonOutcome{"", logon_status_abnormal});
    HANDLE worker = CreateThread(NULL, 0, check_only_worker, &check, 0, NULL);
    if (!worker)
        return set_outcome(outcome, logon_not_usable);
    if (WaitForSingleObject(worker, timeout_seconds * 1000) == WAIT_TIMEOUT) {
        set_outcome(outcome, logon_timed_out(timeout_seconds));
        if (!InterlockedCompareExchange(&check.library_known, 1, 1))
            wcscpy(outcome->library, L"unknown");  // still loading it
    }
    return outcome;
}

// The file's version as its version information gives it in words (its
// first language's FileVersion), else in numbers; "none" without one.
static void file_version(const wchar_t *path, wchar_t *version, size_t size)
{
    _snwprintf(version, size, L"none");
    DWORD ignored, length = *path ? GetFileVersionInfoSizeW(path, &ignored) : 0;
    static char info[65536];
    if (length == 0 || length > sizeof info || !GetFileVersionInfoW(path, 0, length, info))
        return;
    struct { WORD language, code_page; } *translation;
    wchar_t *words, query[64];
    UINT words_length;
    if (VerQueryValueW(info, L"\\VarFileInfo\\Translation", (void **)&translation, &words_length) && words_length >= 4) {
        _snwprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\FileVersion", translation->language, translation->code_page);
        if (VerQueryValueW(info, query, (void **)&words, &words_length) && words_length > 1 && *words) {
            _snwprintf(version, size, L"%ls", words);
            version[size - 1] = 0;
            return;
        }
    }
    VS_FIXEDFILEINFO *fixed;
    if (VerQueryValueW(info, L"\\", (void **)&fixed, &words_length) && words_length >= sizeof *fixed)
        _snwprintf(version, size, L"%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                   HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
}

// The computer's name from Windows, never the environment, made a file's
// name (logon_file_name); NAME holds SIZE characters.
static void computer_name(wchar_t *name, DWORD size)
{
    static wchar_t windows_name[256];
    DWORD length = 256;
    if (!GetComputerNameW(windows_name, &length) || length + 2 > size)
        length = 0;  // named "_"
    logon_file_name(windows_name, length, name);
}

// DOMAIN\user of this process's token, never the environment; its SID when
// the name cannot be looked up.
static void user_name(wchar_t *user, size_t size)
{
    wcscpy(user, L"unknown");
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return;
    static char buffer[1024];
    DWORD length;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length)) {
        PSID sid = reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid;
        wchar_t name[256], domain[256], *text;
        DWORD name_length = 256, domain_length = 256;
        SID_NAME_USE use;
        if (LookupAccountSidW(NULL, sid, name, &name_length, domain, &domain_length, &use))
            _snwprintf(user, size, L"%ls\\%ls", domain, name);
        else if (ConvertSidToStringSidW(sid, &text)) {
            _snwprintf(user, size, L"%ls", text);
            LocalFree(text);
        }
        user[size - 1] = 0;
    }
    CloseHandle(token);
}

// A field of the log: no tab or line end in it.
static void tab_safe(wchar_t *field)
{
    for (; *field; field++)
        if (*field < 0x20)
            *field = L' ';
}

// Appends the run's line to FOLDER\COMPUTER.log, with a byte-order mark and
// the header first in a new file; says why on standard error when it
// cannot. The file is opened for appending and nothing else (FILE_APPEND_DATA:
// a share can grant that and not FILE_WRITE_DATA), and other writers are
// kept out until the line is written: the run that finds the file empty
// writes the header, and no other run's line comes before it.
static void append_log_line(const wchar_t *folder, const SYSTEMTIME *time, const Outcome *outcome,
                            const wchar_t *program)
{
    static wchar_t computer[258], user[600], program_version[256], library[PATH_LIMIT], library_version[256],
        path[PATH_LIMIT + 300], line[2 * PATH_LIMIT];
    computer_name(computer, 258);
    user_name(user, 600);
    file_version(program, program_version, 256);
    _snwprintf(library, PATH_LIMIT, L"%ls", *outcome->library ? outcome->library : L"none");
    if (wcscmp(library, L"unknown") == 0 || wcscmp(library, L"none") == 0)
        wcscpy(library_version, library);
    else
        file_version(library, library_version, 256);
    tab_safe(user);
    tab_safe(program_version);
    tab_safe(library);
    tab_safe(library_version);
    _snwprintf(line, 2 * PATH_LIMIT - 1, L"%04u-%02u-%02uT%02u:%02u:%02uZ\t%ls\t%ls\t%hs\t%d\t%ls\t%ls\t%ls\r\n",
               time->wYear, time->wMonth, time->wDay, time->wHour, time->wMinute, time->wSecond, computer, user,
               outcome->line, outcome->status, program_version, library, library_version);
    line[2 * PATH_LIMIT - 1] = 0;
    // UTF-8's byte-order mark and the header, then the line, for a new file.
    static const char header[] = "\xEF\xBB\xBF" LOGON_LOG_HEADER "\r\n";
    const size_t header_size = sizeof header - 1;
    static char text[sizeof header + 8 * PATH_LIMIT];
    memcpy(text, header, header_size);
    int line_size = WideCharToMultiByte(CP_UTF8, 0, line, -1, text + header_size, sizeof text - header_size, NULL, NULL) - 1;

    size_t folder_length = logon_folder_length(folder);
    _snwprintf(path, PATH_LIMIT + 299, L"%.*ls\\%ls.log", (int)folder_length, folder, computer);
    path[PATH_LIMIT + 299] = 0;

    HANDLE log = INVALID_HANDLE_VALUE;
    DWORD error = 0, waited = 0, pause = 5 + GetCurrentProcessId() % 16;
    while (line_size > 0) {
        log = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        error = GetLastError();
        if (log != INVALID_HANDLE_VALUE || (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) ||
            waited >= logon_retry_milliseconds)
            break;
        Sleep(pause);
        waited += pause;
    }
    if (line_size <= 0) {
        error = ERROR_INVALID_DATA;
    } else if (log != INVALID_HANDLE_VALUE) {
        LARGE_INTEGER size;
        bool empty = GetFileSizeEx(log, &size) && size.QuadPart == 0;
        const char *start = empty ? text : text + header_size;
        DWORD length = (DWORD)line_size + (empty ? header_size : 0), written = 0;
        error = WriteFile(log, start, length, &written, NULL) && written == length ? 0 : GetLastError();
        if (!CloseHandle(log) && !error)
            error = GetLastError();
    }
    char why[64];
    if (error)
        complain(L"tokendisk-logon.exe: cannot append to \"%ls\": %hs\r\n", path, logon_error_words(error, why, sizeof why));
}

// A copy of the standard handle WHICH, which outlives what --check-only does
// to the handle itself; the handle itself when it cannot be copied.
static HANDLE own_copy(DWORD which)
{
    HANDLE handle = GetStdHandle(which), copy;
    return DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS) ? copy : handle;
}

int wmain(int argc, wchar_t **argv)
{
    standard_output = own_copy(STD_OUTPUT_HANDLE);
    standard_error = own_copy(STD_ERROR_HANDLE);
    Options options;
    if (!parse_options(argc, argv, &options)) {
        write_ascii(standard_error, USAGE);
        return logon_status_usage;
    }
    if (options.summary_folder)
        return logon_summary(options.summary_folder, options.since_days);

    SYSTEMTIME started;
    GetSystemTime(&started);
    static wchar_t program[PATH_LIMIT + 16];
    static Outcome outcome;
    bool found = own_folder(program);
    wcscat(program, L"tokendisk.exe");
    if (options.check_only)
        check_only(options.timeout_seconds, &outcome);
    else if (!found)
        set_outcome(&outcome, logon_exe_missing);
    else
        run_program(program, options.timeout_seconds, &outcome);
    write_ascii(standard_output, outcome.line);
    write_ascii(standard_output, "\r\n");

    if (options.log_folder) {
        if (!options.check_only) {  // the file the program's search finds, none of its code run
            HMODULE library = token_library_find();
            if (!library || !GetModuleFileNameW(library, outcome.library, PATH_LIMIT))
                outcome.library[0] = 0;
        }
        append_log_line(options.log_folder, &started, &outcome, found ? program : L"");
    }
    // A check that is still running holds the library's code: its unload at
    // the exit must not run beside it.
    if (options.check_only && outcome.status == logon_status_abnormal)
        TerminateProcess(GetCurrentProcess(), logon_status_abnormal);
    return outcome.status;
}
