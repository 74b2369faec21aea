// The log's format, written once: what tokendisk-logon.exe writes and what
// its --summary reads (logon-log.h says what each part is).
#include "logon-log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Each outcome's words once: the runner prints them, the summary reads them.
#define CHECK_OK "check ok!"
#define ENABLED "EnableDiskDevice!"
#define DISABLED "disk device disabled"
#define NOT_USABLE "library not usable"
#define EXE_MISSING "tokendisk.exe missing"
// TIMED_OUT and ENDED_WITH are macros so that they join snprintf's format as one literal and
// sizeof gives their length to the reader. They become part of a format, so a % in them would need
// doubling.
#define TIMED_OUT "timed out after "  // N s
#define ENDED_WITH "ended with 0x"    // 8 hexadecimal digits

// Two outcomes share status 1 and two share status 2, so the status alone does not tell the words.
// logon_status_of repeats these pairs: a change here needs the same change there, or the summary
// counts the runner's own lines as malformed.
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
    // Windows' unsigned long has 32 bits, so %08lX gives exactly the 8 digits that logon_status_of
    // demands: 5 becomes "ended with 0x00000005".
    snprintf(outcome.line, sizeof outcome.line, ENDED_WITH "%08lX", code);
    return outcome;
}


// SIZE is deduced from the literal and counts its NUL, hence size - 1 throughout. The length is
// compared first, so no byte past the line's end is read.
template <size_t size> static bool is_words(const char *line, size_t length, const char (&words)[size])
{
    return length == size - 1 && logon_same_bytes(line, words, size - 1);
}

template <size_t size> static bool starts_with(const char *line, size_t length, const char (&words)[size])
{
    return length >= size - 1 && logon_same_bytes(line, words, size - 1);
}

// The whole line must match: "check ok!" with a blank after it gives -1. take_run also compares
// the result with the log's status field, so a line whose words and status disagree is not a run.
int logon_status_of(const char *line, size_t length)
{
    if (is_words(line, length, CHECK_OK))
        return logon_status_ok;
    if (is_words(line, length, ENABLED) || is_words(line, length, DISABLED))
        return logon_status_enabled;
    if (is_words(line, length, NOT_USABLE) || is_words(line, length, EXE_MISSING))
        return logon_status_not_usable;
    if (starts_with(line, length, TIMED_OUT)) {  // N of 1 to 10 digits
        // For "timed out after 30 s", at is 16 and digits 2, so the length must be 16 + 2 + 2 =
        // 20. Ten digits are enough for the largest 32-bit number, 4294967295.
        size_t at = sizeof TIMED_OUT - 1, digits = 0;
        while (at + digits < length && logon_is_digit(line[at + digits]))
            digits++;
        // The digit count and the length are tested before the last two bytes are read, which
        // keeps both reads inside the line.
        bool whole = digits >= 1 && digits <= 10 && length == at + digits + 2 && line[length - 2] == ' ' &&
                     line[length - 1] == 's';
        return whole ? logon_status_abnormal : -1;
    }
    if (starts_with(line, length, ENDED_WITH)) {
        size_t at = sizeof ENDED_WITH - 1;
        if (length != at + 8)
            return -1;
        // Small letters are accepted too, although logon_ended_with writes capitals.
        for (size_t i = at; i < length; i++)
            if (!logon_is_digit(line[i]) && !(line[i] >= 'A' && line[i] <= 'F') && !(line[i] >= 'a' && line[i] <= 'f'))
                return -1;
        return logon_status_abnormal;
    }
    return -1;
}

// Changes only A to Z, whatever the locale; the bytes of a longer UTF-8 character stay as they are
// and must match exactly.
template <class C> static C lower_ascii(C c) { return c >= 'A' && c <= 'Z' ? (C)(c - 'A' + 'a') : c; }

