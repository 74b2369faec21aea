// --expect FILE: the list of the computers that should report, read as
// administrators export it, and matched with the logs (logon-expect.h says
// what a list may be).
#include "logon-expect.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "logon-log.h"

const char *const logon_list_columns[] = {"sAMAccountName", "Name", "ComputerName", "DNSHostName", "Device name",
                                          "DeviceName"};
const size_t logon_list_column_count = sizeof logon_list_columns / sizeof *logon_list_columns;

namespace {

const int status_refused = 66;        // EX_NOINPUT, as a folder that cannot be read
const int status_out_of_memory = 71;  // EX_OSERR

// A list is a few hundred kilobytes for an estate of 10,000; this is no list.
const DWORD longest_list = 64 * 1024 * 1024;
// GetComputerNameW gives the NetBIOS name, which is at most this long.
// Windows counts its 15 in bytes of the OEM code page; here they are
// characters, so that a name beyond ASCII may match where Windows cut it.
const size_t netbios_name_length = 15;
// What a refusal shows of a line, a header and of the headers.
const size_t shown_line_length = 120;
const size_t shown_header_length = 40;
const size_t shown_headers = 10;

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The text of the list and where its lines are.
struct ListText {
    const wchar_t *chars;
    size_t length;
};

size_t line_end(const ListText *text, size_t at)
{
    while (at < text->length && text->chars[at] != L'\n')
        at++;
    return at;
}

// [*FIRST, *LAST) of C without its blanks at either end and a line's CR.
void without_line_blanks(const wchar_t *c, size_t *first, size_t *last)
{
    while (*first < *last && is_blank(c[*first]))
        (*first)++;
    while (*last > *first && (c[*last - 1] == L'\r' || is_blank(c[*last - 1])))
        (*last)--;
}

// The line from AT without its blanks at either end and its CR.
void trimmed(const ListText *text, size_t at, size_t *first, size_t *last)
{
    *first = at;
    *last = line_end(text, at);
    without_line_blanks(text->chars, first, last);
}

// *NAME of *LENGTH characters without its blanks at either end (a CR stays:
// inside a field it is no name's).
void without_blanks(const wchar_t **name, size_t *length)
{
    while (*length > 0 && is_blank((*name)[0])) {
        (*name)++;
        (*length)--;
    }
    while (*length > 0 && is_blank((*name)[*length - 1]))
        (*length)--;
}

// The next line's start, or the text's length.
size_t next_line(const ListText *text, size_t at)
{
    size_t end = line_end(text, at);
    return end < text->length ? end + 1 : end;
}

bool equals_ascii(const wchar_t *a, size_t length, const char *b)  // letter case aside
{
    for (size_t i = 0; i < length; i++) {
        if (!b[i])
            return false;
        wchar_t x = a[i] >= L'A' && a[i] <= L'Z' ? (wchar_t)(a[i] - L'A' + L'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? (char)(b[i] - 'A' + 'a') : b[i];
        if (x != (wchar_t)(unsigned char)y)
            return false;
    }
    return b[length] == 0;
}

// Which of logon_list_columns NAME is, or logon_list_column_count.
size_t column_of(const wchar_t *name, size_t length)
{
    without_blanks(&name, &length);
    for (size_t i = 0; i < logon_list_column_count; i++)
        if (equals_ascii(name, length, logon_list_columns[i]))
            return i;
    return logon_list_column_count;
}

// One field of a CSV record, RFC 4180's: from *AT, its characters (the
// quotes taken off, a doubled quote made one) into FIELD, *AT moved past it
// and past its comma or line end, *LINE on by the line ends it holds; *LAST
// when the record ends with it. Blanks around a quoted field are taken, as
// Excel takes them. False when a quote is not closed, or stands where a
// field of the form has none.
bool next_field(const ListText *text, size_t *at, wchar_t *field, size_t *field_length, bool *last,
                unsigned long long *line)
{
    const wchar_t *c = text->chars;
    size_t i = *at, n = 0, length = text->length;
    *last = false;
    size_t start = i;
    while (i < length && is_blank(c[i]))
        i++;
    bool quoted = i < length && c[i] == L'"';
    if (!quoted) {
        i = start;
        while (i < length && c[i] != L',' && c[i] != L'\n') {
            if (c[i] == L'"')
                return false;  // a quote inside a field that does not start with one
            field[n++] = c[i++];
        }
        if (n > 0 && i < length && c[i] == L'\n' && field[n - 1] == L'\r')
            n--;  // CR LF
    } else {
        for (i++;; i++) {
            if (i >= length)
                return false;  // not closed
            if (c[i] == L'"') {
                if (i + 1 < length && c[i + 1] == L'"') {
                    field[n++] = L'"';
                    i++;
                    continue;
                }
                i++;
                break;
            }
            if (c[i] == L'\n')
                (*line)++;
            field[n++] = c[i];
        }
        while (i < length && (is_blank(c[i]) || (c[i] == L'\r' && i + 1 < length && c[i + 1] == L'\n')))
            i++;
        if (i < length && c[i] != L',' && c[i] != L'\n')
            return false;  // a quote left over: "PC-01"x
    }
    *field_length = n;
    if (i >= length || c[i] == L'\n') {
        *last = true;
        if (i < length)
            (*line)++;
    }
    *at = i < length ? i + 1 : i;
    return true;
}

// Adds a listed NAME as the runner names its computer's file: a trailing $
// dropped (a computer account's sAMAccountName), a DNS name cut at its first
// dot, and no longer than a NetBIOS name, then the runner's rule for a
// file's name (con is _CON).
bool add_listed(LogonList *list, const wchar_t *name, size_t length)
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
    LogonListed *listed = &list->items[list->count];
    listed->name = (wchar_t *)malloc((length + 2) * sizeof(wchar_t));
    if (!listed->name)
        return false;
    listed->length = logon_file_name(name, length, listed->name);
    listed->key = logon_list_key(listed->name, listed->length);
    if (!listed->key)
        return false;
    list->count++;
    return true;
}

// The reason, built a part at a time into a malloc'd text.
struct Why {
    char *text;
    size_t length;
};

void say(Why *why, const char *part, size_t length)
{
    char *text = (char *)realloc(why->text, why->length + length + 1);
    if (!text)
        return;  // then it says less
    memcpy(text + why->length, part, length);
    why->text = text;
    why->length += length;
    text[why->length] = 0;
}

void say(Why *why, const char *part) { say(why, part, strlen(part)); }

void say_number(Why *why, unsigned long long number)
{
    char digits[24];
    snprintf(digits, sizeof digits, "%llu", number);
    say(why, digits);
}

// TEXT, quoted and escaped, cut at LONGEST characters.
void say_quoted(Why *why, const wchar_t *text, size_t length, size_t longest)
{
    size_t shown_length;
    char *shown = logon_shown(text, length < longest ? length : longest, &shown_length);
    say(why, "\"");
    if (shown)
        say(why, shown, shown_length);
    free(shown);
    say(why, length > longest ? "...\"" : "\"");
}

// "line 7 WHAT: "the line"", the line as it stands in the file.
void say_line(Why *why, const ListText *text, size_t line_start, unsigned long long line, const char *what)
{
    size_t first, last;
    trimmed(text, line_start, &first, &last);
    say(why, "line ");
    say_number(why, line);
    say(why, what);
    say(why, ": ");
    say_quoted(why, text->chars + first, last - first, shown_line_length);
}

// The file's bytes as text: UTF-16 with its byte-order mark, else UTF-8
// with one or without. Sets *WHY_WORDS when it is neither.
wchar_t *decoded(const unsigned char *bytes, size_t got, size_t *length, const char **why_words)
{
    static const char neither[] = "not UTF-8, nor UTF-16 with a byte-order mark";
    wchar_t *text = (wchar_t *)malloc((got + 1) * sizeof(wchar_t));
    *length = 0;
    if (!text)
        return nullptr;
    if (got >= 2 && (bytes[0] == 0xFF || bytes[0] == 0xFE) && (bytes[1] ^ bytes[0]) == 0x01) {  // UTF-16
        bool big_end = bytes[0] == 0xFE;
        for (size_t i = 2; i + 1 < got; i += 2)
            text[(*length)++] = big_end ? (wchar_t)(bytes[i] << 8 | bytes[i + 1]) : (wchar_t)(bytes[i + 1] << 8 | bytes[i]);
        if (got % 2)
            *why_words = neither;
        return text;
    }
    size_t start = got >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
    // UTF-16 without its byte-order mark is valid UTF-8, with a NUL each other byte.
    if (memchr(bytes + start, 0, got - start))
        *why_words = neither;
    else if (got > start) {
        int made = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, (const char *)bytes + start, (int)(got - start),
                                       text, (int)got);
        if (made <= 0)
            *why_words = neither;
        *length = made > 0 ? (size_t)made : 0;
    }
    return text;
}

