// The grid container: cells name their first column and row and their spans; column widths and row
// heights follow from the cells' outer sizes, and the table's own style size is the grid's minimum.
#pragma once

#include "ryn_gui.h"

class Table : public Container {
public:
    int cur_row = -1;  // row the builder fills; -1 before the first
    int cur_col = 0;   // next free column of that row
    Widget* sizer;     // first child, disabled: covers the whole grid and carries the table's size

    Table();
    using Container::resize;
    void resize() override;
    ~Table() override;
};

// The builder's cursor moves: a new row, and a cell appended at the cursor (spans below 1 count as 1).
void table_row_start(Table* t);
void table_cell_add(Table* t, Widget* cell, int colspan, int rowspan);
