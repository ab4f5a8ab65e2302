// The markup's text boxes, trophies, vector triangles and planets without a window: the widgets
// built and their fields, vector texts read backwards with their colour order, bounded and cleaned
// trophy names, phases on the world's 0..32767 scale, the planet record the world's painter reads,
// and hostile input (huge numbers, a long run of digits, more triangles than the cap).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "load_proof.h"
#include "html2gui.h"
#include "html2gui_planet.h"
#include "html2gui_scroll.h"
#include "html2gui_table.h"
#include "html2gui_trophy.h"
#include "html2gui_values.h"
#include "html2gui_vectors.h"
#include "mods_api_style.h"

namespace {

class MarkupArt : public testing::Test {
protected:
    void SetUp() override {
        driver_init(DRIVER_INIT_TIMER);
        gui_fixture_fonts_open();
    }
    void TearDown() override {
        gui_fixture_fonts_close();
        driver_deinit();
    }
};

std::unique_ptr<Widget> build(const std::string& markup) { return std::unique_ptr<Widget>(html2gui(markup, var())); }

template <class T>
T* find_first(Widget* w) {
    if (auto* t = dynamic_cast<T*>(w)) return t;
    if (auto* c = dynamic_cast<Container*>(w))
        for (Widget* child : c->children)
            if (T* t = find_first<T>(child)) return t;
    return nullptr;
}

struct Vertex {
    float x, y;
    uint32_t rgb;
};

uint32_t rgb_of(const _VectorVertex& v) { return uint32_t(v.r) << 16 | uint32_t(v.g) << 8 | v.b; }

TEST(VectorText, TrianglesAndColourOrder) {
    struct Case {
        const char* text;
        size_t count;
        Vertex first[3];  // the first triangle's vertices, when there is one
    } cases[] = {
        // Read backwards, the last point written fills the first vertex.
        {"T P X0 Y0 P X10 Y0 P X0 Y10", 1, {{0, 10, 0xffffff}, {10, 0, 0xffffff}, {0, 0, 0xffffff}}},
        {"T P X0 Y0 P X10 Y0 P X0 Y10 C00ff00", 1, {{0, 10, 0x00ff00}, {10, 0, 0x00ff00}, {0, 0, 0x00ff00}}},
        {"C00ff00 T P X0 Y0 P X10 Y0 P X0 Y10", 1, {{0, 10, 0xffffff}, {10, 0, 0xffffff}, {0, 0, 0xffffff}}},
        {"TPX0Y0PX10Y0PX0Y10Cff0000", 1, {{0, 10, 0xff0000}, {10, 0, 0xff0000}, {0, 0, 0xff0000}}},
        // Spaces do not end a number; a colour keeps only its low 24 bits on the vertex.
        {"T P X1 2 Y-3 P X0 Y0 P X0 Y0 C12345678", 1, {{0, 0, 0x345678}, {0, 0, 0x345678}, {12, -3, 0x345678}}},
        // The buffer is read as plain hex: a "#" reads as nothing, so black.
        {"T P X1 Y1 C#ff0000", 1, {{1, 1, 0}, {0, 0, 0xffffff}, {0, 0, 0xffffff}}},
        // Characters that are no command gather in the buffer and are read by the next command.
        {"T P Xabc Y7q", 1, {{0, 7, 0xffffff}, {0, 0, 0xffffff}, {0, 0, 0xffffff}}},
        {"", 0, {}},
        {"P X5 Y5", 0, {}},
        {"T", 1, {{0, 0, 0xffffff}, {0, 0, 0xffffff}, {0, 0, 0xffffff}}},
        {"X99999999999999999999 T P X99999999999999999999 Y-99999999999999999999", 1,
         {{2147483647.0f, -2147483648.0f, 0xffffff}, {0, 0, 0xffffff}, {0, 0, 0xffffff}}},
    };
    for (const Case& c : cases) {
        VectorArt art;
        art.append(c.text);
        ASSERT_EQ(art.tris.size(), c.count) << c.text;
        if (!c.count) continue;
        for (int k = 0; k < 3; k++) {
            const _VectorVertex& v = art.tris[0].v[k];
            EXPECT_EQ(v.x, c.first[k].x) << c.text << " vertex " << k;
            EXPECT_EQ(v.y, c.first[k].y) << c.text << " vertex " << k;
            EXPECT_EQ(rgb_of(v), c.first[k].rgb) << c.text << " vertex " << k;
            EXPECT_EQ(v.a, 255) << c.text;
        }
    }
}

// The vertex slot runs on across triangles: a "T" with fewer new points keeps the older ones.
TEST(VectorText, VertexSlotIsNotReset) {
    VectorArt art;
    // Read backwards: the second triangle (written last) is built first from three points, then the
    // first triangle gets one new point in slot 0 and keeps slots 1 and 2.
    art.append("T P X7 Y7 T P X1 Y1 P X2 Y2 P X3 Y3");
    ASSERT_EQ(art.tris.size(), 2u);
    EXPECT_EQ(art.tris[0].v[0].x, 3);
    EXPECT_EQ(art.tris[0].v[1].x, 2);
    EXPECT_EQ(art.tris[0].v[2].x, 1);
    EXPECT_EQ(art.tris[1].v[0].x, 7);
    EXPECT_EQ(art.tris[1].v[1].x, 2);
    EXPECT_EQ(art.tris[1].v[2].x, 1);
    // A second append starts from a fresh state and adds to the same array.
    art.append("T P X9 Y9");
    ASSERT_EQ(art.tris.size(), 3u);
    EXPECT_EQ(art.tris[2].v[0].x, 9);
    EXPECT_EQ(art.tris[2].v[1].x, 0);
}

TEST(VectorText, HostileTextsStayLinearAndBounded) {
    const double start = load_proof::thread_cpu_seconds();
    VectorArt digits;
    digits.append((std::string("T P X") + std::string(1 << 20, '7') + " Y1").c_str());
    ASSERT_EQ(digits.tris.size(), 1u);
    EXPECT_EQ(digits.tris[0].v[0].x, 2147483647.0f);
    VectorArt many;
    many.append(std::string(VECTOR_ART_MAX_TRIS + 1000, 'T').c_str());
    EXPECT_EQ(many.tris.size(), size_t(VECTOR_ART_MAX_TRIS));
    // A megabyte of digits prepended one at a time would take minutes of CPU.
    EXPECT_LT(load_proof::thread_cpu_seconds() - start, 5.0);
}

TEST_F(MarkupArt, VectorsElement) {
    auto root = build("<vectors data='T P X0 Y0 P X10 Y0 P X0 Y10 Cff0000' width=20 height=10 name=v/>");
    auto* art = dynamic_cast<VectorArt*>(root.get());
    ASSERT_NE(art, nullptr);
    ASSERT_EQ(art->tris.size(), 1u);
    EXPECT_EQ(rgb_of(art->tris[0].v[2]), 0xff0000u);
    EXPECT_EQ(art->style.base().w, 20.0f);
    EXPECT_EQ(art->name, "v");
    auto empty = build("<vectors/>");
    ASSERT_NE(dynamic_cast<VectorArt*>(empty.get()), nullptr);
    EXPECT_TRUE(static_cast<VectorArt*>(empty.get())->tris.empty());
}

TEST_F(MarkupArt, TrophyLayersAndColours) {
    struct Case {
        const char* value;
        const char* images[3];
        int32_t colors[3];
    } cases[] = {
        {"gold:#ff0000", {"gold1", "gold2", "gold3"}, {0xff0000, 0xffffff, 0xffffff}},
        {"gold:#ffffff:#ffffff:#000000", {"gold1", "gold2", "gold3"}, {0xffffff, 0xffffff, 0}},
        {"cup:00ff00:#0000ff:123456", {"cup1", "cup2", "cup3"}, {0x00ff00, 0x0000ff, 0x123456}},
        {"", {"1", "2", "3"}, {0xffffff, 0xffffff, 0xffffff}},
        {"x::", {"x1", "x2", "x3"}, {0, 0, 0xffffff}},
        // Names cannot leave the image folder, nor overrun the 32-byte names: 30 characters and the digit.
        {"../../etc/passwd:#ff0000", {".._.._etc_passwd1", ".._.._etc_passwd2", ".._.._etc_passwd3"},
         {0xff0000, 0xffffff, 0xffffff}},
        {"abcdefghijklmnopqrstuvwxyz0123456789",
         {"abcdefghijklmnopqrstuvwxyz01231", "abcdefghijklmnopqrstuvwxyz01232", "abcdefghijklmnopqrstuvwxyz01233"},
         {0xffffff, 0xffffff, 0xffffff}},
    };
    for (const Case& c : cases) {
        auto root = build(std::string("<trophy value='") + c.value + "' width=64 height=48 name=t/>");
        auto* trophy = dynamic_cast<TrophyWidget*>(root.get());
        ASSERT_NE(trophy, nullptr) << c.value;
        for (int k = 0; k < 3; k++) {
            EXPECT_STREQ(trophy->images[k], c.images[k]) << c.value;
            EXPECT_EQ(trophy->colors[k], c.colors[k]) << c.value;
            EXPECT_LT(strlen(trophy->images[k]), size_t(TROPHY_NAME_SIZE));
            EXPECT_EQ(trophy->stars[k].t, 1.0f);
            EXPECT_EQ(trophy->stars[k].s, 0.0f);
        }
        EXPECT_EQ(trophy->style.base().w, 64.0f);
        EXPECT_EQ(trophy->style.base().h, 48.0f);
        EXPECT_EQ(trophy->name, "t");
    }
    std::string huge(100000, 'n');
    auto root = build("<trophy value='" + huge + "'/>");
    EXPECT_EQ(strlen(static_cast<TrophyWidget*>(root.get())->images[0]), size_t(TROPHY_NAME_SIZE - 1));
}

// Phases start at a random 0..100 (rand() / 32767 x 100 on the world's source); glibc's rand()
// would start them in the millions, where a sixtieth no longer moves a float.
TEST_F(MarkupArt, TrophyPhasesStartBelowAHundred) {
    bool differ = false;
    float first = -1;
    for (int i = 0; i < 50; i++) {
        auto root = build("<trophy value='gold'/>");
        auto* trophy = static_cast<TrophyWidget*>(root.get());
        for (float phase : trophy->phases) {
            EXPECT_GE(phase, 0.0f);
            EXPECT_LE(phase, 100.0f);
            EXPECT_NE(phase + 1.0f / 60.0f, phase);
        }
        if (first >= 0 && trophy->phases[0] != first) differ = true;
        first = trophy->phases[0];
    }
    EXPECT_TRUE(differ);
}

TEST_F(MarkupArt, TextBoxFramesItsParagraph) {
    // The fixture font at size 20: a byte is 10 units wide, a line 20 high.
    auto small = build("<textbox width=100 height=50 name=t align=right color='#ff0000'>hi</textbox>");
    auto* label = dynamic_cast<Label*>(small->find("t"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text, "hi");
    EXPECT_NE(small.get(), label) << "the common attributes go on the label, not on the frame";
    EXPECT_EQ(small->name, "");
    EXPECT_EQ(label->style.base().align, 1);
    EXPECT_EQ(label->style.base().color, 0xff0000);
    EXPECT_EQ(label->style.base().w, 100.0f);
    EXPECT_EQ(find_first<ScrollBox2>(small.get()), nullptr) << "a text that fits needs no scroll frame";
    gui_layout(*small);
    EXPECT_EQ(small->w, 100);
    EXPECT_EQ(small->h, 50);

    std::string long_text;
    for (int i = 0; i < 40; i++) long_text += "word ";
    auto tall = build("<textbox width=100 height=50 font='font-gui:16'>" + long_text + "</textbox>");
    EXPECT_NE(find_first<ScrollBox2>(tall.get()), nullptr) << "a taller text scrolls";
    auto* tall_label = find_first<Label>(tall.get());
    ASSERT_NE(tall_label, nullptr);
    EXPECT_EQ(tall_label->font, font_load("font-gui", 16));
    gui_layout(*tall);
    // The frame holds the slider's column of 11 beside the text's width.
    EXPECT_EQ(find_first<ScrollBox2>(tall.get())->w, 111);
    EXPECT_EQ(tall->h, 50);
}

TEST_F(MarkupArt, TextBoxHostileSizes) {
    const char* cases[] = {"<textbox width=1e300 height=-1e300>x</textbox>", "<textbox width=-5 height=nan>x</textbox>",
                           "<textbox>x</textbox>", "<textbox width=2147483648 height=3>x</textbox>"};
    for (const char* markup : cases) {
        auto root = build(markup);
        ASSERT_NE(find_first<Label>(root.get()), nullptr) << markup;
        gui_layout(*root);
    }
}

// Each element consumes only its opening node: its end tag is skipped like any node without a
// builder, and the next cell still gets its own element.
TEST_F(MarkupArt, ElementsInCells) {
    auto root = build(
        "<table><tr><td><textbox width=50 height=20>t</textbox></td><td><trophy value='a'/></td>"
        "<td><vectors data='T'></vectors></td><td><planet/></td><td>after</td></tr></table>");
    auto* t = dynamic_cast<Table*>(root.get());
    ASSERT_NE(t, nullptr);
    std::vector<Widget*> cells;
    for (Widget* c : t->children)
        if (c != t->sizer) cells.push_back(static_cast<Box*>(c)->children[0]);
    ASSERT_EQ(cells.size(), 5u);
    EXPECT_NE(find_first<Label>(cells[0]), nullptr);
    EXPECT_NE(dynamic_cast<Box*>(cells[0]), nullptr);
    EXPECT_NE(dynamic_cast<TrophyWidget*>(cells[1]), nullptr);
    EXPECT_NE(dynamic_cast<VectorArt*>(cells[2]), nullptr);
    EXPECT_NE(dynamic_cast<PlanetArt*>(cells[3]), nullptr);
    ASSERT_NE(dynamic_cast<Label*>(cells[4]), nullptr);
    EXPECT_EQ(static_cast<Label*>(cells[4])->text, "after");
    EXPECT_EQ(cells[4]->col, 0);
    EXPECT_EQ(t->children.back()->col, 4);
    gui_layout(*root);
}

TEST_F(MarkupArt, PlanetRecord) {
    auto root = build("<planet data='{\"texture\":\"tex2\",\"lighting\":1}' color='#ff0000' team='00ff00' width=80 height=60 name=p/>");
    auto* art = dynamic_cast<PlanetArt*>(root.get());
    ASSERT_NE(art, nullptr);
    EXPECT_EQ(art->planet, &art->items[1]);
    EXPECT_EQ(art->time, 0.0f);
    EXPECT_EQ(art->style.base().w, 80.0f);
    EXPECT_EQ(art->name, "p");
    const Item& p = art->items[1];
    EXPECT_EQ(p.render_color, 0x00ff00u);
    EXPECT_EQ(p.planet_color, 0xff0000u);
    EXPECT_EQ(p.user_team_n, 1);
    EXPECT_EQ(p.owner_n, 1);
    EXPECT_EQ(p.in_use, 1);
    EXPECT_EQ(p.reserved_flag, 1);
    EXPECT_EQ(p.is_pickable, 1);
    EXPECT_TRUE(p.has_ships && p.has_owner && p.has_position && p.has_title && p.has_planet && p.has_collide);
    EXPECT_FALSE(p.has_fleet || p.has_user);
    EXPECT_STREQ(p.title_value, "planet");
    EXPECT_EQ(p.ships_value, 100.0f);
    EXPECT_EQ(p.ships_production, 100.0f);
    EXPECT_EQ(p.position_x, 0.0f);
    EXPECT_EQ(p.position_y, 0.0f);
    EXPECT_EQ(p.planet_r, 24.0f);
    EXPECT_EQ(p.collide_r, 24.0f);
    EXPECT_EQ(p.fleet_r, 24.0f);
    EXPECT_NEAR(p.area, 3.14159265 * 24 * 24, 0.01);
    EXPECT_GE(p.style_seed, 0);
    EXPECT_LT(p.style_seed, 9999);
    EXPECT_EQ(p.collide_category, 1u);
    EXPECT_EQ(p.collide_mask, 0u);
    EXPECT_EQ(p.collide_group, 1u);
    // The style text as a mod's: the layer in the planet colour, the aura in the team colour.
    EXPECT_STREQ(p.planet_style.layer[0].image, "planet-tex2");
    EXPECT_EQ(p.planet_style.layer[0].color, 0xff0000u);
    EXPECT_EQ(p.planet_style.layer[0].mode, uint32_t(PLANET_STYLE_DRAWN | PLANET_STYLE_LIGHTING));
    EXPECT_EQ(p.planet_style.aura.color, 0x00ff00u);
    EXPECT_STREQ(p.planet_style.aura.image, "planet-aura");
    EXPECT_EQ(p.planet_style.aura.on, 1);
    const Item zero{};
    EXPECT_EQ(memcmp(&art->items[0], &zero, sizeof(Item)), 0);

    // Without a team the team colour is the colour; without a game painting draws nothing, but the
    // clock still runs.
    auto plain = build("<planet color='#123456'/>");
    auto* plain_art = static_cast<PlanetArt*>(plain.get());
    EXPECT_EQ(plain_art->items[1].render_color, 0x123456u);
    EXPECT_EQ(plain_art->items[1].planet_style.aura.color, 0x123456u);
    EXPECT_STREQ(plain_art->items[1].planet_style.layer[0].image, "planet-tex0");
    plain_art->paint();
    EXPECT_EQ(plain_art->time, 1.0f / 60.0f);
}

}  // namespace
