// Fuzzes the markup tokenizer: any bytes must give a list of tag dicts without a fault.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ryn_html.h"
#include "ryn_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    var records = html_parse(std::string(reinterpret_cast<const char*>(data), size));
    if (records.__type__() != 3) abort();
    json_encode(records);
    return 0;
}
