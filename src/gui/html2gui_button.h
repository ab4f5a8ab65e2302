// The skinned buttons of the markup: one base look (a box with a nine-sliced skin and a hover overlay
// around its content) and the family of skins chosen by the element's class, tabs with their icon
// cell and alert badge, and buttons with an icon beside their label.
#pragma once

#include "html2gui.h"

// The button an input element of type "button" or "image" becomes; never null. Takes content (a
// label made from "value" when null) and returns result when clicked.
Widget* mk_button(var& node, Widget* content, var& result);

// The base look: 160 x 44, padding 4, margin 3, "gui-button1" with its hover overlay.
Widget* w_button(Widget* content, var result);
Widget* w_button_style(Widget* content, var result, const char* skin, const char* hover);

Widget* w_icon0(Widget* content, var result);
Widget* w_icon1(Widget* content, var result);
Widget* w_icon2(Widget* content, var result);
Widget* w_icon3(Widget* content, var result);
Widget* w_icon4(Widget* content, var result);
Widget* w_tiny1(Widget* content, var result);
Widget* w_tiny2(Widget* content, var result);
Widget* w_tiny3(Widget* content, var result);
Widget* w_list1(Widget* content, var result);
Widget* w_list2(Widget* content, var result);
Widget* w_list3(Widget* content, var result);
Widget* w_sector1(Widget* content, var result);
Widget* w_sector2(Widget* content, var result);
Widget* w_sector3(Widget* content, var result);
Widget* w_xicon2(Widget* content, var result);
Widget* w_xicon3(Widget* content, var result);
Widget* w_tabx(Widget* content, var result);
// A tab: the icon (when not null) in a cell above the content; a badge showing alert unless it is "".
Widget* w_tab(Widget* content, var result, Widget* icon, const char* alert);
// The icon in a cell left of the content.
Widget* w_ibutton1(Widget* icon, Widget* content, var result);
Widget* w_ibutton2(Widget* icon, Widget* content, var result);
Widget* w_ibutton3(Widget* icon, Widget* content, var result);
Widget* w_xibutton1(Widget* icon, Widget* content, var result);

// The hover overlay's alpha in the four state records: shown only while the pointer is over.
void html2gui_hover_overlay(Widget* w);
