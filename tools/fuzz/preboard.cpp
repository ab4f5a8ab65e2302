// Fuzzes the first-run consent file "preboard.txt" as the game reads it: exactly "OK" is consent
// given, an empty or missing file is no answer yet, anything else is consent refused.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_folder.h"
#include "preboard.h"

FUZZ_QUIET_START

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::filesystem::path& user = fuzz_user_folder();
    preboard_set(0);  // read the file again
    std::string text(reinterpret_cast<const char*>(data), size);
    fuzz_write(user / PREBOARD_FILE, text);
    int want = text == "OK" ? PREBOARD_GIVEN : text.empty() ? PREBOARD_UNANSWERED : PREBOARD_REFUSED;
    if (preboard_get() != want || preboard_get() != want) abort();
    return 0;
}
