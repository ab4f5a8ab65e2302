// The player's HUD and chat options, a 256-byte block of the stored settings that the play screens copy
// whole into the world's view state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The 256-byte block of HUD and chat options; the play screens copy it whole into the world's view state.
struct SettingsUI {
    int32_t ui_box;
    int32_t ui_double_select;
    int32_t ui_double_reinforce;
    int32_t ui_nonplayer_select;
    int32_t ui_percent;
    int32_t ui_scroll;
    int32_t ui_wheel_invert;
    int32_t ui_slider;
    int32_t ui_num_chat;
    int32_t ui_right_only;
    int32_t ui_drag_drop;
    int32_t ui_lefty;
    int32_t ui_multitouch;
    int32_t ui_colorblind;
    // Chat heights in per mille of the screen height, plus one: play, lobby, and the scene layout.
    int32_t chat_play;
    int32_t chat_lobby;
    int32_t chat_scene;
    int32_t reserved[47];
};

static_assert(sizeof(SettingsUI) == 256, "the UI options block is 256 bytes");
static_assert(offsetof(SettingsUI, ui_colorblind) == 52, "fourteen named options come first");
static_assert(offsetof(SettingsUI, chat_play) == 56 && offsetof(SettingsUI, chat_lobby) == 60 &&
                  offsetof(SettingsUI, chat_scene) == 64,
              "chat words follow the options");
static_assert(std::is_trivially_copyable<SettingsUI>::value, "copied by bytes");
