// The text elements of the markup: paragraphs, headings and the font and colour attributes.
#pragma once

#include "html2gui.h"

Widget* mk_p(var& node);
Widget* mk_h1(var& node);
Widget* mk_h2(var& node);
Widget* mk_h3(var& node);
Widget* mk_h4(var& node);
// Applies "font" (name:size) and "color" to a label.
void _html_font_style(var& node, Widget* label);

int _html2gui_p(HData& data, var& nodes, int i, int end, Widget*& out);
int _html2gui_h1(HData& data, var& nodes, int i, int end, Widget*& out);
int _html2gui_h2(HData& data, var& nodes, int i, int end, Widget*& out);
int _html2gui_h3(HData& data, var& nodes, int i, int end, Widget*& out);
int _html2gui_h4(HData& data, var& nodes, int i, int end, Widget*& out);
// <textbox width=w height=h>: a paragraph with its common, font and colour attributes, in a scroll
// frame of w x h (a side of 0 or less counts from the virtual screen's).
int _html2gui_textbox(HData& data, var& nodes, int i, int end, Widget*& out);
