// The toolkit's fonts: every builder loads its fonts through here, so all get the same margins.
#pragma once

// The font of that name and size with the toolkit's margins (a sixteenth of the line height in at
// the left and top, out at the right and bottom); 0 when the font cannot be found.
int html2gui_font(const char* name, int size);
