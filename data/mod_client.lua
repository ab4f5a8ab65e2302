-- Joins a game on this machine: 127.0.0.1 on the "port" parameter (7000 when none is given), says
-- hello once connected and prints every message that arrives.
--   orvane -headless -port 7000 -mod data/mod_client.lua

function init()
    local port = tonumber(ov_param_get("port")) or 7000
    print("joining 127.0.0.1:" .. port)
    ov_net_join("127.0.0.1", port)
end

function loop(t) end

function event(e)
    local kind = e.type or ""
    if kind:sub(1, 4) ~= "net:" then return end
    print(kind .. " " .. tostring(e.value))
    if kind == "net:connect" then
        ov_net_send("", "hello", "client")
    elseif kind == "net:welcome" then
        ov_param_set("state", "play")
    end
end
