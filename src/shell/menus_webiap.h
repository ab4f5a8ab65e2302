// The notice shown over the game while a purchase happens in the system browser: it says that the
// browser was opened and waits for "Done".
#pragma once

#include "game_view.h"
#include "ryn_gui.h"

// The notice as markup, for the markup builder.
extern const char* const MENUS_WEBIAP_MARKUP;

class MenusWebIAP : public GuiState {
public:
    using GuiState::GuiState;
    void init() override;
    void paint() override;
    void event(Event e) override;
};
