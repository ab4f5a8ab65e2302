// The grid layout: shortfalls spread over spans with the remainder by absolute index, fractional
// widths, the table's style size as a minimum, the empty table, the order that the sorts leave,
// cells that already fit are left alone, and the builder's cursors.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "gui_fixture.h"
#include "html2gui_table.h"

namespace {

// A cell of a fixed outer size that counts the areas it is given.
struct Cell : Widget {
    // Counts how often a layout hands the cell an area; the call is still passed on, so the cell
    // behaves like a plain widget.
    int given = 0;
    Cell(float cell_w, float cell_h) {
        style.base().w = cell_w;
        style.base().h = cell_h;
    }
    void resize(int width, int height) override {
        given++;
        Widget::resize(width, height);
    }
};

struct CellSpec {
    int col, row, colspan, rowspan;
    float w, h;
    float want_x, want_y;
};

struct TableCase {
    const char* what;
    float style_w, style_h;  // 0: unset
    std::vector<CellSpec> cells;
    float want_cw, want_ch;
};

// A spanning cell adds what its columns lack. 100 over 10 + 20 + 30 lacks 40, so the columns
// become 24, 33 and 43. The odd pixel goes to the column whose index is a multiple of the span:
// column 0 there, but column 3 for a span over 1 to 3. Style sizes are shared out the same way: 25
// - 20 = 5 makes rows of 13 and 12.
TEST(TableLayout, EdgeCases) {
    const TableCase cases[] = {
        {"empty table", 0, 0, {}, 0, 0},
        {"empty table with a style size", 50, 30, {}, 50, 30},
        {"shortfall 40 over three columns: 13 each, the remaining pixel to column 0",
         0, 0,
         {{0, 0, 1, 1, 10, 5, 0, 0}, {1, 0, 1, 1, 20, 5, 24, 0}, {2, 0, 1, 1, 30, 5, 57, 0}, {0, 1, 3, 1, 100, 5, 0, 5}},
         100, 10},
        {"remainder by absolute index: columns 1 to 3 get 3, 3 and 4",
         0, 0,
         {{0, 0, 1, 1, 0, 1, 0, 0}, {1, 0, 1, 1, 0, 1, 0, 0}, {2, 0, 1, 1, 0, 1, 3, 0}, {3, 0, 1, 1, 0, 1, 6, 0},
          {1, 1, 3, 1, 10, 1, 0, 1}},
         10, 2},
        {"rows spread like columns",
         0, 0,
         {{0, 0, 1, 1, 5, 10, 0, 0}, {0, 1, 1, 1, 5, 20, 0, 24}, {0, 2, 1, 1, 5, 30, 0, 57}, {1, 0, 1, 3, 5, 100, 5, 0}},
         10, 100},
        {"an outer width of 10.9 makes a column of 10", 0, 0, {{0, 0, 1, 1, 10.9f, 4, 0, 0}, {1, 0, 1, 1, 5, 4, 10, 0}}, 15, 4},
        {"style width 200 widens both columns by 60", 200, 0, {{0, 0, 1, 1, 30, 10, 0, 0}, {1, 0, 1, 1, 50, 10, 90, 0}}, 200, 10},
        {"style width 60 is below the grid: nothing changes", 60, 0, {{0, 0, 1, 1, 30, 10, 0, 0}, {1, 0, 1, 1, 50, 10, 30, 0}}, 80, 10},
        {"style height 25 over rows of 10: the odd pixel to row 0", 0, 25,
         {{0, 0, 1, 1, 4, 10, 0, 0}, {0, 1, 1, 1, 4, 10, 0, 13}}, 4, 25},
    };
    for (const TableCase& c : cases) {
        Table t;
        if (c.style_w) t.style.base().w = c.style_w;
        if (c.style_h) t.style.base().h = c.style_h;
        // The cells are kept in a list of their own because a layout reorders the table's
        // children, which could then no longer be matched with the specs by index.
        std::vector<Cell*> cells;
        for (const CellSpec& s : c.cells) {
            Cell* cell = new Cell(s.w, s.h);
            cell->col = s.col;
            cell->row = s.row;
            cell->colspan = s.colspan;
            cell->rowspan = s.rowspan;
            t.add(cell, 0, 0);
            cells.push_back(cell);
        }
        gui_layout(t);
        EXPECT_EQ(t.cw, c.want_cw) << c.what;
        EXPECT_EQ(t.ch, c.want_ch) << c.what;
        for (size_t i = 0; i < cells.size(); i++) {
            EXPECT_EQ(cells[i]->x, c.cells[i].want_x) << c.what << ": cell " << i;
            EXPECT_EQ(cells[i]->y, c.cells[i].want_y) << c.what << ": cell " << i;
        }
        EXPECT_TRUE(t.sizer->disabled) << c.what;
    }
}

// The sizer is a child of the table, so even an empty one has one child, and its spans do not go
// below 1. A cur_row of -1 means that no row has been started.
TEST(TableLayout, EmptyTableHasOneColumnAndOneRow) {
    Table t;
    gui_layout(t);
    EXPECT_EQ(t.sizer->colspan, 1);
    EXPECT_EQ(t.sizer->rowspan, 1);
    ASSERT_EQ(t.children.size(), 1u);
    EXPECT_EQ(t.children[0], t.sizer);
    EXPECT_EQ(t.cur_row, -1);
    EXPECT_EQ(t.cur_col, 0);
}

// The tall cell is added first, so finding it behind the others shows that the layout moved it.
// Code that relies on the order in which cells were added must not read it from children after a
// layout.
TEST(TableLayout, ChildrenStandInRowspanOrderAfterALayout) {
    Table t;
    Cell* tall = new Cell(5, 20);
    tall->rowspan = 2;
    Cell* first = new Cell(5, 5);
    first->col = 1;
    Cell* second = new Cell(5, 5);
    second->col = 1;
    second->row = 1;
    t.add(tall, 0, 0);
    t.add(first, 0, 0);
    t.add(second, 0, 0);
    gui_layout(t);
    auto at = [&](Widget* w) { return std::find(t.children.begin(), t.children.end(), w) - t.children.begin(); };
    EXPECT_LT(at(first), at(tall));
    EXPECT_LT(at(second), at(tall));
    // The grid: rows of 10 each (the tall cell's 20 spread over two), columns of 5.
    EXPECT_EQ(second->y, 10);
    EXPECT_EQ(t.ch, 20);
}

TEST(TableLayout, ACellThatFitsItsAreaIsNotResizedAgain) {
    Table t;
    Cell* wide = new Cell(30, 10);
    Cell* narrow = new Cell(20, 10);
    narrow->row = 1;
    t.add(wide, 0, 0);
    t.add(narrow, 0, 0);
    // The narrow cell keeps its 20 whatever it is given, so it never matches the column of 30 and
    // is handed the area again at each pass. That is why the count equals the number of passes.
    for (int pass = 1; pass <= 3; pass++) gui_layout(t);
    EXPECT_EQ(wide->given, 0) << "its outer size is its cell's";
    EXPECT_EQ(narrow->given, 3) << "a 20-wide cell in a 30-wide column is given the area at every pass";
    // A plain widget keeps its styled size in a larger area.
    EXPECT_EQ(narrow->w, 20);
}

TEST(TableLayout, TheGridNeverShrinksBelowTheLastLayout) {
    Table t;
    Cell* a = new Cell(10, 10);
    Cell* b = new Cell(10, 10);
    b->col = 2;
    t.add(a, 0, 0);
    t.add(b, 0, 0);
    gui_layout(t);
    EXPECT_EQ(t.sizer->colspan, 3);
    // The three columns stay counted, but their widths are worked out afresh: without b the third
    // is 0 wide again and the table is as wide as a.
    t.remove(b);
    gui_layout(t);
    EXPECT_EQ(t.sizer->colspan, 3) << "the sizer's spans from the last layout count";
    EXPECT_EQ(t.cw, 10);
}

// A cell is placed at the cursors and moves cur_col on by its colspan, here from 0 to 2. Starting
// a row raises cur_row and sets cur_col back to 0, which is why b lands in column 0 of row 1.
TEST(TableCursors, RowsAndCellsFollowTheBuilder) {
    Table t;
    Cell* a = new Cell(10, 10);
    table_cell_add(&t, a, 2, 0);  // a cell before any row starts row 0; span 0 counts as 1
    EXPECT_EQ(t.cur_row, 0);
    EXPECT_EQ(a->row, 0);
    EXPECT_EQ(a->col, 0);
    EXPECT_EQ(a->colspan, 2);
    EXPECT_EQ(a->rowspan, 1);
    EXPECT_EQ(t.cur_col, 2);
    table_row_start(&t);
    Cell* b = new Cell(10, 10);
    table_cell_add(&t, b, 1, 1);
    EXPECT_EQ(b->row, 1);
    EXPECT_EQ(b->col, 0);
    EXPECT_EQ(b->parent, &t);
    EXPECT_EQ(t.cur_col, 1);
}

}  // namespace
