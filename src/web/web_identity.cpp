// Identity: name keys and the e-mail rule, uids, the masked password digest, its slow hash and the gate
// that holds how many of those run at once.
#include "web_identity.h"

#include <sched.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <thread>
#include <vector>

#include "login_keys.h"
#include "ryn_convert_utf.h"
#include "ryn_log.h"
#include "web_log.h"
#include "ryn_md5.h"

// The hash cost: Argon2id, 19 MiB, two passes, one lane (libsodium's only). Stored hashes carry their
// own parameters, so lighter ones from older hosts still verify until they are stored again.
static const unsigned long long WEB_PWHASH_OPSLIMIT = 2;
static const size_t WEB_PWHASH_MEMLIMIT = 19u << 20;
// The game keeps the e-mail address in a 64-byte field.
static const size_t WEB_EMAIL_BYTES = 63;
// The network identity cuts uids and names here.
static const size_t WEB_ID_BYTES = 15;
// The game keeps names in 64-byte fields.
static const size_t WEB_NAME_BYTES = 63;

static bool _web_markup_char(char c) { return c == '<' || c == '>' || c == '&' || c == '\'' || c == '"'; }

static bool _web_hex(const std::string& text, size_t length) {
    if (text.size() != length) return false;
    for (char c : text) {
        if (!isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

std::string web_name_key(const std::string& name) {
    std::string key = name.substr(0, WEB_ID_BYTES);
    for (char& c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return key;
}

std::vector<std::string> web_name_keys_alike(const std::string& name) {
    std::string shown = web_name_key(name);
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    std::vector<std::string> keys{shown};
    if (shown.size() < WEB_ID_BYTES) keys.push_back(shown + " ");
    return keys;
}

// 1 to 63 bytes with spaces only between other characters, one at a time.
static bool _web_name_spaced(const std::string& name) {
    if (name.empty() || name.size() > WEB_NAME_BYTES || name.front() == ' ' || name.back() == ' ') return false;
    return name.find("  ") == std::string::npos;
}

bool web_account_name_ok(const std::string& name) {
    if (!_web_name_spaced(name)) return false;
    for (char c : name) {
        bool ok = isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ' ';
        if (!ok) return false;
    }
    return true;
}

bool web_guest_name_ok(const std::string& name) {
    if (!_web_name_spaced(name)) return false;
    for (char c : name) {
        if (c < 0x20 || c > 0x7e || _web_markup_char(c)) return false;
    }
    return true;
}

bool web_udid_ok(const std::string& udid) { return _web_hex(udid, 32); }

static bool _web_utf8(const std::string& text) {
    const UTF8* source = reinterpret_cast<const UTF8*>(text.data());
    std::vector<UTF32> wide(text.size() + 1);
    UTF32* target = wide.data();
    return ConvertUTF8toUTF32(&source, source + text.size(), &target, target + wide.size(), strictConversion) ==
           conversionOK;
}

std::string web_email_refusal(const std::string& email) {
    if (email.empty()) return std::string();
    if (email.size() > WEB_EMAIL_BYTES) return "That e-mail address is too long: it has at most 63 characters.";
    for (char c : email) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "That e-mail address holds a control character.";
    }
    if (!_web_utf8(email)) return "That e-mail address is not UTF-8 text.";
    size_t at = email.find('@');
    if (at == std::string::npos || at == 0 || at + 1 == email.size() || email.find('@', at + 1) != std::string::npos) {
        return "An e-mail address has exactly one \"@\", with text before and after it.";
    }
    return std::string();
}

std::string web_guest_uid(const std::string& udid) { return "q" + md5_hex("guest|" + udid).substr(0, WEB_ID_BYTES - 1); }

std::string web_account_uid() {
    unsigned char bytes[7];
    randombytes_buf(bytes, sizeof(bytes));
    char hex[2 * sizeof(bytes) + 1];
    sodium_bin2hex(hex, sizeof(hex), bytes, sizeof(bytes));
    return std::string("g") + hex;
}

std::string web_guest_token(const std::string& udid, const std::string& name) { return login_guest_token(udid, name); }

std::string web_digest_from_login(const std::string& passwd, const std::string& udid) {
    if (!_web_hex(passwd, 32)) return std::string();
    return login_passwd_mask(passwd, udid);
}

std::string web_digest_from_create(const std::string& passwd, const std::string& udid) {
    if (!_web_hex(passwd, 32) || !web_udid_ok(udid)) return std::string();
    return create_passwd_mask(passwd, udid);
}

// The cores this process may run on (a container or taskset may give it fewer than the machine has).
static int _web_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

WebPwhashGate& web_pwhash_gate() {
    // Never destroyed: a worker may still be hashing while the process ends.
    static WebPwhashGate* gate = [] {
        WebPwhashGate* made = new WebPwhashGate();
        made->slots = _web_cores();
        return made;
    }();
    return *gate;
}

// Holds one of the gate's slots for a scope; `held` is false when none came free in time.
struct WebPwhashSlot {
    WebPwhashGate& gate;
    bool held = false;
    explicit WebPwhashSlot(WebPwhashGate& g) : gate(g) {
        std::unique_lock<std::mutex> lock(gate.mutex);
        held = gate.freed.wait_for(lock, gate.wait, [this] { return gate.busy < gate.slots; });
        if (!held) {
            web_log_caused("", "password hash: no free slot within %d ms\n", static_cast<int>(gate.wait.count()));
            return;
        }
        gate.busy++;
        gate.peak = std::max(gate.peak, gate.busy);
    }
    ~WebPwhashSlot() {
        if (!held) return;
        std::lock_guard<std::mutex> hold(gate.mutex);
        gate.busy--;
        gate.freed.notify_one();
    }
    WebPwhashSlot(const WebPwhashSlot&) = delete;
    WebPwhashSlot& operator=(const WebPwhashSlot&) = delete;
};

std::string web_pwhash_make(const std::string& digest) {
    WebPwhashSlot slot(web_pwhash_gate());
    if (!slot.held) return std::string();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, digest.data(), digest.size(), WEB_PWHASH_OPSLIMIT, WEB_PWHASH_MEMLIMIT,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        web_log_caused("", "password hash: cannot make one\n");
        return std::string();
    }
    return out;
}

WebPwhashVerdict web_pwhash_verify(const std::string& stored, const std::string& digest) {
    if (stored.empty() || stored.size() >= crypto_pwhash_STRBYTES) return WebPwhashVerdict::mismatch;
    WebPwhashSlot slot(web_pwhash_gate());
    if (!slot.held) return WebPwhashVerdict::busy;
    return crypto_pwhash_str_verify(stored.c_str(), digest.data(), digest.size()) == 0 ? WebPwhashVerdict::match
                                                                                       : WebPwhashVerdict::mismatch;
}

bool web_pwhash_check(const std::string& stored, const std::string& digest) {
    return web_pwhash_verify(stored, digest) == WebPwhashVerdict::match;
}

bool web_pwhash_needs_rehash(const std::string& stored) {
    if (stored.empty() || stored.size() >= crypto_pwhash_STRBYTES) return false;
    if (crypto_pwhash_str_needs_rehash(stored.c_str(), WEB_PWHASH_OPSLIMIT, WEB_PWHASH_MEMLIMIT) != 1) return false;
    // Parameters differ; only a hash below the host's cost in memory or passes is made again, so hosts of
    // different versions on one database do not undo each other's work.
    unsigned memory_kib = 0, passes = 0, lanes = 0;
    if (sscanf(stored.c_str(), "$argon2id$v=19$m=%u,t=%u,p=%u$", &memory_kib, &passes, &lanes) != 3) return false;
    return memory_kib < WEB_PWHASH_MEMLIMIT / 1024 || passes < WEB_PWHASH_OPSLIMIT;
}

std::string web_key_text(const std::string& uid, const std::string& name, const std::string& udid, bool account) {
    return login_key_text(uid, name, udid, account);
}