// Why a file cannot be read: the runner's words, of a file.
const char *file_error_words(DWORD error, char *buffer, size_t size)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? "no such file"
                                                                          : logon_error_words(error, buffer, size);
}

// Takes NAME, a value of the list at LINE (which starts at LINE_START):
// blank, it counts for nothing; else a computer's name, or the list is
// refused. Returns 0 or the status.
int take_name(LogonList *list, const wchar_t *name, size_t length, const ListText *text, size_t line_start,
              unsigned long long line, Why *why)
{
    without_blanks(&name, &length);
    if (length == 0)
        return 0;
    if (!logon_possible_name(name, length)) {
        say_line(why, text, line_start, line, " is not a computer's name");
        return status_refused;
    }
    return add_listed(list, name, length) ? 0 : status_out_of_memory;
}

// A plain list from AT: each line a name, or one quoted field (dsquery's).
int read_names(LogonList *list, const ListText *text, size_t at, unsigned long long line, wchar_t *field, Why *why)
{
    for (; at < text->length; at = next_line(text, at), line++) {
        size_t first, last;
        trimmed(text, at, &first, &last);
        if (first < last && text->chars[first] == L'"') {
            size_t field_at = first, field_length;
            bool last_field;
            unsigned long long field_line = line;
            ListText quoted = {text->chars, last};  // the field, to the line's end
            if (!next_field(&quoted, &field_at, field, &field_length, &last_field, &field_line) || !last_field ||
                field_line != line) {
                say_line(why, text, at, line, " is not a computer's name");
                return status_refused;
            }
            int status = take_name(list, field, field_length, text, at, line, why);
            if (status)
                return status;
            continue;
        }
        int status = take_name(list, text->chars + first, last - first, text, at, line, why);
        if (status)
            return status;
    }
    return 0;
}

