// Keeps every shared library that is loaded now (Mesa's driver among them) mapped until exit, so that
// LeakSanitizer can name the library of a leak at exit and tests/lsan.supp can match it.
#pragma once

#include <dlfcn.h>
#include <link.h>

inline void display_pin_loaded_libraries() {
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && info->dlpi_name[0]) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
