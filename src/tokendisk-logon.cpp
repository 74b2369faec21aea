// tokendisk-logon.exe: the administrator's runner of tokendisk.exe. It runs the
// tokendisk.exe beside it with a time limit, prints the outcome in one line,
// exits with a status for it, and can append a line to a log on a share and
// write an event to the Application log (logon-events.h); or sums up the
// logs (--summary); or, with --watch, runs once more each time devices
// arrive (logon-watch.h). Its usage is src/logon-usage.txt.
// Its own output goes straight to the standard handles it started with. The
// vendor's library's code never runs in it: tokendisk.exe runs it, and
// --check-only runs its check in a child of its own (--check-child).
#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "logon-events.h"
#include "logon-log.h"
#include "logon-summary.h"
#include "logon-usage.h"
#include "logon-watch.h"
#include "token-library.h"

const DWORD DEFAULT_TIMEOUT_SECONDS = 60;
const long MAX_TIMEOUT_SECONDS = 86400;
const long MAX_SINCE_DAYS = 36500;
const DWORD PATH_LIMIT = 32768;  // the longest path Windows has
// Not in the usage (src/logon-usage.txt): --check-child HANDLE, alone, is the child that
// --check-only starts (the runner itself) to run the library's check in a
// process of its own; HANDLE, in decimal, is the pipe for its report.
const wchar_t CHECK_CHILD_OPTION[] = L"--check-child";

