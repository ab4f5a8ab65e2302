-- Frustration: every "unrest" seconds (12 when not given) the planet holding the most ships in the
-- whole galaxy grows tired of its owner and turns neutral, keeping half of its ships. Piling ships
-- up is punished; the first to hold two thirds of all planets wins.
require("mod_common")

local TIME_LIMIT = 900

-- The state kept over a reload of this file: globals, set only when absent.
game, me = game, me
unrest = unrest or 12
clock = clock or 0
revolt_news, news_left = revolt_news or "", news_left or 0  -- the last revolt, shown in the status line for a while

local function new_game()
    game = common.new_game(860, 640)
    me = common.add_player(game)
    common.add_user(game, "Quennox", "aggressive")
    common.add_user(game, "Holt", "turtle")
    common.ring_map(game, 15, 80)
    unrest = tonumber(ov_param_get("unrest")) or 12
    clock = unrest
    ov_param_set("player", me.n)
    ov_param_set("html", "")
    ov_param_set("state", "play")
end

function init() new_game() end

-- The fullest owned planet turns neutral.
local function revolt(snap)
    local worst
    for _, p in ipairs(snap.planets) do
        if p.owner ~= game.neutral and (not worst or p.ships > worst.ships) then worst = p end
    end
    if not worst then return end
    ov_planet_chown(worst.n, game.neutral)
    ov_item_set(worst.n, "ships_value", math.floor(worst.ships / 2))
    ov_play_sound("sfx-kazoo")
    local user = common.user_of(game, worst.owner)
    revolt_news, news_left = "Revolt against " .. (user and user.name or "?") .. "!  ", 4
end

function loop(t)
    if game.over then return end
    clock = clock - t
    news_left = news_left - t
    if clock <= 0 then
        clock = clock + unrest
        revolt(common.snapshot(game))
    end
    local snap = common.step(game, t)
    if not snap then return end
    local total = #snap.planets
    local winner
    for _, user in ipairs(game.users) do
        if (snap.count[user.n] or 0) * 3 >= total * 2 then winner = user end
    end
    winner = winner or common.last_standing(game, snap)
    if not winner and game.time >= TIME_LIMIT then winner = common.leader(game, snap) end
    ov_param_set("status", (news_left > 0 and revolt_news or "") .. "Unrest in " .. math.ceil(clock) .. "s.  " .. common.standings(game, snap))
    if not winner then return end
    common.finish(game, winner)
    common.result_page(game, winner == me and "Victory!" or (winner.name .. " wins"),
        {winner.name .. " holds the galaxy, for now."})
end

function event(e)
    if common.handle_event(e) then return end
    if e.type == "onclick" and e.value == "again" then new_game() end
end
