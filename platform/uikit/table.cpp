/*
 * Builds static tables. TableView asks a data source for each section's cells, keeps them in rows_
 * together with their frames, and stacks them top to bottom with header and footer gaps; when no
 * data source is set, or it has been released, a built-in default reads the static sections.
 * reloadData only sets needsReload_. reloadIfNeeded rebuilds rows_ at the next layout or query,
 * takes dropped cells out of the view and calls placeRows, which sets frames, adds new cells and
 * sets the content size. Selection runs through ItemSelection, whose hooks mark cells and tell the
 * delegate; the rest draws selection, accessories and separators and maps storyboard keys onto
 * setters.
 */
#include "platform/uikit/table.h"

#include <algorithm>

#include "platform/uikit/application.h"

namespace zv::ui {

// --- TableViewCell ---

TableViewCell::TableViewCell() : TableViewCell(Rect{0, 0, Screen::kSize.width, 44}) {}

// The content view fills the cell and resizes with it; textLabel adds to it, and fittingHeight
// measures only its subviews.
TableViewCell::TableViewCell(const Rect& frame) : View(frame) {
    contentView_ = std::make_shared<View>(bounds());
    contentView_->setAutoresizingMask(Autoresizing::flexibleSize);
    addSubview(contentView_);
}

// Created on the first call, inset 16 points on each side of the content view's bounds at that
// moment; autoresizing keeps it in step afterwards, and the reference stays valid as long as the
// cell.
const std::shared_ptr<Label>& TableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = std::make_shared<Label>(contentView_->bounds().insetBy(16, 0));
        textLabel_->setAutoresizingMask(Autoresizing::flexibleSize);
        contentView_->addSubview(textLabel_);
    }
    return textLabel_;
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> v) {
    installBackground(backgroundView_, std::move(v), true);
}

// The animated flag is ignored; only the state is stored, and draw reads it.
void TableViewCell::setSelected(bool s, bool) { selected_ = s; }

void TableViewCell::setHighlighted(bool h, bool) { highlighted_ = h; }

// With no visible subview, bottom stays at -1 and the design height is used only when it is a real
// height (0 or more); automaticDimension (-1) or none (-2) gives 44. Example: a label spanning y 0
// to 30 with padding 8 gives 38.
double TableViewCell::fittingHeight() const {
    double bottom = -1;
    for (auto& v : contentView_->subviews()) {
        if (v->isHidden()) continue;
        bottom = std::max(bottom, v->frame().maxY());
    }
    if (bottom < 0) return designHeight_ >= 0 ? designHeight_ : 44;
    return bottom + bottomPadding_;
}

// Sets the frames again on every layout, so the content and background track the bounds even
// without autoresizing.
void TableViewCell::layoutSubviews() {
    contentView_->setFrame(bounds());
    if (backgroundView_) backgroundView_->setFrame(bounds());
}

// --- data source defaults: the static rows ---

int TableViewDataSource::numberOfSections(TableView& tv) { return tv.staticSectionCount(); }

int TableViewDataSource::numberOfRowsInSection(TableView& tv, int section) { return tv.staticRowCount(section); }

// May return nullptr for an index outside the static rows; such a row still gets a frame in
// placeRows.
std::shared_ptr<TableViewCell> TableViewDataSource::cellForRowAt(TableView& tv, const IndexPath& ip) {
    return tv.staticCell(ip);
}

// --- TableView ---

TableView::TableView(TableViewStyle style) : TableView(Screen::bounds(), style) {}

// Lets the storyboard connect the data source and delegate by name; each connection goes through
// the setter, which schedules a reload.
TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style) {
    typedOutlet<TableViewDataSource>("dataSource", [this](const auto& ds) { setDataSource(ds); });
    typedOutlet<TableViewDelegate>("delegate", [this](const auto& d) { setDelegate(d); });
}

// Marks layout as needed so that placeRows runs again with the new height.
void TableView::setRowHeight(double h) {
    rowHeight_ = h;
    setNeedsLayout();
}

void TableView::setSectionHeaderHeight(double h) {
    headerHeight_ = h;
    setNeedsLayout();
}

