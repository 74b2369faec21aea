// tokendisk-logon.exe --summary FOLDER [--since DAYS] [--expect FILE]
// [--needs-a-look]: reads every FOLDER\*.log (the format is in logon-log.h)
// and prints one row a computer, tab-separated under LOGON_SUMMARY_HEADER,
// the worst first:
//
//   state  computer  last_seen  outcome  status  runs  last_check_ok  mark
//
// state is one of LogonState's (logon-row.h), in their order, so that the
// rows that need a look come first; within a state, by computer, letter case
// aside. With --needs-a-look, only those rows. last_seen is the file's last write
// time, which the share's server sets, whatever the computer's own clock
// says; the other times are the runs' own. last_check_ok is "never" when no
// run said check ok!; mark is "not seen in N days" with --since N for a
// computer whose file was last written before that, and empty otherwise.
//
// The computer is the log's file name without .log: the runner names the
// file after it. Each file's bytes make its row in logon-row.cpp; here are
// the folder's scan, the threads that read the files, the --expect list,
// the ranking and the printing.
//
// What is not a run is a note, never a stop: a file without a run, a
// malformed line, a cut line, a line that names another computer, a clock
// that is far off. A log that cannot be opened or read is a row, "cannot be
// read", whose outcome says why: a computer whose log is held is never left
// out.
// The notes go to standard error after the table, one a file, in the order of
// the files' names, so that the table itself stays a table for Import-Csv.
//
// With --expect, the computers listed that have no row get one, "never
// seen", and a row of a computer not listed is "not listed".
//
// Each file is read once, front to back, in blocks, by one of a few threads;
// nothing but one row a computer is kept. Files are opened for reading with every share mode, so
// that runs appending, and a cleanup deleting, are never locked out.
//
// Output is UTF-8: to a console through WriteConsoleW (which shows any name
// whatever the console's code page), to a pipe or file as UTF-8 bytes without
// a byte-order mark. Lines end in CR LF.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "logon-log.h"
#include "logon-row.h"
#include "logon-summary.h"

