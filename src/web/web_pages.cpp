// Page texts. The policy says what the host keeps, since the consent screen shows it before any login.
#include "web_pages.h"

#include <cstring>

// Supplies fixed texts as string literals and builds one piece of markup per player. The literals
// have static storage, so the pointers handed out stay valid for the whole process and must not be
// freed. Only the news markup takes in outside text, and it passes the player's name through the
// escaping function first. What the host keeps is described both here and in the
// "/classic/policy.html" entry of the page table, so a change to one needs the other.
const char* web_policy_text() {
    return "Orvane 2 online play\n"
           "\n"
           "This server keeps, for an OrvaneID: its name, the e-mail address given, a salted slow hash of "
           "the password's digest (never the password), its rank and the time it was made. For a guest it "
           "keeps only the rank, under an id derived from the device id. Requests are not logged with "
           "their identity fields.\n"
           "\n"
           "Be fair to other players: no cheating, no abuse in chat. Accounts that break this may be removed.";
}

// Works in one pass over the input, so the "&" of an entity it has just written is not escaped
// again: "a<b&c" becomes "a&lt;b&amp;c". Escaping a text twice would show the entities themselves.
// Other bytes, UTF-8 sequences included, pass unchanged.
std::string web_escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// Neither argument is escaped, so pass only literals: value sits inside a single-quoted attribute,
// which a "'" would end. The cell is left open for the next <td>, <tr> or </table> to close.
static std::string _web_news_button(const char* value, const char* label) {
    return std::string("<td><input type='button' onclick='") + value + "' class='button1' width=100><h3>" + label +
           "</h3></input>";
}

std::string web_news_markup(const std::string& name, int rank) {
    return "<table><tr><td><h2 class='header'>Welcome, " + web_escape(name) + "</h2><tr><td><p width=280 align=center>Rank " +
           std::to_string(rank) + "</p><tr><td><p width=280 align=center>The galaxy is waiting. Pick where to go.</p>"
           "<tr><td><table><tr>" +
           _web_news_button("tab:play", "Play") + _web_news_button("tab:legends", "Legends") +
           "<tr>" + _web_news_button("tab:stats", "Stats") + _web_news_button("tab:clans", "Clans") + "<tr>" +
           _web_news_button("tab:store", "Store") + "</table></table>";
}

struct WebPage {
    const char* path;
    const char* html;
};

// Paths must be unique, since the lookup returns the first match.
static const WebPage WEB_PAGES[] = {
    {"/ov/community.php",
     "<!DOCTYPE html><html><head><title>Orvane 2 community</title></head><body><h1>Community</h1>"
     "<p>Talk to other players in the game's chat. This server runs no forum.</p></body></html>"},
    {"/ov/store.php",
     "<!DOCTYPE html><html><head><title>Orvane 2 store</title></head><body><h1>Store</h1>"
     "<p>This server sells nothing: there is no purchase service behind it.</p></body></html>"},
    {"/classic/policy.html",
     "<!DOCTYPE html><html><head><title>Orvane 2 policies</title></head><body><h1>Policies</h1>"
     "<p>This server keeps, for an OrvaneID, its name, the e-mail address given, a salted slow hash of the "
     "password's digest, its rank and the time it was made; for a guest only the rank. Be fair to other "
     "players.</p></body></html>"},
    {"/ov/learn.php",
     "<!DOCTYPE html><html><head><title>Learn Orvane 2</title></head><body><h1>How to play</h1>"
     "<p>Start with the practice games of the game's Play menu.</p></body></html>"},
    {"/ov/clans.php",
     "<!DOCTYPE html><html><head><title>Orvane 2 clans</title></head><body><h1>Clans</h1>"
     "<p>This server keeps no clans yet.</p></body></html>"},
};

// The comparison is exact and case-sensitive, so "/ov/store.php?x=1" finds nothing.
const char* web_page(const std::string& path) {
    for (const WebPage& page : WEB_PAGES) {
        if (path == page.path) return page.html;
    }
    return nullptr;
}

const char* web_store_default() {
    return "{\"data\":{},\"footer\":\"\",\"header\":\"No packs on this server.\",\"limit\":0,\"recent\":0}";
}
