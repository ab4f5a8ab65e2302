// The login screen (quick play under a generated name, or a named account) and the account
// creation screen. Both copy the form into the Settings block every frame and save it when left.
#pragma once

#include <string>

#include "game_view.h"
#include "ryn_gui.h"

class MenusLogin : public State {
public:
    explicit MenusLogin(Game& owner) : State(owner) {}
    void init() override;
    void deinit() override;
    void paint() override;
    void event(Event e) override;
    void loop(float dt) override;
    var call(var request) override;
    // Lays the "One moment..." notice over the form; it takes every click until the screen is rebuilt.
    void one_moment();

    Container gui;
    // What the name, e-mail and password fields showed when last in step with the Settings block.
    // Only a field the player has changed since is written back, so a stored text the field cannot
    // hold as it is (longer than the field allows, or with bytes it replaces) stays whole.
    std::string shown[3];

protected:
    // Adds the form to gui below the tab row and fills its fields from the Settings block.
    void place_form(const std::string& markup);
};

class MenusCreate : public MenusLogin {
public:
    explicit MenusCreate(Game& owner) : MenusLogin(owner) {}
    void init() override;
};

// The login screen's markup for the stored name and user id.
std::string menus_login_markup(const char* name, const char* user_id);
// The account creation screen's markup.
std::string menus_create_markup();
// The "create" request's data: the e-mail address and the password's MD5 digest masked with the
// device id, as JSON.
std::string menus_create_data(const char* email, const char* passwd, const char* udid);
