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
// the folder's scan, the threads that read the files, the ranking and the
// printing; logon-expect.cpp reads the --expect list and matches it.
//
// What is not a run is a note, never a stop: a file without a run, a
// malformed line, a cut line, a line that names another computer, a clock
// that is far off. A log that cannot be opened or read is a row, "cannot be
// read", whose outcome says why: a computer whose log is held is never left
// out. The notes go to standard error after the table, in the order of the
// files' names, so that the table itself stays a table for Import-Csv; a
// kind of note that many files have is one line (notes_one_a_line).
//
// A name is printed as logon_shown has it (logon-log.h): no character that
// hides or moves text, no field that a spreadsheet takes for a formula; a
// log whose name is not a possible computer's gets a note.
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

#include "logon-expect.h"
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
    char *name;              // the computer: the file's name without .log, UTF-8, to match its runs by
    size_t name_length;
    const wchar_t *wide_name;  // the name as Windows has it, which the table shows (logon_shown)
    size_t wide_length;
    bool odd_name;           // not a possible computer's name (logon_possible_name)
    unsigned long long written;  // the file's last write time (FILETIME's units), which the server sets
    LogonRow row;            // its left_out says why the file gives no row, if it gives none
    LogonState state;        // once read and matched with --expect
    bool never_seen;         // listed by --expect, and without a row of its own
    bool not_listed;         // --expect was given and does not name it
    bool unreadable;         // it cannot be opened or read: a row of its own
    DWORD read_error;        // why, when unreadable; 0: a folder in its place
};

// Why a file gives no row, beside logon-row.cpp's reasons.
const char gone[] = "gone since the folder was listed";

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

// A name from the file system as UTF-8, as it is: what its runs are matched with.
char *utf8_of(const wchar_t *name, size_t name_length, size_t *length)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, name, (int)name_length, nullptr, 0, nullptr, nullptr);
    char *text = (char *)malloc((size_t)size + 1);
    if (!text)
        return nullptr;
    WideCharToMultiByte(CP_UTF8, 0, name, (int)name_length, text, size, nullptr, nullptr);
    text[size] = 0;
    *length = (size_t)size;
    return text;
}

// Puts TEXT as logon_shown shows it.
void put_shown(Output *out, const wchar_t *text, size_t length)
{
    size_t shown_length;
    char *shown = logon_shown(text, length, &shown_length);
    if (shown)
        put(out, shown, shown_length);
    free(shown);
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

// A thread's memory for the file it reads: a block of its bytes, and the
// state of the row being made of them.
struct BlockAndRow {
    char block[read_block];
    LogonReading reading;
};

// The computer's row from the open FILE, a block at a time.
void row_from_file(Computer *computer, HANDLE file, BlockAndRow *memory)
{
    logon_read_start(&memory->reading, &computer->row, computer->name, computer->name_length);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, memory->block, read_block, &got, nullptr)) {
            computer->unreadable = true;
            computer->read_error = GetLastError();
            return;
        }
        if (got == 0)
            break;
        logon_read_bytes(&memory->reading, memory->block, got);
    }
    logon_read_end(&memory->reading);
}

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
    computer->wide_name = computer->file_name;
    computer->wide_length = name_length - 4;
    computer->odd_name = !logon_possible_name(found->cFileName, name_length - 4);
    computer->written = ticks_of(found->ftLastWriteTime);
    computers->count++;

    // A folder in a log's place keeps its computer's runs from being logged.
    if (found->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        computer->unreadable = true;
    return true;
}

// Opens the computer's log in FOLDER and makes its row.
void row_of_log(Computer *computer, const wchar_t *folder, size_t folder_length, BlockAndRow *memory)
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
            computer->row.left_out = gone;
        computer->unreadable = !computer->row.left_out;
        computer->read_error = error;
        return;
    }
    FILETIME written;  // as the server has it now, which the folder's listing may not yet say
    if (GetFileTime(file, nullptr, nullptr, &written))
        computer->written = ticks_of(written);
    row_from_file(computer, file, memory);
    CloseHandle(file);
}

// The logs are read by a few threads at once, each taking the next file: on a
// share, one file's round trips wait while others' bytes come.
const int reading_threads = 8;

// The logs that the threads share out: the computers, their folder, and
// which is the next to take.
struct LogsToRead {
    Computers *computers;
    const wchar_t *folder;
    size_t folder_length;
    volatile LONG next;  // the index of the next file to read, less one
};

// What one thread is given: the shared logs, and its own memory.
struct ThreadWork {
    LogsToRead *logs;
    BlockAndRow *memory;
};

DWORD WINAPI rows_of_next_logs(void *parameter)
{
    ThreadWork *work = (ThreadWork *)parameter;
    LogsToRead *logs = work->logs;
    for (;;) {
        size_t i = (size_t)InterlockedIncrement(&logs->next);
        if (i >= logs->computers->count)
            return 0;
        row_of_log(&logs->computers->items[i], logs->folder, logs->folder_length, work->memory);
    }
}

