-- Joins a game: the "host" parameter (127.0.0.1 when none is given) on the "port" parameter (7000
-- when none is given). Says hello once connected, plays in the seat the server gives, and shows the
-- winner of each round; a dedicated client logs every message that arrives. A join the server turns
-- away before its handshake (too many players at once from one address) is tried again a little
-- later; a server that is not there, or a connection lost, is said on the screen with a way back.
--   orvane -headless -port 7000 -mod data/mod_client.lua
require("mod_common")

-- The option above, for the engine to check at start.
ov_param_set("options", "host:text")

-- The state kept over a reload of this file: globals, set only when absent.
my_uid = my_uid
retry = retry or common.join_retry()
where = where or ""
connected = connected or false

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
        ov_net_send("", "hello", "client")
    elseif kind == "net:disconnect" then
        notice((connected and "Lost the connection to " or "Could not connect to ") .. where .. ".")
        connected = false
    elseif kind == "net:welcome" then
        ov_param_set("html", "")
        ov_param_set("state", "play")
    elseif kind == "net:you" then
        my_uid = tostring(e.value)
    elseif kind == "net:winner" then
        local name = tostring(e.value)
        local title = name == my_uid and "Victory!" or (name .. " wins")
        ov_param_set("html", common.page(title, {"A new round begins in a few seconds."}, {{"OK", "ok"}, {"Quit", "quit"}}))
        ov_param_set("state", "dialog")
    end
end
