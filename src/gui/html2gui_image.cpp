// Images from markup: named images from the image folder, and embedded pictures whose header is
// checked before they are decoded, since markup reaches clients from servers.
#include "html2gui_image.h"

#include <algorithm>

#include "ryn_base64.h"
#include "ryn_driver.h"
#include "ryn_driver_image.h"
#include "ryn_gfx.h"
#include <epoxy/gl.h>

// Turns image attributes into widgets: a named image becomes the overlay of a plain widget, while
// embedded data is decoded, uploaded as a texture and drawn by DataImage, which owns that texture
// and deletes it in its destructor. _html2gui_img_build picks between the two and then settles the
// size.
DataImage::~DataImage() {
    if (tex) glDeleteTextures(1, &tex);
    tex = 0;
}

void DataImage::paint() {
    if (tex) gfx_tex_blit2(int(tex), 0, 0, u, v, 0, 0, cw, ch);
}

Widget* mk_img_src(std::string src) {
    // Separators are replaced before the split and the colon survives that, so "a/b:ff0000" gives
    // image a_b and colour ff0000.
    var parts = str_split(html2gui_asset_name(src), ":");
    Widget* w = new Widget();
    w->style.base().over_image = gfx_img_load(parts.__len__() > 0 ? parts[0].__str__().c_str() : "");
    if (parts.__len__() > 1) w->style.base().over_color = html2gui_color(parts[1].__str__());
    return w;
}

Widget* mk_img_data(std::string data) {
    DataImage* w = new DataImage();
    const std::string bytes = base64_decode(data);
    int pw = 0, ph = 0;
    unsigned char* pixels = driver_image_decode(reinterpret_cast<const unsigned char*>(bytes.data()), int(std::min<size_t>(bytes.size(), INT32_MAX)), "markup image", &pw, &ph);
    if (pixels) {
        int iw = 0, ih = 0, tw = 0, th = 0;
        w->tex = uint32_t(_driver_tex_load_from_data(pixels, pw, ph, &iw, &ih, &tw, &th));
        if (w->tex && tw > 0 && th > 0) {
            // The texture may be larger than the picture: 100 pixels in a texture 128 wide give u
            // = 0.78125, and paint draws only that part.
            w->u = float(iw) / float(tw);
            w->v = float(ih) / float(th);
        }
        driver_image_free(pixels);
    } else {
        pw = ph = 0;
    }
    // The display size is half the pixel size, and 0 when decoding failed.
    w->style.base().w = float(pw) * 0.5f;
    w->style.base().h = float(ph) * 0.5f;
    w->style.base().over_image = gfx_img_load("blank");
    return w;
}

Widget* _html2gui_img_build(var& node) {
    Widget* w = html2gui_has(node, "data") ? mk_img_data(html2gui_attr(node, "data")) : mk_img_src(html2gui_attr(node, "src"));
    StyleRecord& s = w->style.base();
    const float width = html2gui_has(node, "width") ? html2gui_size(double(node["width"])) : 0.0f;
    const float height = html2gui_has(node, "height") ? html2gui_size(double(node["height"])) : 0.0f;
    if (width != 0) s.w = width;
    if (height != 0) s.h = height;
    // At least 1, so the ratios below never divide by zero.
    const double iw = std::max(1, gfx_img_get_width(s.over_image));
    const double ih = std::max(1, gfx_img_get_height(s.over_image));
    const bool w_set = style_is_set(s.w), h_set = style_is_set(s.h);
    if (!w_set && !h_set) {
        s.w = html2gui_size(iw);
        s.h = html2gui_size(ih);
    } else if (!w_set) {
        // One given side keeps the proportions: height 50 on a 200 x 100 image gives width 100.
        s.w = html2gui_size(s.h * iw / ih);
    } else if (!h_set) {
        s.h = html2gui_size(s.w * ih / iw);
    }
    return w;
}

int _html2gui_img(HData& data, var& nodes, int i, int end, Widget*& out) {
    (void)data;
    (void)end;
    out = _html2gui_img_build(nodes[i]);
    return i + 1;
}