namespace {

const size_t time_length = logon_time_length;
const DWORD read_block = 1024 * 1024;

// The summary's statuses beside the runner's, for monitoring: 0 when no
// computer needs a look, 1 when one does (its state's needs_a_look in
// logon_states), whatever the notes; the others as sysexits.h
// has them, where the runner's usage error is 64, EX_USAGE.
const int status_all_well = 0;
const int status_needs_a_look = 1;
const int status_no_folder = 66;       // EX_NOINPUT: the folder, or the --expect list, cannot be read
const int status_out_of_memory = 71;   // EX_OSERR

const unsigned long long file_time_per_day = 10000000ULL * 60 * 60 * 24;

struct Computer {
    wchar_t *file_name;      // FOLDER's entry, with .log; null for a listed computer without one
    char *name;              // the computer: the file's name without .log, UTF-8
    size_t name_length;
    wchar_t *key;            // with --expect: the name in capitals, to match the list's
    unsigned long long written;  // the file's last write time (FILETIME's units), which the server sets
    LogonRow row;
    LogonState state;        // once read and matched with --expect
    bool never_seen;         // listed by --expect, and without a row of its own
    bool not_listed;         // --expect was given and does not name it
    const char *left_out;    // why the file gave no row, or null
    bool unreadable;         // it cannot be opened or read: a row of its own
    DWORD read_error;        // why, when unreadable; 0: a folder in its place
};

struct Computers {
    Computer *items;
    size_t count, capacity;
};

// Output: UTF-8 text collected in a buffer and written at line ends, so that
// a console never gets half a character.
struct Output {
    HANDLE handle;
    char buffer[64 * 1024];
    size_t length;
};

void write_out(Output *out)
{
    logon_write(out->handle, out->buffer, out->length);
    out->length = 0;
}

void open_output(Output *out, DWORD which)
{
    out->handle = GetStdHandle(which);
    out->length = 0;
}

void put(Output *out, const char *text, size_t length)
{
    while (length > 0) {
        size_t room = sizeof out->buffer - out->length;
        if (room == 0) {  // a line longer than the buffer: split where it must
            write_out(out);
            room = sizeof out->buffer;
        }
        size_t part = length < room ? length : room;
        memcpy(out->buffer + out->length, text, part);
        out->length += part;
        text += part;
        length -= part;
    }
}

void put(Output *out, const char *text) { put(out, text, strlen(text)); }

void put_number(Output *out, unsigned long long number)
{
    char digits[24];
    size_t at = sizeof digits;
    do {
        digits[--at] = (char)('0' + number % 10);
        number /= 10;
    } while (number > 0);
    put(out, digits + at, sizeof digits - at);
}

void end_line(Output *out)
{
    put(out, "\r\n", 2);
    if (out->length > sizeof out->buffer / 2)
        write_out(out);
}

// A name from the file system, as UTF-8 that cannot break the table: a tab,
// a line end or another control character becomes "?".
char *utf8_of(const wchar_t *name, size_t name_length, size_t *length)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, name, (int)name_length, nullptr, 0, nullptr, nullptr);
    char *text = (char *)malloc((size_t)size + 1);
    if (!text)
        return nullptr;
    WideCharToMultiByte(CP_UTF8, 0, name, (int)name_length, text, size, nullptr, nullptr);
    for (int i = 0; i < size; i++)
        if ((unsigned char)text[i] < 0x20 || text[i] == 0x7F)
            text[i] = '?';
    text[size] = 0;
    *length = (size_t)size;
    return text;
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// Windows' names are the same in any letter case; beyond ASCII, compared as
// they are.
int compare_names(const char *a, size_t a_length, const char *b, size_t b_length)
{
    size_t length = a_length < b_length ? a_length : b_length;
    for (size_t i = 0; i < length; i++) {
        unsigned char x = (unsigned char)lower_ascii(a[i]), y = (unsigned char)lower_ascii(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a_length < b_length ? -1 : a_length > b_length ? 1 : 0;
}

// Reads FILE into the computer's row, a block at a time.
void read_log(Computer *computer, HANDLE file, LogonReading *reading, char *block)
{
    logon_read_start(reading, &computer->row, computer->name, computer->name_length);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, block, read_block, &got, nullptr)) {
            computer->unreadable = true;
            computer->read_error = GetLastError();
            return;
        }
        if (got == 0)
            break;
        logon_read_bytes(reading, block, got);
    }
    logon_read_end(reading);
    computer->left_out = computer->row.left_out;
}

// A reading thread's own buffers.
struct Buffers {
    char block[read_block];
    LogonReading reading;
};

unsigned long long ticks_of(FILETIME time) { return ((unsigned long long)time.dwHighDateTime << 32) | time.dwLowDateTime; }

bool ends_with_log(const wchar_t *name, size_t length)
{
    // *.log also finds "a.logx" through its short name A~1.LOG.
    return length > 4 && name[length - 4] == L'.' && (name[length - 3] | 0x20) == L'l' &&
           (name[length - 2] | 0x20) == L'o' && (name[length - 1] | 0x20) == L'g';
}

// Room for one more item in LIST (items, count, capacity), doubling it when
// full; false when memory runs out.
template <class Items> bool grow(Items *list)
{
    if (list->count < list->capacity)
        return true;
    size_t capacity = list->capacity ? list->capacity * 2 : 256;
    void *items = realloc(list->items, capacity * sizeof *list->items);
    if (!items)
        return false;
    list->items = static_cast<decltype(list->items)>(items);
    list->capacity = capacity;
    return true;
}

