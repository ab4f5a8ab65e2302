// The web API client's shell side: ranks become platform achievements.
#include "game_web.h"

#include <cstdio>

#include "game.h"
#include "ryn_log.h"
#include "ryn_social.h"

// A rank from outside may be any int: the loop below must stay short.
void game_web_handle_rank(Game& game, int rank) {
    (void)game;
    if (rank > GAME_RANK_MAX) rank = GAME_RANK_MAX;
    if (rank < 0) rank = 0;
    ryn_iprintf("rank: cur = %d\n", rank);
    for (int i = 1; i <= rank; i++) {
        char name[32];
        snprintf(name, sizeof(name), "rank%d", i);
        social_achievement_set(name, 100.0);
    }
}
