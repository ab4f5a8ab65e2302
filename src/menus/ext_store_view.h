// The store screen ("ext_store_view"): the packs of coins from the server's store reply as buttons over
// the screen below, the waiting notice after a click and the thank-you notice after a purchase.
#pragma once

#include <string>

#include "game_view.h"
#include "ryn_gui.h"
#include "ryn_var.h"

class ExtStoreView : public GuiState {
public:
    ExtStoreView(Game& owner, var data) : GuiState(owner), store_data(data) {}
    void init() override;
    void paint() override;
    void event(Event e) override;
    var call(var v) override;
    void do_success();
    void please_wait();

    var store_data;  // the decoded store reply, shared with the caller
};

// Server text made safe inside markup text and quoted attributes.
std::string ext_store_view_escape(const std::string& text);
// A pack's coins as shown: 1000 reads "1,000", 25000 "25,000", 500 "500".
std::string ext_store_view_coins(var coins);
// The product list's markup for the store data.
std::string ext_store_view_markup(var store_data);
