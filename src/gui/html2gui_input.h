// The input element of the markup: the dispatch on its type, the value widgets it makes (toggles, check
// boxes, sliders, radio options), the skinned text fields, the hidden value, and the box skins that
// the "class" attribute gives any element.
#pragma once

#include "html2gui.h"

class TextInput;

int _html2gui_input(HData& data, var& nodes, int i, int end, Widget*& out);
// The input type "image": the img element's picture inside a button.
Widget* _html2gui_input_image(var& node);

Widget* _html2gui_input_button(var& node, Widget* content);
Widget* _html2gui_input_toggle(var& node);
Widget* _html2gui_input_checkbox(var& node);
Widget* _html2gui_input_slider(var& node);
// One option of a radio group: joins the group of the first option of its name built in this call.
Widget* _html2gui_input_option(HData& data, var& node, Widget* content);

Widget* mk_input_toggle(var& node, var& result);
Widget* mk_input_checkbox(var& node, var& result);
Widget* mk_input_slider(var& node, var& result);
// first: the head of the option's group, null when this option starts one.
Widget* mk_input_option(var& node, Widget* content, var& result, Widget* first);

Widget* mk_input_hidden(var& node);
Widget* mk_input_text(var& node);
Widget* mk_input_textarea(var& node);
Widget* mk_input_password(var& node);
Widget* _html2gui_input_hidden(var& node);
Widget* _html2gui_input_text(var& node);
Widget* _html2gui_input_textarea(var& node);
Widget* _html2gui_input_password(var& node);

// The skinned text field: 150 wide, one line 42 high, "gui-input1"; a text longer than maxlength
// raises the limit to its own length.
Widget* w_input(const char* name, const char* text, int maxlength);

// The box skin of the node's "class" ("error", "box", "box1" to "box3", "header"); others change nothing.
void mk_style(Widget* w, var& node);

// Takes the options of a subtree about to be deleted out of the option groups (the groups they head
// and the lists of the groups they joined), so nothing is left pointing at them. The subtree must be
// the last thing built.
void html2gui_forget(HData& data, Widget* subtree);