struct Options {
    const wchar_t *log_folder;      // NULL: no log
    DWORD timeout_seconds;
    bool check_only;
    const wchar_t *summary_folder;  // NULL: a run
    int since_days;                 // -1 without --since
    const wchar_t *expect_file;     // NULL without --expect
    bool needs_a_look_only;         // --needs-a-look
    HANDLE report;                  // --check-child's pipe; NULL: not the child
    bool event_log = false;
    bool watch = false;             // --watch: a run now and one each time devices arrive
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

// --help, -h or /? anywhere among the arguments, as GNU tools and Windows'
// own have them: whatever else is given, even a value that another option
// would take (no one means a folder of that name), the usage is what was
// asked for.
static bool asks_for_help(int argc, wchar_t **argv)
{
    for (int i = 1; i < argc; i++)
        if (wcscmp(argv[i], L"--help") == 0 || wcscmp(argv[i], L"-h") == 0 || wcscmp(argv[i], L"/?") == 0)
            return true;
    return false;
}

// Reads the options into *OPTIONS; false, after saying why on standard error,
// when they are not the usage's.
static bool parse_options(int argc, wchar_t **argv, Options *options)
{
    *options = Options{NULL, DEFAULT_TIMEOUT_SECONDS, false, NULL, -1, NULL, false, NULL};
    bool run_option = false, summary_option = false;
    // An option given twice is refused: which one a script meant is not for
    // the runner to guess (the last --log would win without a word).
    static const wchar_t *const names[] = {L"--check-only", L"--log", L"--event-log", L"--timeout", L"--summary", L"--since",
                                           L"--expect", L"--needs-a-look", L"--watch", CHECK_CHILD_OPTION};
    bool given[sizeof names / sizeof *names] = {};
    for (int i = 1; i < argc; i++) {
        const wchar_t *option = argv[i], *value = i + 1 < argc ? argv[i + 1] : NULL;
        long number;
        bool twice = false;
        for (size_t name = 0; name < sizeof names / sizeof *names; name++)
            if (wcscmp(option, names[name]) == 0) {
                twice = given[name];
                given[name] = true;
            }
        if (twice) {
            complain(L"tokendisk-logon.exe: %ls given twice%hs\r\n", option, "");
            return false;
        } else if (wcscmp(option, CHECK_CHILD_OPTION) == 0 && argc == 3 && parse_number(value, 0x7FFFFFFF, &number)) {
            options->report = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(number));
        } else if (wcscmp(option, L"--check-only") == 0) {
            options->check_only = run_option = true;
            continue;
        } else if (wcscmp(option, L"--event-log") == 0) {
            options->event_log = run_option = true;
            continue;
        } else if (wcscmp(option, L"--watch") == 0) {
            options->watch = run_option = true;
            continue;
        } else if (wcscmp(option, L"--needs-a-look") == 0) {
            options->needs_a_look_only = summary_option = true;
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
            summary_option = true;
        } else if (wcscmp(option, L"--expect") == 0 && value && *value) {
            options->expect_file = value;
            summary_option = true;
        } else {
            static wchar_t why[PATH_LIMIT + 100];
            if (wcscmp(option, L"--timeout") == 0)
                _snwprintf(why, PATH_LIMIT, L"%ls needs a number of seconds from 1 to %ld", option, MAX_TIMEOUT_SECONDS);
            else if (wcscmp(option, L"--since") == 0)
                _snwprintf(why, PATH_LIMIT, L"%ls needs a number of days from 0 to %ld", option, MAX_SINCE_DAYS);
            else if (wcscmp(option, L"--log") == 0 || wcscmp(option, L"--summary") == 0)
                _snwprintf(why, PATH_LIMIT, L"%ls needs a folder", option);
            else if (wcscmp(option, L"--expect") == 0)
                _snwprintf(why, PATH_LIMIT, L"%ls needs a file", option);
            else
                _snwprintf(why, PATH_LIMIT, L"unknown option %ls", option);
            why[PATH_LIMIT] = 0;
            complain(L"tokendisk-logon.exe: %ls%hs\r\n", why, "");
            return false;
        }
        i++;
    }
    if (options->summary_folder ? run_option : summary_option) {
        complain(L"tokendisk-logon.exe: %ls%hs\r\n", options->summary_folder ? L"--summary takes only --since, --expect and --needs-a-look" : L"--since, --expect and --needs-a-look go with --summary", "");
        return false;
    }
    // A watcher's runs are the plain run's: a check-only watcher would
    // report a disabled device all day and enable nothing.
    if (options->watch && options->check_only) {
        complain(L"tokendisk-logon.exe: %ls%hs\r\n", L"--watch and --check-only do not go together", "");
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

// What the child printed: the words that it prints itself decide the
// outcome, and only when a line end follows them directly. tokendisk.exe
// writes its words and their line end in one write, so they end a line,
// wherever that line began: at its start, or after a library's words that
// had no line end. The program's words in the middle of a library's line do
// not count; only a library that prints them, followed by a line end, can
// mislead.
struct Said {
    HANDLE pipe;
    const LogonOutcome *const *words;  // the child's own words, the first seen wins
    int word_count;
    bool seen[3];                      // whether each of WORDS ended a line
};
// tokendisk.exe's two lines, "check ok!" first (see run_program); the
// check-only child's three, on a pipe of its own.
static const LogonOutcome *const program_words[] = {&logon_check_ok, &logon_enabled};
static const LogonOutcome *const check_child_words[] = {&logon_check_ok, &logon_disabled, &logon_not_usable};

// Reads the child's output to its end, keeping of each line only its last
// bytes (enough for the longest words and a CR), so that a line of any
// length costs nothing.
static DWORD WINAPI read_output(void *parameter)
{
    Said *said = static_cast<Said *>(parameter);
    char chunk[4096], tail[24];
    size_t length = 0;
    DWORD count;
    while (ReadFile(said->pipe, chunk, sizeof chunk, &count, NULL) && count > 0) {
        for (DWORD i = 0; i < count; i++) {
            if (chunk[i] != '\n') {
                if (length == sizeof tail) {
                    memmove(tail, tail + 1, sizeof tail - 1);
                    length--;
                }
                tail[length++] = chunk[i];
                continue;
            }
            size_t end = length > 0 && tail[length - 1] == '\r' ? length - 1 : length;
            for (int word = 0; word < said->word_count; word++) {
                const char *words = said->words[word]->line;
                size_t size = strlen(words);
                if (end >= size && memcmp(tail + end - size, words, size) == 0)
                    said->seen[word] = true;
            }
            length = 0;
        }
    }
    return 0;
}

// Runs PROGRAM as a child: no window, standard input from NUL, standard
// error to NUL, in a job that ends it and whatever it started when the time
// limit is reached or this program ends. tokendisk.exe's standard output is
// a pipe that read_output reads. With CHECK_CHILD, PROGRAM is this runner,
// started with --check-child and the handle of a pipe of its own: its
// standard output goes to NUL with the library's, and only its report
// reaches the pipe.
static Outcome *run_program(const wchar_t *program, bool check_child, DWORD timeout_seconds, Outcome *outcome)
{
    DWORD attributes = GetFileAttributesW(program);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return set_outcome(outcome, logon_exe_missing);

    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, NULL, TRUE};
    // Its own block, which a reader that outlives the run keeps (see below).
    Said *said = static_cast<Said *>(calloc(1, sizeof(Said)));
    if (!said)
        return set_outcome(outcome, logon_exe_missing);
    *said = Said{NULL, check_child ? check_child_words : program_words, check_child ? 3 : 2, {false, false, false}};
    HANDLE output = NULL;
    HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, NULL);
    HANDLE errors = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, NULL);
    if (input == INVALID_HANDLE_VALUE || errors == INVALID_HANDLE_VALUE || !CreatePipe(&said->pipe, &output, &inheritable, 0) ||
        !SetHandleInformation(said->pipe, HANDLE_FLAG_INHERIT, 0))
        return set_outcome(outcome, logon_exe_missing);

    // Only these handles reach the child, whatever else is inheritable.
    HANDLE handles[3] = {input, output, errors};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(NULL, 1, 0, &size);
    static char attribute_buffer[256];
    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = check_child ? errors : output;
    startup.StartupInfo.hStdError = errors;
    DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED;
    if (size <= sizeof attribute_buffer) {
        startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_buffer);
        if (InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size) &&
            UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof handles, NULL, NULL))
            flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    static wchar_t command_line[PATH_LIMIT + 64];
    if (check_child)
        _snwprintf(command_line, PATH_LIMIT + 63, L"\"%ls\" %ls %lu", program, CHECK_CHILD_OPTION,
                   (unsigned long)(ULONG_PTR)output);
    else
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
        CloseHandle(said->pipe);
        free(said);
        return set_outcome(outcome, check_child ? logon_not_usable : logon_exe_missing);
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
    HANDLE reader = CreateThread(NULL, 0, read_output, said, 0, NULL);
    ResumeThread(child.hThread);
    bool timed_out = WaitForSingleObject(child.hProcess, timeout_seconds * 1000) == WAIT_TIMEOUT;
    if (timed_out)
        TerminateProcess(child.hProcess, 1);
    WaitForSingleObject(child.hProcess, 5000);
    if (job)
        TerminateJobObject(job, 1);  // what the program or its library started
    // The pipe ends when its last writer does; one the job could not end is
    // not waited for, and the reader is left with the pipe and its block
    // (a watcher goes on with one thread more, a plain run ends).
    bool read_to_end = !reader || WaitForSingleObject(reader, 5000) == WAIT_OBJECT_0;
    Said seen = *said;
    if (read_to_end) {
        CloseHandle(said->pipe);
        free(said);
    }
    if (reader)
        CloseHandle(reader);
    DWORD exit_code = 1;
    GetExitCodeProcess(child.hProcess, &exit_code);
    if (job)
        CloseHandle(job);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);

    if (timed_out)
        return set_outcome(outcome, logon_timed_out(timeout_seconds));
    // tokendisk.exe and the check-only child always exit with 0: any other
    // status came from something that ended them (a crash in the library,
    // say), and so does a child's end before its report.
    if (exit_code != 0 || (check_child && !seen.seen[0] && !seen.seen[1] && !seen.seen[2]))
        return set_outcome(outcome, logon_ended_with(exit_code));
    // The rule for a library that prints the program's own words: "check
    // ok!" wins. The program prints exactly one of the two lines, and both
    // in one output mean that the library printed the other. A passed check
    // is never reported as an enabling by a library's "EnableDiskDevice!",
    // before the program's line or after it; what cannot be told apart is a
    // library that prints "check ok!" itself while the program enables.
    for (int word = 0; word < seen.word_count; word++)
        if (seen.seen[word])
            return set_outcome(outcome, *seen.words[word]);
    return set_outcome(outcome, logon_not_usable);
}