void TableView::setSectionFooterHeight(double h) {
    footerHeight_ = h;
    setNeedsLayout();
}

void TableView::setBackgroundView(std::shared_ptr<View> v) {
    installBackground(backgroundView_, std::move(v), false);
}

// Held weakly: the caller must keep the source alive, or dataSource() returns null and the static
// default answers instead.
void TableView::setDataSource(const std::shared_ptr<TableViewDataSource>& ds) {
    dataSource_ = ds;
    reloadData();
}

// The delegate is also the scroll delegate; the reload is needed because heights come from the
// delegate.
void TableView::setDelegate(const std::shared_ptr<TableViewDelegate>& d) {
    delegate_ = d;
    setScrollDelegate(d);
    reloadData();
}

void TableView::setStaticSections(std::vector<std::vector<std::shared_ptr<TableViewCell>>> sections) {
    static_ = std::move(sections);
    reloadData();
}

int TableView::staticRowCount(int section) const {
    if (section < 0 || section >= staticSectionCount()) return 0;
    return static_cast<int>(static_[section].size());
}

std::shared_ptr<TableViewCell> TableView::staticCell(const IndexPath& ip) const {
    if (ip.section < 0 || ip.section >= staticSectionCount()) return nullptr;
    const auto& rows = static_[ip.section];
    if (ip.row() < 0 || ip.row() >= static_cast<int>(rows.size())) return nullptr;
    return rows[ip.row()];
}

// Deferred: this only sets the flag; rows are rebuilt in reloadIfNeeded at the next layout or
// query.
void TableView::reloadData() {
    needsReload_ = true;
    setNeedsLayout();
}

void TableView::reloadIfNeeded() {
    if (!needsReload_) return;
    // Cleared before the data source is called, so a data source that queries the table
    // (numberOfSections and the like) gets the old rows_ instead of starting a nested rebuild.
    needsReload_ = false;
    // A single default instance for all tables; its answers read whichever table is passed, so it
    // holds no state.
    static TableViewDataSource staticSource;
    // Holding the shared_ptr keeps the data source alive for all the calls below.
    auto holder = dataSource();
    TableViewDataSource* ds = holder ? holder.get() : &staticSource;
    std::vector<std::vector<Row>> rows;
    // Negative counts from the data source are clamped to 0.
    int sections = std::max(0, ds->numberOfSections(*this));
    rows.resize(sections);
    for (int s = 0; s < sections; ++s) {
        int n = std::max(0, ds->numberOfRowsInSection(*this, s));
        // The frame is left empty here; placeRows fills it.
        for (int r = 0; r < n; ++r) rows[s].push_back({ds->cellForRowAt(*this, {s, r}), {}});
    }
    // Cells no longer in the table leave the view.
    for (auto& sec : rows_)
        for (auto& row : sec) {
            // Old and new rows are matched by cell pointer. A cell that stays in the table keeps
            // its superview, so placeRows neither adds it again nor calls willDisplay for it.
            if (!row.cell) continue;
            bool kept = false;
            for (auto& ns : rows)
                for (auto& nr : ns)
                    if (nr.cell == row.cell) kept = true;
            if (!kept) row.cell->removeFromSuperview();
        }
    // placeRows runs at once, so every query after a reload sees valid frames.
    rows_ = std::move(rows);
    placeRows();
}

double TableView::heightFor(const IndexPath& ip, TableViewCell* cell) {
    // -2 means that no answer has been found yet; it differs from automaticDimension (-1). A
    // delegate answer of exactly -2 is therefore treated as no answer.
    double h = -2;
    if (auto d = delegate())
        if (auto answer = d->heightForRowAt(*this, ip)) h = *answer;
    if (h == -2) {
        // A cell's design height is used when it is 0 or more or automatic; its unset value (-2)
        // falls through to rowHeight_, which can itself be automaticDimension when the storyboard
        // says "automatic".
        if (cell && (cell->designHeight() >= 0 || cell->designHeight() == automaticDimension))
            h = cell->designHeight();
        else
            h = rowHeight_;
    }
    // A self-sizing row with no cell is 44. Other negative heights become 0; for example, a
    // delegate answer of -5 gives 0.
    if (h == automaticDimension) return cell ? cell->fittingHeight() : 44;
    return std::max(0.0, h);
}