// Adds FOUND, a log or a folder of a log's name, to the computers, unread.
bool add_computer(Computers *computers, const WIN32_FIND_DATAW *found)
{
    size_t name_length = wcslen(found->cFileName);
    if (!ends_with_log(found->cFileName, name_length))
        return true;
    if (!grow(computers))
        return false;
    Computer *computer = &computers->items[computers->count];
    memset(computer, 0, sizeof *computer);
    computer->file_name = (wchar_t *)malloc((name_length + 1) * sizeof(wchar_t));
    computer->name = utf8_of(found->cFileName, name_length - 4, &computer->name_length);
    if (!computer->file_name || !computer->name)
        return false;
    memcpy(computer->file_name, found->cFileName, (name_length + 1) * sizeof(wchar_t));
    computer->written = ticks_of(found->ftLastWriteTime);
    computers->count++;

    // A folder in a log's place keeps its computer's runs from being logged.
    if (found->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        computer->unreadable = true;
    return true;
}

void read_computer(Computer *computer, const wchar_t *folder, size_t folder_length, Buffers *buffers)
{
    if (computer->unreadable)
        return;
    size_t name_length = wcslen(computer->file_name);
    wchar_t *path = (wchar_t *)malloc((folder_length + 1 + name_length + 1) * sizeof(wchar_t));
    if (!path) {
        computer->unreadable = true;
        computer->read_error = ERROR_NOT_ENOUGH_MEMORY;
        return;
    }
    memcpy(path, folder, folder_length * sizeof(wchar_t));
    path[folder_length] = L'\\';
    memcpy(path + folder_length + 1, computer->file_name, (name_length + 1) * sizeof(wchar_t));
    // Every share mode: a run appending, or someone deleting old logs, goes on.
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    free(path);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)  // a cleanup took it after the folder was listed
            computer->left_out = "gone since the folder was listed";
        computer->unreadable = !computer->left_out;
        computer->read_error = error;
        return;
    }
    FILETIME written;  // as the server has it now, which the folder's listing may not yet say
    if (GetFileTime(file, nullptr, nullptr, &written))
        computer->written = ticks_of(written);
    read_log(computer, file, &buffers->reading, buffers->block);
    CloseHandle(file);
}

// The logs are read by a few threads at once, each taking the next file: on a
// share, one file's round trips wait while others' bytes come.
const int reading_threads = 8;

struct Reading {
    Computers *computers;
    const wchar_t *folder;
    size_t folder_length;
    volatile LONG next;  // the index of the next file to read, less one
};

struct Reader {
    Reading *reading;
    Buffers *buffers;
};

DWORD WINAPI read_logs(void *parameter)
{
    Reader *reader = (Reader *)parameter;
    Reading *reading = reader->reading;
    for (;;) {
        size_t i = (size_t)InterlockedIncrement(&reading->next);
        if (i >= reading->computers->count)
            return 0;
        read_computer(&reading->computers->items[i], reading->folder, reading->folder_length, reader->buffers);
    }
}

// Reads every log into its computer's row; false when memory runs out.
bool read_all(Computers *computers, const wchar_t *folder, size_t folder_length)
{
    Reading reading = {computers, folder, folder_length, -1};
    Reader readers[reading_threads];
    HANDLE threads[reading_threads];
    int started = 0;
    for (int i = 0; i < reading_threads && (size_t)i < computers->count; i++) {
        readers[i].reading = &reading;
        readers[i].buffers = (Buffers *)malloc(sizeof(Buffers));
        if (!readers[i].buffers)
            break;
        threads[started] = CreateThread(nullptr, 0, read_logs, &readers[i], 0, nullptr);
        if (!threads[started]) {
            free(readers[i].buffers);
            break;
        }
        started++;
    }
    if (started == 0 && computers->count > 0) {  // no thread: this one reads them all
        readers[0].reading = &reading;
        readers[0].buffers = (Buffers *)malloc(sizeof(Buffers));
        if (!readers[0].buffers)
            return false;
        read_logs(&readers[0]);
        free(readers[0].buffers);
        return true;
    }
    WaitForMultipleObjects((DWORD)started, threads, TRUE, INFINITE);
    for (int i = 0; i < started; i++) {
        CloseHandle(threads[i]);
        free(readers[i].buffers);
    }
    return true;
}

