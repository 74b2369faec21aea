// The runner's events in the Application log (logon-events.h says what each
// part does; logon-messages.mc holds the IDs and their texts).
#include "logon-events.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "logon-messages.h"

size_t logon_event_string(const wchar_t *text, wchar_t *string)
{
    size_t length = wcslen(text);
    if (length <= logon_event_string_limit) {
        wmemcpy(string, text, length + 1);
        return length;
    }
    static const wchar_t cut[] = L"...";
    const size_t cut_length = 3;
    size_t start = logon_event_string_start, end = logon_event_string_limit - start - cut_length;
    if (IS_HIGH_SURROGATE(text[start - 1]))
        start--;
    const wchar_t *tail = text + length - end;
    if (IS_LOW_SURROGATE(*tail)) {
        tail++;
        end--;
    }
    wmemcpy(string, text, start);
    wmemcpy(string + start, cut, cut_length);
    wmemcpy(string + start + cut_length, tail, end + 1);  // with the terminating 0
    return start + cut_length + end;
}

// Writes the event ID of TYPE with the COUNT strings TEXTS (at most 5), and
// the SID of this process's token; says why on ERRORS when it cannot.
static void report(HANDLE errors, DWORD id, WORD type, WORD count, const wchar_t *const *texts)
{
    static wchar_t strings[5][logon_event_string_limit + 1];
    const wchar_t *pointers[5];
    for (WORD i = 0; i < count; i++) {
        logon_event_string(texts[i], strings[i]);
        pointers[i] = strings[i];
    }
    // An event without the user's SID, when the token cannot be read, still tells the outcome.
    static char user[1024];
    PSID sid = NULL;
    HANDLE token;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        DWORD length;
        if (GetTokenInformation(token, TokenUser, user, sizeof user, &length))
            sid = reinterpret_cast<TOKEN_USER *>(user)->User.Sid;
        CloseHandle(token);
    }
    // Without the source's registry key, Windows still records the event, with no text to show.
    HANDLE source = RegisterEventSourceW(NULL, L"tokendisk");
    DWORD error = 0;
    if (!source || !ReportEventW(source, type, 0, id, sid, count, 0, pointers, NULL))
        error = GetLastError();
    if (source)
        DeregisterEventSource(source);
    if (!error)
        return;
    char words[64], message[200];
    int length = snprintf(message, sizeof message, "tokendisk-logon.exe: cannot write event %lu to the Application log: %s\r\n",
                          id, logon_error_words(error, words, sizeof words));
    logon_write(errors, message, (size_t)length);
}

void logon_event_run(HANDLE errors, const char *line, int status, const wchar_t *program_version,
                     const wchar_t *library, const wchar_t *library_version)
{
    // Information when the device is enabled; Warning when it was or is
    // disabled; Error when it could not be checked. An outcome with a number
    // in it is known by its words before the number.
    const LogonOutcome timed_out = logon_timed_out(0), ended_with = logon_ended_with(0);
    const struct {
        const LogonOutcome *example;
        DWORD id;
        WORD type;
    } events[] = {
        {&logon_check_ok, LOGON_EVENT_CHECK_OK, EVENTLOG_INFORMATION_TYPE},
        {&logon_enabled, LOGON_EVENT_ENABLED, EVENTLOG_WARNING_TYPE},
        {&logon_disabled, LOGON_EVENT_DISABLED, EVENTLOG_WARNING_TYPE},
        {&logon_not_usable, LOGON_EVENT_NOT_USABLE, EVENTLOG_ERROR_TYPE},
        {&logon_exe_missing, LOGON_EVENT_EXE_MISSING, EVENTLOG_ERROR_TYPE},
        {&timed_out, LOGON_EVENT_TIMED_OUT, EVENTLOG_ERROR_TYPE},
        {&ended_with, LOGON_EVENT_ENDED_WITH, EVENTLOG_ERROR_TYPE},
    };
    for (const auto &event : events) {
        const char *example = event.example->line;
        size_t words = strcspn(example, "0123456789");
        if (example[words] ? strncmp(line, example, words) != 0 : strcmp(line, example) != 0)
            continue;
        wchar_t outcome[sizeof LogonOutcome::line], number[16];
        _snwprintf(outcome, sizeof outcome / sizeof *outcome, L"%hs", line);
        outcome[sizeof outcome / sizeof *outcome - 1] = 0;
        _snwprintf(number, 16, L"%d", status);
        const wchar_t *texts[] = {outcome, number, program_version, library, library_version};
        report(errors, event.id, event.type, 5, texts);
        return;
    }
}

void logon_event_log_not_written(HANDLE errors, const wchar_t *folder, DWORD error)
{
    char words[64];
    wchar_t reason[64];
    _snwprintf(reason, 64, L"%hs", logon_error_words(error, words, sizeof words));
    reason[63] = 0;
    // The folder as the log's path names it, without a trailing \ or /.
    static wchar_t given[32768];
    _snwprintf(given, 32767, L"%.*ls", (int)logon_folder_length(folder), folder);
    given[32767] = 0;
    const wchar_t *texts[] = {given, reason};
    report(errors, LOGON_EVENT_LOG_NOT_WRITTEN, EVENTLOG_WARNING_TYPE, 2, texts);
}