// --check-child HANDLE: the check-only child, which the runner starts as
// itself under the time limit and in the job of a plain run. It loads the
// library found by tokendisk.exe's own search, calls only its
// CheckDiskDevice, and writes its outcome's words and a line end to HANDLE
// in one write. Whatever the library does at its load, in its check or at
// its unload (prints, hangs, ends the process, starts programs) stays in
// this process and that job.
static int check_child(HANDLE report)
{
    SetHandleInformation(report, HANDLE_FLAG_INHERIT, 0);  // not to what the library starts
    TokenLibrary token;
    const LogonOutcome &said = !token_library_load(&token)       ? logon_not_usable
                               : token.check_disk_device() != 0 ? logon_check_ok
                                                                : logon_disabled;
    char words[sizeof said.line + 2];
    snprintf(words, sizeof words, "%s\r\n", said.line);
    write_ascii(report, words);
    return 0;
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

// The fields of the log line that the event gives too, for the run of
// PROGRAM ("" when missing) that gave OUTCOME.
struct RunFields {
    wchar_t program_version[256], library[PATH_LIMIT], library_version[256];
};

static void run_fields(const wchar_t *program, const Outcome *outcome, RunFields *fields)
{
    file_version(program, fields->program_version, 256);
    _snwprintf(fields->library, PATH_LIMIT, L"%ls", *outcome->library ? outcome->library : L"none");
    fields->library[PATH_LIMIT - 1] = 0;
    if (wcscmp(fields->library, L"none") == 0)
        wcscpy(fields->library_version, fields->library);
    else
        file_version(fields->library, fields->library_version, 256);
    tab_safe(fields->program_version);
    tab_safe(fields->library);
    tab_safe(fields->library_version);
}

// Appends the run's line to FOLDER\COMPUTER.log, with a byte-order mark and
// the header first in a new file; says why on standard error when it
// cannot. The file is opened for appending and nothing else (FILE_APPEND_DATA:
// a share can grant that and not FILE_WRITE_DATA), and other writers are
// kept out until the line is written: the run that finds the file empty
// writes the header, and no other run's line comes before it. Returns the
// Windows error, 0 when the line is written.
static DWORD append_log_line(const wchar_t *folder, const SYSTEMTIME *time, const Outcome *outcome,
                             const RunFields *fields)
{
    static wchar_t computer[258], user[600], path[PATH_LIMIT + 300], line[2 * PATH_LIMIT];
    computer_name(computer, 258);
    user_name(user, 600);
    tab_safe(user);
    _snwprintf(line, 2 * PATH_LIMIT - 1, L"%04u-%02u-%02uT%02u:%02u:%02uZ\t%ls\t%ls\t%hs\t%d\t%ls\t%ls\t%ls\r\n",
               time->wYear, time->wMonth, time->wDay, time->wHour, time->wMinute, time->wSecond, computer, user,
               outcome->line, outcome->status, fields->program_version, fields->library, fields->library_version);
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
    return error;
}

// A copy of the standard handle WHICH, which outlives what may be done to
// the handle itself; the handle itself when it cannot be copied.
static HANDLE own_copy(DWORD which)
{
    HANDLE handle = GetStdHandle(which), copy;
    return DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS) ? copy : handle;
}

