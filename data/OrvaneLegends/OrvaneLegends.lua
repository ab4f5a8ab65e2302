-- Orvane Legends: a ladder of five legends, each a bot (or a band of them) with a way of its own.
-- The ladder page shows who has been beaten; beating the next legend moves the player up. The
-- rung reached is kept in the save data as JSON: "beaten", the legends beaten so far.
require("mod_common")

local LEGENDS = {
    {name = "Aster", title = "Aster the Swift", text = "Her fleets fly at three times your speed.",
     bots = {{"Aster", "sniper", {fleet_v_factor = 6}}}},
    {name = "Brann", title = "Brann the Wall", text = "He starts with twice the ships and never hurries.",
     bots = {{"Brann", "turtle", {ships = 2}}}},
    {name = "Cyra", title = "Cyra the Swarm", text = "Two sisters, one team, everywhere at once.",
     bots = {{"Cyra", "expander", {}}, {"Cyrel", "expander", {}}}},
    {name = "Dorn", title = "Dorn the Relentless", text = "His planets make ships a third faster.",
     bots = {{"Dorn", "aggressive", {ships_production_factor = 1.33}}}},
    {name = "Orvane", title = "Orvane the First", text = "The first of them all, with two old friends.",
     bots = {{"Orvane", "aggressive", {}}, {"Sable", "sniper", {}}, {"Wend", "expander", {}}}},
}
local TIME_LIMIT = 900

-- The state kept over a reload of this file: globals, set only when absent.
game, me, legend = game, me, legend
beaten = beaten or 0

local function load_rung()
    local ok, d = pcall(json.decode, ov_param_get("data") or "")
    if not ok or type(d) ~= "table" then return 0 end
    return math.max(0, math.min(math.floor(tonumber(d.beaten) or 0), #LEGENDS))
end

local function ladder()
    local lines = {}
    for k = #LEGENDS, 1, -1 do
        local l = LEGENDS[k]
        local mark = k <= beaten and "beaten" or (k == beaten + 1 and "next" or "waiting")
        lines[#lines + 1] = k .. ". " .. l.title .. " (" .. mark .. ")"
    end
    local next_one = LEGENDS[math.min(beaten + 1, #LEGENDS)]
    if beaten >= #LEGENDS then lines[#lines + 1] = "You have beaten every legend." end
    lines[#lines + 1] = next_one.title .. ": " .. next_one.text
    ov_param_set("html", common.page("Orvane Legends", lines, {{"Challenge " .. next_one.name, "challenge"},
        {"Quit", "quit"}}))
    ov_param_set("state", "menu")
end

local function challenge()
    legend = math.min(beaten + 1, #LEGENDS)
    local l = LEGENDS[legend]
    game = common.new_game(860, 640)
    me = common.add_player(game)
    local team = 0
    if #l.bots > 1 then team = ov_team_init(l.name, common.COLORS[2]) end
    for _, b in ipairs(l.bots) do
        local user = common.add_user(game, b[1], b[2], team)
        for key, value in pairs(b[3]) do
            if key ~= "ships" then ov_item_set(user.n, key, value) end
        end
    end
    common.ring_map(game, 10 + 2 * #l.bots, 100)
    for k, b in ipairs(l.bots) do
        local extra = b[3].ships
        if extra then
            local home = game.users[k + 1].home
            ov_item_set(home, "ships_value", ov_item_get(home, "ships_value") * extra)
        end
    end
    ov_param_set("player", me.n)
    ov_param_set("html", "")
    ov_param_set("status", l.title .. ": " .. l.text)
    ov_param_set("state", "play")
end

function init()
    beaten = load_rung()
    game = nil
    ladder()
end

function loop(t)
    if not game or game.over then return end
    local snap = common.step(game, t)
    if not snap then return end
    local winner = common.last_standing(game, snap)
    if not common.alive(snap, me) and not winner then winner = common.leader(game, snap) end
    if not winner and game.time >= TIME_LIMIT then winner = common.leader(game, snap) end
    if not winner then return end
    common.finish(game, winner)
    local l = LEGENDS[legend]
    if winner == me then
        if legend > beaten then
            beaten = legend
            ov_param_set("data", json.encode({beaten = beaten}))
        end
        ov_param_set("html", common.page("You beat " .. l.name, {l.title .. " bows to you."},
            {{"Ladder", "ladder"}, {"Menu", "quit"}}))
    else
        ov_param_set("html", common.page(l.name .. " wins", {l.title .. " stays a legend, for now."},
            {{"Ladder", "ladder"}, {"Menu", "quit"}}))
    end
    ov_param_set("state", "dialog")
end

function event(e)
    if common.handle_event(e) then return end
    if e.type ~= "onclick" then return end
    if e.value == "challenge" then challenge()
    elseif e.value == "ladder" then ladder() end
end
