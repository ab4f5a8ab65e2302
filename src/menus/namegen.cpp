// The automatic player name.
#include "namegen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "login_keys.h"

// The closing nullptr is what _namegen_count stops at, so words can be added or removed without
// updating a length. It must stay last, and at least one word must remain, because namegen takes a
// remainder by the count.
static const char* const _namegen_adjectives[] = {
    "Absurd", "Acid", "Amused", "Angry", "Bad", "Baggy", "Bent", "Big", "Bitter", "Black", "Blond", "Blue",
    "Blurry", "Bouncy", "Brave", "Brawny", "Breezy", "Bright", "Brown", "Bumpy", "Burly", "Burnt", "Calm",
    "Cheap", "Chilly", "Chubby", "Chunky", "Classy", "Clever", "Cloudy", "Cold", "Cool", "Copper", "Cozy",
    "Cranky", "Crazy", "Crusty", "Curly", "Dapper", "Dark", "Dirty", "Dizzy", "Dry", "Dusty", "Eager",
    "Elite", "Empty", "Exotic", "Faded", "Fancy", "Fast", "Fat", "Feisty", "Fierce", "Filthy", "Flashy",
    "Flat", "Floppy", "Fluffy", "Flying", "Foamy", "Free", "Fresh", "Funny", "Furry", "Fuzzy", "Gabby",
    "Gaudy", "Gentle", "Giant", "Giddy", "Global", "Glossy", "Golden", "Goofy", "Grand", "Gray", "Greasy",
    "Great", "Greedy", "Green", "Groggy", "Groovy", "Grumpy", "Hairy", "Handy", "Happy", "Hardy", "Hazy",
    "Heavy", "Hollow", "Hot", "Huge", "Hungry", "Iced", "Itchy", "Jagged", "Jazzy", "Jolly", "Juicy", "Jumpy",
    "Keen", "Large", "Late", "Lavish", "Lazy", "Lean", "Lethal", "Level", "Light", "Liquid", "Little",
    "Lively", "Lonely", "Loud", "Lucky", "Macho", "Magic", "Marble", "Mashed", "Mellow", "Melted", "Messy",
    "Mighty", "Misty", "Modern", "Moldy", "Mushy", "Nifty", "Nimble", "Noisy", "Nosy", "Nutty", "Orange",
    "Oval", "Paper", "Pink", "Plucky", "Pokey", "Proud", "Puffy", "Purple", "Quick", "Quiet", "Quirky",
    "Racing", "Ragged", "Rapid", "Red", "Rigid", "Ripe", "Ritzy", "Rocky", "Round", "Royal", "Sable", "Sad",
    "Saggy", "Salty", "Sandy", "Sappy", "Sassy", "Saucy", "Scary", "Secret", "Shaggy", "Shiny", "Short",
    "Shy", "Silent", "Silky", "Silly", "Silver", "Skinny", "Sleepy", "Slick", "Slim", "Slimy", "Sloppy",
    "Small", "Smart", "Smoky", "Smooth", "Snappy", "Sneaky", "Soggy", "Sour", "Sparky", "Speedy", "Spicy",
    "Spiffy", "Spooky", "Square", "Sticky", "Stinky", "Stormy", "Sweet", "Swift", "Tacky", "Tall", "Tangy",
    "Tart", "Thin", "Tidy", "Tight", "Tiny", "Toxic", "Tricky", "Umber", "Violet", "Wacky", "Warm", "Watery",
    "Wax", "White", "Wicked", "Wiggly", "Wild", "Windy", "Wiry", "Wise", "Witty", "Yellow", "Zany", "Zesty",
    "Zinc", "Zippy", nullptr,
};

