-- Joins a game: the "host" parameter (127.0.0.1 when none is given) on the "port" parameter (7000
-- when none is given). Says hello once connected, plays in the seat the server gives, shows the
-- server's status line and chat, and the winner of each round by name; a dedicated client logs every
-- message that arrives. A join the server turns away before its handshake (too many players at once
-- from one address) is tried again a little later; a connection lost (a server whose mod restarts) is
-- joined again for REJOIN_FOR seconds, after a pause growing from 1 s to REJOIN_PAUSE_MAX; a server
-- that is not there, or not back by then, is said on the screen with a way back.
--   orvane -headless -port 7000 -mod data/mod_client.lua
require("mod_common")

-- The option above, for the engine to check at start.
ov_param_set("options", "host:text")

local REJOIN_FOR = 120
local REJOIN_PAUSE_MAX = 8
local GREY = 0x555555
local WHITE = 0xffffff

-- The state kept over a reload of this file: globals, set only when absent.
my_uid = my_uid
retry = retry or common.join_retry()
where = where or ""
connected = connected or false

-- Kept over a reload of this file: globals, set only when absent.
winner_name = winner_name  -- the name the server told for the winner it tells next
-- After a lost connection: since, the wall clock's time of the loss; pause, the last wait; wait, the
-- seconds left until the next join.
rejoin = rejoin or {since = nil, pause = 0, wait = nil}

-- A line over the star field with the way back to the menus.
local function notice(line)
    ov_param_set("html", common.page(line, {}, {{"Back", "quit"}}))
    ov_param_set("state", "dialog")
end

local function join()
    local host = ov_param_get("host")
    if type(host) ~= "string" or host == "" then host = "127.0.0.1" end
    local port = tonumber(ov_param_get("port")) or 7000
    where = host .. ":" .. port
    common.log("joining " .. where)
    notice("Connecting to " .. where .. " ...")
    retry.joined()
    ov_net_join(host, port)
end

function init() join() end

-- The server names our seat by uid; the user item carrying it is the local player.
function loop(t)
    if retry.due(t) then join() end
    if rejoin.wait then
        rejoin.wait = rejoin.wait - t
        if rejoin.wait <= 0 then
            rejoin.wait = nil
            join()
        end
    end
    if not my_uid then return end
    for _, n in ipairs(ov_items_find("user")) do
        if ov_item_get(n, "user_uid") == my_uid then
            if ov_param_get("player") ~= n then ov_param_set("player", n) end
            return
        end
    end
end

function event(e)
    if common.handle_event(e) then return end
    local kind = e.type or ""
    if kind == "onclick" and e.value == "ok" then
        ov_param_set("html", "")
        ov_param_set("state", "play")
        return
    end
    if kind:sub(1, 4) ~= "net:" then return end
    common.log(kind .. " " .. tostring(e.value))
    if retry.event(kind) then return end
    if kind == "net:connect" then
        connected = true
        rejoin.since, rejoin.pause = nil, 0
        ov_net_send("", "hello", "client")
    elseif kind == "net:disconnect" then
        if connected and not rejoin.since then rejoin.since = os.time() end
        connected = false
        if rejoin.since and os.difftime(os.time(), rejoin.since) < REJOIN_FOR then
            rejoin.pause = math.min(REJOIN_PAUSE_MAX, math.max(1, rejoin.pause * 2))
            rejoin.wait = rejoin.pause
            notice("Lost the connection to " .. where .. ". Joining again ...")
            return
        end
        notice((rejoin.since and "Lost the connection to " or "Could not connect to ") .. where .. ".")
        rejoin.since = nil
    elseif kind == "net:status" then
        ov_param_set("status", tostring(e.value or ""))
    elseif kind == "net:chat" then
        -- {"value": line, "color": colour}, or the line alone.
        local ok, d = pcall(json.decode, tostring(e.value or ""))
        if ok and type(d) == "table" then
            ov_chat_append(tonumber(d.color) or WHITE, tostring(d.value or ""), tonumber(d.bgcolor) or 0)
        else
            ov_chat_append(WHITE, tostring(e.value or ""), 0)
        end
    elseif kind == "net:message" then
        ov_chat_append(GREY, tostring(e.value or ""), 0)
    elseif kind == "net:winner:name" then
        winner_name = tostring(e.value or "")
    elseif kind == "net:welcome" then
        ov_param_set("html", "")
        ov_param_set("state", "play")
    elseif kind == "net:you" then
        my_uid = tostring(e.value)
    elseif kind == "net:winner" then
        local value = tostring(e.value)
        -- By its name; a server that tells none names it by uid, or a bot by its name.
        local name = winner_name ~= nil and winner_name ~= "" and winner_name or value
        winner_name = nil
        local title = value == my_uid and "Victory!" or (name .. " wins")
        common.log("result: " .. title)
        ov_param_set("html", common.page(title, {"A new round begins in a few seconds."}, {{"OK", "ok"}, {"Quit", "quit"}}))
        ov_param_set("state", "dialog")
    end
end