// What --since marks: a file last written before SEEN_AFTER.
bool not_seen(const Computer *computer, int since_days, unsigned long long seen_after)
{
    return since_days >= 0 && !computer->never_seen && computer->written < seen_after;
}

// The first of the states (logon-row.h) that holds, once the logs are read
// and matched with the list; not listed whatever else holds.
LogonState state_of(const Computer *computer, int since_days, unsigned long long seen_after)
{
    if (computer->not_listed)
        return logon_state_not_listed;
    if (computer->never_seen)
        return logon_state_never_seen;
    if (computer->unreadable)
        return logon_state_cannot_be_read;
    LogonState state = logon_row_state(&computer->row);
    return state > logon_state_not_seen && not_seen(computer, since_days, seen_after) ? logon_state_not_seen : state;
}

bool has_row(const Computer *computer) { return !computer->left_out || computer->never_seen; }

int by_name(const Computer *a, const Computer *b)
{
    int order = compare_names(a->name, a->name_length, b->name, b->name_length);
    if (order || !a->file_name || !b->file_name)
        return order ? order : a->file_name ? 1 : b->file_name ? -1 : 0;
    return wcscmp(a->file_name, b->file_name);  // PC.log and pc.log, where the files tell them apart
}

int by_name_of_file(const void *a, const void *b) { return by_name((const Computer *)a, (const Computer *)b); }

int worst_first(const void *a, const void *b)
{
    const Computer *x = (const Computer *)a, *y = (const Computer *)b;
    bool x_row = has_row(x), y_row = has_row(y);  // the files without a row at the end
    if (x_row != y_row)
        return x_row ? -1 : 1;
    if (x->state != y->state)
        return x->state < y->state ? -1 : 1;
    return by_name(x, y);
}

// TICKS (FILETIME's units) as the log writes times; empty when Windows
// cannot say.
void format_time(unsigned long long ticks, char *text)
{
    text[0] = 0;
    FILETIME time;
    time.dwLowDateTime = (DWORD)ticks;
    time.dwHighDateTime = (DWORD)(ticks >> 32);
    SYSTEMTIME utc;
    if (!FileTimeToSystemTime(&time, &utc) || utc.wYear > 9999)
        return;
    const unsigned parts[] = {utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond};
    char *p = text;
    for (int i = 0; i < 6; i++) {
        if (i == 0) {
            *p++ = (char)('0' + parts[0] / 1000 % 10);
            *p++ = (char)('0' + parts[0] / 100 % 10);
        }
        *p++ = (char)('0' + parts[i] / 10 % 10);
        *p++ = (char)('0' + parts[i] % 10);
        *p++ = "--T::Z"[i];
    }
    *p = 0;
}

void put_mark(Output *out, const Computer *computer, int since_days, unsigned long long seen_after)
{
    if (not_seen(computer, since_days, seen_after)) {
        put(out, "not seen in ");
        put_number(out, (unsigned long long)since_days);
        put(out, since_days == 1 ? " day" : " days");
    }
}

// Why a log cannot be read, in the summary's words: it opens each file once,
// where a run tries again for logon_retry_milliseconds.
const char *unreadable_words(DWORD error, char *buffer, size_t size)
{
    if (error == 0)
        return "a folder, not a log";
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        return "in use by another program";
    return logon_error_words(error, buffer, size);
}

