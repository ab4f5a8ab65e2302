// The one logging function: every component's report becomes a line on stdout and in the log file.
#pragma once

#include <cstdarg>
#include <mutex>
#include <string>

// Serialises the logging function, the log file and its backlog, and the static buffers they share
// (the prefix, the run tag), so that lines from several threads come out whole.
std::recursive_mutex& _ryn_log_mutex();

// The run tag and time stamp of the current line; overwritten by every call.
inline char* _RYN_PRINTF_PREFIX() {
    static char prefix[256];
    return prefix;
}

void _ryn_iprintf(const char* file, int line, const char* func, int level, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// Installs the source of the run tag that starts every line (null: none). The tag "0" means lines carry
// neither tag nor time stamp.
void ryn_log_set_tag(const char* (*tag)());

// Call sites read like printf; the location comes from the compiler.
#define ryn_iprintf(...) _ryn_iprintf(__FILE__, __LINE__, __func__, 0, __VA_ARGS__)

// Outside text as a log line may show it: at most shown bytes, control, non-ASCII bytes and the
// backslash as \xNN, "..." after a cut; so no such text can start a line of its own.
std::string ryn_log_escape(const std::string& text, size_t shown);

// printf into a string of exactly the formatted length; an encoding error gives "".
std::string ryn_vformat(const char* format, va_list args);
