// One computer's row of the summary from its log's bytes (logon-row.h says
// what a run is and what the row holds).
#include "logon-row.h"

#include <windows.h>

#include <cstring>

namespace {

const char log_bom_and_header[] = "\xEF\xBB\xBF" LOGON_LOG_HEADER;
const int log_fields = logon_log_fields;
const size_t time_length = logon_time_length;
// The end of the simulated library's file version (its version information,
// sim/tokensim.rc): a rehearsal's library left where a real run finds it.
const char simulated_version_ending[] = " simulated";
const size_t enabled_length = strlen(logon_enabled.line);

int two_digits(const char *p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

bool are_digits(const char *p, size_t count)
{
    for (size_t i = 0; i < count; i++)
        if (!logon_is_digit(p[i]))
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
    if (month == 2 && day == 29 && !((year % 4 == 0 && year % 100 != 0) || year % 400 == 0))
        return false;  // not a leap year: the divisions only for a 29 February
    return two_digits(p + 11) <= 23 && two_digits(p + 14) <= 59 && two_digits(p + 17) <= 59;
}

template <size_t size> bool ends_with(const char *p, size_t length, const char (&text)[size])
{
    return length >= size - 1 && logon_same_bytes(p + length - (size - 1), text, size - 1);
}

int seconds_of_day(const char *p) { return (two_digits(p + 11) * 60 + two_digits(p + 14)) * 60 + two_digits(p + 17); }

// A time as the log writes it, in seconds from a day long before any run:
// only differences count. The days of the proleptic Gregorian calendar,
// counted from March, so that a leap day ends a year.
long long seconds_of(const char *p)
{
    long long year = two_digits(p) * 100 + two_digits(p + 2), month = two_digits(p + 5), day = two_digits(p + 8);
    if (month <= 2)
        year--;
    long long month_from_march = month > 2 ? month - 3 : month + 9;
    long long days = year * 365 + year / 4 - year / 100 + year / 400 + (153 * month_from_march + 2) / 5 + day;
    return days * 24 * 60 * 60 + seconds_of_day(p);
}

// The end of an occasion: one that found the device enabled and did not
// enable it is one more in a row, and so many in a row start the count of
// enables again.
void end_occasion(LogonRow *row)
{
    if (!row->occasion_found)
        return;  // its runs found nothing: the device may be either
    row->found_enabled = row->occasion_found_enabled && !row->occasion_enabled ? row->found_enabled + 1 : 0;
    if (row->found_enabled >= logon_found_enabled_sticking)
        row->found_enabled = row->enables = 0;
}

// Whether a run at TIME goes on the occasion of the run before it, at
// BEFORE: it starts less than logon_occasion_minutes after it. Most runs
// are on another date than the one before, or on the same: only one after
// a run just before midnight needs the calendar.
bool goes_on_occasion(const char *time, const char *before)
{
    const int window = logon_occasion_minutes * 60, day = 24 * 60 * 60;
    long long after;
    if (logon_same_bytes(time, before, 10))  // the same date
        after = seconds_of_day(time) - seconds_of_day(before);
    else if (seconds_of_day(before) < day - window)
        return false;
    else
        after = seconds_of(time) - seconds_of(before);
    return after >= 0 && after < window;
}

// A run that found the device enabled (STATUS 0) or disabled (1), or
// nothing (2, 3), and ENABLED it or not; ON_OCCASION when it goes on the
// occasion of the run before.
void take_occasion(LogonRow *row, bool on_occasion, int status, bool enabled)
{
    if (!on_occasion) {
        end_occasion(row);
        row->occasion_found = row->occasion_found_enabled = row->occasion_enabled = false;
    }
    if (!row->occasion_found && status <= logon_status_enabled) {
        row->occasion_found = true;
        row->occasion_found_enabled = status == logon_status_ok;
    }
    if (enabled && !row->occasion_enabled) {
        row->occasion_enabled = true;
        if (row->enables < logon_enables_not_sticking)
            row->enables++;
    }
}

// A line of a log, split at its tabs as it is found: where each field starts
// (one more than a run has, so that too many show), and where the line ends,
// before its CR LF or LF.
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
            if (*p == '\n')
                break;
            if (*p == '\t') {
                if (fields <= log_fields)
                    field[fields] = p + 1;
                fields++;
            }
        }
        if (p == end || *p == '\n') {
            line->fields = fields;
            line->end = p > field[0] && p[-1] == '\r' ? p - 1 : p;  // CR LF or LF
            return p;
        }
    }
}