// The rule of logon_file_name, for either kind of character.
template <class C> static size_t file_name_of(const C *computer, size_t length, C *name)
{
    // Windows reads the part before the first dot as a device's name.
    static const struct { char word[4]; bool numbered; } devices[] = {
        {"con", false}, {"prn", false}, {"aux", false}, {"nul", false}, {"com", true}, {"lpt", true}};
    // A name without a dot is all stem: "nul.corp" has a stem of 3 and is a device's name, "com10"
    // has one of 5 and is not.
    size_t stem = 0;
    while (stem < length && computer[stem] != '.')
        stem++;
    bool device = false;
    // The stem's length is compared first, and that guards the reads of computer[0] to computer[3]
    // in a shorter name. "COM1" becomes "_COM1", while "COM" alone, with no digit, stays.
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
        // Only the last character can be a trailing one, and "_" in its place ends the matter:
        // "PC-1.." becomes "PC-1._".
        bool dropped = i + 1 == length && (c == '.' || c == ' ');
        name[at++] = refused || dropped ? (C)'_' : c;
    }
    if (at == 0)
        name[at++] = '_';  // a computer without a name still gets a file
    name[at] = 0;
    return at;
}

// Both overloads use the one template, so the name the runner gives a file and the name the
// summary expects cannot drift apart.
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
    if (length == file_name_length && logon_same_bytes(computer, file_name, length))  // nearly always
        return true;
    // The rule replaces characters one for one and adds at most one "_", so a file name longer
    // than that cannot match. This spares building the name.
    if (file_name_length > length + 1)
        return false;
    // Room for 256 characters, the "_" in front and the NUL. The length must be tested before
    // logon_file_name, which does not check the size of its buffer.
    char name[256 + 2];
    if (length > 256)
        return false;  // longer than any computer's name
    size_t name_length = logon_file_name(computer, length, name);
    if (name_length != file_name_length)
        return false;
    // The "_" in front takes part in the comparison: computer "NUL" gives "_NUL", which matches
    // the file name "_nul".
    for (size_t i = 0; i < name_length; i++)
        if (lower_ascii(name[i]) != lower_ascii(file_name[i]))
            return false;
    return true;
}

// A character that shows nothing, or moves the text around it: the C0 and
// C1 controls (U+0085 among them), spaces but ' ', the zero-width and
// bidirectional controls and the other format characters, the line and
// paragraph separators, fillers, variation selectors, the byte-order mark,
// the interlinear annotations. A lone surrogate is tested apart.
static bool looks_like_nothing(unsigned c)
{
    // Both ends of a range belong to it. The values are single UTF-16 units, so a character above
    // U+FFFF, which comes as a pair, is not looked up here.
    static const struct { unsigned first, last; } ranges[] = {
        {0x0000, 0x001F}, {0x007F, 0x00A0}, {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C},
        {0x115F, 0x1160}, {0x1680, 0x1680}, {0x17B4, 0x17B5}, {0x180B, 0x180F}, {0x2000, 0x200F},
        {0x2028, 0x202F}, {0x205F, 0x206F}, {0x3000, 0x3000}, {0x3164, 0x3164}, {0xFE00, 0xFE0F},
        {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFFB}};
    for (const auto &range : ranges)
        if (c >= range.first && c <= range.last)
            return true;
    return false;
}

static bool is_surrogate(unsigned c) { return c >= 0xD800 && c <= 0xDFFF; }

// Whether the unit at I of TEXT is half of a pair of surrogates.
static bool in_pair(const wchar_t *text, size_t length, size_t i)
{
    // Each half looks at its neighbour only after the bounds test, so a half at the text's very
    // start or end counts as lone.
    unsigned c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF)
        return i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    return c >= 0xDC00 && c <= 0xDFFF && i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF;
}

// A spreadsheet reads a cell that starts so as a formula.
static bool starts_formula(unsigned c) { return c == '=' || c == '+' || c == '-' || c == '@'; }

// Letters outside ASCII pass, as the loop refuses only what is named in its second branch. The
// empty name is refused before name[0] is read.
bool logon_possible_name(const wchar_t *name, size_t length)
{
    if (length == 0 || name[0] == L'-' || name[0] == L'.')
        return false;
    for (size_t i = 0; i < length; i++) {
        unsigned c = name[i];
        if (c < 0x80) {
            bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            if (!letter_or_digit && !strchr("-_.$!%^&'(){}~", (int)c))
                return false;
            if (c == '.' && i > 0 && name[i - 1] == L'.')
                return false;
        } else if (looks_like_nothing(c) || c == 0x2026 || (is_surrogate(c) && !in_pair(name, length, i))) {
            return false;  // U+2026: PowerShell's table cut the name short
        }
    }
    return true;
}

