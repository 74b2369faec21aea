// The log's format, written once: what tokendisk-logon.exe writes and what
// its --summary reads (logon-log.h says what each part is).
#include "logon-log.h"

#include <cstdio>
#include <cstring>

// Each outcome's words once: the runner prints them, the summary reads them.
#define CHECK_OK "check ok!"
// These must stay string literals: they join the snprintf formats below as adjacent literals, and
// is_words and starts_with take their length from the array type.
#define ENABLED "EnableDiskDevice!"
#define DISABLED "disk device disabled"
#define NOT_USABLE "library not usable"
#define EXE_MISSING "tokendisk.exe missing"
#define TIMED_OUT "timed out after "  // N s
#define ENDED_WITH "ended with 0x"    // 8 hexadecimal digits

// Two lines may share one status, so a status does not lead back to its line. logon_status_of must
// give the same pairs as these.
const LogonOutcome logon_check_ok = {CHECK_OK, logon_status_ok};
const LogonOutcome logon_enabled = {ENABLED, logon_status_enabled};
const LogonOutcome logon_disabled = {DISABLED, logon_status_enabled};
const LogonOutcome logon_not_usable = {NOT_USABLE, logon_status_not_usable};
const LogonOutcome logon_exe_missing = {EXE_MISSING, logon_status_not_usable};

LogonOutcome logon_timed_out(unsigned long seconds)
{
    LogonOutcome outcome = {"", logon_status_abnormal};
    snprintf(outcome.line, sizeof outcome.line, TIMED_OUT "%lu s", seconds);
    return outcome;
}

LogonOutcome logon_ended_with(unsigned long code)
{
    LogonOutcome outcome = {"", logon_status_abnormal};
    // Padded with zeros, so that 5 becomes "ended with 0x00000005": logon_status_of takes exactly
    // 8 digits and gives -1 for fewer.
    snprintf(outcome.line, sizeof outcome.line, ENDED_WITH "%08lX", code);
    return outcome;
}

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The summary asks this of every line: a loop, as msvcrt's memcmp is a call
// (a plain loop under Wine) that costs more than a line's few bytes.
static bool same_bytes(const char *a, const char *b, size_t length)
{
    for (size_t i = 0; i < length; i++)
        if (a[i] != b[i])
            return false;
    return true;
}

template <size_t size> static bool is_words(const char *line, size_t length, const char (&words)[size])
{
    // size counts the literal's terminating 0: "check ok!" is an array of 10 for 9 bytes. The
    // length is compared first, so that same_bytes never reads past the end of line, which needs
    // no 0 of its own.
    return length == size - 1 && same_bytes(line, words, size - 1);
}

template <size_t size> static bool starts_with(const char *line, size_t length, const char (&words)[size])
{
    return length >= size - 1 && same_bytes(line, words, size - 1);
}

// A fixed outcome must match whole; a numbered one must match in its words and then in the form of
// what follows them, so a line cut short or with more after it gives -1.
int logon_status_of(const char *line, size_t length)
{
    if (is_words(line, length, CHECK_OK))
        return logon_status_ok;
    if (is_words(line, length, ENABLED) || is_words(line, length, DISABLED))
        return logon_status_enabled;
    if (is_words(line, length, NOT_USABLE) || is_words(line, length, EXE_MISSING))
        return logon_status_not_usable;
    if (starts_with(line, length, TIMED_OUT)) {  // N of 1 to 10 digits
        size_t at = sizeof TIMED_OUT - 1, digits = 0;
        while (at + digits < length && is_digit(line[at + digits]))
            digits++;
        // "timed out after 30 s" is 20 bytes: at is 16, digits is 2, and the last 2 must be " s".
        // The digits are counted, not valued, so 9999999999 passes too.
        bool whole = digits >= 1 && digits <= 10 && length == at + digits + 2 && line[length - 2] == ' ' &&
                     line[length - 1] == 's';
        return whole ? logon_status_abnormal : -1;
    }
    if (starts_with(line, length, ENDED_WITH)) {
        size_t at = sizeof ENDED_WITH - 1;
        if (length != at + 8)
            return -1;
        for (size_t i = at; i < length; i++)
            if (!is_digit(line[i]) && !(line[i] >= 'A' && line[i] <= 'F') && !(line[i] >= 'a' && line[i] <= 'f'))
                return -1;
        return logon_status_abnormal;
    }
    return -1;
}

template <class C> static C lower_ascii(C c) { return c >= 'A' && c <= 'Z' ? (C)(c - 'A' + 'a') : c; }