// y accumulates header, rows and footer for each section. Example: header 10, two 44-point rows
// and footer 20 make a section 118 tall, and the last y becomes the content height.
void TableView::placeRows() {
    auto d = delegate();
    double width = bounds().width();
    double y = 0;
    for (int s = 0; s < static_cast<int>(rows_.size()); ++s) {
        double header = headerHeight_;
        if (d)
            if (auto h = d->heightForHeaderInSection(*this, s)) header = *h;
        // A negative header height is clamped so that it cannot pull rows upward.
        y += std::max(0.0, header);
        for (int r = 0; r < static_cast<int>(rows_[s].size()); ++r) {
            Row& row = rows_[s][r];
            double h = heightFor({s, r}, row.cell.get());
            // The frame is recorded even without a cell, so indexPathForRowAt and rectForRow still
            // cover the row.
            row.frame = {0, y, width, h};
            y += h;
            if (!row.cell) continue;
            // A row of height 0 shows nothing of its cell.
            row.cell->setClipsToBounds(true);
            row.cell->setFrame(row.frame);
            // Applied on every pass, so new or reloaded cells show the current selection.
            row.cell->setSelected(selection_.contains({s, r}));
            // willDisplay fires only when a cell joins the table, not on every layout.
            if (row.cell->superviewRaw() != this) {
                addSubview(row.cell);
                if (d) d->willDisplay(*this, *row.cell, {s, r});
            }
        }
        double footer = footerHeight_;
        if (d)
            if (auto h = d->heightForFooterInSection(*this, s)) footer = *h;
        y += std::max(0.0, footer);
    }
    // The content is exactly as wide as the bounds, so the table does not scroll sideways.
    setContentSize({width, y});
}

void TableView::reloadRows(const std::vector<IndexPath>& rows, TableRowAnimation animation) {
    // A pending full reload asks for every row anyway, so it replaces this call, and no cross-fade
    // is recorded.
    if (needsReload_) {
        reloadIfNeeded();
        return;
    }
    static TableViewDataSource staticSource;
    auto holder = dataSource();
    TableViewDataSource* ds = holder ? holder.get() : &staticSource;
    for (auto& ip : rows) {
        // Index paths outside the current rows are skipped without notice.
        if (ip.section < 0 || ip.section >= static_cast<int>(rows_.size())) continue;
        auto& sec = rows_[ip.section];
        if (ip.row() < 0 || ip.row() >= static_cast<int>(sec.size())) continue;
        auto fresh = ds->cellForRowAt(*this, ip);
        // The old cell leaves the view only when the data source returns a different object;
        // placeRows then adds the new one and calls willDisplay.
        if (sec[ip.row()].cell && sec[ip.row()].cell != fresh) sec[ip.row()].cell->removeFromSuperview();
        sec[ip.row()].cell = fresh;
    }
    // Every height is computed again, not just those of the reloaded rows.
    placeRows();
    // Every animation other than none is recorded as the same 0.3-second cross-dissolve.
    if (animation == TableRowAnimation::none) return;
    for (auto& ip : rows)
        if (auto cell = cellForRow(ip)) View::transition(cell, 0.3, AnimationOption::transitionCrossDissolve, nullptr);
}

int TableView::numberOfSections() {
    // Each query applies any pending reload first, so its answer reflects the current data source.
    reloadIfNeeded();
    return static_cast<int>(rows_.size());
}

int TableView::numberOfRowsInSection(int section) {
    reloadIfNeeded();
    if (section < 0 || section >= static_cast<int>(rows_.size())) return 0;
    return static_cast<int>(rows_[section].size());
}

std::shared_ptr<TableViewCell> TableView::cellForRow(const IndexPath& ip) {
    reloadIfNeeded();
    if (ip.section < 0 || ip.section >= static_cast<int>(rows_.size())) return nullptr;
    auto& sec = rows_[ip.section];
    if (ip.row() < 0 || ip.row() >= static_cast<int>(sec.size())) return nullptr;
    return sec[ip.row()].cell;
}