void put_row(Output *out, const Computer *computer, int since_days, unsigned long long seen_after)
{
    static const char tab[] = "\t";
    put(out, logon_states[computer->state].name);
    put(out, tab);
    put(out, computer->name, computer->name_length);
    put(out, tab);
    if (computer->never_seen) {
        put(out, "never\t\t\t0\tnever\t");
        end_line(out);
        return;
    }
    char last_seen[time_length + 1];
    format_time(computer->written, last_seen);
    put(out, last_seen);
    put(out, tab);
    if (computer->unreadable) {  // why, and nothing of runs that it could not read
        char buffer[64];
        put(out, unreadable_words(computer->read_error, buffer, sizeof buffer));
        put(out, "\t\t\t\t");
        put_mark(out, computer, since_days, seen_after);
        end_line(out);
        return;
    }
    put(out, computer->row.outcome);
    put(out, tab);
    put_number(out, (unsigned long long)computer->row.status);
    put(out, tab);
    put_number(out, computer->row.runs);
    put(out, tab);
    put(out, computer->row.last_check_ok[0] ? computer->row.last_check_ok : "never");
    put(out, tab);
    put_mark(out, computer, since_days, seen_after);
    end_line(out);
}

// Why a folder or file cannot be read, in the runner's words.
void put_why(Output *out, DWORD error)
{
    char buffer[64];
    put(out, logon_error_words(error, buffer, sizeof buffer));
}

void put_file_name(Output *out, const Computer *computer)
{
    size_t length;
    char *name = utf8_of(computer->file_name, wcslen(computer->file_name), &length);
    if (name)
        put(out, name, length);
    free(name);
}

void put_note(Output *out, const Computer *computer, const char *text)
{
    put(out, "tokendisk-logon.exe: note: ");
    put_file_name(out, computer);
    put(out, ": ");
    put(out, text);
}

void put_count_note(Output *out, const Computer *computer, unsigned long long count, const char *one,
                    const char *more, unsigned long long first, const char *end)
{
    put_note(out, computer, "");
    put_number(out, count);
    put(out, count == 1 ? one : more);
    put_number(out, first);
    put(out, end);
    end_line(out);
}

// How many days the last run's own time is off the file's last write time,
// rounded, when that is more than a day: a run's line is written when it
// ends, up to LONGEST_RUN_SECONDS after the time it holds. Positive when the
// computer's clock is ahead.
long long days_off(const Computer *computer, unsigned long longest_run_seconds)
{
    unsigned long long run = computer->row.runs ? logon_time_ticks(computer->row.last_run) : 0;
    if (run == 0 || computer->written == 0)
        return 0;
    const unsigned long long day = file_time_per_day, longest_run = longest_run_seconds * 10000000ULL;
    if (run > computer->written + day)
        return (long long)((run - computer->written + day / 2) / day);
    if (computer->written > run + longest_run + day)
        return -(long long)((computer->written - run + day / 2) / day);
    return 0;
}

void put_notes(Output *out, const Computer *computer, unsigned long longest_run_seconds)
{
    if (!computer->file_name)
        return;  // a listed computer without a log: its row says it
    if (computer->left_out) {
        put_note(out, computer, computer->left_out);
        put(out, ", left out");
        end_line(out);
    }
    if (computer->unreadable)
        return;  // its row says why; what was read before a read error is not the log
    if (computer->row.malformed && computer->row.runs)  // 18 lines that are not runs (the first: line 3), left out
        put_count_note(out, computer, computer->row.malformed, " line that is not a run (line ",
                       " lines that are not runs (the first: line ", computer->row.first_malformed, "), left out");
    if (computer->row.cut_lines)
        put_count_note(out, computer, computer->row.cut_lines, " run after a line cut short (line ",
                       " runs after a line cut short (the first: line ", computer->row.first_cut_line,
                       "), counted");
    if (computer->row.other_computer)
        put_count_note(out, computer, computer->row.other_computer, " run that names another computer (line ",
                       " runs that name another computer (the first: line ", computer->row.first_other_computer,
                       "), counted");
    long long days = days_off(computer, longest_run_seconds);
    if (days) {  // its clock is 1826 days ahead
        put_note(out, computer, "its clock is ");
        put_number(out, (unsigned long long)(days > 0 ? days : -days));
        put(out, days == 1 || days == -1 ? " day " : " days ");
        put(out, days > 0 ? "ahead of the server's" : "behind the server's");
        end_line(out);
    }
    if (computer->row.unfinished_last_line && !(computer->row.malformed && !computer->row.runs)) {
        put_note(out, computer, "its last line has no line end (a run may be writing it), left out");
        end_line(out);
    }
}