// The rule of logon_file_name, for either kind of character.
template <class C> static size_t file_name_of(const C *computer, size_t length, C *name)
{
    // Windows reads the part before the first dot as a device's name.
    static const struct { char word[4]; bool numbered; } devices[] = {
        {"con", false}, {"prn", false}, {"aux", false}, {"nul", false}, {"com", true}, {"lpt", true}};
    // "NUL.corp" has a stem of 3 and becomes "_NUL.corp"; "COM1" is a device, but "COM10", with a
    // stem of 5, is not. The stem's length is tested before its characters, so a short name is not
    // read past its end.
    size_t stem = 0;
    while (stem < length && computer[stem] != '.')
        stem++;
    bool device = false;
    for (const auto &d : devices)
        device = device || (stem == (d.numbered ? 4u : 3u) && lower_ascii(computer[0]) == d.word[0] &&
                            lower_ascii(computer[1]) == d.word[1] && lower_ascii(computer[2]) == d.word[2] &&
                            (!d.numbered || (computer[3] >= '0' && computer[3] <= '9')));
    size_t at = 0;
    if (device)
        name[at++] = '_';
    for (size_t i = 0; i < length; i++) {
        C c = computer[i];
        bool refused = c < 0x20 || c == 0x7F || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' ||
                       c == '"' || c == '<' || c == '>' || c == '|';
        // Only the last character is changed: "PC.." becomes "PC._", which no longer ends in a
        // dot.
        bool dropped = i + 1 == length && (c == '.' || c == ' ');
        name[at++] = refused || dropped ? (C)'_' : c;
    }
    if (at == 0)
        name[at++] = '_';  // a computer without a name still gets a file
    name[at] = 0;
    return at;
}

size_t logon_file_name(const wchar_t *computer, size_t length, wchar_t *name)
{
    return file_name_of(computer, length, name);
}

size_t logon_file_name(const char *computer, size_t length, char *name)
{
    return file_name_of(computer, length, name);
}

bool logon_names_file(const char *computer, size_t length, const char *file_name, size_t file_name_length)
{
    if (length == file_name_length && same_bytes(computer, file_name, length))  // nearly always
        return true;
    // The rule adds at most one "_" to a name, so a file name longer than that cannot match.
    if (file_name_length > length + 1)
        return false;
    // Room for 256 characters, a "_" in front and the terminating 0. logon_file_name checks no
    // size, so the length test must come before it.
    char name[256 + 2];
    if (length > 256)
        return false;  // longer than any computer's name
    size_t name_length = logon_file_name(computer, length, name);
    if (name_length != file_name_length)
        return false;
    // Computer "NUL" gives "_NUL", which matches the file "_nul".
    for (size_t i = 0; i < name_length; i++)
        if (lower_ascii(name[i]) != lower_ascii(file_name[i]))
            return false;
    return true;
}

// Use the returned pointer, not buffer, which stays unwritten when the words are a fixed text.
const char *logon_error_words(DWORD error, char *buffer, size_t size)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: case ERROR_DIRECTORY: case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: case ERROR_INVALID_NAME:
        return "no such folder";
    case ERROR_ACCESS_DENIED:
        return "access denied";
    case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION:
        snprintf(buffer, size, "in use for %lu s", logon_retry_milliseconds / 1000);
        return buffer;
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL:
        return "disk full";
    }
    snprintf(buffer, size, "Windows error %lu", error);
    return buffer;
}

size_t logon_folder_length(const wchar_t *folder)
{
    size_t length = wcslen(folder);
    // A folder of nothing but separators gives 0.
    while (length > 0 && (folder[length - 1] == L'\\' || folder[length - 1] == L'/'))
        length--;
    return length;
}

void logon_write(HANDLE handle, const char *text, size_t length)
{
    DWORD mode, written;
    // GetConsoleMode fails for a file or a pipe, which is how the two ways of writing are told
    // apart.
    if (GetConsoleMode(handle, &mode)) {
        static wchar_t wide[64 * 1024];
        while (length > 0) {  // in parts that end between characters
            // A byte of UTF-8 becomes at most one UTF-16 code unit, so a part of as many bytes as
            // wide has units always fits.
            size_t part = length < sizeof wide / sizeof *wide ? length : sizeof wide / sizeof *wide;
            // text[part] would begin the next part; while it is a continuation byte (10xxxxxx),
            // the cut moves back. A 3-byte character starting at byte 65535 thus goes whole into
            // the next part. The last part ends with the text and needs no such look.
            while (part < length && part > 0 && ((unsigned char)text[part] & 0xC0) == 0x80)
                part--;
            int count = MultiByteToWideChar(CP_UTF8, 0, text, (int)part, wide, (int)(sizeof wide / sizeof *wide));
            if (count > 0)
                WriteConsoleW(handle, wide, (DWORD)count, &written, nullptr);
            text += part;
            length -= part;
        }
        return;
    }
    while (length > 0) {
        // One call may write less than asked, so the loop goes on from where it stopped. Without
        // the test for 0 bytes written it could repeat forever.
        if (!WriteFile(handle, text, (DWORD)length, &written, nullptr) || written == 0)
            return;  // a closed pipe: nothing more to say
        text += written;
        length -= written;
    }
}
