// The first-run consent file: read once per run, cached, written on every answer.
#include "preboard.h"

#include <cstring>
#include <string>

#include "ryn_driver.h"

// Both functions work through this cache, where 0 means not read yet, so an answer just set is
// returned without reading the file.
static int _preboard_status = 0;

int preboard_get() {
    if (_preboard_status != 0) return _preboard_status;
    _preboard_status = PREBOARD_UNANSWERED;
    std::string text = driver_doc_exists(PREBOARD_FILE) ? driver_doc_load(PREBOARD_FILE) : std::string();
    // "OK" followed by a newline stays refused.
    if (!text.empty()) _preboard_status = PREBOARD_REFUSED;
    if (text == "OK") _preboard_status = PREBOARD_GIVEN;
    return _preboard_status;
}

void preboard_set(int status) {
    _preboard_status = status;
    // PREBOARD_UNANSWERED and 0 both write empty text, which reads back as unanswered.
    const char* text = status == PREBOARD_REFUSED ? "FAIL" : status == PREBOARD_GIVEN ? "OK" : "";
    driver_doc_save(PREBOARD_FILE, text, static_cast<int>(strlen(text)));
}