// Being const, this does not apply a pending reload; it looks the cell up in rows_ as they stand,
// comparing by address.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    for (int s = 0; s < static_cast<int>(rows_.size()); ++s)
        for (int r = 0; r < static_cast<int>(rows_[s].size()); ++r)
            if (rows_[s][r].cell.get() == &cell) return IndexPath{s, r};
    return std::nullopt;
}

// The point is in the coordinates of the row frames, which are the table's own coordinates; the
// first row whose frame contains it wins.
std::optional<IndexPath> TableView::indexPathForRowAt(Point p) {
    reloadIfNeeded();
    for (int s = 0; s < static_cast<int>(rows_.size()); ++s)
        for (int r = 0; r < static_cast<int>(rows_[s].size()); ++r)
            if (rows_[s][r].frame.contains(p)) return IndexPath{s, r};
    return std::nullopt;
}

Rect TableView::rectForRow(const IndexPath& ip) {
    reloadIfNeeded();
    // An empty Rect stands for an index path outside the table.
    if (ip.section < 0 || ip.section >= static_cast<int>(rows_.size())) return {};
    auto& sec = rows_[ip.section];
    if (ip.row() < 0 || ip.row() >= static_cast<int>(sec.size())) return {};
    return sec[ip.row()].frame;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
    reloadIfNeeded();
    std::vector<std::shared_ptr<TableViewCell>> out;
    // bounds() moves with the scroll offset, so this keeps only rows that overlap the visible
    // region; rows without cells are left out.
    Rect b = bounds();
    for (auto& sec : rows_)
        for (auto& row : sec)
            if (row.cell && row.frame.intersects(b)) out.push_back(row.cell);
    return out;
}

ItemSelection::Hooks TableView::selectionHooks(const std::shared_ptr<TableViewDelegate>& d) {
    ItemSelection::Hooks h;
    // mark keeps each cell's look in step with the selection; didSelect and didDeselect are set
    // only when a delegate is given.
    h.mark = [this](const IndexPath& ip, bool on) {
        if (auto c = cellForRow(ip)) c->setSelected(on);
    };
    if (d) {
        h.didSelect = [this, d](const IndexPath& ip) { d->didSelectRowAt(*this, ip); };
        h.didDeselect = [this, d](const IndexPath& ip) { d->didDeselectRowAt(*this, ip); };
    }
    return h;
}

// With no delegate in the hooks, changes made in code send no didSelect or didDeselect; the
// animated flag is ignored.
void TableView::selectRow(std::optional<IndexPath> ip, bool) { selection_.select(ip, selectionHooks(nullptr)); }

void TableView::deselectRow(const IndexPath& ip, bool) { selection_.deselect(ip, selectionHooks(nullptr)); }

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    // Returns the first item of the selection, or nullopt when nothing is selected.
    if (selection_.items().empty()) return std::nullopt;
    return selection_.items().front();
}

void TableView::userHighlightRow(const IndexPath& ip, bool highlighted) {
    // The delegate's consent is wrapped in a callable; with no delegate it is true.
    highlightCell(cellForRow(ip), highlighted, [&] {
        auto d = delegate();
        return !d || d->shouldHighlightRowAt(*this, ip);
    });
}

void TableView::userSelectRow(const IndexPath& ip) {
    // Holds a strong reference to the table while delegate callbacks run, so a delegate that drops
    // the table does not destroy it mid-call.
    auto keep = weak_from_this().lock();
    selection_.userSelect(ip, selectionHooks(delegate()));
}

void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    // reloadIfNeeded already calls placeRows when it reloads, so placeRows runs here only when it
    // did not, and rows are laid out once per pass.
    bool reloaded = needsReload_;
    reloadIfNeeded();
    if (!reloaded) placeRows();
    // The bounds include the scroll offset, so the background stays fixed on screen while rows
    // scroll.
    if (backgroundView_) backgroundView_->setFrame(bounds());
}

void TableView::didScroll() {
    // Follows the scroll offset so that the background does not move with the content.
    if (backgroundView_) backgroundView_->setFrame(bounds());
}