// Makes every log's row; false when memory runs out.
bool rows_of_all_logs(Computers *computers, const wchar_t *folder, size_t folder_length)
{
    LogsToRead logs = {computers, folder, folder_length, -1};
    ThreadWork work[reading_threads];
    HANDLE threads[reading_threads];
    int started = 0;
    for (int i = 0; i < reading_threads && (size_t)i < computers->count; i++) {
        work[i].logs = &logs;
        work[i].memory = (BlockAndRow *)malloc(sizeof(BlockAndRow));
        if (!work[i].memory)
            break;
        threads[started] = CreateThread(nullptr, 0, rows_of_next_logs, &work[i], 0, nullptr);
        if (!threads[started]) {
            free(work[i].memory);
            break;
        }
        started++;
    }
    if (started == 0 && computers->count > 0) {  // no thread: this one reads them all
        work[0].logs = &logs;
        work[0].memory = (BlockAndRow *)malloc(sizeof(BlockAndRow));
        if (!work[0].memory)
            return false;
        rows_of_next_logs(&work[0]);
        free(work[0].memory);
        return true;
    }
    WaitForMultipleObjects((DWORD)started, threads, TRUE, INFINITE);
    for (int i = 0; i < started; i++) {
        CloseHandle(threads[i]);
        free(work[i].memory);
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

bool has_row(const Computer *computer) { return !computer->row.left_out || computer->never_seen; }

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
    put_shown(out, computer->wide_name, computer->wide_length);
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
    put_shown(out, computer->file_name, wcslen(computer->file_name));
}

// A kind of note that more files than this have is one line, with their
// count and the first few names: any user of the share can make 200,000
// empty logs, which gave 18 MB of notes one a file, and hid the one that counts.
const size_t notes_one_a_line = 10;
const size_t names_of_counted_notes = 3;

// A kind of note: KEY tells it apart (a text of its own); WORDS and END say
// it of many files, in the line that counts them.
struct NoteKind {
    const char *key, *words, *end;
    size_t count;
    const Computer *first[names_of_counted_notes];
    size_t named;
};

// The notes, written in two passes over the files: the first counts each
// kind, the second writes a line a file of the kinds that few have and keeps
// the first names of the others, whose lines come last.
struct Notes {
    Output *out;
    bool counting;
    NoteKind kinds[32];  // more than there are kinds
    size_t kind_count;
};

// Begins a note about COMPUTER's file: true when its line is to be written
// now, after "tokendisk-logon.exe: note: FILE: "; false while counting, or
// when its kind has a line of its own at the end.
bool begin_note(Notes *notes, const Computer *computer, const char *key, const char *words, const char *end)
{
    NoteKind *kind = nullptr;
    for (size_t i = 0; i < notes->kind_count && !kind; i++)
        if (notes->kinds[i].key == key)
            kind = &notes->kinds[i];
    if (!kind && notes->kind_count < sizeof notes->kinds / sizeof *notes->kinds) {
        kind = &notes->kinds[notes->kind_count++];
        memset(kind, 0, sizeof *kind);
        kind->key = key;
        kind->words = words;
        kind->end = end;
    }
    if (notes->counting) {
        if (kind)
            kind->count++;
        return false;
    }
    if (kind && kind->count > notes_one_a_line) {
        if (kind->named < names_of_counted_notes)
            kind->first[kind->named++] = computer;
        return false;
    }
    put(notes->out, "tokendisk-logon.exe: note: ");
    put_file_name(notes->out, computer);
    put(notes->out, ": ");
    return true;
}

// 200000 files: empty (a run may be making it now), left out: a.log, b.log, c.log and 199997 more
void put_counted_notes(Notes *notes)
{
    Output *out = notes->out;
    for (size_t i = 0; i < notes->kind_count; i++) {
        const NoteKind *kind = &notes->kinds[i];
        if (kind->count <= notes_one_a_line)
            continue;
        put(out, "tokendisk-logon.exe: note: ");
        put_number(out, kind->count);
        put(out, " files: ");
        put(out, kind->words);
        put(out, kind->end);
        put(out, ": ");
        for (size_t j = 0; j < kind->named; j++) {
            if (j > 0)
                put(out, ", ");
            put_file_name(out, kind->first[j]);
        }
        put(out, " and ");
        put_number(out, kind->count - kind->named);
        put(out, " more");
        end_line(out);
    }
}

// 18 lines that are not runs (the first: line 3), left out
void put_count(Output *out, unsigned long long count, const char *one, const char *more, unsigned long long first,
               const char *end)
{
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

// The notes' words, each kind's own.
const char odd_name_words[] = "its name cannot be a computer's";
const char malformed_words[] = "lines that are not runs";
const char cut_line_words[] = "runs after a line cut short";
const char other_computer_words[] = "runs that name another computer";
const char clock_words[] = "its clock is more than a day off the server's";
const char unfinished_words[] = "its last line has no line end (a run may be writing it), left out";

void put_notes(Notes *notes, const Computer *computer, unsigned long longest_run_seconds)
{
    if (!computer->file_name)
        return;  // a listed computer without a log: its row says it
    Output *out = notes->out;
    const LogonRow *row = &computer->row;
    if (computer->odd_name && begin_note(notes, computer, odd_name_words, odd_name_words, "")) {
        put(out, odd_name_words);
        end_line(out);
    }
    if (row->left_out && begin_note(notes, computer, row->left_out, row->left_out, ", left out")) {
        put(out, row->left_out);
        put(out, ", left out");
        end_line(out);
    }
    if (computer->unreadable)
        return;  // its row says why; what was read before a read error is not the log
    if (row->malformed && row->runs && begin_note(notes, computer, malformed_words, malformed_words, ", left out"))
        put_count(out, row->malformed, " line that is not a run (line ", " lines that are not runs (the first: line ",
                  row->first_malformed, "), left out");
    if (row->cut_lines && begin_note(notes, computer, cut_line_words, cut_line_words, ", counted"))
        put_count(out, row->cut_lines, " run after a line cut short (line ",
                  " runs after a line cut short (the first: line ", row->first_cut_line, "), counted");
    if (row->other_computer && begin_note(notes, computer, other_computer_words, other_computer_words, ", counted"))
        put_count(out, row->other_computer, " run that names another computer (line ",
                  " runs that name another computer (the first: line ", row->first_other_computer, "), counted");
    long long days = days_off(computer, longest_run_seconds);
    if (days && begin_note(notes, computer, clock_words, clock_words, "")) {  // its clock is 1826 days ahead
        put(out, "its clock is ");
        put_number(out, (unsigned long long)(days > 0 ? days : -days));
        put(out, days == 1 || days == -1 ? " day " : " days ");
        put(out, days > 0 ? "ahead of the server's" : "behind the server's");
        end_line(out);
    }
    if (row->unfinished_last_line && !(row->malformed && !row->runs) &&
        begin_note(notes, computer, unfinished_words, unfinished_words, "")) {
        put(out, unfinished_words);
        end_line(out);
    }
}

// Matches the logs with the --expect list: a listed computer without a row
// gets one, "never seen"; a row not listed is "not listed". False when memory
// runs out.
bool match_list(Computers *computers, LogonList *list)
{
    size_t logs = computers->count, unseen = 0;
    wchar_t **keys = (wchar_t **)malloc((logs + 1) * sizeof *keys);
    bool *listed = (bool *)malloc(logs + 1);
    if (!keys || !listed)
        return false;
    for (size_t i = 0; i < logs; i++) {
        const wchar_t *file_name = computers->items[i].file_name;
        keys[i] = logon_list_key(file_name, wcslen(file_name) - 4);
        if (!keys[i])
            return false;
    }
    if (!logon_match_list(list, keys, logs, listed, &unseen))
        return false;
    for (size_t i = 0; i < logs; i++) {
        Computer *computer = &computers->items[i];
        if (listed[i])
            computer->never_seen = computer->row.left_out != nullptr;
        else
            computer->not_listed = computer->row.left_out == nullptr;
        free(keys[i]);
    }
    free(keys);
    free(listed);

    for (size_t i = 0; i < unseen; i++) {
        if (!grow(computers))
            return false;
        Computer *computer = &computers->items[computers->count];
        memset(computer, 0, sizeof *computer);
        const LogonListed *name = &list->items[i];
        computer->name = utf8_of(name->name, name->length, &computer->name_length);
        computer->wide_name = name->name;
        computer->wide_length = name->length;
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
    LogonList list = {nullptr, 0};
    char *why = nullptr;
    int list_status = expect_file ? logon_read_list(expect_file, &list, &why) : 0;
    if (list_status) {
        if (list_status == status_out_of_memory) {
            put(&notes, "tokendisk-logon.exe: out of memory");
        } else {
            put(&notes, "tokendisk-logon.exe: cannot read the list \"");
            put_shown(&notes, expect_file, wcslen(expect_file));
            put(&notes, "\": ");
            if (why)
                put(&notes, why);
        }
        end_line(&notes);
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
            put_shown(&notes, folder, wcslen(folder));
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

    if (!rows_of_all_logs(&computers, folder, folder_length) || (expect_file && !match_list(&computers, &list))) {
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
    static Notes kinds;  // a few kilobytes: not on the stack
    kinds.out = &notes;
    for (int pass = 0; pass < 2; pass++) {
        kinds.counting = pass == 0;
        for (size_t i = 0; i < computers.count; i++)
            put_notes(&kinds, &computers.items[i], longest_run_seconds);
    }
    put_counted_notes(&kinds);
    if (computers.count == 0) {
        put(&notes, "tokendisk-logon.exe: note: no *.log in that folder");
        end_line(&notes);
    }
    write_out(&notes);
    return status;
}