char *logon_shown(const wchar_t *text, size_t length, size_t *shown_length)
{
    // The escape is the longest form, so 6 bytes a unit always suffice; a pair takes 4 bytes of
    // the 12 reserved for it. The caller frees the text.
    char *shown = (char *)malloc(length * 6 + 1);  // \uXXXX, or at most 3 bytes of UTF-8, a unit
    if (!shown)
        return nullptr;
    size_t at = 0;
    for (size_t i = 0; i < length; i++) {
        unsigned c = text[i];
        bool pair = is_surrogate(c) && in_pair(text, length, i);
        if (looks_like_nothing(c) || (is_surrogate(c) && !pair) || (i == 0 && starts_formula(c))) {
            // The limit of 7 is six characters and snprintf's NUL, which the next character
            // overwrites; the last NUL falls in the extra byte of the allocation.
            at += (size_t)snprintf(shown + at, 7, "\\u%04X", c);
        } else if (pair) {  // both halves: 4 bytes of UTF-8
            // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
            // written as F0 9F 98 80.
            unsigned code = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            shown[at++] = (char)(0xF0 | code >> 18);
            shown[at++] = (char)(0x80 | (code >> 12 & 0x3F));
            shown[at++] = (char)(0x80 | (code >> 6 & 0x3F));
            shown[at++] = (char)(0x80 | (code & 0x3F));
            // Steps over the second half, which would otherwise be written a second time.
            i++;
        } else if (c < 0x80) {
            shown[at++] = (char)c;
        } else if (c < 0x800) {
            shown[at++] = (char)(0xC0 | c >> 6);
            shown[at++] = (char)(0x80 | (c & 0x3F));
        } else {
            shown[at++] = (char)(0xE0 | c >> 12);
            shown[at++] = (char)(0x80 | (c >> 6 & 0x3F));
            shown[at++] = (char)(0x80 | (c & 0x3F));
        }
    }
    shown[at] = 0;
    *shown_length = at;
    return shown;
}

// The result is either a fixed text or BUFFER itself, so callers must use the returned pointer,
// not BUFFER, and keep BUFFER alive as long as the words are needed.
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

// Only measures: the text keeps its separators, and the caller has to honour the length.
// "C:\Logs\\" gives 7, and a text of separators alone gives 0.
size_t logon_folder_length(const wchar_t *folder)
{
    size_t length = wcslen(folder);
    while (length > 0 && (folder[length - 1] == L'\\' || folder[length - 1] == L'/'))
        length--;
    return length;
}

void logon_write(HANDLE handle, const char *text, size_t length)
{
    DWORD mode, written;
    // GetConsoleMode succeeds only for a console, so its failure is what sends files and pipes to
    // WriteFile below.
    if (GetConsoleMode(handle, &mode)) {
        // Static because 128 KB is much for a stack; the one buffer serves every call, so two
        // threads must not write to a console at once.
        static wchar_t wide[64 * 1024];
        while (length > 0) {  // in parts that end between characters
            size_t part = length < sizeof wide / sizeof *wide ? length : sizeof wide / sizeof *wide;
            // Bytes 10xxxxxx continue a character, so the cut moves back to the byte that starts
            // it. A 3-byte character at offset 65535 goes whole into the next part instead of
            // being shown as two broken pieces.
            while (part < length && part > 0 && ((unsigned char)text[part] & 0xC0) == 0x80)
                part--;
            // UTF-8 never gives more UTF-16 units than it has bytes, so a part no longer than the
            // buffer's count of units fits.
            int count = MultiByteToWideChar(CP_UTF8, 0, text, (int)part, wide, (int)(sizeof wide / sizeof *wide));
            if (count > 0)
                WriteConsoleW(handle, wide, (DWORD)count, &written, nullptr);
            text += part;
            length -= part;
        }
        return;
    }
    // WriteFile may take only some of the bytes, so the loop goes on from where it stopped.
    // Without the test for 0 written, it could turn forever.
    while (length > 0) {
        if (!WriteFile(handle, text, (DWORD)length, &written, nullptr) || written == 0)
            return;  // a closed pipe: nothing more to say
        text += written;
        length -= written;
    }
}
