// Identity: name keys, uids, the masked password digest and its slow hash.
#include "web_identity.h"

#include <sodium.h>

#include <cctype>

#include "login_keys.h"
#include "ryn_md5.h"

// The hash cost the host ships: Argon2id at its lightest pass count and 2 MiB. The input is already
// a 128-bit digest, and a login must stay well under 100 ms with 64 clients waiting on two threads.
static const unsigned long long WEB_PWHASH_OPSLIMIT = 1;
static const size_t WEB_PWHASH_MEMLIMIT = 2u << 20;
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

bool web_account_name_ok(const std::string& name) {
    if (name.empty() || name.size() > WEB_NAME_BYTES || name.front() == ' ' || name.back() == ' ') return false;
    for (char c : name) {
        bool ok = isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ' ';
        if (!ok) return false;
    }
    return true;
}

bool web_guest_name_ok(const std::string& name) {
    if (name.empty() || name.size() > WEB_NAME_BYTES) return false;
    for (char c : name) {
        if (c < 0x20 || c > 0x7e || _web_markup_char(c)) return false;
    }
    return true;
}

bool web_udid_ok(const std::string& udid) { return _web_hex(udid, 32); }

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

std::string web_pwhash_make(const std::string& digest) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, digest.data(), digest.size(), WEB_PWHASH_OPSLIMIT, WEB_PWHASH_MEMLIMIT,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return std::string();
    }
    return out;
}

bool web_pwhash_check(const std::string& stored, const std::string& digest) {
    if (stored.empty() || stored.size() >= crypto_pwhash_STRBYTES) return false;
    return crypto_pwhash_str_verify(stored.c_str(), digest.data(), digest.size()) == 0;
}

std::string web_key_text(const std::string& uid, const std::string& name, const std::string& udid, bool account) {
    return login_key_text(uid, name, udid, account);
}
