// The text field: the one checked, filtered and recorded edit, undo and redo, the display text,
// keeping the caret in view, drawing with selection and caret, and its keys, pointer and clipboard.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ryn_font.h"
#include "ryn_gui.h"
#include "ryn_log.h"

namespace {

// Bytes [from, to) of s, cut to the string: a record replayed on a text it does not fit cannot throw.
std::string _slice(const std::string& s, long long from, long long to) {
    // The end is bounded by the already clamped start, so reversed bounds give an empty string. On
    // "abc", (2, 9) gives "c" and (5, 7) gives "". The arguments are 64-bit so that callers can
    // add two int offsets without overflow.
    long long n = (long long)s.size();
    from = std::max(0LL, std::min(from, n));
    to = std::max(from, std::min(to, n));
    return s.substr(size_t(from), size_t(to - from));
}

const int UNDO_STEPS = 255;

}  // namespace

TextInput::~TextInput() {}

// The pointer leads into `value` itself, so it holds only until the next edit of the field.
const char* TextInput::get_value_s() { return value.c_str(); }

void TextInput::set_value_s(const char* s) {
    // Going through `_change` means the new value is filtered, cut to `max_len` and stored as an
    // undo step like typed text, so `_undo` can bring the old value back. Null clears the field.
    _change(0, int(value.size()), s ? s : "");
    sx = 0;
    sy = 0;
}

var TextInput::get_value() { return var(value); }
void TextInput::set_value(var v) { set_value_s(v.__str__().c_str()); }

int TextInput::_wrap_w() {
    if (!multiline) return 0;
    // A field narrower than its caret has nothing to wrap at.
    return std::max(0, gui_trunc(double(cw) - caret_w));
}

void TextInput::_apply(int at, int n, const std::string& s) {
    // Swaps n bytes at `at` for s without checking or recording anything; that is the work of
    // `_change`. The display text is rebuilt at once because caret positions are measured on it.
    value = _slice(value, 0, at) + s + _slice(value, (long long)at + n, (long long)value.size());
    _mktxt2();
}

void TextInput::_change(int at, int n, std::string s) {
    // A negative position or count drops the whole edit. A count that runs past the end is
    // shortened below, and a start past the end makes it negative, which drops the edit too. A
    // start exactly at the end is an append.
    if (at < 0 || n < 0) return;
    const long long len = (long long)value.size();
    long long count = n;
    if (at + count > len) count = len - at;
    if (count < 0) return;
    // Only the inserted text is shortened to meet `max_len`. With a limit of 255, 250 bytes kept
    // and 10 inserted, room is 5 and the last 5 are lost. With room 0 the removal still happens.
    // If the kept bytes alone exceed the limit, nothing changes.
    const long long kept = len - count;
    if (kept + (long long)s.size() > max_len) {
        const long long room = (long long)max_len - kept;
        if (room < 0) return;
        s.resize(size_t(room));
    }
    // The limit is exclusive: 126 is the last byte let in, or 254 with `latin1`. Each refused byte
    // is replaced by one byte, so the length worked out above stays right.
    const int limit = latin1 ? 255 : 127;
    for (char& ch : s) {
        unsigned char b = (unsigned char)ch;
        if (!multiline && b == 10) b = ' ';
        else if (b == 10) {
        } else if (b < 32 || b >= limit) b = '?';
        ch = char(b);
    }
    // Must be built before `_apply`, while `value` still holds the bytes to be removed and
    // `cursor` is still the old caret. It stores the filtered s, so redo needs no second check.
    TextInputChange record{cursor, at, _slice(value, at, at + count), s};
    _apply(at, int(count), s);
    anchor = cursor = at + int(s.size());
    // A new edit discards the undone records, since they describe a text that no longer exists.
    // The position is bounded first so that the resize can only shorten the list.
    changes.resize(size_t(std::max(0, std::min<int>(change_pos, int(changes.size())))));
    changes.push_back(record);
    change_pos = int(changes.size());
    // The 256th record pushes out the oldest, and the position moves back with it to stay at the
    // end of the list.
    if (change_pos > UNDO_STEPS) {
        changes.erase(changes.begin());
        change_pos = UNDO_STEPS;
    }
}

