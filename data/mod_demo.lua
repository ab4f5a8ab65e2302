-- The demo behind the main menu: it keeps the menus on screen and leaves the world as it is.
function init() ov_param_set("state", "demo") end
function loop(t) end
function event(e) end
