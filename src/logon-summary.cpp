// tokendisk-logon.exe --summary FOLDER [--since DAYS]: reads every FOLDER\*.log
// (the format is in logon-log.h) and prints one row a computer, tab-separated
// under a header line, the worst first:
//
//   state  computer  last_seen  outcome  status  runs  last_check_ok  mark
//
// state is one of, in this order:
//   fails           the last run's status was 2 or 3: missing, not usable,
//                   timed out or crashed
//   does not stick  each of the last three runs found the device disabled
//   disabled        the last run found it disabled (and a plain run enabled it)
//   ok              the last run said check ok!
// Within a state, by computer, letter case aside. last_check_ok is "never"
// when no run said check ok!; mark is "not seen in N days" with --since N for
// a computer whose last run is older than that, and empty otherwise.
//
// The computer is the log's file name without .log: the runner names the file
// after it. The runs are the file's lines in the order they were appended;
// the last one is the computer's last run, whatever the times in the lines.
//
// What is not a run is a note, never a stop: a file that is not a tokendisk
// log, a malformed line, a line that names another computer; and so is a
// last run that found the simulated library. The notes go to
// standard error after the table, one a file, in the order of the files'
// names, so that the table itself stays a table for Import-Csv.
//
// Each file is read once, front to back, in blocks, by one of a few threads;
// nothing but one row a computer is kept. Files are opened for reading with every share mode, so
// that runs appending, and a cleanup deleting, are never locked out.
//
// Output is UTF-8: to a console through WriteConsoleW (which shows any name
// whatever the console's code page), to a pipe or file as UTF-8 bytes without
// a byte-order mark. Lines end in CR LF.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "logon-log.h"
#include "logon-summary.h"