size_t field_length(const Line *line, int i)
{
    const char *end = i + 1 < line->fields ? line->field[i + 1] - 1 : line->end;
    return (size_t)(end - line->field[i]);
}

// Whether the line is a run: eight fields of the run's form. A run is taken
// into the row.
bool take_run(LogonReading *reading, const Line *line, unsigned long long number)
{
    LogonRow *row = reading->row;
    bool ok = line->fields == log_fields && line->end > line->field[log_fields - 1];
    int status = -1;
    if (ok) {
        const char *time = line->field[0], *outcome = line->field[3], *status_field = line->field[4];
        status = logon_status_of(outcome, field_length(line, 3));
        ok = status >= 0 && is_time(time, field_length(line, 0)) && field_length(line, 1) > 0 &&
             field_length(line, 2) > 0 && field_length(line, 4) == 1 && status_field[0] == '0' + status;
    }
    if (!ok)
        return false;
    // A line whose computer gives another file's name came from another
    // computer's run, or from a hand that wrote it.
    if (!logon_names_file(line->field[1], field_length(line, 1), reading->name, reading->name_length) &&
        row->other_computer++ == 0)
        row->first_other_computer = number;
    // Only a device enabled since the count began needs its occasions; the
    // check ok! of one that was not (most runs) changes nothing of them.
    bool occasions_count = status != logon_status_ok || row->enables > 0;
    bool on_occasion = occasions_count && row->runs > 0 && goes_on_occasion(line->field[0], row->last_run);
    row->runs++;
    memcpy(row->last_run, line->field[0], time_length);
    size_t outcome_length = field_length(line, 3);
    for (size_t i = 0; i < outcome_length; i++)  // not memcpy: see logon_same_bytes
        row->outcome[i] = line->field[3][i];
    row->outcome[outcome_length] = 0;
    row->status = status;
    row->last_run_simulated = ends_with(line->field[log_fields - 1], field_length(line, log_fields - 1),
                                        simulated_version_ending);
    if (status == logon_status_ok)
        memcpy(row->last_check_ok, line->field[0], time_length);
    if (occasions_count)
        take_occasion(row, on_occasion, status,
                      outcome_length == enabled_length && logon_same_bytes(line->field[3], logon_enabled.line, outcome_length));
    return true;
}

// The log's header, with the byte-order mark that starts a file or without.
bool is_header(const Line *line)
{
    const char *start = line->field[0];
    size_t length = (size_t)(line->end - start);
    if (length >= 3 && logon_same_bytes(start, log_bom_and_header, 3)) {
        start += 3;
        length -= 3;
    }
    return length == sizeof LOGON_LOG_HEADER - 1 && logon_same_bytes(start, LOGON_LOG_HEADER, length);
}

// A line cut short (a run ended while writing it, a full disk), and the next
// run appended to it: the run is whole at the end of the line, so it starts
// with the time before the line's last log_fields - 1 tabs. One place to
// try, whatever the fragment holds: a line of tabs and times costs one pass.
bool take_run_after_cut_line(LogonReading *reading, const Line *line, unsigned long long number)
{
    const char *p = line->end;
    for (int tabs = 0; tabs < log_fields - 1 && p > line->field[0];)
        if (*--p == '\t')
            tabs++;
    if (p - line->field[0] <= (ptrdiff_t)time_length || *p != '\t')
        return false;  // not enough tabs, or no fragment before the time
    Line run;
    split_line(p - time_length, line->end, &run);
    if (!take_run(reading, &run, number))
        return false;
    if (reading->row->cut_lines++ == 0)
        reading->row->first_cut_line = number;
    return true;
}

