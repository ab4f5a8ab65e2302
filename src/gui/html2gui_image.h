// The image element of the markup: a named image shown as a widget's overlay, or a picture decoded
// from base64 data in the markup into a texture of its own.
#pragma once

#include <cstdint>
#include <string>

#include "html2gui.h"

// A picture from markup data; owns its texture (0 when the data was refused or did not decode,
// and then it draws nothing and never calls GL).
class DataImage : public Widget {
public:
    uint32_t tex = 0;
    float u = 0, v = 0;  // the picture's extent inside its padded texture

    void paint() override;
    ~DataImage() override;
};

// A plain widget showing the named image ("name" or "name:colour"); "/" and "\" become "_".
Widget* mk_img_src(std::string src);
// A DataImage from base64 data, at half its pixel size.
Widget* mk_img_data(std::string data);
// The image element without the common attributes; sizes keep the image's aspect ratio.
Widget* _html2gui_img_build(var& node);
int _html2gui_img(HData& data, var& nodes, int i, int end, Widget*& out);
