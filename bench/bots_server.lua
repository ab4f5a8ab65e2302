-- The benchmark's server: one 100-planet map for 8 players that join over the network; a bot plays
-- for each of them. Each second every bot sends half the ships of each of its stronger planets to
-- the nearest planet it does not own. The bots take turns across the second's frames so that no
-- frame carries all eight.

local PLAYERS = 8
local PLANETS = 100
local planets = {}  -- item numbers of every planet
local players = {}  -- in join order: {uid = text, user = n, home = n}
local by_uid = {}
local neutral = 0
local frame = 0

local function build_world()
    ov_game_reset()
    neutral = ov_user_init("neutral", 0x808080, 0)
    ov_item_set(neutral, "user_neutral", 1)
    -- Homes on a ring, the neutral planets scattered by a fixed sequence.
    local seed = 12345
    local function next_random()
        seed = (seed * 1103515245 + 12345) % 2147483648
        return seed / 2147483648
    end
    for k = 1, PLANETS - PLAYERS do
        local x, y = 100 + 1000 * next_random(), 100 + 800 * next_random()
        planets[#planets + 1] = ov_planet_init(neutral, x, y, 1 + 2 * next_random(), 5 + math.floor(30 * next_random()))
    end
    ov_bounds_set(0, 0, 1200, 1000)
    ov_view_set(0, 0, 1200, 1000)
    ov_param_set("state", "idle")
end

local function add_player(uid, name)
    local k = #players
    local a = 2 * math.pi * k / PLAYERS
    local user = ov_user_init(name ~= "" and name or uid, (0x3060ff + k * 0x1f3d5b) % 0x1000000, 0)
    ov_item_set(user, "user_uid", uid)
    local home = ov_planet_init(user, 600 + 450 * math.cos(a), 500 + 400 * math.sin(a), 5, 100)
    planets[#planets + 1] = home
    local player = {uid = uid, user = user, home = home}
    players[#players + 1] = player
    by_uid[uid] = player
    if #players == PLAYERS then ov_param_set("state", "play") end
    return player
end

local function bot_turn(player)
    local own, others = {}, {}
    for _, p in ipairs(planets) do
        local owner = ov_item_get(p, "owner_n")
        local x, y = ov_item_get(p, "position_x"), ov_item_get(p, "position_y")
        if owner == player.user then
            own[#own + 1] = {n = p, x = x, y = y, ships = ov_item_get(p, "ships_value")}
        else
            others[#others + 1] = {n = p, x = x, y = y}
        end
    end
    if #others == 0 then return end
    for _, from in ipairs(own) do
        if from.ships >= 20 then
            local best, best_d = nil, math.huge
            for _, to in ipairs(others) do
                local d = (to.x - from.x) ^ 2 + (to.y - from.y) ^ 2
                if d < best_d then best, best_d = to, d end
            end
            ov_fleet_send(50, from.n, best.n)
        end
    end
end

function init()
    local port = tonumber(ov_param_get("port")) or 7000
    ov_net_host(port, "")
    build_world()
end

function loop(t)
    if #players < PLAYERS then return end
    frame = frame + 1
    local turn = frame % 60
    for k, player in ipairs(players) do
        if turn == (k - 1) * 7 then bot_turn(player) end
    end
end

function event(e)
    if e.type == "net:join" or e.type == "net:rejoin" then
        local player = by_uid[e.uid] or add_player(e.uid, e.name or "")
        ov_net_send(e.uid, "welcome", tostring(player.user))
    end
end