// A CSV's records from AT, the name in the field COLUMN of each: FIELDS of
// them, as in the header line at HEADER_LINE.
int read_csv(LogonList *list, const ListText *text, size_t at, unsigned long long line, size_t column,
             size_t fields, unsigned long long header_line, wchar_t *field, Why *why)
{
    while (at < text->length) {
        size_t first, last, record_at = at;
        unsigned long long record_line = line;
        trimmed(text, at, &first, &last);
        if (first == last) {  // a blank line
            at = next_line(text, at);
            line++;
            continue;
        }
        bool last_field = false;
        size_t i = 0;
        for (; !last_field; i++) {
            size_t field_length;
            if (!next_field(text, &at, field, &field_length, &last_field, &line)) {
                say_line(why, text, record_at, record_line, " has a quote out of place");
                return status_refused;
            }
            if (i == column) {
                int status = take_name(list, field, field_length, text, record_at, record_line, why);
                if (status)
                    return status;
            }
        }
        if (i != fields) {  // a field too many or too few: then the column may be another
            char what[96];
            snprintf(what, sizeof what, " has %llu field%s, where the header line %llu has %llu",
                     (unsigned long long)i, i == 1 ? "" : "s", header_line, (unsigned long long)fields);
            say_line(why, text, record_at, record_line, what);
            return status_refused;
        }
    }
    return 0;
}

// "its header line (line 2) has none of the columns ...: "A", "B"".
void say_no_column(Why *why, unsigned long long line, const wchar_t *const *names, const size_t *lengths,
                   size_t count, bool more)
{
    say(why, "its header line (line ");
    say_number(why, line);
    say(why, ") has none of the columns");
    for (size_t i = 0; i < logon_list_column_count; i++) {
        say(why, i == 0 ? " " : i + 1 == logon_list_column_count ? " or " : ", ");
        say(why, logon_list_columns[i]);
    }
    say(why, ": ");
    for (size_t i = 0; i < count; i++) {
        if (i > 0)
            say(why, ", ");
        say_quoted(why, names[i], lengths[i], shown_header_length);
    }
    if (more)
        say(why, ", ...");
}

