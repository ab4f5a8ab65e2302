// The API actions. Refusals carry "X-Error" for the game's error screen; nothing a client sends is
// logged with its identity fields, since "_udid" travels beside the masked password.
#include "web_api.h"

#include <cctype>

#include "ryn_json.h"
#include "ryn_log.h"
#include "web_form.h"
#include "web_host.h"
#include "web_identity.h"
#include "web_log.h"
#include "web_pages.h"
#include "web_sync.h"
#include "web_ticket.h"

static const char* const WEB_MALFORMED = "Malformed request.";
static const char* const WEB_UNAVAILABLE = "The server cannot answer right now. Try again later.";
static const char* const WEB_TAKEN = "That OrvaneID is taken.";

// The query keys of every request are few; a body has "sync", "friends" and "rdata", or "data".
static const size_t WEB_QUERY_PAIRS_MAX = 32;
static const size_t WEB_BODY_PAIRS_MAX = 8;

WebApiReply web_api_refusal(const std::string& text) {
    WebApiReply reply;
    reply.headers = {{"X-Response", "OK"}, {"X-Error", text}};
    return reply;
}

static WebApiReply _web_reply(const std::string& type, const std::string& body) {
    WebApiReply reply;
    reply.headers = {{"X-Response", "OK"}, {"X-Type", type}};
    reply.body = body;
    return reply;
}

static var _web_json(const std::string& text) {
    var value;
    if (text.empty() || json_decode(value, text.c_str(), static_cast<int>(text.size())) != 0) return var();
    return value;
}

// The verdicts on the receipts of rdata: with no purchase service behind the host, none is confirmed.
static var _web_verdicts(const std::string& rdata) {
    var verdicts(4, 0);
    var data = _web_json(rdata);
    if (data.__type__() != 4 || !data.__has__(var("receipts"))) return verdicts;
    var receipts = data["receipts"];
    if (receipts.__type__() != 4) return verdicts;
    var key, value;
    for (var it(receipts.__iter__()); it.__pair__(key, value);) verdicts.__set__(key, var(0));
    return verdicts;
}

struct WebLogin {
    std::string uid;
    std::string name;
    std::string udid;
    bool account = false;
    // The name as the client typed it, which its key text hashes: it may differ from the stored one
    // in case or past the 15 bytes that make an account's key.
    std::string typed;
};

static WebApiReply _web_login_reply(WebHost& host, const WebLogin& login, const WebParams& form) {
    int rank = 0;
    if (host.db->rank_get(login.uid, &rank) != WebDbResult::ok) return web_api_refusal(WEB_UNAVAILABLE);
    std::string key_text = web_key_text(login.uid, login.typed, login.udid, login.account);
    WebTicket ticket = web_ticket_issue(host, login.uid, login.name, key_text);
    var body(4, 0);
    body["html"] = var(web_news_markup(login.name, rank));
    body["rank"] = var(rank);
    body["valid"] = _web_verdicts(web_param(form, "rdata"));
    WebApiReply reply = _web_reply("login", json_encode(body));
    // The sync text comes last, from the pieces every login of this folder reading shares; with no
    // reading yet it is left out, so that the game changes nothing.
    std::shared_ptr<const WebSyncSnapshot> sync = web_sync_snapshot(host.sync);
    if (sync) {
        static const WebSyncPiece close = std::make_shared<const std::string>("\"}");
        reply.body.pop_back();
        reply.body += reply.body.size() > 1 ? ",\"sync\":\"" : "\"sync\":\"";
        web_sync_reply_pieces(*sync, web_param(form, "sync"), reply.tail);
        reply.tail.push_back(close);
    }
    reply.headers.push_back({"X-UID", login.uid});
    reply.headers.push_back({"X-Name", login.name});
    reply.headers.push_back({"X-News", "1"});
    reply.headers.push_back({"X-Server", ticket.server});
    reply.headers.push_back({"X-Token", ticket.token});
    return reply;
}

// Whether reply lets the client in, rather than refusing it.
static bool _web_taken(const WebApiReply& reply) {
    for (const auto& header : reply.headers) {
        if (header.first == "X-Error") return false;
    }
    return true;
}

static bool _web_prefixed(const std::string& text, const char* prefix, std::string& rest) {
    size_t n = std::char_traits<char>::length(prefix);
    if (text.compare(0, n, prefix) != 0) return false;
    rest = text.substr(n);
    return true;
}

// A hash an older host made lighter is stored again at today's cost while the digest is at hand; the
// login goes on whatever becomes of it.
static void _web_rehash(WebHost& host, const WebAccount& account, const std::string& digest) {
    if (!web_pwhash_needs_rehash(account.pwhash)) return;
    std::string stronger = web_pwhash_make(digest);
    if (stronger.empty()) return;
    WebDbResult stored = host.db->account_pwhash_update(account.uid, account.pwhash, stronger);
    if (stored == WebDbResult::ok) ryn_iprintf("login: account %s has its password hash at the current cost\n",
                                               web_log_text(account.uid).c_str());
}

