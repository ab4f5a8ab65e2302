-- Turns: the galaxy stands still while everybody gives orders, then moves for a few seconds, then
-- stands still again. The player has "plan" seconds (6 when not given) to send fleets each turn;
-- the bots give theirs at once. Orders can only be given while the galaxy stands still. After
-- "turns" turns (40) the one with the most ships wins, unless somebody has taken everything first.
require("mod_common")

local MOVE = 4  -- seconds the galaxy moves each turn

-- The state kept over a reload of this file: globals, set only when absent.
game, me = game, me
phase = phase or "plan"
clock = clock or 0  -- seconds left of the phase
turn = turn or 0

local function plan_time() return tonumber(ov_param_get("plan")) or 6 end
local function turn_limit() return tonumber(ov_param_get("turns")) or 40 end

local function set_orders_open(open)
    ov_item_set(me.n, "ui_to_mask", open and 15 or 0)
end

local function begin_plan(snap)
    phase, clock, turn = "plan", plan_time(), turn + 1
    ov_param_set("speed", 0)
    set_orders_open(true)
    -- The bots give their orders now; the fleets leave when the galaxy moves.
    for _, user in ipairs(game.users) do
        if user.kind ~= "player" and common.alive(snap, user) then
            common.bot_move(game, snap, user, user.kind)
        end
    end
end

local function begin_move()
    phase, clock = "move", MOVE
    ov_param_set("speed", 1)
    set_orders_open(false)
end

local function new_game()
    game = common.new_game(800, 600)
    me = common.add_player(game)
    common.add_user(game, "Bot 1", "normal")
    common.add_user(game, "Bot 2", "expander")
    common.ring_map(game, 12, 80)
    turn = 0
    ov_param_set("player", me.n)
    ov_param_set("html", "")
    ov_param_set("state", "play")
    begin_plan(common.snapshot(game))
end

function init() new_game() end

local function check_end(snap)
    local left = common.last_standing(game, snap)
    if not left and turn >= turn_limit() then left = common.leader(game, snap) end
    if not left then return false end
    common.finish(game, left)
    ov_param_set("speed", 1)
    common.result_page(game, left == me and "Victory!" or (left.name .. " wins"),
        {"After " .. turn .. " turns " .. left.name .. " leads the galaxy."})
    return true
end

function loop(t)
    if game.over then return end
    if phase == "plan" then
        -- The galaxy stands still (the step is 0): the plan runs on frames.
        clock = clock - 1 / 60
        ov_param_set("status", "Turn " .. turn .. ": give your orders (" .. math.max(0, math.ceil(clock)) .. ")")
        if clock <= 0 then begin_move() end
        return
    end
    game.time = game.time + t
    clock = clock - t
    ov_param_set("status", "Turn " .. turn .. ": the galaxy moves")
    if clock <= 0 then
        local snap = common.snapshot(game)
        if not check_end(snap) then begin_plan(snap) end
    end
end

function event(e)
    if common.handle_event(e) then return end
    if e.type == "onclick" and e.value == "again" then new_game() end
end