// PowerShell's table from AT, the line of dashes at DASHES: the values
// below the dashes of the column that the header line names.
int read_table(LogonList *list, const ListText *text, size_t at, unsigned long long line, size_t dashes,
               Why *why)
{
    const wchar_t *c = text->chars;
    size_t header_end = line_end(text, at), dashes_end = line_end(text, dashes);
    // A column's dashes are as long as its name, under it; its values start
    // where they start (a name is a text, which the table puts to the left)
    // and reach to the next column's.
    size_t best = logon_list_column_count, best_start = 0, best_end = 0;
    bool last_column = false;
    const wchar_t *names[shown_headers];
    size_t lengths[shown_headers], count = 0;
    bool more = false;
    for (size_t i = dashes; i < dashes_end;) {
        if (c[i] != L'-') {
            i++;
            continue;
        }
        size_t start = i - dashes, end;
        while (i < dashes_end && c[i] == L'-')
            i++;
        end = i - dashes;
        size_t name_first = at + start < header_end ? at + start : header_end;
        size_t name_last = at + end < header_end ? at + end : header_end;
        without_line_blanks(c, &name_first, &name_last);
        size_t which = column_of(c + name_first, name_last - name_first);
        size_t next = i;
        while (next < dashes_end && c[next] != L'-')
            next++;
        if (which < best) {
            best = which;
            best_start = start;
            best_end = next - dashes;
            last_column = next == dashes_end;
        }
        if (count < shown_headers) {
            names[count] = c + name_first;
            lengths[count++] = name_last - name_first;
        } else {
            more = true;
        }
    }
    if (best == logon_list_column_count) {
        say_no_column(why, line, names, lengths, count, more);
        return status_refused;
    }
    at = next_line(text, dashes);
    line += 2;
    for (; at < text->length; at = next_line(text, at), line++) {
        size_t end = line_end(text, at);
        size_t first = at + best_start < end ? at + best_start : end;
        size_t last = last_column || at + best_end > end ? end : at + best_end;
        while (last > first && c[last - 1] == L'\r')
            last--;
        int status = take_name(list, c + first, last - first, text, at, line, why);
        if (status)
            return status;
    }
    return 0;
}

// A line of dashes and blanks, at least one dash: the rule under a table's header.
bool is_dashes(const ListText *text, size_t at)
{
    size_t first, last;
    trimmed(text, at, &first, &last);
    bool dash = false;
    for (size_t i = first; i < last; i++) {
        if (text->chars[i] != L'-' && !is_blank(text->chars[i]))
            return false;
        dash = true;
    }
    return dash;
}

// Reads the list in TEXT: which form it has, then its names.
int read_text(LogonList *list, const ListText *text, wchar_t *field, Why *why)
{
    size_t at = 0, first, last;
    unsigned long long line = 1;
    for (;; at = next_line(text, at), line++) {  // the first line that is not blank
        trimmed(text, at, &first, &last);
        if (first < last || at >= text->length)
            break;
    }
    static const wchar_t type_line[] = L"#TYPE ";  // Export-Csv's, on Windows PowerShell 5.1
    bool csv = last - first >= 6 && wcsncmp(text->chars + first, type_line, 6) == 0;
    if (csv) {
        at = next_line(text, at);
        line++;
    } else if (at < text->length) {  // a table: a header over dashes
        size_t second = next_line(text, at);
        if (second < text->length && is_dashes(text, second))
            return read_table(list, text, at, line, second, why);
    }
    // The header line, if it has one of the columns.
    size_t header_at = at, best = logon_list_column_count, column = 0, fields = 0;
    unsigned long long header_line = line, after_header_line = line;
    const wchar_t *names[shown_headers];
    size_t lengths[shown_headers];
    wchar_t *kept[shown_headers] = {};
    bool last_field = at >= text->length, well_formed = true;
    while (!last_field) {
        size_t field_length;
        if (!next_field(text, &at, field, &field_length, &last_field, &after_header_line)) {
            well_formed = false;
            break;
        }
        size_t which = column_of(field, field_length);
        if (which < best) {
            best = which;
            column = fields;
        }
        if (fields < shown_headers) {
            kept[fields] = (wchar_t *)malloc((field_length + 1) * sizeof(wchar_t));
            if (kept[fields])
                memcpy(kept[fields], field, field_length * sizeof(wchar_t));
            names[fields] = kept[fields];
            lengths[fields] = kept[fields] ? field_length : 0;
        }
        fields++;
    }
    int status = 0;
    if (best < logon_list_column_count && well_formed) {
        status = read_csv(list, text, at, after_header_line, column, fields, header_line, field, why);
    } else if (csv || (well_formed && fields > 1)) {  // a CSV, without any of the columns
        if (!well_formed)
            say_line(why, text, header_at, header_line, " has a quote out of place");
        else
            say_no_column(why, header_line, names, lengths, fields < shown_headers ? fields : shown_headers,
                          fields > shown_headers);
        status = status_refused;
    } else {
        status = read_names(list, text, header_at, header_line, field, why);
    }
    for (size_t i = 0; i < shown_headers; i++)
        free(kept[i]);
    return status;
}