// True when a string in the JSON text holds an escaped zero byte, which the decoder cuts the string at.
static bool _web_json_has_nul(const std::string& text) {
    for (size_t i = 0; i + 1 < text.size(); i++) {
        if (text[i] != '\\') continue;
        if (text.compare(i + 1, 5, "u0000") == 0) return true;
        i++;  // the escaped character, which may be another backslash
    }
    return false;
}

// Whether an OrvaneID shows in the game as name does, its key `except` aside: ok when one does.
static WebDbResult _web_name_alike(WebHost& host, const std::string& name, const std::string& except) {
    for (const std::string& key : web_name_keys_alike(name)) {
        if (key == except) continue;
        WebDbResult found = host.db->account_find(key, nullptr);
        if (found != WebDbResult::missing) return found;
    }
    return WebDbResult::missing;
}

static WebApiReply _web_login(WebHost& host, const WebParams& query, const WebParams& form,
                              const std::string& address) {
    std::string lid = web_param(query, "_lid"), name = web_param(query, "_name"), udid = web_param(query, "_udid");
    std::string rest;
    if (udid.empty()) return web_api_refusal(WEB_MALFORMED);
    if (_web_prefixed(lid, "q:", rest)) {
        if (rest != udid || !web_guest_name_ok(name) || web_param(query, "_token") != web_guest_token(udid, name)) {
            return web_api_refusal(WEB_MALFORMED);
        }
        // A device new at this address is a new identity at the game server: one address gets a few
        // over minutes. A device let in from here within the hour logs in again freely, as the game
        // does at each PLAY and to renew its ticket; only one let in under the budget counts as such.
        std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
        if (!web_seen_recent(host.guest_seen, address, udid, now) && !web_limit_take(host.guest_limit, address, now)) {
            web_log_caused(address, "login: refused from %s, over the guest login limit\n", address.c_str());
            return web_api_refusal("Too many guest logins from this address. Try again later.");
        }
        WebDbResult owned = _web_name_alike(host, name, std::string());
        if (owned == WebDbResult::failed) return web_api_refusal(WEB_UNAVAILABLE);
        if (owned == WebDbResult::ok) return web_api_refusal("That name belongs to an OrvaneID.");
        WebApiReply reply = _web_login_reply(host, WebLogin{web_guest_uid(udid), name, udid, false, name}, form);
        if (_web_taken(reply)) web_seen_mark(host.guest_seen, address, udid, now);
        return reply;
    }
    if (!_web_prefixed(lid, "g:", rest) || rest != name) return web_api_refusal(WEB_MALFORMED);
    std::string digest = web_digest_from_login(web_param(query, "_passwd"), udid);
    if (digest.empty() || name.empty()) return web_api_refusal(WEB_MALFORMED);
    WebAccount account;
    WebDbResult found = host.db->account_find(web_name_key(name), &account);
    if (found == WebDbResult::failed) return web_api_refusal(WEB_UNAVAILABLE);
    if (found == WebDbResult::missing) return web_api_refusal("Unknown OrvaneID.");
    WebPwhashVerdict verdict = web_pwhash_verify(account.pwhash, digest);
    if (verdict == WebPwhashVerdict::busy) return web_api_refusal(WEB_UNAVAILABLE);
    if (verdict != WebPwhashVerdict::match) return web_api_refusal("Wrong password.");
    _web_rehash(host, account, digest);
    return _web_login_reply(host, WebLogin{account.uid, account.name, udid, true, name}, form);
}

// A creation of a name that exists: its owner's password logs in, any other is refused.
static WebApiReply _web_create_again(WebHost& host, const WebAccount& existing, const std::string& digest,
                                     const std::string& udid, const std::string& typed, const WebParams& form) {
    WebPwhashVerdict verdict = web_pwhash_verify(existing.pwhash, digest);
    if (verdict == WebPwhashVerdict::busy) return web_api_refusal(WEB_UNAVAILABLE);
    if (verdict != WebPwhashVerdict::match) return web_api_refusal(WEB_TAKEN);
    return _web_login_reply(host, WebLogin{existing.uid, existing.name, udid, true, typed}, form);
}

