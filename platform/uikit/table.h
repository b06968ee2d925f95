#pragma once
// Table views for static tables: sections of rows whose cells the
// storyboard gives. Row heights come from the delegate's heightForRowAt,
// else the cell's design height, else `rowHeight`; automaticDimension makes
// a row as tall as its cell's content. All rows are laid out (static
// tables are short); a row of height 0 shows nothing and takes no touch.
//
// Threads: main thread only, like the rest of the view layer.
#include <memory>
#include <optional>
#include <vector>

#include "platform/uikit/controller.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/scroll_view.h"
#include "platform/uikit/selection.h"

namespace zv::ui {

class TableView;

class TableViewCell : public View {
public:
    ZV_CLASS(TableViewCell)
    static void properties(Properties<TableViewCell>& p);
    void draw(DisplayList& list, Size size) const override;
    enum class SelectionStyle { none = 0, blue = 1, gray = 2, standard = 3 };
    enum class AccessoryType { none = 0, disclosureIndicator = 1, detailDisclosureButton = 2, checkmark = 3, detailButton = 4 };

    TableViewCell();
    explicit TableViewCell(const Rect& frame);

    const std::shared_ptr<View>& contentView() const { return contentView_; }
    // Made on first use, inside the content view.
    const std::shared_ptr<Label>& textLabel();
    std::shared_ptr<View> backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> v);

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h, bool animated = false);
    SelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(SelectionStyle s) { selectionStyle_ = s; }
    AccessoryType accessoryType() const { return accessory_; }
    void setAccessoryType(AccessoryType a) { accessory_ = a; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(std::string id) { reuseIdentifier_ = std::move(id); }

    // The row height the storyboard gave this cell: a height,
    // TableView::automaticDimension (self-sizing), or -2 (none).
    double designHeight() const { return designHeight_; }
    void setDesignHeight(double h) { designHeight_ = h; }
    // Space kept below the lowest subview when the row sizes itself.
    double contentBottomPadding() const { return bottomPadding_; }
    void setContentBottomPadding(double p) { bottomPadding_ = p; }
    // The height of a self-sizing row: the lowest visible subview of the
    // content view plus the bottom padding.
    virtual double fittingHeight() const;

    void layoutSubviews() override;

private:
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<View> backgroundView_;
    bool selected_ = false;
    bool highlighted_ = false;
    SelectionStyle selectionStyle_ = SelectionStyle::standard;
    AccessoryType accessory_ = AccessoryType::none;
    std::string reuseIdentifier_;
    double designHeight_ = -2;
    double bottomPadding_ = 0;
};

// The default answers read the table's static sections.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSections(TableView& tv);
    virtual int numberOfRowsInSection(TableView& tv, int section);
    virtual std::shared_ptr<TableViewCell> cellForRowAt(TableView& tv, const IndexPath& ip);
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    // nullopt: the cell's design height or the table's rowHeight.
    virtual std::optional<double> heightForRowAt(TableView&, const IndexPath&) { return std::nullopt; }
    virtual std::optional<double> heightForHeaderInSection(TableView&, int) { return std::nullopt; }
    virtual std::optional<double> heightForFooterInSection(TableView&, int) { return std::nullopt; }
    virtual void willDisplay(TableView&, TableViewCell&, const IndexPath&) {}
    virtual bool shouldHighlightRowAt(TableView&, const IndexPath&) { return true; }
    virtual void didSelectRowAt(TableView&, const IndexPath&) {}
    virtual void didDeselectRowAt(TableView&, const IndexPath&) {}
};

enum class TableViewStyle { plain = 0, grouped = 1, insetGrouped = 2 };
enum class TableRowAnimation { fade = 0, right = 1, left = 2, top = 3, bottom = 4, none = 5, middle = 6, automatic = 100 };
enum class TableSeparatorStyle { none = 0, singleLine = 1 };

class TableView : public ScrollView {
public:
    ZV_CLASS(TableView)
    static void properties(Properties<TableView>& p);
    void drawAfterSubviews(DisplayList& list, Size size) const override;
    static constexpr double automaticDimension = -1;

    explicit TableView(TableViewStyle style = TableViewStyle::plain);
    TableView(const Rect& frame, TableViewStyle style);

    TableViewStyle style() const { return style_; }
    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h);
    double sectionHeaderHeight() const { return headerHeight_; }
    void setSectionHeaderHeight(double h);
    double sectionFooterHeight() const { return footerHeight_; }
    void setSectionFooterHeight(double h);
    TableSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableSeparatorStyle s) { separatorStyle_ = s; }
    const Color& separatorColor() const { return separatorColor_; }
    void setSeparatorColor(const Color& c) { separatorColor_ = c; }
    // Fills the table's bounds behind the rows; does not scroll.
    std::shared_ptr<View> backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> v);

    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<TableViewDataSource>& ds);
    std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TableViewDelegate>& d);

    // --- static content (the storyboard's rows) ---
    void setStaticSections(std::vector<std::vector<std::shared_ptr<TableViewCell>>> sections);
    int staticSectionCount() const { return static_cast<int>(static_.size()); }
    int staticRowCount(int section) const;
    std::shared_ptr<TableViewCell> staticCell(const IndexPath& ip) const;

    // Asks the data source and the delegate again at the next layout.
    void reloadData();
    // Asks again for these rows now (heights included); the animation is
    // recorded as an effect on each reloaded cell.
    void reloadRows(const std::vector<IndexPath>& rows, TableRowAnimation animation);

    int numberOfSections();
    int numberOfRowsInSection(int section);
    std::shared_ptr<TableViewCell> cellForRow(const IndexPath& ip);
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    std::optional<IndexPath> indexPathForRowAt(Point p);
    Rect rectForRow(const IndexPath& ip);
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();

    bool allowsSelection() const { return selection_.allowsSelection; }
    void setAllowsSelection(bool a) { selection_.allowsSelection = a; }
    void selectRow(std::optional<IndexPath> ip, bool animated);
    void deselectRow(const IndexPath& ip, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const;

    // --- the window's input path ---
    void userHighlightRow(const IndexPath& ip, bool highlighted);
    void userSelectRow(const IndexPath& ip);

    void layoutSubviews() override;

protected:
    void didScroll() override;

private:
    struct Row {
        std::shared_ptr<TableViewCell> cell;
        Rect frame;
    };
    void reloadIfNeeded();
    double heightFor(const IndexPath& ip, TableViewCell* cell);
    void placeRows();
    ItemSelection::Hooks selectionHooks(const std::shared_ptr<TableViewDelegate>& d);

    TableViewStyle style_;
    double rowHeight_ = 44;
    double headerHeight_ = 0;
    double footerHeight_ = 0;
    TableSeparatorStyle separatorStyle_ = TableSeparatorStyle::singleLine;
    Color separatorColor_ = Color::separator();
    std::shared_ptr<View> backgroundView_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    std::vector<std::vector<std::shared_ptr<TableViewCell>>> static_;
    std::vector<std::vector<Row>> rows_;
    bool needsReload_ = true;
    ItemSelection selection_;
};

// A controller whose view is a table; it is the table's data source and
// delegate (for static tables the defaults read the storyboard's rows).
class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    ZV_CLASS(TableViewController)
    explicit TableViewController(TableViewStyle style = TableViewStyle::plain);

    // The view as a table (loads the view).
    std::shared_ptr<TableView> tableView();
    // The scene's view (when it is a table) or a new table, wired to this
    // controller as data source and delegate.
    void loadView() override;

private:
    TableViewStyle style_;
};

}  // namespace zv::ui
