// The grid layout: widths and heights from narrow spans to wide ones, each shortfall spread evenly
// with the remainder by absolute index; then every cell is placed and given its area.
#include "html2gui_table.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

bool t_sort_by_colspan(const Widget* a, const Widget* b) { return a->colspan < b->colspan; }
bool t_sort_by_rowspan(const Widget* a, const Widget* b) { return a->rowspan < b->rowspan; }

// Sizes of the lines of one axis; a cell's shortfall goes d / span to every line it covers and one
// more pixel to each line whose absolute index modulo the span is below d % span.
void _table_lines(std::vector<Widget*>& cells, std::vector<int64_t>& size, bool columns) {
    const int64_t n = int64_t(size.size());
    for (Widget* c : cells) {
        const int64_t first = columns ? c->col : c->row;
        const int64_t span = columns ? c->colspan : c->rowspan;
        const float outer = columns ? c->w : c->h;
        if (span < 1 || first < 0) continue;
        int64_t sum = 0;
        for (int64_t i = first; i < first + span && i < n; i++) sum += size[size_t(i)];
        if (!(double(sum) < double(outer))) continue;
        const int64_t d = gui_trunc(double(outer) - double(sum));
        for (int64_t i = first; i < first + span && i < n; i++) size[size_t(i)] += d / span + (i % span < d % span ? 1 : 0);
    }
}

// Total of the lines [first, first + span), inside the grid.
int64_t _table_span(const std::vector<int64_t>& size, int64_t first, int64_t span) {
    int64_t sum = 0;
    for (int64_t i = std::max<int64_t>(first, 0); i < first + span && i < int64_t(size.size()); i++) sum += size[size_t(i)];
    return sum;
}

int _table_int(int64_t v) { return int(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v))); }

}  // namespace

Table::Table() {
    sizer = new Widget();
    sizer->x = 0;
    sizer->y = 0;
    children.push_back(sizer);
    sizer->parent = this;
    sizer->style.loop();
    sizer->resize();
    sizer->disabled = 1;
}

Table::~Table() {}

void Table::resize() {
    Container::resize();

    int64_t ncols = 0, nrows = 0;
    for (Widget* c : children) {
        ncols = std::max(ncols, int64_t(c->col) + c->colspan);
        nrows = std::max(nrows, int64_t(c->row) + c->rowspan);
    }
    const StyleRecord& s = style.computed();
    sizer->col = 0;
    sizer->row = 0;
    sizer->colspan = _table_int(ncols);
    sizer->rowspan = _table_int(nrows);
    sizer->x = 0;
    sizer->y = 0;
    sizer->w = style_is_set(s.w) ? s.w : 0;
    sizer->h = style_is_set(s.h) ? s.h : 0;

    std::vector<int64_t> widths(size_t(std::max<int64_t>(ncols, 0)), 0);
    std::vector<int64_t> heights(size_t(std::max<int64_t>(nrows, 0)), 0);
    std::sort(children.begin(), children.end(), t_sort_by_colspan);
    _table_lines(children, widths, true);
    std::sort(children.begin(), children.end(), t_sort_by_rowspan);
    _table_lines(children, heights, false);

    for (Widget* c : children) {
        const int64_t left = _table_span(widths, 0, c->col), top = _table_span(heights, 0, c->row);
        const int64_t cell_w = _table_span(widths, c->col, c->colspan), cell_h = _table_span(heights, c->row, c->rowspan);
        c->x = float(left);
        c->y = float(top);
        if (c->w != float(cell_w) || c->h != float(cell_h)) c->_resize(_table_int(cell_w), _table_int(cell_h));
    }
    cw = float(_table_span(widths, 0, ncols));
    ch = float(_table_span(heights, 0, nrows));
}

void table_row_start(Table* t) {
    t->cur_row += 1;
    t->cur_col = 0;
}

void table_cell_add(Table* t, Widget* cell, int colspan, int rowspan) {
    if (!cell) return;
    if (t->cur_row < 0) t->cur_row = 0;
    cell->row = t->cur_row;
    cell->col = t->cur_col;
    cell->colspan = colspan < 1 ? 1 : colspan;
    cell->rowspan = rowspan < 1 ? 1 : rowspan;
    t->add(cell, 0, 0);
    t->cur_col += cell->colspan;
}