static WebApiReply _web_create(WebHost& host, const WebParams& query, const WebParams& form,
                               const std::string& address) {
    std::string lid = web_param(query, "_lid"), name = web_param(query, "_name"), udid = web_param(query, "_udid");
    std::string data_text = web_param(form, "data");
    var data = _web_json(data_text);
    if (data.__type__() != 4 || lid != "g:" + name) return web_api_refusal(WEB_MALFORMED);
    std::string passwd = data.__has__(var("passwd")) ? data["passwd"].__str__() : std::string();
    std::string email = data.__has__(var("email")) ? data["email"].__str__() : std::string();
    std::string digest = web_digest_from_create(passwd, udid);
    if (digest.empty()) return web_api_refusal(WEB_MALFORMED);
    // The query's own masked copy, when sent, must tell the same password.
    std::string sent = web_param(query, "_passwd");
    if (!sent.empty() && web_digest_from_login(sent, udid) != digest) return web_api_refusal(WEB_MALFORMED);
    if (!web_account_name_ok(name)) {
        return web_api_refusal(
            "An OrvaneID has 1 to 63 letters, digits, \"_\", \"-\", \".\" or single spaces between them.");
    }
    // The only free text of the data: a zero byte in it would be dropped with what follows.
    std::string email_refusal =
        _web_json_has_nul(data_text) ? "That e-mail address holds a control character." : web_email_refusal(email);
    if (!email_refusal.empty()) return web_api_refusal(email_refusal);
    std::string key = web_name_key(name);
    // The name taken already: the same player again (its first answer lost on the way) logs in, anyone
    // else is refused. Neither makes an account, so neither counts against the creations.
    WebAccount existing;
    WebDbResult found = host.db->account_find(key, &existing);
    if (found == WebDbResult::failed) return web_api_refusal(WEB_UNAVAILABLE);
    if (found == WebDbResult::ok) return _web_create_again(host, existing, digest, udid, name, form);
    WebDbResult alike = _web_name_alike(host, name, key);
    if (alike == WebDbResult::failed) return web_api_refusal(WEB_UNAVAILABLE);
    if (alike == WebDbResult::ok) return web_api_refusal(WEB_TAKEN);
    if (!web_limit_take(host.create_limit, address, std::chrono::steady_clock::now())) {
        web_log_caused(address, "create: refused from %s, over the account creation limit\n", address.c_str());
        return web_api_refusal("Too many new OrvaneIDs from this address. Try again later.");
    }
    WebAccount account{web_account_uid(), name, web_pwhash_make(digest), email};
    if (account.pwhash.empty()) return web_api_refusal(WEB_UNAVAILABLE);
    // The device's guest progress goes with it, as the creation screen promises.
    WebDbResult made = host.db->account_create_moving_rank(key, account, web_guest_uid(udid));
    if (made == WebDbResult::taken) {
        // Made meanwhile, here or on another host.
        found = host.db->account_find(key, &existing);
        if (found == WebDbResult::failed) return web_api_refusal(WEB_UNAVAILABLE);
        if (found != WebDbResult::ok) return web_api_refusal(WEB_TAKEN);
        return _web_create_again(host, existing, digest, udid, name, form);
    }
    if (made != WebDbResult::ok) return web_api_refusal(WEB_UNAVAILABLE);
    web_log_caused(address, "create: account %s\n", account.uid.c_str());
    return _web_login_reply(host, WebLogin{account.uid, account.name, udid, true, name}, form);
}

WebWork web_api_work(const std::string& query_text) {
    WebParams query;
    if (!web_form_parse(query_text, query, WEB_QUERY_VALUE_MAX, WEB_QUERY_PAIRS_MAX)) return WebWork::now;
    std::string action = web_param(query, "_action");
    if (action == "create") return WebWork::hash;
    // A guest's login ("q:...") checks no password.
    if (action == "login") return web_param(query, "_lid").compare(0, 2, "q:") == 0 ? WebWork::db : WebWork::hash;
    return action == "report" ? WebWork::db : WebWork::now;
}

WebApiReply web_api_handle(WebHost& host, const std::string& query_text, const std::string& body,
                           const std::string& address) {
    WebParams query, form;
    if (!web_form_parse(query_text, query, WEB_QUERY_VALUE_MAX, WEB_QUERY_PAIRS_MAX) ||
        !web_form_parse(body, form, WEB_BODY_MAX, WEB_BODY_PAIRS_MAX)) {
        return web_api_refusal(WEB_MALFORMED);
    }
    std::string action = web_param(query, "_action");
    if (action == "login" || action == "create") {
        if (!web_limit_take(host.limit, address, std::chrono::steady_clock::now())) {
            web_log_caused(address, "%s: refused from %s, over the login and creation rate\n", action.c_str(),
                           address.c_str());
            return web_api_refusal("Too many requests. Try again in a moment.");
        }
        return action == "login" ? _web_login(host, query, form, address) : _web_create(host, query, form, address);
    }
    if (action == "receipts") {
        var reply(4, 0);
        reply["valid"] = _web_verdicts(web_param(form, "rdata"));
        return _web_reply("receipts", json_encode(reply));
    }
    if (action == "store") {
        // A large list goes out from the one copy to every client that asks.
        WebApiReply reply = _web_reply("store", std::string());
        reply.tail.push_back(host.store_list);
        return reply;
    }
    if (action == "report") {
        // A game server's round: {"report": text, "sig": md5hex(S|text)}.
        var data = _web_json(web_param(form, "data"));
        if (data.__type__() != 4 || !data.__has__(var("report")) || !data.__has__(var("sig")) ||
            data["report"].__type__() != 2 || data["sig"].__type__() != 2) {
            return web_api_refusal(WEB_MALFORMED);
        }
        WebReportResult r = web_report_apply(host, data["report"].__str__(), data["sig"].__str__(), address);
        if (!r.applied) return web_api_refusal("Report refused: " + r.refusal + ".");
        return _web_reply("report", std::string());
    }
    // A mod's own action: answered, with nothing to say; its name goes back as the type when it is
    // a plain word.
    for (char c : action) {
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != ':' && c != '.') {
            return _web_reply(std::string(), std::string());
        }
    }
    return _web_reply(action, std::string());
}
