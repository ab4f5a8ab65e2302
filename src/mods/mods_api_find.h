// The item query: a line of terms, all required, where "OR" joins two neighbours as alternatives.
#pragma once

#include <string>

#include "orvane.h"

enum { MODS_FIND_TERMS = 15 };

// Test kinds of a term.
enum {
    MODS_FIND_NONE = 0,
    MODS_FIND_USER = 1,
    MODS_FIND_PLANET = 2,
    MODS_FIND_FLEET = 3,
    MODS_FIND_TEAM_FLAG = 4,
    MODS_FIND_OWNER = 5,
    MODS_FIND_NEUTRAL = 6,
    MODS_FIND_TEAM = 7,
    MODS_FIND_TARGET = 8,
    MODS_FIND_CLIP = 9,
};

struct ModsFindTerm {
    int or_flag;
    int negate;
    int kind;
    int value;
};

// Parses the query into terms; the slot after the last stays zeroed. Returns the term count.
int mods_find_parse(const std::string& query, ModsFindTerm (&terms)[MODS_FIND_TERMS + 1]);
// True when the item passes the terms (none: false).
bool mods_find_match(Orvane& world, const Item& item, const ModsFindTerm* terms, int count);
// One term's test without negation; an unknown kind is false.
bool do_check(Orvane& world, const Item& item, unsigned kind, unsigned value);
// The query over the searchable items (live, with the flag users, teams, planets and fleets carry): the
// slots that pass, in table order, into found; returns how many.
int mods_find_items(Orvane& world, const std::string& query, int32_t (&found)[ORVANE_ITEMS]);