void TextInput::_undo() {
    if (change_pos > int(changes.size())) change_pos = int(changes.size());
    if (change_pos <= 0) return;
    // Steps back first, because `change_pos` counts applied records and the last applied one sits
    // just below it.
    change_pos -= 1;
    const TextInputChange& r = changes[size_t(change_pos)];
    // Puts the removed bytes back in place of the inserted ones. If "X" was typed over "bc" in
    // "abc", the record holds at 1, removed "bc", inserted "X"; undo turns "aX" into "a" + "bc".
    // The caret returns to where it was, without a selection.
    value = _slice(value, 0, r.at) + r.removed +
            _slice(value, (long long)r.at + (long long)r.inserted.size(), (long long)value.size());
    _mktxt2();
    anchor = cursor = r.cursor_before;
}

void TextInput::_redo() {
    if (change_pos < 0) change_pos = 0;
    if (change_pos >= int(changes.size())) return;
    // The mirror of `_undo`: the record at `change_pos` is the first one not applied. The caret
    // ends behind the inserted text, as it did after the first edit.
    const TextInputChange& r = changes[size_t(change_pos)];
    value = _slice(value, 0, r.at) + r.inserted +
            _slice(value, (long long)r.at + (long long)r.removed.size(), (long long)value.size());
    _mktxt2();
    anchor = cursor = r.at + int(r.inserted.size());
    change_pos += 1;
}

void TextInput::_mktxt2() {
    if (!password) {
        text = value;
        return;
    }
    // One '*' for each byte keeps `text` as long as `value`, so a caret index found on one is
    // valid in the other.
    text.assign(value.size(), '*');
    if (show_last && !value.empty()) text.back() = value.back();
}

void TextInput::_click(int px, int py, bool collapse) {
    // Takes a point in text coordinates, with the scroll already added. Without `collapse` the
    // anchor stays, and the selection stretches to the new caret.
    cursor = font_cnear(font, text.c_str(), px, py, float(_wrap_w()), -1);
    if (collapse) anchor = cursor;
}

void TextInput::_adjust(bool reset_goal, bool follow) {
    // The kept x belongs to a run of vertical moves, so other caret moves drop it here.
    if (reset_goal) goal_x = -1;
    const int W = _wrap_w();
    int width, height;
    // Wrapped text counts as exactly `W` wide, so the horizontal limit below comes to 0. A
    // multi-line field too narrow to wrap is measured like a single line.
    if (multiline && W != 0) {
        width = W;
        height = gui_trunc(font_get_height(font, text.c_str(), float(W)));
    } else {
        width = gui_trunc(std::ceil(font_get_width(font, text.c_str())));
        height = gui_trunc(font_get_height(font, text.c_str(), 0));
    }
    // Scrolls just far enough to show the whole caret. With a caret at x 300, width 2, in a field
    // 200 wide, `sx` becomes 300 + 2 - 200 = 102. Callers that scroll freely pass false, or the
    // view would jump back to the caret.
    if (follow) {
        GfxRect r = font_crect(font, text.c_str(), cursor, float(W), -1);
        if (sx > r.x) sx = r.x;
        if (r.x + float(caret_w) > sx + cw) sx = r.x + float(caret_w) - cw;
        if (sy > r.y) sy = r.y;
        if (r.y + r.h > sy + ch) sy = r.y + r.h - ch;
    }
    // The lower bound 0 is applied last, so text smaller than the field, whose upper limit is
    // negative, rests at scroll 0.
    sx = float(std::max(0, std::min(gui_trunc(sx), gui_trunc(double(width) + caret_w - cw))));
    sy = float(std::max(0, std::min(gui_trunc(sy), gui_trunc(double(height) - ch))));
}

// The natural size measures the value, not the display text; never narrower than high. A scroll
// worked out for another size is fitted to the new one, keeping a focused field's caret in view.
void TextInput::resize() {
    const float was_w = cw, was_h = ch;
    const StyleRecord& s = style.computed();
    // The height is settled before the width, which uses it as its minimum.
    if (style_is_set(s.h)) ch = s.h;
    else ch = float(gui_trunc(font_get_height(font, value.c_str(), multiline ? cw : 0)));
    if (style_is_set(s.w)) cw = s.w;
    else cw = float(std::max(gui_trunc(std::ceil(font_get_width(font, value.c_str()))), gui_trunc(ch)));
    if (cw != was_w || ch != was_h) _adjust(false, style.focused != 0);
}