namespace {

// The states of a computer, worst first: the order of the table.
enum State { state_fails, state_does_not_stick, state_disabled, state_ok };
const char *const state_names[] = {"fails", "does not stick", "disabled", "ok"};
// How many runs in a row must find the device disabled for the enable to
// count as not sticking.
const int runs_disabled_not_sticking = 3;

const char log_bom_and_header[] = "\xEF\xBB\xBF" LOGON_LOG_HEADER;
const int log_fields = logon_log_fields;
// The end of the simulated library's file version (its version information,
// sim/tokensim.rc): a rehearsal's library left where a real run finds it.
const char simulated_version_ending[] = " simulated";
const size_t time_length = logon_time_length;
// The longest line taken: a library path may be long, but nothing the runner
// writes comes near this. Longer ones are malformed, and cost no memory.
const size_t longest_line = 64 * 1024;
const DWORD read_block = 1024 * 1024;

// The summary's statuses beside the runner's: 0 when it printed the table,
// whatever the notes; as sysexits.h has them, where the runner's usage error
// is 64, EX_USAGE.
const int status_summary_printed = 0;
const int status_no_folder = 66;       // EX_NOINPUT: the folder cannot be read
const int status_out_of_memory = 71;   // EX_OSERR

const unsigned long long file_time_per_day = 10000000ULL * 60 * 60 * 24;

struct Computer {
    wchar_t *file_name;      // FOLDER's entry, with .log
    char *name;              // the computer: the file's name without .log, UTF-8
    size_t name_length;
    unsigned long long runs;
    char last_seen[time_length + 1];
    char last_check_ok[time_length + 1];  // empty: never
    char outcome[48];        // the longest is "timed out after 4294967295 s"
    int status;
    int disabled_in_a_row;   // up to runs_disabled_not_sticking
    bool last_run_simulated; // its library_version is the simulated library's
    // Notes about the file.
    const char *left_out;    // why the file gave no row, or null
    DWORD read_error;        // with left_out "cannot be read"
    unsigned long long malformed, first_malformed;
    unsigned long long other_computer, first_other_computer;
    bool unfinished_last_line;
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

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int two_digits(const char *p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

bool are_digits(const char *p, size_t count)
{
    for (size_t i = 0; i < count; i++)
        if (!is_digit(p[i]))
            return false;
    return true;
}

// UTC, ISO 8601 with seconds, exactly as the runner writes it.
bool is_time(const char *p, size_t length)
{
    if (length != time_length || p[4] != '-' || p[7] != '-' || p[10] != 'T' || p[13] != ':' || p[16] != ':' ||
        p[19] != 'Z' || !are_digits(p, 4) || !are_digits(p + 5, 2) || !are_digits(p + 8, 2) ||
        !are_digits(p + 11, 2) || !are_digits(p + 14, 2) || !are_digits(p + 17, 2))
        return false;
    int year = two_digits(p) * 100 + two_digits(p + 2);
    int month = two_digits(p + 5), day = two_digits(p + 8);
    static const int days_in_month[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > days_in_month[month - 1])
        return false;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap)
        return false;
    return two_digits(p + 11) <= 23 && two_digits(p + 14) <= 59 && two_digits(p + 17) <= 59;
}

// The C library's memcmp is a call into msvcrt (a plain loop under Wine); in
// a line's few bytes this one is faster.
bool same_bytes(const char *a, const char *b, size_t length)
{
    for (size_t i = 0; i < length; i++)
        if (a[i] != b[i])
            return false;
    return true;
}

template <size_t size> bool ends_with(const char *p, size_t length, const char (&text)[size])
{
    return length >= size - 1 && same_bytes(p + length - (size - 1), text, size - 1);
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

// A line of a log, split at its tabs as it is found: where each field starts
// (one more than a run has, so that too many show), and where the line ends,
// before its line feed.
struct Line {
    const char *field[log_fields + 1];
    int fields;
    const char *end;
};

// Whether any of the 4 bytes of a word is below 11: a tab, a line feed or
// another control character (any byte from 0x80 up is not).
bool has_byte_below_11(unsigned int word) { return ((word - 0x0B0B0B0Bu) & ~word & 0x80808080u) != 0; }

// Splits the line that starts at p, up to its line feed or to end, which it
// returns. This pass over the bytes is most of the summary's time: it looks
// at 4 bytes at a time, and at each byte only where a word holds a byte
// below 11.
const char *split_line(const char *p, const char *end, Line *line)
{
    const char **field = line->field;
    int fields = 1;
    field[0] = p;
    for (;;) {
        while (end - p >= 4) {
            unsigned int word;
            memcpy(&word, p, 4);
            if (has_byte_below_11(word))
                break;
            p += 4;
        }
        const char *look_to = end - p >= 4 ? p + 4 : end;
        for (; p < look_to; p++) {
            if (*p == '\n') {
                line->fields = fields;
                line->end = p;
                return p;
            }
            if (*p == '\t') {
                if (fields <= log_fields)
                    field[fields] = p + 1;
                fields++;
            }
        }
        if (p == end) {
            line->fields = fields;
            line->end = p;
            return p;
        }
    }
}

size_t field_length(const Line *line, int i)
{
    const char *end = i + 1 < line->fields ? line->field[i + 1] - 1 : line->end;
    return (size_t)(end - line->field[i]);
}

// A line of runs: eight fields, the last one ended by CR.
void take_run(Computer *computer, const Line *line, unsigned long long number)
{
    bool ok = line->fields == log_fields && line->end > line->field[log_fields - 1] && line->end[-1] == '\r';
    int status = -1;
    if (ok) {
        const char *time = line->field[0], *outcome = line->field[3], *status_field = line->field[4];
        status = logon_status_of(outcome, field_length(line, 3));
        ok = status >= 0 && is_time(time, field_length(line, 0)) && field_length(line, 1) > 0 &&
             field_length(line, 2) > 0 && field_length(line, 4) == 1 && status_field[0] == '0' + status;
    }
    if (!ok) {
        if (computer->malformed++ == 0)
            computer->first_malformed = number;
        return;
    }
    // A line whose computer gives another file's name came from another
    // computer's run, or from a hand that wrote it.
    if (!logon_names_file(line->field[1], field_length(line, 1), computer->name, computer->name_length) &&
        computer->other_computer++ == 0)
        computer->first_other_computer = number;
    computer->runs++;
    memcpy(computer->last_seen, line->field[0], time_length);
    size_t outcome_length = field_length(line, 3);
    for (size_t i = 0; i < outcome_length; i++)  // not memcpy: see same_bytes
        computer->outcome[i] = line->field[3][i];
    computer->outcome[outcome_length] = 0;
    computer->status = status;
    computer->last_run_simulated = ends_with(line->field[log_fields - 1], field_length(line, log_fields - 1) - 1,
                                             simulated_version_ending);
    if (status == 0)
        memcpy(computer->last_check_ok, line->field[0], time_length);
    if (status != 1)
        computer->disabled_in_a_row = 0;
    else if (computer->disabled_in_a_row < runs_disabled_not_sticking)
        computer->disabled_in_a_row++;
}

// The first line: the byte-order mark and the header, nothing else.
bool is_header(const Line *line)
{
    const char *start = line->field[0];
    size_t length = (size_t)(line->end - start);
    return length == sizeof log_bom_and_header && memcmp(start, log_bom_and_header, length - 1) == 0 &&
           start[length - 1] == '\r';
}

// A line that another block goes on with, put together again; one longer
// than longest_line is only counted.
struct PartLine {
    char text[longest_line];
    size_t length;
    bool too_long;
};

void append_part(PartLine *part, const char *p, size_t length)
{
    if (part->too_long || part->length + length > longest_line) {
        part->too_long = true;
        return;
    }
    memcpy(part->text + part->length, p, length);
    part->length += length;
}

// Returns whether the file is still a log after the line.
bool take_line(Computer *computer, const Line *line, bool too_long, unsigned long long number)
{
    if (number == 1 && (too_long || !is_header(line))) {
        computer->left_out = "not a tokendisk log (its first line is not the log's header)";
        return false;
    }
    if (number == 1)
        return true;
    if (too_long) {
        if (computer->malformed++ == 0)
            computer->first_malformed = number;
        return true;
    }
    take_run(computer, line, number);
    return true;
}

// A reading thread's own buffers.
struct Buffers {
    char block[read_block];
    PartLine part;
};

void read_log(Computer *computer, HANDLE file, Buffers *buffers)
{
    char *block = buffers->block;
    PartLine &part = buffers->part;
    part.length = 0;
    part.too_long = false;
    unsigned long long number = 0;  // of lines ended so far
    unsigned long long bytes = 0;
    Line line;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, block, read_block, &got, nullptr)) {
            computer->left_out = "cannot be read";
            computer->read_error = GetLastError();
            return;
        }
        if (got == 0)
            break;
        bytes += got;
        const char *p = block, *end = block + got;
        if (part.length > 0 || part.too_long) {  // the line that the last block began
            const char *line_feed = (const char *)memchr(p, '\n', got);
            append_part(&part, p, (size_t)((line_feed ? line_feed : end) - p));
            if (!line_feed)
                continue;
            split_line(part.text, part.text + part.length, &line);
            if (!take_line(computer, &line, part.too_long, ++number))
                return;
            part.length = 0;
            part.too_long = false;
            p = line_feed + 1;
        }
        while (p < end) {
            const char *stop = split_line(p, end, &line);
            if (stop == end) {  // the rest goes on in the next block
                append_part(&part, p, (size_t)(end - p));
                break;
            }
            if (!take_line(computer, &line, (size_t)(stop - p) > longest_line, ++number))
                return;
            p = stop + 1;
        }
    }
    if (bytes == 0) {
        computer->left_out = "empty (a run may be making it now)";
        return;
    }
    if (part.length > 0 || part.too_long) {
        if (number == 0) {  // the first line alone and unended
            bool header_begun = !part.too_long && part.length < sizeof log_bom_and_header - 1 &&
                                memcmp(part.text, log_bom_and_header, part.length) == 0;
            computer->left_out = header_begun ? "its header is unfinished (a run may be making it now)" :
                                                "not a tokendisk log (its first line is not the log's header)";
            return;
        }
        computer->unfinished_last_line = true;  // a run may be appending it now
    }
    if (computer->runs == 0)
        computer->left_out = "no run in it";
}