// --- TableViewController ---

TableViewController::TableViewController(TableViewStyle style) : style_(style) {}

std::shared_ptr<TableView> TableViewController::tableView() {
    // Null when the view is not a TableView.
    return std::dynamic_pointer_cast<TableView>(view());
}

void TableViewController::loadView() {
    std::shared_ptr<TableView> table;
    if (hasViewFactory()) {
        // The scene's view; when it is no table, the controller has none.
        ViewController::loadView();
        table = std::dynamic_pointer_cast<TableView>(viewIfLoaded());
        if (!table) return;
    } else {
        table = std::make_shared<TableView>(Screen::bounds(), style_);
        table->setAutoresizingMask(Autoresizing::flexibleSize);
        setView(table);
    }
    // The controller must be owned by a shared_ptr for shared_from_this to work; the cast holds
    // because this is a TableViewController.
    auto me = std::static_pointer_cast<TableViewController>(shared_from_this());
    // Connections the storyboard already made are kept; only empty slots are filled, and each
    // setter schedules a reload.
    if (!table->dataSource()) table->setDataSource(me);
    if (!table->delegate()) table->setDelegate(me);
}

// --- drawing ---

void TableViewCell::draw(DisplayList& list, Size size) const {
    // All selection styles except none draw the same gray fill.
    if ((isSelected() || isHighlighted()) && selectionStyle() != SelectionStyle::none)
        list.fillRect({0, 0, size.width, size.height}, Color::hex(0xD1D1D6));
    bool rtl = effectiveUserInterfaceLayoutDirection() == LayoutDirection::rightToLeft;
    switch (accessoryType()) {
        case AccessoryType::disclosureIndicator: {
            // The chevron fills about 8 x 17 of the symbol's 24-point grid.
            Rect r{rtl ? 16 - 5 : size.width - 16 - 13, size.height / 2 - 9, 18, 18};
            list.symbol(rtl ? "chevron.left" : "chevron.right", r, Color::hex(0xC4C4C7));
            break;
        }
        case AccessoryType::checkmark: {
            // A 16-point box 16 points from the trailing edge, centred vertically.
            Rect r{rtl ? 16 : size.width - 16 - 16, size.height / 2 - 8, 16, 16};
            list.symbol("checkmark", r, tintColor());
            break;
        }
        default:
            break;
    }
}

void TableView::drawAfterSubviews(DisplayList& list, Size) const {
    if (separatorStyle() != TableSeparatorStyle::singleLine) return;
    bool rtl = effectiveUserInterfaceLayoutDirection() == LayoutDirection::rightToLeft;
    for (auto& sub : subviews()) {
        auto* cell = dynamic_cast<const TableViewCell*>(sub.get());
        // Rows shorter than half a point, such as rows of height 0, get no separator.
        if (!cell || cell->isHidden() || cell->frame().height() < 0.5) continue;
        Rect f = cell->frame();
        // The 16-point inset is on the leading side: the left edge in left-to-right, the right
        // edge in right-to-left.
        double x0 = rtl ? f.minX() : f.minX() + 16;
        double x1 = rtl ? f.maxX() - 16 : f.maxX();
        // Drawn one hairline above the bottom edge, so the line stays inside the cell's frame.
        list.hline(x0, x1, f.maxY() - list.hairline(), separatorColor());
    }
}

// --- storyboard properties ---

