// The item query: parsing the terms into a fixed table and walking the searchable items.
#include "mods_api_find.h"

#include <cstring>

#include "game.h"
#include "mods_api.h"
#include "mods_lua_bind.h"

struct FindWord {
    const char* word;
    int kind;
};

static const FindWord _find_words[] = {
    {"user", MODS_FIND_USER}, {"planet", MODS_FIND_PLANET}, {"fleet", MODS_FIND_FLEET},
    {"team", MODS_FIND_TEAM_FLAG}, {"neutral", MODS_FIND_NEUTRAL}, {"clip", MODS_FIND_CLIP},
};

static const FindWord _find_keys[] = {
    {"owner", MODS_FIND_OWNER}, {"team", MODS_FIND_TEAM}, {"target", MODS_FIND_TARGET},
};

// The term of one word (its "-" already taken off); kind 0 when it is none.
static ModsFindTerm _find_term(const std::string& word) {
    ModsFindTerm term{};
    size_t colon = word.find(':');
    if (colon != std::string::npos) {
        std::string key = word.substr(0, colon);
        int value = mods_lua_int(var_atof(word.substr(colon + 1)));
        if (value == 0) return term;
        for (const FindWord& entry : _find_keys) {
            if (key == entry.word) {
                term.kind = entry.kind;
                term.value = value;
            }
        }
        return term;
    }
    for (const FindWord& entry : _find_words) {
        if (word == entry.word) {
            term.kind = entry.kind;
            term.value = 1;
        }
    }
    return term;
}

int mods_find_parse(const std::string& query, ModsFindTerm (&terms)[MODS_FIND_TERMS + 1]) {
    memset(terms, 0, sizeof(terms));
    int count = 0;
    int pending_or = 0;
    size_t start = 0;
    while (count < MODS_FIND_TERMS) {
        size_t end = query.find(' ', start);
        std::string word = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (word.size() != 1) {
            if (word == "OR") {
                pending_or = 1;
            } else {
                int negate = 0;
                if (!word.empty() && word[0] == '-') {
                    negate = 1;
                    word.erase(0, 1);
                }
                ModsFindTerm term = _find_term(word);
                if (term.kind != MODS_FIND_NONE) {
                    term.or_flag = pending_or;
                    term.negate = negate;
                    terms[count++] = term;
                }
                pending_or = 0;
            }
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return count;
}

// The owner's slot; slot 0 for no owner, which is never in use and holds zeros.
static const Item& _find_owner(Orvane& world, const Item& item) {
    int owner = item.owner_n;
    return owner >= 0 && owner < ORVANE_ITEMS ? world.items[owner] : _item_dummy_zeroed();
}

bool do_check(Orvane& world, const Item& item, unsigned kind, unsigned value) {
    int number = static_cast<int>(value);
    switch (kind) {
    case MODS_FIND_USER:
        return (item.has_user != 0) == (value != 0);
    case MODS_FIND_PLANET:
        return (item.has_planet != 0) == (value != 0);
    case MODS_FIND_FLEET:
        return (item.has_fleet != 0) == (value != 0);
    case MODS_FIND_TEAM_FLAG:
        return (item.reserved_21 != 0) == (value != 0);
    case MODS_FIND_OWNER:
        return item.owner_n == number;
    case MODS_FIND_NEUTRAL:
        return _find_owner(world, item).user_neutral == number;
    case MODS_FIND_TEAM:
        return _find_owner(world, item).user_team_n == number;
    case MODS_FIND_TARGET:
        return item.fleet_target == number;
    case MODS_FIND_CLIP:
        return world.clip_w > 0 && world.clip_h > 0 &&
               (item.position_x < world.clip_x || item.position_y < world.clip_y ||
                item.position_x >= world.clip_x + world.clip_w || item.position_y >= world.clip_y + world.clip_h);
    default:
        return false;
    }
}

bool mods_find_match(Orvane& world, const Item& item, const ModsFindTerm* terms, int count) {
    if (count <= 0) return false;
    bool r = false;
    for (int k = 0; k < count; k++) {
        const ModsFindTerm& term = terms[k];
        if (term.or_flag && r) continue;
        r = do_check(world, item, static_cast<unsigned>(term.kind), static_cast<unsigned>(term.value)) != (term.negate != 0);
        if (!r && !terms[k + 1].or_flag) return false;
    }
    return r;
}

var ModsAPI::items_find(std::string query) {
    ModsFindTerm terms[MODS_FIND_TERMS + 1];
    int count = mods_find_parse(query, terms);
    var found(3, 0);
    Orvane& world = game->world;
    for (int n = 1; n < world.high_water; n++) {
        const Item& item = world.items[n];
        if (item.in_use != 1 || !item.reserved_flag) continue;
        if (mods_find_match(world, item, terms, count)) list_append(found, var(n));
    }
    return found;
}