bool ends_with_log(const wchar_t *name, size_t length)
{
    // *.log also finds "a.logx" through its short name A~1.LOG.
    return length > 4 && name[length - 4] == L'.' && (name[length - 3] | 0x20) == L'l' &&
           (name[length - 2] | 0x20) == L'o' && (name[length - 1] | 0x20) == L'g';
}

// Adds FOUND, a log or a folder of a log's name, to the computers, unread.
bool add_computer(Computers *computers, const WIN32_FIND_DATAW *found)
{
    size_t name_length = wcslen(found->cFileName);
    if (!ends_with_log(found->cFileName, name_length))
        return true;
    if (computers->count == computers->capacity) {
        size_t capacity = computers->capacity ? computers->capacity * 2 : 256;
        Computer *items = (Computer *)realloc(computers->items, capacity * sizeof *items);
        if (!items)
            return false;
        computers->items = items;
        computers->capacity = capacity;
    }
    Computer *computer = &computers->items[computers->count];
    memset(computer, 0, sizeof *computer);
    computer->file_name = (wchar_t *)malloc((name_length + 1) * sizeof(wchar_t));
    computer->name = utf8_of(found->cFileName, name_length - 4, &computer->name_length);
    if (!computer->file_name || !computer->name)
        return false;
    memcpy(computer->file_name, found->cFileName, (name_length + 1) * sizeof(wchar_t));
    computers->count++;

    if (found->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        computer->left_out = "a folder, not a log";
    return true;
}

void read_computer(Computer *computer, const wchar_t *folder, size_t folder_length, Buffers *buffers)
{
    if (computer->left_out)
        return;
    size_t name_length = wcslen(computer->file_name);
    wchar_t *path = (wchar_t *)malloc((folder_length + 1 + name_length + 1) * sizeof(wchar_t));
    if (!path) {
        computer->left_out = "cannot be read";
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
        computer->left_out = "cannot be read";
        computer->read_error = GetLastError();
        return;
    }
    read_log(computer, file, buffers);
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

State state_of(const Computer *computer)
{
    if (computer->status >= 2)
        return state_fails;
    if (computer->status == 1)
        return computer->disabled_in_a_row >= runs_disabled_not_sticking ? state_does_not_stick : state_disabled;
    return state_ok;
}

int by_name(const Computer *a, const Computer *b)
{
    int order = compare_names(a->name, a->name_length, b->name, b->name_length);
    return order ? order : wcscmp(a->file_name, b->file_name);  // PC.log and pc.log, where the files tell them apart
}

int by_name_of_file(const void *a, const void *b) { return by_name((const Computer *)a, (const Computer *)b); }

int worst_first(const void *a, const void *b)
{
    const Computer *x = (const Computer *)a, *y = (const Computer *)b;
    bool x_row = !x->left_out, y_row = !y->left_out;  // the files without a row at the end
    if (x_row != y_row)
        return x_row ? -1 : 1;
    State x_state = state_of(x), y_state = state_of(y);
    if (x_state != y_state)
        return x_state < y_state ? -1 : 1;
    return by_name(x, y);
}

// The time DAYS days ago, as the log writes times; empty when that is before
// any time a log can hold.
void time_days_ago(int days, char *text)
{
    text[0] = 0;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    unsigned long long ticks = ((unsigned long long)now.dwHighDateTime << 32) | now.dwLowDateTime;
    if ((unsigned long long)days > ticks / file_time_per_day)
        return;
    ticks -= (unsigned long long)days * file_time_per_day;
    FILETIME then;
    then.dwLowDateTime = (DWORD)ticks;
    then.dwHighDateTime = (DWORD)(ticks >> 32);
    SYSTEMTIME utc;
    if (!FileTimeToSystemTime(&then, &utc))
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

void put_row(Output *out, const Computer *computer, int since_days, const char *seen_after)
{
    static const char tab[] = "\t";
    put(out, state_names[state_of(computer)]);
    put(out, tab);
    put(out, computer->name, computer->name_length);
    put(out, tab);
    put(out, computer->last_seen);
    put(out, tab);
    put(out, computer->outcome);
    put(out, tab);
    put_number(out, (unsigned long long)computer->status);
    put(out, tab);
    put_number(out, computer->runs);
    put(out, tab);
    put(out, computer->last_check_ok[0] ? computer->last_check_ok : "never");
    put(out, tab);
    if (since_days >= 0 && strcmp(computer->last_seen, seen_after) < 0) {
        put(out, "not seen in ");
        put_number(out, (unsigned long long)since_days);
        put(out, since_days == 1 ? " day" : " days");
    }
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

void put_notes(Output *out, const Computer *computer)
{
    static const char prefix[] = "tokendisk-logon.exe: note: ";
    if (computer->left_out) {
        put(out, prefix);
        put_file_name(out, computer);
        put(out, ": ");
        put(out, computer->left_out);
        if (computer->read_error) {
            put(out, " (");
            put_why(out, computer->read_error);
            put(out, ")");
        }
        put(out, ", left out");
        end_line(out);
    }
    if (computer->malformed) {  // 18 lines that are not runs (the first: line 3), left out
        put(out, prefix);
        put_file_name(out, computer);
        put(out, ": ");
        put_number(out, computer->malformed);
        put(out, computer->malformed == 1 ? " line that is not a run (line " : " lines that are not runs (the first: line ");
        put_number(out, computer->first_malformed);
        put(out, "), left out");
        end_line(out);
    }
    if (computer->other_computer) {
        put(out, prefix);
        put_file_name(out, computer);
        put(out, ": ");
        put_number(out, computer->other_computer);
        put(out, computer->other_computer == 1 ? " run that names another computer (line " :
                                                 " runs that name another computer (the first: line ");
        put_number(out, computer->first_other_computer);
        put(out, "), counted");
        end_line(out);
    }
    if (computer->last_run_simulated) {
        put(out, prefix);
        put_file_name(out, computer);
        put(out, ": its last run found the simulated library, not the vendor's");
        end_line(out);
    }
    if (computer->unfinished_last_line) {
        put(out, prefix);
        put_file_name(out, computer);
        put(out, ": its last line has no line end (a run may be writing it), left out");
        end_line(out);
    }
}

}  // namespace

int logon_summary(const wchar_t *folder, int since_days)
{
    static Output out, notes;  // 64 KiB each: not on the stack
    open_output(&out, STD_OUTPUT_HANDLE);
    open_output(&notes, STD_ERROR_HANDLE);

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

    if (!read_all(&computers, folder, folder_length)) {
        put(&notes, "tokendisk-logon.exe: out of memory");
        end_line(&notes);
        write_out(&notes);
        return status_out_of_memory;
    }

    char seen_after[time_length + 1] = "";
    if (since_days >= 0)
        time_days_ago(since_days, seen_after);

    qsort(computers.items, computers.count, sizeof *computers.items, worst_first);
    put(&out, "state\tcomputer\tlast_seen\toutcome\tstatus\truns\tlast_check_ok\tmark");
    end_line(&out);
    for (size_t i = 0; i < computers.count && !computers.items[i].left_out; i++)
        put_row(&out, &computers.items[i], since_days, seen_after);
    write_out(&out);

    qsort(computers.items, computers.count, sizeof *computers.items, by_name_of_file);
    for (size_t i = 0; i < computers.count; i++)
        put_notes(&notes, &computers.items[i]);
    if (computers.count == 0) {
        put(&notes, "tokendisk-logon.exe: note: no *.log in that folder");
        end_line(&notes);
    }
    write_out(&notes);
    return status_summary_printed;
}
