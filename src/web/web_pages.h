// The host's own texts: the consent screen's policy, the news page of a login, the pages the game's
// links open in a browser, and the store list when no store file is given.
#pragma once

#include <string>

// Plain text for the first-run consent screen.
const char* web_policy_text();
// The news page markup for a player called name with that rank: buttons to the play, stats, clans,
// store and legends tabs.
std::string web_news_markup(const std::string& name, int rank);
// A whole HTML page for one of the browser links ("/ov/community.php" ...); null for another path.
const char* web_page(const std::string& path);
// The store reply body when the host has no store file: no packs, so the screen shows only its frame.
const char* web_store_default();
// text with &, <, >, " and ' as entities, safe inside markup.
std::string web_escape(const std::string& text);