int by_key(const void *a, const void *b)
{
    return wcscmp(((const LogonListed *)a)->key, ((const LogonListed *)b)->key);
}

struct KeyAt {
    const wchar_t *key;
    size_t index;
};

int by_key_at(const void *a, const void *b) { return wcscmp(((const KeyAt *)a)->key, ((const KeyAt *)b)->key); }

}  // namespace

wchar_t *logon_list_key(const wchar_t *name, size_t length)
{
    // LCMapStringW for names beyond ASCII: the list compares characters, as
    // the file system does.
    wchar_t *key = (wchar_t *)malloc((length + 1) * sizeof(wchar_t));
    if (!key)
        return nullptr;
    int made = length ? LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, name, (int)length, key, (int)length) : 0;
    if (made != (int)length)
        memcpy(key, name, length * sizeof(wchar_t));
    key[length] = 0;
    return key;
}

int logon_read_list(const wchar_t *file, LogonList *list, char **why_text)
{
    Why why = {nullptr, 0};
    const char *why_words = nullptr;
    char why_buffer[64];
    HANDLE handle = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER size = {};
    unsigned char *bytes = nullptr;
    DWORD got = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle, &size))
        why_words = file_error_words(GetLastError(), why_buffer, sizeof why_buffer);
    else if (size.QuadPart > longest_list)
        why_words = "larger than 64 MB";
    else if (!(bytes = (unsigned char *)malloc((size_t)size.QuadPart + 2)))
        return status_out_of_memory;
    else if (!ReadFile(handle, bytes, (DWORD)size.QuadPart, &got, nullptr) || got != (DWORD)size.QuadPart)
        why_words = file_error_words(GetLastError(), why_buffer, sizeof why_buffer);
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);

    int status = 0;
    if (!why_words) {
        size_t length;
        wchar_t *chars = decoded(bytes, got, &length, &why_words);
        // Each line that is not blank gives one name at most: a list of 64 MB
        // of line ends asks for no memory.
        size_t lines = 1;
        bool filled = false;
        for (size_t i = 0; i < length; i++) {
            if (chars[i] == L'\n') {
                lines += filled;
                filled = false;
            } else if (!is_blank(chars[i]) && chars[i] != L'\r') {
                filled = true;
            }
        }
        lines += filled;
        list->items = chars ? (LogonListed *)malloc(lines * sizeof *list->items) : nullptr;
        wchar_t *field = chars ? (wchar_t *)malloc((length + 1) * sizeof(wchar_t)) : nullptr;
        if (!field || !list->items)
            status = status_out_of_memory;
        else if (!why_words) {
            ListText text = {chars, length};
            status = read_text(list, &text, field, &why);
        }
        free(field);
        free(chars);
    }
    free(bytes);
    if (status == status_out_of_memory)
        return status;
    if (!why_words && !status && list->count == 0)
        why_words = "it names no computer";  // an export that failed should not pass as an estate without computers
    if (why_words) {
        say(&why, why_words);
        status = status_refused;
    }
    if (status) {
        *why_text = why.text;
        return status;
    }
    qsort(list->items, list->count, sizeof *list->items, by_key);
    return 0;
}

bool logon_match_list(LogonList *list, wchar_t *const *keys, size_t count, bool *listed, size_t *unseen)
{
    KeyAt *logs = (KeyAt *)malloc((count + 1) * sizeof *logs);
    if (!logs)
        return false;
    for (size_t i = 0; i < count; i++) {
        logs[i].key = keys[i];
        logs[i].index = i;
        listed[i] = false;
    }
    qsort(logs, count, sizeof *logs, by_key_at);
    size_t at = 0;
    LogonListed *items = list->items;
    *unseen = 0;
    for (size_t i = 0; i < list->count; i++) {
        if (i > 0 && wcscmp(items[i].key, items[i - 1].key) == 0)
            continue;  // listed twice
        while (at < count && wcscmp(logs[at].key, items[i].key) < 0)
            at++;
        bool found = false;
        for (; at < count && wcscmp(logs[at].key, items[i].key) == 0; at++) {
            found = true;
            listed[logs[at].index] = true;
        }
        if (!found)
            items[(*unseen)++] = items[i];
    }
    free(logs);
    return true;
}