void take_line(LogonReading *reading, const Line *line, bool too_long)
{
    unsigned long long number = ++reading->lines;
    if (!too_long && (take_run(reading, line, number) || is_header(line) ||
                      take_run_after_cut_line(reading, line, number)))
        return;
    if (reading->row->malformed++ == 0)
        reading->row->first_malformed = number;
}

// The line that another block goes on with, put together again; one longer
// than logon_longest_line is only counted.
void append_part(LogonReading *reading, const char *p, size_t length)
{
    if (reading->part_too_long || reading->part_length + length > logon_longest_line) {
        reading->part_too_long = true;
        return;
    }
    memcpy(reading->part + reading->part_length, p, length);
    reading->part_length += length;
}

}  // namespace

LogonState logon_row_state(const LogonRow *row)
{
    if (row->last_run_simulated)
        return logon_state_simulated;
    if (row->status >= logon_status_not_usable)
        return logon_state_fails;
    if (row->enables >= logon_enables_not_sticking)
        return logon_state_does_not_stick;
    if (row->status == logon_status_enabled)
        return logon_state_disabled;
    return logon_state_ok;
}

unsigned long long logon_time_ticks(const char *p)
{
    SYSTEMTIME utc = {};
    utc.wYear = (WORD)(two_digits(p) * 100 + two_digits(p + 2));
    utc.wMonth = (WORD)two_digits(p + 5);
    utc.wDay = (WORD)two_digits(p + 8);
    utc.wHour = (WORD)two_digits(p + 11);
    utc.wMinute = (WORD)two_digits(p + 14);
    utc.wSecond = (WORD)two_digits(p + 17);
    FILETIME time;
    if (!SystemTimeToFileTime(&utc, &time))
        return 0;
    return ((unsigned long long)time.dwHighDateTime << 32) | time.dwLowDateTime;
}

void logon_read_start(LogonReading *reading, LogonRow *row, const char *name, size_t name_length)
{
    memset(row, 0, sizeof *row);
    reading->row = row;
    reading->name = name;
    reading->name_length = name_length;
    reading->lines = reading->bytes = 0;
    reading->part_length = 0;
    reading->part_too_long = false;
}

void logon_read_bytes(LogonReading *reading, const char *bytes, size_t length)
{
    if (length == 0)
        return;
    reading->bytes += length;
    const char *p = bytes, *end = bytes + length;
    Line line;
    if (reading->part_length > 0 || reading->part_too_long) {  // the line that the last block began
        const char *line_feed = (const char *)memchr(p, '\n', length);
        append_part(reading, p, (size_t)((line_feed ? line_feed : end) - p));
        if (!line_feed)
            return;
        split_line(reading->part, reading->part + reading->part_length, &line);
        take_line(reading, &line, reading->part_too_long);
        reading->part_length = 0;
        reading->part_too_long = false;
        p = line_feed + 1;
    }
    while (p < end) {
        const char *stop = split_line(p, end, &line);
        if (stop == end) {  // the rest goes on in the next block
            append_part(reading, p, (size_t)(end - p));
            return;
        }
        take_line(reading, &line, (size_t)(stop - p) > logon_longest_line);
        p = stop + 1;
    }
}

void logon_read_end(LogonReading *reading)
{
    LogonRow *row = reading->row;
    if (reading->bytes == 0) {
        row->left_out = "empty (a run may be making it now)";
        return;
    }
    if (reading->part_length > 0 || reading->part_too_long) {
        if (reading->lines == 0 && !reading->part_too_long && reading->part_length < sizeof log_bom_and_header - 1 &&
            memcmp(reading->part, log_bom_and_header, reading->part_length) == 0) {  // the first line alone and unended
            row->left_out = "its header is unfinished (a run may be making it now)";
            return;
        }
        row->unfinished_last_line = true;  // a run may be appending it now
    }
    if (row->runs == 0)
        row->left_out = row->malformed ? "not a tokendisk log (none of its lines is a run)" : "no run in it";
    else
        end_occasion(row);  // the last one
}