void TextInput::paint() {
    // Rebuilt here as well because `password` and `show_last` can change without an edit.
    _mktxt2();
    const float W = float(_wrap_w());
    // The clip is set before the scroll is applied, so it stays on the field while the text moves
    // under it. The end of the method undoes both in reverse order.
    gfx_clip(0, 0, cw, ch);
    gfx_translate(-sx, -sy);
    if (!style.focused) {
        font_draw(font, text.c_str(), 0, 0, W, -1);
    } else {
        const GfxRect c = font_crect(font, text.c_str(), cursor, W, -1);
        if (anchor != cursor) {
            const GfxRect s = font_crect(font, text.c_str(), std::min(anchor, cursor), W, -1);
            const GfxRect e = font_crect(font, text.c_str(), std::max(anchor, cursor), W, -1);
            // A selection within one row is one rectangle. Otherwise it takes three: the rest of
            // the first row, the full rows between, and the last row up to its end. With rows 20
            // high, from y 0 to y 60, the middle one is 40 high; for adjacent rows it is 0.
            if (s.y == e.y) {
                gfx_fill(0x55AAFF, s.x, s.y, e.x - s.x, s.h);
            } else {
                gfx_fill(0x55AAFF, s.x, s.y, W - s.x, s.h);
                gfx_fill(0x55AAFF, 0, s.y + s.h, W, e.y - s.y - s.h);
                gfx_fill(0x55AAFF, 0, e.y, e.x, e.h);
            }
        }
        font_draw(font, text.c_str(), 0, 0, W, -1);
        gfx_fill(0xFFFFFF, c.x, c.y, float(caret_w), c.h);
    }
    gfx_translate(sx, sy);
    gfx_unclip();
}

void TextInput::_replace_selection(const std::string& s) {
    // The ends may lie in either order. Without a selection the count is 0, and this is a plain
    // insertion at the caret.
    const int start = std::min(anchor, cursor);
    _change(start, std::max(anchor, cursor) - start, s);
}

var TextInput::event(Event* e) {
    const int type = e->type;
    // Key events skip the base handler here, so that the field sees its editing keys first; `_key`
    // passes on those it does not use. For other types, a base answer with a nonzero type ends the
    // handling.
    if (type != 6 && type != 7) {
        var r = Widget::event(e);
        if (r.__type__() != 0) return r;
    }
    switch (type) {
    case 28:
        // A click made from the keyboard (key word 7) does not bring up the on-screen keyboard.
        if (e->key != 7) {
            ryn_iprintf("input:evt_click\n");
            show_last = 0;
            gfx_focus(get_abs_rect(true));
            driver_keyboard_show();
        }
        return var();
    case 24:
        ryn_iprintf("evt_focus\n");
        // A single-line field is selected whole on focus, so typing replaces it. A multi-line one
        // keeps its caret and selection.
        if (!multiline) {
            anchor = 0;
            cursor = int(value.size());
        }
        _adjust(true, true);
        return var();
    case 25:
        show_last = 0;
        driver_keyboard_hide();
        gfx_blur();
        // A single-line field shows its start again once left. Following the caret here would undo
        // that.
        if (!multiline) sx = sy = 0;
        _adjust(false, false);
        return var();
    case 8:
        ryn_iprintf("evt_down\n");
        // `Theme::event` has made the point relative to the content; adding the scroll makes it
        // relative to the text. Setting both ends starts a new selection, which moves (type 9) and
        // the release (type 10) extend by setting only the caret.
        anchor = cursor = font_cnear(font, text.c_str(), gui_trunc(double(e->x) + sx), gui_trunc(double(e->y) + sy),
                                     float(_wrap_w()), -1);
        _adjust(true, true);
        return var();
    case 9:
        if (style.focused && e->buttons != 0) {
            _click(gui_trunc(double(e->x) + sx), gui_trunc(double(e->y) + sy), false);
            _adjust(true, true);
        }
        return var();
    case 10:
        cursor = font_cnear(font, text.c_str(), gui_trunc(double(e->x) + sx), gui_trunc(double(e->y) + sy),
                            float(_wrap_w()), -1);
        _adjust(true, true);
        return var();
    case 14:
        sy += e->dy * float(gui_trunc(font_get_height(font, nullptr, 0)));
        // The wheel may carry the caret out of view, so only the limits are applied.
        _adjust(false, false);
        return var();
    case 6: return _key(e);
    default: return var();
    }
}