// Also ended by nullptr, which stops both passes in namegen. The nouns are not counted as a whole,
// since only those short enough for the chosen adjective take part in a draw.
static const char* const _namegen_nouns[] = {
    "Ace", "Ant", "Apple", "Aurora", "Basket", "Bean", "Bear", "Beast", "Beef", "Beet", "Beetle", "Beluga",
    "Bike", "Bingo", "Bird", "Blade", "Blur", "Boat", "Bolt", "Boot", "Bottle", "Box", "Bread", "Brush",
    "Bubble", "Bucket", "Butter", "Button", "Cactus", "Cap", "Car", "Carrot", "Celery", "Chain", "Chalk",
    "Cheese", "Chief", "Chimp", "Churn", "Claw", "Clock", "Cloud", "Clove", "Clover", "Clown", "Cobweb",
    "Cocoa", "Coffee", "Comb", "Cookie", "Cork", "Crayon", "Crow", "Crush", "Deer", "Door", "Dragon", "Drain",
    "Drum", "Duck", "Dust", "Eagle", "Edge", "Elbow", "Engine", "Ermine", "Fang", "Faucet", "Fire", "Fish",
    "Flag", "Flame", "Flower", "Flute", "Fork", "Fox", "Frog", "Fruit", "Galaxy", "Ghost", "Glass", "Glider",
    "Goblin", "Goose", "Gopher", "Grape", "Grass", "Grill", "Guitar", "Ham", "Hammer", "Hand", "Hat", "Hawk",
    "Hoax", "Hopper", "Horse", "Icicle", "Insect", "Island", "Jam", "Jeans", "Jelly", "Joke", "Juice",
    "Kazoo", "Kettle", "Kiwi", "Leaf", "Lemon", "Mango", "Maple", "Mask", "Metal", "Mist", "Mit", "Mitten",
    "Money", "Monkey", "Moon", "Moose", "Mouse", "Music", "Ogre", "Orbit", "Orca", "Owl", "Oyster", "Paint",
    "Pants", "Patch", "Peach", "Pear", "Pilot", "Pine", "Pizza", "Plane", "Pocket", "Pony", "Possum",
    "Potato", "Rain", "Rake", "Ram", "Raptor", "Raven", "Ray", "Rebel", "Regret", "Ribbon", "Rice", "Riddle",
    "Robin", "Sand", "Sauce", "Scarf", "Seal", "Shade", "Sheet", "Shirt", "Shoe", "Shovel", "Skunk", "Sleet",
    "Snail", "Snake", "Soap", "Sock", "Soda", "Sofa", "Song", "Sound", "Soup", "Spade", "Spark", "Sponge",
    "Spoon", "Spot", "Spruce", "Squash", "Squid", "Star", "Stone", "Strike", "String", "Table", "Tail",
    "Talon", "Tank", "Tapir", "Tater", "Tea", "Temper", "Thief", "Tiger", "Toad", "Toast", "Tooth", "Train",
    "Tramp", "Trout", "Truck", "Tuba", "Turkey", "Turnip", "Vest", "Violin", "Walrus", "Wasp", "Water",
    "Wave", "Weasel", "Whale", "Wheel", "Wind", "Wing", "Wolf", "Wren", "Yak", "Yam", "Zebra", nullptr,
};

// Returns the number of words before the terminator, so a table of two words and nullptr gives 2
// and the valid indexes are 0 and 1.
static int _namegen_count(const char* const* table) {
    int n = 0;
    while (table[n]) n++;
    return n;
}

// Builds adjective, noun, "~" and a three-digit number, such as "BraveFox~407", within
// LOGIN_ID_BYTES as long as the adjective leaves room for the last four characters. All choices
// come from rand(), so the caller's seeding decides the sequence, and the same seed gives the same
// names.
std::string namegen() {
    // Counted on the first call only, as the table does not change.
    static const int adjectives = _namegen_count(_namegen_adjectives);
    std::string name = _namegen_adjectives[rand() % adjectives];
    // The noun is drawn among those that fit beside the adjective and "~999".
    long room = static_cast<long>(LOGIN_ID_BYTES) - static_cast<long>(name.size()) - 4;
    // Both sides are signed on purpose. If the adjective left less than nothing, room would be
    // negative and no noun would fit, whereas an unsigned subtraction would wrap to a huge value
    // and let every noun through.
    auto fits = [room](const char* noun) { return static_cast<long>(strlen(noun)) <= room; };
    int fitting = 0;
    // Adds 1 for each noun that fits and 0 for the others.
    for (int k = 0; _namegen_nouns[k]; k++) fitting += fits(_namegen_nouns[k]);
    // With no fitting noun, -1 avoids a remainder by zero and keeps the next loop from running, so
    // the name is just the adjective and the number.
    int pick = fitting > 0 ? rand() % fitting : -1;
    // Second pass, to find the chosen noun. With pick at 2, the first two fitting nouns lower it
    // to 1 and 0, the third is appended and leaves it at -1, which ends the loop.
    for (int k = 0; _namegen_nouns[k] && pick >= 0; k++) {
        // Nouns that are too long must not lower pick, because it was drawn from the fitting ones
        // alone; otherwise the count would run out early and favour nouns near the start.
        if (!fits(_namegen_nouns[k])) continue;
        if (pick-- == 0) name += _namegen_nouns[k];
    }
    char number[16];
    // The range is 100 to 999, so there are three digits every time and the width in the format
    // never adds a space. Together with "~" that makes the 4 bytes subtracted from room above; a
    // longer number would need that figure raised.
    snprintf(number, sizeof(number), "%3d", 100 + rand() % 900);
    return name + "~" + number;
}
