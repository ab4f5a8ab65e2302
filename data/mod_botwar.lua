-- Bot war: four bots, each with its own way of playing, fight it out while the player watches.
-- Before the fight the player may back one of them; the status line keeps the standings, and the
-- tally of right and wrong picks stays in the save data.
require("mod_common")

local FIGHTERS = {
    {name = "Blitz", style = "aggressive"},
    {name = "Sprawl", style = "expander"},
    {name = "Bastion", style = "turtle"},
    {name = "Lance", style = "sniper"},
}
local TIME_LIMIT = 600

-- The state kept over a reload of this file: globals, set only when absent.
game = game
pick = pick  -- the name the player backs
tally = tally

local function load_tally()
    local ok, d = pcall(json.decode, ov_param_get("data") or "")
    if not ok or type(d) ~= "table" then d = {} end
    return {right = tonumber(d.right) or 0, wrong = tonumber(d.wrong) or 0}
end

local function new_war()
    game = common.new_game(900, 660)
    for _, f in ipairs(FIGHTERS) do common.add_user(game, f.name, f.style) end
    common.ring_map(game, 16, 60)
    ov_param_set("player", 0)
    pick = nil
    local buttons = {}
    for _, f in ipairs(FIGHTERS) do buttons[#buttons + 1] = {f.name, "pick:" .. f.name} end
    buttons[#buttons + 1] = {"Just watch", "pick:"}
    ov_param_set("html", common.page("Bot war", {"Four bots, four ways to fight. Who takes the galaxy?",
        "Right picks " .. tally.right .. ", wrong picks " .. tally.wrong .. "."}, buttons))
    ov_param_set("state", "overlay")
end

function init()
    tally = load_tally()
    new_war()
end

function loop(t)
    if game.over then return end
    local snap = common.step(game, t)
    if not snap then return end
    ov_param_set("status", (pick and ("You back " .. pick .. ".  ") or "") .. common.standings(game, snap))
    local left = common.last_standing(game, snap)
    if not left and game.time >= TIME_LIMIT then left = common.leader(game, snap) end
    if not left then return end
    common.finish(game, left)
    local lines = {left.name .. " takes the galaxy."}
    if pick then
        if pick == left.name then
            tally.right = tally.right + 1
            lines[2] = "You picked the winner."
        else
            tally.wrong = tally.wrong + 1
            lines[2] = "You backed " .. pick .. "."
        end
        ov_param_set("data", json.encode(tally))
    end
    ov_param_set("html", common.page("Bot war", lines, {{"Another war", "again"}, {"Menu", "quit"}}))
    ov_param_set("state", "dialog")
end

function event(e)
    if common.handle_event(e, "scene") then return end
    if e.type ~= "onclick" then return end
    local value = tostring(e.value or "")
    if value:sub(1, 5) == "pick:" then
        if value ~= "pick:" then pick = value:sub(6) end
        ov_param_set("html", "")
        ov_param_set("state", "scene")
    elseif value == "again" then
        new_war()
    end
end