var TextInput::_key(Event* e) {
    const int key = e->key;
    const bool shift = (e->mods & 1) != 0;
    const bool ctrl = (e->mods & (2 | 8)) != 0;
    const int len = int(value.size());
    const int start = std::min(anchor, cursor), end = std::max(anchor, cursor);
    if (!(key == 8 && !multiline)) show_last = 0;

    if (key == 8 && !multiline) {
        driver_keyboard_hide();
        // The handler is handed back to the caller as the answer, not called here.
        return onchange;
    }
    switch (key) {
    case 8:
        _replace_selection("\n");
        _adjust(true, true);
        return var();
    case 26: return Widget::event(e);
    case 6:
        // A selection is removed as a whole; only without one does the key take the byte before
        // the caret.
        if (start != end) _replace_selection("");
        else if (cursor > 0) _change(cursor - 1, 1, "");
        _adjust(true, true);
        return var();
    case 7:
        if (start != end) _replace_selection("");
        else _change(cursor, 1, "");
        _adjust(true, true);
        return var();
    case 4:
        // With shift only the caret moves. Without it, an existing selection collapses to its left
        // edge and the caret goes no further; key 2 mirrors this at the right edge.
        if (shift) {
            cursor = std::max(cursor - 1, 0);
        } else if (start != end) {
            anchor = cursor = start;
        } else {
            cursor = std::max(cursor - 1, 0);
            anchor = cursor;
        }
        _adjust(true, true);
        return var();
    case 2:
        if (shift) {
            cursor = std::min(cursor + 1, len);
        } else if (start != end) {
            anchor = cursor = end;
        } else {
            cursor = std::min(cursor + 1, len);
            anchor = cursor;
        }
        _adjust(true, true);
        return var();
    case 1:
    case 3: {
        if (!multiline) return Widget::event(e);
        const GfxRect r = font_crect(font, text.c_str(), cursor, float(_wrap_w()), -1);
        // The first vertical move fixes the x, and later ones reuse it, so passing through a short
        // row does not lose the column. The target is half a row beyond the caret's: with a row at
        // y 40, 20 high, up aims at 30 and down at 70.
        if (goal_x == -1) goal_x = gui_trunc(r.x + 0.5 * r.w);
        const int y = key == 1 ? gui_trunc(r.y - 0.5 * r.h) : gui_trunc(r.y + r.h + 0.5 * r.h);
        _click(goal_x, y, !shift);
        _adjust(false, true);
        return var();
    }
    case 9:
    case 10: {
        // Aims at the caret's own row, at its left end for key 9 or its right end for key 10, and
        // lets `_click` find the nearest position.
        const GfxRect r = font_crect(font, text.c_str(), cursor, float(_wrap_w()), -1);
        int x = 0;
        if (key == 10) {
            const int W = _wrap_w();
            x = multiline && W != 0 ? W : gui_trunc(std::ceil(font_get_width(font, text.c_str())));
        }
        _click(x, gui_trunc(r.y + 0.5 * r.h), !shift);
        _adjust(true, true);
        return var();
    }
    default: break;
    }
    if (ctrl) {
        switch (key) {
        case 38:
            anchor = 0;
            cursor = len;
            _adjust(true, true);
            return var();
        case 40:
            // A password never leaves the field.
            if (!password) driver_clipboard_set_text(_slice(value, start, end));
            return var();
        case 61:
            // Cutting from a password field still removes the selection but leaves the clipboard
            // as it was.
            if (!password) driver_clipboard_set_text(_slice(value, start, end));
            _replace_selection("");
            _adjust(true, true);
            return var();
        case 59:
            _replace_selection(driver_clipboard_get_text());
            _adjust(true, true);
            return var();
        case 63:
            if (shift) _redo();
            else _undo();
            _adjust(true, true);
            return var();
        default: break;
        }
    }
    const int c = e->unicode;
    // Tested before the selection is touched, so a key without a usable character deletes nothing.
    // The range matches the filter in `_change`, and the code fits in one byte. A 10 becomes a
    // space there in a single-line field.
    if (c == 10 || (c >= 32 && c < (latin1 ? 255 : 127))) {
        _replace_selection(std::string(1, char(c)));
        _adjust(true, true);
    }
    return var();
}
