// Fuzzes the store's files and the server's verdicts: the receipts file, the verdict file and the
// "valid" member of a reply (the input's first two bytes, times 8, are the two files' lengths; the
// rest is the reply's JSON). The data sent with a request is always two objects, and whatever the
// reply says, the verdict file reads back as an object and the receipts file is left as it was.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ext_store.h"
#include "fuzz_folder.h"
#include "ryn_json.h"

static void _check(bool ok) {
    if (!ok) abort();
}

static bool _is_object(const std::string& text) {
    var v;
    return json_decode(v, text.c_str(), static_cast<int>(text.size())) == 0 && v.__type__() == 4;
}

FUZZ_QUIET_START

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::filesystem::path& user = fuzz_user_folder();
    FuzzPieces in{data, size};
    std::string receipts = in.next(8), valid = in.next(8), reply = in.rest();
    fuzz_clear_folder();
    fuzz_write(user / EXT_STORE_RECEIPTS_FILE, receipts);
    fuzz_write(user / EXT_STORE_VALID_FILE, valid);

    var sent = ext_store_web_data();
    _check(sent.__type__() == 4 && sent["receipts"].__type__() == 4 && sent["valid"].__type__() == 4);
    _check(_is_object(json_encode(sent)));

    // The reply as the web client reads it: JSON, then its member "valid" when it is an object.
    var decoded;
    if (json_decode(decoded, reply.c_str(), static_cast<int>(reply.size())) != 0) decoded = var();
    var verdicts;
    if (decoded.__type__() == 4 && decoded.__has__(var("valid"))) verdicts = decoded["valid"];
    bool taken = verdicts.__type__() == 4 && verdicts.__len__() > 0;
    ext_store_web_receipts_callback(verdicts);

    std::string after = fuzz_read(user / EXT_STORE_VALID_FILE);
    _check(taken ? _is_object(after) : after == valid);
    _check(fuzz_read(user / EXT_STORE_RECEIPTS_FILE) == receipts);
    return 0;
}
