// The logging function: prefix, location, message and line feed, to stdout and the log file.
#include "ryn_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

// The log file belongs to the platform layer, which a program may leave out (the web host logs to
// stdout only); the run tag is installed by the program that runs the logger. Without a tag a line is
// stamped with the time alone.
void driver_log_printf(const char* format, ...) __attribute__((weak, format(printf, 1, 2)));

static const char* (*_ryn_log_tag)() = nullptr;

void ryn_log_set_tag(const char* (*tag)()) {
    std::lock_guard<std::recursive_mutex> hold(_ryn_log_mutex());
    _ryn_log_tag = tag;
}

static const char* _ryn_basename(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

std::recursive_mutex& _ryn_log_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

std::string ryn_vformat(const char* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0) return std::string();
    std::string text(static_cast<size_t>(length), '\0');
    vsnprintf(&text[0], text.size() + 1, format, args);
    return text;
}

void _ryn_iprintf(const char* file, int line, const char* func, int level, const char* format, ...) {
    (void)level;

    va_list args;
    va_start(args, format);
    std::string message = ryn_vformat(format, args);
    va_end(args);

    char location[256] = "";
    if (file && line != 0 && func) snprintf(location, sizeof(location), "[%s:%s:%d] ", _ryn_basename(file), func, line);

    const char* tail = (message.empty() || message.back() != '\n') ? "\n" : "";

    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);

    std::lock_guard<std::recursive_mutex> hold(_ryn_log_mutex());
    char* prefix = _RYN_PRINTF_PREFIX();
    const char* tag = _ryn_log_tag ? _ryn_log_tag() : nullptr;
    if (tag && strcmp(tag, "0") == 0) {
        prefix[0] = 0;
    } else {
        char stamp[64];
        snprintf(stamp, sizeof(stamp), "[%04d-%02d-%02d %02d:%02d:%02d] ", local.tm_year + 1900, local.tm_mon + 1,
                 local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        snprintf(prefix, 256, "%s%s%s%s", tag ? "[" : "", tag ? tag : "", tag ? "]" : "", stamp);
    }

    fprintf(stdout, "%s%s%s%s", prefix, location, message.c_str(), tail);
    fflush(stdout);
    if (driver_log_printf) driver_log_printf("%s%s%s%s", prefix, location, message.c_str(), tail);
}

std::string ryn_log_escape(const std::string& text, size_t shown) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < text.size() && i < shown; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x7f || c == '\\') {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > shown) out += "...";
    return out;
}