// A run: tokendisk.exe's, or --check-only's check, under the time limit;
// its line printed, appended to the log and written as an event as the
// options say. Returns its status. A watcher calls it for each of its runs,
// one at a time.
static int plain_run(const void *context)
{
    const Options &options = *static_cast<const Options *>(context);
    SYSTEMTIME started;
    GetSystemTime(&started);
    static wchar_t program[PATH_LIMIT + 16], runner[PATH_LIMIT];
    static Outcome outcome;
    memset(&outcome, 0, sizeof outcome);
    bool found = own_folder(program);
    wcscat(program, L"tokendisk.exe");
    DWORD runner_length = GetModuleFileNameW(NULL, runner, PATH_LIMIT);
    if (options.check_only && runner_length > 0 && runner_length < PATH_LIMIT)
        run_program(runner, true, options.timeout_seconds, &outcome);
    else if (options.check_only)
        set_outcome(&outcome, logon_not_usable);
    else if (!found)
        set_outcome(&outcome, logon_exe_missing);
    else
        run_program(program, false, options.timeout_seconds, &outcome);
    write_ascii(standard_output, outcome.line);
    write_ascii(standard_output, "\r\n");

    if (options.log_folder || options.event_log) {
        // The file the program's search finds, mapped: none of its code runs here.
        HMODULE library = token_library_find();
        if (!library || !GetModuleFileNameW(library, outcome.library, PATH_LIMIT))
            outcome.library[0] = 0;
        if (library)
            FreeLibrary(library);  // unmapped: a watcher's next run finds it afresh
        static RunFields fields;
        run_fields(found ? program : L"", &outcome, &fields);
        DWORD log_error = options.log_folder ? append_log_line(options.log_folder, &started, &outcome, &fields) : 0;
        if (options.event_log) {
            logon_event_run(standard_error, outcome.line, outcome.status, fields.program_version, fields.library,
                            fields.library_version);
            if (log_error)
                logon_event_log_not_written(standard_error, options.log_folder, log_error);
        }
    }
    return outcome.status;
}

int wmain(int argc, wchar_t **argv)
{
    standard_output = own_copy(STD_OUTPUT_HANDLE);
    standard_error = own_copy(STD_ERROR_HANDLE);
    Options options;
    if (asks_for_help(argc, argv)) {
        write_ascii(standard_output, LOGON_USAGE);
        return logon_status_help;
    }
    if (!parse_options(argc, argv, &options)) {
        write_ascii(standard_error, LOGON_USAGE);
        return logon_status_usage;
    }
    if (options.summary_folder)
        return logon_summary(options.summary_folder, options.since_days, options.expect_file, options.needs_a_look_only,
                             MAX_TIMEOUT_SECONDS);
    if (options.report)
        return check_child(options.report);
    if (options.watch)
        return logon_watch(plain_run, &options, standard_output, standard_error);
    return plain_run(&options);
}
