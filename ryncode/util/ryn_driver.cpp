// The driver module: folders, files, timer and the log file over the operating system.
#include "ryn_driver.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

static FILE* _driver_log_file = nullptr;
// Lines not yet written, oldest first: everything logged before the file could open.
static std::deque<std::string> _driver_log_backlog;

static void _driver_log_close() {
    if (!_driver_log_file) return;
    fputs("\n[_driver_log_deinit]\n", _driver_log_file);
    fclose(_driver_log_file);
    _driver_log_file = nullptr;
}

void _driver_log_init() {
    _driver_log_close();
    // The file lives in the user folder, which is known only once the driver runs with a game name.
}

void _driver_log_deinit() { _driver_log_close(); }

void driver_log_printf(const char* format, ...) {
    if (!_driver_log_file) _driver_log_init();

    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length));
        vsnprintf(&text[0], static_cast<size_t>(length) + 1, format, args);
    }
    va_end(args);
    _driver_log_backlog.push_back(std::move(text));

    if (!_driver_log_file) return;
    while (!_driver_log_backlog.empty()) {
        const std::string& line = _driver_log_backlog.front();
        fwrite(line.data(), 1, line.size(), _driver_log_file);
        _driver_log_backlog.pop_front();
    }
}
