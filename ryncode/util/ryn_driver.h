// The platform layer's driver: its state record, folders, files, timer and log file.
#pragma once

// Appends one formatted line to the log file, or queues it while the file is not open.
void driver_log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void _driver_log_init();
void _driver_log_deinit();