// --expect FILE: the computers that should report, one name a line.
struct Listed {
    wchar_t *name;  // as the runner would name its log, without .log
    size_t length;
    wchar_t *key;   // in capitals
};

struct List {
    Listed *items;
    size_t count, capacity;
};

// A list is a few hundred kilobytes for an estate of 10,000; this is no list.
const DWORD longest_list = 64 * 1024 * 1024;
// GetComputerNameW gives the NetBIOS name, which is at most this long.
const size_t netbios_name_length = 15;

// NAME in capitals, letter case being the one difference that Windows' file
// names ignore; LCMapStringW for names beyond ASCII.
wchar_t *key_of(const wchar_t *name, size_t length)
{
    wchar_t *key = (wchar_t *)malloc((length + 1) * sizeof(wchar_t));
    if (!key)
        return nullptr;
    int made = length ? LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, name, (int)length, key, (int)length) : 0;
    if (made != (int)length)
        memcpy(key, name, length * sizeof(wchar_t));
    key[length] = 0;
    return key;
}

int by_key(const void *a, const void *b) { return wcscmp(((const Listed *)a)->key, ((const Listed *)b)->key); }

int computer_by_key(const void *a, const void *b)
{
    return wcscmp((*(Computer *const *)a)->key, (*(Computer *const *)b)->key);
}

// Adds a listed NAME (LENGTH characters, blanks trimmed) as the runner names
// its computer's file: a trailing $ dropped (a computer account's
// sAMAccountName), a DNS name cut at its first dot, and no longer than a
// NetBIOS name, then the runner's rule for a file's name.
bool add_listed(List *list, const wchar_t *name, size_t length)
{
    if (length > 0 && name[length - 1] == L'$')
        length--;
    for (size_t i = 0; i < length; i++)
        if (name[i] == L'.')
            length = i;
    if (length > netbios_name_length)
        length = netbios_name_length;
    if (length == 0)
        return true;
    if (!grow(list))
        return false;
    Listed *listed = &list->items[list->count];
    listed->name = (wchar_t *)malloc((length + 2) * sizeof(wchar_t));
    if (!listed->name)
        return false;
    listed->length = logon_file_name(name, length, listed->name);
    listed->key = key_of(listed->name, listed->length);
    if (!listed->key)
        return false;
    list->count++;
    return true;
}

// Why a file cannot be read: the runner's words, of a file.
const char *file_error_words(DWORD error, char *buffer, size_t size)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? "no such file" : logon_error_words(error, buffer, size);
}