void TableView::properties(Properties<TableView>& p) {
    // "style" is read when the table is made.
    p.add("style", [](TableView& x, const PropertyValue& v) {
        // Rejects any class other than exactly TableView, subclasses included; otherwise nothing
        // is set.
        if (std::string(x.className()) != TableView::kClassName) v.fail("a table style can only be given for class TableView");
    });
    p.add("rowHeight",
          [](TableView& x, const PropertyValue& v) { x.setRowHeight(v.is("automatic") ? TableView::automaticDimension : v.number()); });
    p.add("sectionHeaderHeight", [](TableView& x, const PropertyValue& v) { x.setSectionHeaderHeight(v.number()); });
    p.add("sectionFooterHeight", [](TableView& x, const PropertyValue& v) { x.setSectionFooterHeight(v.number()); });
    p.add("separatorStyle", [](TableView& x, const PropertyValue& v) {
        x.setSeparatorStyle(v.enumeration<TableSeparatorStyle>(
            {{"none", TableSeparatorStyle::none}, {"singleLine", TableSeparatorStyle::singleLine}}));
    });
    p.add("separatorColor", [](TableView& x, const PropertyValue& v) { x.setSeparatorColor(v.color()); });
    p.add("allowsSelection", [](TableView& x, const PropertyValue& v) { x.setAllowsSelection(v.boolean()); });
    p.add("backgroundView", [](TableView& x, const PropertyValue& v) { x.setBackgroundView(v.view()); });
    p.add("sections", [](TableView& x, const PropertyValue& v) {
        std::vector<std::vector<std::shared_ptr<TableViewCell>>> sections;
        for (auto& section : v.elements()) {
            // A section object may carry only the "rows" key.
            for (auto& [key, value] : section.members())
                if (key != "rows") value.fail("unknown key \"" + key + "\" (a section has \"rows\")");
            std::vector<std::shared_ptr<TableViewCell>> cells;
            for (auto& row : section.member("rows").elements()) {
                auto view = row.view();
                auto cell = std::dynamic_pointer_cast<TableViewCell>(view);
                // Each row must build a TableViewCell.
                if (!cell) row.member("class").fail(std::string("a row must be a table view cell, not ") + view->className());
                if (!row.has("frame")) {
                    // Without a frame, the height is the cell's positive design height, else the
                    // table's rowHeight, else 44 (for an automatic or zero rowHeight); the width
                    // is the table's width as it is while the property is read.
                    double h = cell->designHeight() > 0 ? cell->designHeight() : x.rowHeight();
                    cell->setFrame({0, 0, x.frame().width(), h > 0 ? h : 44});
                }
                cells.push_back(cell);
            }
            sections.push_back(std::move(cells));
        }
        x.setStaticSections(std::move(sections));
    });
}

void TableViewCell::properties(Properties<TableViewCell>& p) {
    p.add("height", [](TableViewCell& x, const PropertyValue& v) {
        // "automatic" makes the row self-sizing through fittingHeight; any other value must be a
        // number of 0 or more.
        if (v.is("automatic")) {
            x.setDesignHeight(TableView::automaticDimension);
        } else {
            double h = v.number();
            if (h < 0) v.fail("a row height is \"automatic\" or 0 or more");
            x.setDesignHeight(h);
        }
    });
    // Added below the lowest subview by fittingHeight.
    p.add("contentBottomPadding", [](TableViewCell& x, const PropertyValue& v) { x.setContentBottomPadding(v.number()); });
    p.add("reuseIdentifier", [](TableViewCell& x, const PropertyValue& v) { x.setReuseIdentifier(v.string()); });
    p.add("selectionStyle", [](TableViewCell& x, const PropertyValue& v) {
        // "default" maps to SelectionStyle::standard.
        x.setSelectionStyle(v.enumeration<TableViewCell::SelectionStyle>({{"none", TableViewCell::SelectionStyle::none},
                                                                         {"blue", TableViewCell::SelectionStyle::blue},
                                                                         {"gray", TableViewCell::SelectionStyle::gray},
                                                                         {"default", TableViewCell::SelectionStyle::standard}}));
    });
    p.add("accessoryType", [](TableViewCell& x, const PropertyValue& v) {
        x.setAccessoryType(v.enumeration<TableViewCell::AccessoryType>(
            {{"none", TableViewCell::AccessoryType::none},
             {"disclosureIndicator", TableViewCell::AccessoryType::disclosureIndicator},
             {"detailDisclosureButton", TableViewCell::AccessoryType::detailDisclosureButton},
             {"checkmark", TableViewCell::AccessoryType::checkmark},
             {"detailButton", TableViewCell::AccessoryType::detailButton}}));
    });
    p.add("backgroundView", [](TableViewCell& x, const PropertyValue& v) { x.setBackgroundView(v.view()); });
}

}  // namespace zv::ui
