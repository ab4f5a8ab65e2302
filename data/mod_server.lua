-- A dedicated server's game: hosts on the "port" parameter (7000 when none is given) without a
-- secret, idles while nobody is connected, gives every peer that joins a user with its uid and a
-- home planet among neutral ones, and tells everybody when a neutral planet is captured.
--   orvane -headless -port 7000 -mod data/mod_server.lua

local NEUTRAL_PLANETS = 12
local players = {}  -- uid -> {user = n, name = text}
local joined = 0    -- peers connected now
local neutral = 0   -- the neutral user's item number
local owners = {}   -- planet item number -> its owner when last looked at

local function build_world()
    ov_game_reset()
    players, owners = {}, {}
    neutral = ov_user_init("neutral", 0x808080, 0)
    ov_item_set(neutral, "user_neutral", 1)
    for k = 1, NEUTRAL_PLANETS do
        local a = 2 * math.pi * k / NEUTRAL_PLANETS
        local p = ov_planet_init(neutral, 400 + 150 * math.cos(a), 300 + 150 * math.sin(a), 1, 10 + k)
        owners[p] = neutral
    end
    ov_bounds_set(0, 0, 800, 600)
    ov_view_set(0, 0, 800, 600)
    ov_param_set("state", "idle")
end

local function player_for(uid, name)
    local player = players[uid]
    if player then return player end
    local count = 0
    for _ in pairs(players) do count = count + 1 end
    local a = 2 * math.pi * count / 8
    local user = ov_user_init(name ~= "" and name or uid, (0x3060ff + count * 0x1f3d5b) % 0x1000000, 0)
    ov_item_set(user, "user_uid", uid)
    local home = ov_planet_init(user, 400 + 260 * math.cos(a), 300 + 260 * math.sin(a), 5, 100)
    owners[home] = user
    player = {user = user, name = name}
    players[uid] = player
    return player
end

function init()
    local port = tonumber(ov_param_get("port")) or 7000
    ov_net_host(port, "")
    print("hosting on port " .. port)
    build_world()
end

function loop(t)
    -- A planet that left the neutral user's hands is news for everybody.
    for p, owner in pairs(owners) do
        local now = ov_item_get(p, "owner_n")
        if owner == neutral and now ~= neutral then
            for uid, player in pairs(players) do
                if player.user == now then
                    print("captured " .. p .. " by " .. uid)
                    ov_net_send("", "captured", uid .. " " .. p)
                end
            end
        end
        owners[p] = now
    end
end

function event(e)
    local kind = e.type or ""
    if kind:sub(1, 4) ~= "net:" then return end
    -- One-letter types are the world sync's own traffic.
    if #kind > 5 then print(kind .. " from " .. tostring(e.uid) .. ": " .. tostring(e.value)) end
    if kind == "net:join" or kind == "net:rejoin" then
        if kind == "net:join" then joined = joined + 1 end
        local player = player_for(e.uid, e.name or "")
        ov_param_set("state", "play")
        ov_net_send(e.uid, "welcome", tostring(player.user))
    elseif kind == "net:leave" then
        joined = joined - 1
        if joined <= 0 then
            joined = 0
            build_world()
        end
    end
end