// Reads the --expect list FILE: UTF-8 with a byte-order mark or without, or
// UTF-16 with one (what PowerShell 5.1's > writes), CR LF or LF ends. Returns
// 0, or the summary's status after saying why on NOTES.
int read_list(const wchar_t *file, List *list, Output *notes)
{
    const char *why = nullptr;
    char why_buffer[64];
    HANDLE handle = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER size = {};
    unsigned char *bytes = nullptr;
    DWORD got = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle, &size))
        why = file_error_words(GetLastError(), why_buffer, sizeof why_buffer);
    else if (size.QuadPart > longest_list)
        why = "larger than 64 MB";
    else if (!(bytes = (unsigned char *)malloc((size_t)size.QuadPart + 2)))
        return status_out_of_memory;
    else if (!ReadFile(handle, bytes, (DWORD)size.QuadPart, &got, nullptr) || got != (DWORD)size.QuadPart)
        why = file_error_words(GetLastError(), why_buffer, sizeof why_buffer);
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);

    wchar_t *text = nullptr;
    size_t length = 0;
    if (!why) {
        text = (wchar_t *)malloc(((size_t)got + 1) * sizeof(wchar_t));
        if (!text)
            return status_out_of_memory;
        if (got >= 2 && (bytes[0] == 0xFF || bytes[0] == 0xFE) && (bytes[1] ^ bytes[0]) == 0x01) {  // UTF-16
            bool big_end = bytes[0] == 0xFE;
            for (size_t i = 2; i + 1 < got; i += 2)
                text[length++] = big_end ? (wchar_t)(bytes[i] << 8 | bytes[i + 1]) : (wchar_t)(bytes[i + 1] << 8 | bytes[i]);
            if (got % 2)
                why = "not UTF-8, nor UTF-16 with a byte-order mark";
        } else {
            size_t start = got >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
            // UTF-16 without its byte-order mark is valid UTF-8, with a NUL each other byte.
            if (memchr(bytes + start, 0, got - start))
                why = "not UTF-8, nor UTF-16 with a byte-order mark";
            else if (got > start) {
                int made = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, (const char *)bytes + start,
                                               (int)(got - start), text, (int)got);
                if (made <= 0)
                    why = "not UTF-8, nor UTF-16 with a byte-order mark";
                length = made > 0 ? (size_t)made : 0;
            }
        }
    }
    free(bytes);
    for (size_t at = 0; !why && at < length;) {
        size_t end = at;
        while (end < length && text[end] != L'\n')
            end++;
        size_t first = at, last = end;
        while (first < last && (text[first] == L' ' || text[first] == L'\t'))
            first++;
        while (last > first && (text[last - 1] == L'\r' || text[last - 1] == L' ' || text[last - 1] == L'\t'))
            last--;
        if (!add_listed(list, text + first, last - first))
            return status_out_of_memory;
        at = end + 1;
    }
    free(text);
    if (!why && list->count == 0)
        why = "it names no computer";  // an export that failed should not pass as an estate without computers
    if (why) {
        put(notes, "tokendisk-logon.exe: cannot read the list \"");
        size_t name_length;
        char *name = utf8_of(file, wcslen(file), &name_length);
        if (name)
            put(notes, name, name_length);
        free(name);
        put(notes, "\": ");
        put(notes, why);
        end_line(notes);
        return status_no_folder;
    }
    qsort(list->items, list->count, sizeof *list->items, by_key);
    return 0;
}

// Matches the logs with the list: a listed computer without a row gets one,
// "never seen"; a row not listed gets a note. False when memory runs out.
bool match_list(Computers *computers, const List *list)
{
    Computer **by_keys = (Computer **)malloc((computers->count + 1) * sizeof *by_keys);
    if (!by_keys)
        return false;
    size_t logs = 0;
    for (size_t i = 0; i < computers->count; i++) {
        Computer *computer = &computers->items[i];
        computer->key = key_of(computer->file_name, wcslen(computer->file_name) - 4);
        if (!computer->key)
            return false;
        by_keys[logs++] = computer;
    }
    qsort(by_keys, logs, sizeof *by_keys, computer_by_key);
    size_t unseen = 0, at = 0;  // the listed without a log move to the front of the list's items
    Listed *listed = list->items;
    for (size_t i = 0; i < list->count; i++) {
        if (i > 0 && wcscmp(listed[i].key, listed[i - 1].key) == 0)
            continue;  // listed twice
        while (at < logs && wcscmp(by_keys[at]->key, listed[i].key) < 0)
            by_keys[at++]->not_listed = true;
        bool found = false;
        for (; at < logs && wcscmp(by_keys[at]->key, listed[i].key) == 0; at++) {
            found = true;
            by_keys[at]->never_seen = by_keys[at]->left_out != nullptr;
        }
        if (!found)
            listed[unseen++] = listed[i];
    }
    while (at < logs)
        by_keys[at++]->not_listed = true;
    free(by_keys);
    for (size_t i = 0; i < computers->count; i++)
        computers->items[i].not_listed = computers->items[i].not_listed && !computers->items[i].left_out;

    for (size_t i = 0; i < unseen; i++) {
        if (!grow(computers))
            return false;
        Computer *computer = &computers->items[computers->count];
        memset(computer, 0, sizeof *computer);
        computer->name = utf8_of(listed[i].name, listed[i].length, &computer->name_length);
        if (!computer->name)
            return false;
        computer->never_seen = true;
        computers->count++;
    }
    return true;
}

}  // namespace

int logon_summary(const wchar_t *folder, int since_days, const wchar_t *expect_file, bool needs_a_look_only,
                  unsigned long longest_run_seconds)
{
    static Output out, notes;  // 64 KiB each: not on the stack
    open_output(&out, STD_OUTPUT_HANDLE);
    open_output(&notes, STD_ERROR_HANDLE);
    List list = {nullptr, 0, 0};
    int list_status = expect_file ? read_list(expect_file, &list, &notes) : 0;
    if (list_status) {
        write_out(&notes);
        return list_status;
    }

    size_t folder_length = logon_folder_length(folder);
    wchar_t *pattern = (wchar_t *)malloc((folder_length + 7) * sizeof(wchar_t));
    if (!pattern)
        return status_out_of_memory;
    memcpy(pattern, folder, folder_length * sizeof(wchar_t));
    memcpy(pattern + folder_length, L"\\*.log", 7 * sizeof(wchar_t));

    Computers computers = {nullptr, 0, 0};
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(pattern, FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    free(pattern);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {  // not even the folder
            put(&notes, "tokendisk-logon.exe: cannot read the folder \"");
            size_t length;
            char *name = utf8_of(folder, wcslen(folder), &length);
            if (name)
                put(&notes, name, length);
            free(name);
            put(&notes, "\": ");
            put_why(&notes, error);
            end_line(&notes);
            write_out(&notes);
            return status_no_folder;
        }
    } else {
        do {
            if (!add_computer(&computers, &found)) {
                put(&notes, "tokendisk-logon.exe: out of memory");
                end_line(&notes);
                write_out(&notes);
                return status_out_of_memory;
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }

    if (!read_all(&computers, folder, folder_length) || (expect_file && !match_list(&computers, &list))) {
        put(&notes, "tokendisk-logon.exe: out of memory");
        end_line(&notes);
        write_out(&notes);
        return status_out_of_memory;
    }

    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    unsigned long long days = since_days >= 0 ? (unsigned long long)since_days * file_time_per_day : 0;
    unsigned long long seen_after = ticks_of(now) > days ? ticks_of(now) - days : 0;

    for (size_t i = 0; i < computers.count; i++)
        computers.items[i].state = state_of(&computers.items[i], since_days, seen_after);
    qsort(computers.items, computers.count, sizeof *computers.items, worst_first);
    put(&out, LOGON_SUMMARY_HEADER);
    end_line(&out);
    int status = status_all_well;
    for (size_t i = 0; i < computers.count && has_row(&computers.items[i]); i++) {
        bool needs_a_look = logon_states[computers.items[i].state].needs_a_look;
        if (needs_a_look || !needs_a_look_only)
            put_row(&out, &computers.items[i], since_days, seen_after);
        if (needs_a_look)
            status = status_needs_a_look;
    }
    write_out(&out);

    qsort(computers.items, computers.count, sizeof *computers.items, by_name_of_file);
    for (size_t i = 0; i < computers.count; i++)
        put_notes(&notes, &computers.items[i], longest_run_seconds);
    if (computers.count == 0) {
        put(&notes, "tokendisk-logon.exe: note: no *.log in that folder");
        end_line(&notes);
    }
    write_out(&notes);
    return status;
}
