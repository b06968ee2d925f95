/*
 * Implements the basic controls: measuring UTF-8 text, labels and image views, the target-action
 * and touch-tracking machinery of Control, and the button, text field, switch, segmented control
 * and activity indicator built on it. Touch tracking sets Control's highlighted flag and turns
 * each step into control events. sendActions delivers those events to the registered target-action
 * entries. Control's enabled, selected and highlighted flags make up state(), which Button uses as
 * the key for its per-state titles, colours and images, falling back to the normal state.
 * TextField edits through its window's first responder and an optional delegate that can veto each
 * step. Each type draws itself into a DisplayList and registers setters for its storyboard
 * properties.
 */
#include "platform/uikit/controls.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/window.h"

namespace zv::ui {

// --- text measuring ---

namespace {
// UTF-8 continuation bytes have the top two bits 10, so counting only the other bytes counts code
// points; a two-byte character counts once.
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Byte offset of the code point at index `cp` (or the end).
std::size_t byteOffset(const std::string& s, std::size_t cp) {
    // Walks the bytes counting lead bytes and stops at the lead byte of code point `cp`. For "aé"
    // (one byte, then two), cp 1 gives 1 and cp 2 gives 3, the size. Any cp at or past the number
    // of code points gives the size, so ranges that run off the end are cut at the end.
    std::size_t i = 0, n = 0;
    while (i < s.size()) {
        if (!isContinuation(static_cast<unsigned char>(s[i]))) {
            if (n == cp) return i;
            ++n;
        }
        ++i;
    }
    return s.size();
}
}  // namespace

// Counts lead bytes only, so an empty string is 0 and a stray continuation byte adds nothing.
std::size_t utf8Length(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if (!isContinuation(c)) ++n;
    return n;
}

// --- Label ---

Label::Label() { userInteractionEnabled_ = false; }

Label::Label(const Rect& frame) : View(frame) { userInteractionEnabled_ = false; }

void Label::setText(std::string t) {
    // Equal text returns early, so setting the same text asks for no layout.
    if (t == text_) return;
    text_ = std::move(t);
    setNeedsLayout();
}

void Label::setFont(Font f) {
    font_ = std::move(f);
    setNeedsLayout();
}

void Label::setNumberOfLines(int n) {
    // A negative count is stored as 0, which the storyboard setter below describes as no limit.
    numberOfLines_ = n < 0 ? 0 : n;
    setNeedsLayout();
}

Size Label::sizeThatFits(Size size) const {
    // A one-line label is measured with 0 passed as its width limit, so the proposed width is
    // ignored; other labels are measured within `size.width` and the line limit.
    double maxW = numberOfLines_ == 1 ? 0 : size.width;
    return measureText(text_, font_, maxW, numberOfLines_);
}

Size Label::intrinsicContentSize() const {
    // Same measurement as sizeThatFits, but the width limit is the label's current bounds rather
    // than a proposed size.
    double maxW = numberOfLines_ == 1 ? 0 : bounds().width();
    return measureText(text_, font_, maxW, numberOfLines_);
}

// --- ImageView ---

ImageView::ImageView() { userInteractionEnabled_ = false; }

ImageView::ImageView(const Rect& frame) : View(frame) { userInteractionEnabled_ = false; }

// The frame is placed at the origin and sized to the image, so an image view made this way needs
// no explicit frame.
ImageView::ImageView(Image image) : image_(std::move(image)) {
    userInteractionEnabled_ = false;
    Size s = image_.size();
    setFrame({0, 0, s.width, s.height});
}

void ImageView::setImage(Image image) { image_ = std::move(image); }

Size ImageView::intrinsicContentSize() const {
    // With no image the size is {-1, -1} rather than zero.
    if (image_.isNull()) return {-1, -1};
    return image_.size();
}

// --- Control ---

Control::Control() = default;

Control::Control(const Rect& frame) : View(frame) {}

// These setters only store the flag; Button overrides all three to refresh its title, colour and
// image.
void Control::setEnabled(bool e) { enabled_ = e; }
void Control::setSelected(bool s) { selected_ = s; }
void Control::setHighlighted(bool h) { highlighted_ = h; }

// Starts from the normal value and ORs in one bit per flag, so a highlighted, selected control has
// both bits. Button's maps are looked up with this exact combined value.
ControlState Control::state() const {
    ControlState s = ControlStates::normal;
    if (highlighted_) s |= ControlStates::highlighted;
    if (!enabled_) s |= ControlStates::disabled;
    if (selected_) s |= ControlStates::selected;
    return s;
}

void Control::setContentHorizontalAlignment(ContentHorizontalAlignment a) {
    hAlign_ = a;
    setNeedsLayout();
}

void Control::setContentVerticalAlignment(ContentVerticalAlignment a) {
    vAlign_ = a;
    setNeedsLayout();
}

// An entry with no action or no events is never stored, so it can never fire.
void Control::addTarget(const std::weak_ptr<Object>& target, Action action, ControlEvents events) {
    if (!action || events == 0) return;
    TargetAction t;
    t.target = target;
    // A weak pointer made from an object (even one gone since) has an owner;
    // only an empty one means "no target".
    std::weak_ptr<Object> empty;
    // A weak pointer that shares no owner with an empty one is empty itself. The two owner_before
    // calls are both false only then, so hasTarget is true for any real target, even one already
    // destroyed. sendActions later skips entries whose target has expired.
    t.hasTarget = target.owner_before(empty) || empty.owner_before(target);
    t.action = std::move(action);
    t.events = events;
    targets_.push_back(std::move(t));
}

// An entry without a target fires whenever its events match, for as long as the control keeps it.
void Control::addAction(Action action, ControlEvents events) {
    if (!action || events == 0) return;
    TargetAction t;
    t.action = std::move(action);
    t.events = events;
    targets_.push_back(std::move(t));
}

// A null target strips `events` from every entry. Otherwise only entries whose live target is that
// object lose them, and entries whose target has expired are never matched. Entries left with no
// events are then erased: an entry for touchDown|touchUpInside, stripped of touchDown, stays with
// touchUpInside.
void Control::removeTarget(const Object* target, ControlEvents events) {
    for (auto& t : targets_) {
        if (target && (!t.hasTarget || t.target.lock().get() != target)) continue;
        t.events &= ~events;
    }
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [](auto& t) { return t.events == 0; }),
                   targets_.end());
}

// The union of the events of all entries.
ControlEvents Control::allControlEvents() const {
    ControlEvents e = 0;
    for (auto& t : targets_) e |= t.events;
    return e;
}

// Counts entries that listen to any of the given bits; TextField::returnKey uses it to decide
// whether to resign.
std::size_t Control::actionCount(ControlEvents events) const {
    std::size_t n = 0;
    for (auto& t : targets_)
        if (t.events & events) ++n;
    return n;
}

void Control::sendActions(ControlEvents events) {
    // Actions may add or remove targets, or release this control.
    auto keep = weak_from_this().lock();
    // The loop runs over a copy, so entries added or removed by an action take effect only on the
    // next send. An entry removed during this send still fires this time if it comes later in the
    // list.
    auto targets = targets_;
    for (auto& t : targets) {
        if (!(t.events & events)) continue;
        std::shared_ptr<Object> target;
        if (t.hasTarget) {
            // The locked target stays alive for the duration of its action; an entry whose target
            // is gone is skipped.
            target = t.target.lock();
            if (!target) continue;
        }
        // The control passes itself as the sender.
        t.action(this);
    }
}

// The control highlights before touchDown goes out, so handlers see the highlighted state.
void Control::beginTracking(Point) {
    setHighlighted(true);
    sendActions(ControlEvent::touchDown);
}

// Enter and exit events go out only when inside-ness changes, and drag-inside or drag-outside goes
// out on every call. Dragging from inside to outside sends touchDragExit and then
// touchDragOutside, and unhighlights.
void Control::continueTracking(Point, bool inside) {
    if (inside != isHighlighted()) {
        setHighlighted(inside);
        sendActions(inside ? ControlEvent::touchDragEnter : ControlEvent::touchDragExit);
    }
    sendActions(inside ? ControlEvent::touchDragInside : ControlEvent::touchDragOutside);
}

// Highlight is cleared before touchUpInside or touchUpOutside, so handlers already see the
// unhighlighted state.
void Control::endTracking(Point, bool inside) {
    setHighlighted(false);
    sendActions(inside ? ControlEvent::touchUpInside : ControlEvent::touchUpOutside);
}

void Control::cancelTracking() {
    setHighlighted(false);
    sendActions(ControlEvent::touchCancel);
}

// --- Button ---

namespace {
// Tries the exact state first, then the normal state, else null. A title set only for normal also
// shows while highlighted. A combined state such as highlighted|selected falls back to normal, not
// to the selected entry.
template <class Map>
auto lookup(const Map& m, ControlState state) -> const typename Map::mapped_type* {
    auto it = m.find(state);
    if (it != m.end()) return &it->second;
    it = m.find(ControlStates::normal);
    if (it != m.end()) return &it->second;
    return nullptr;
}
}  // namespace

// Both subviews must exist before refreshContent runs. The title label is added after the image
// view, so it comes later among the subviews. System buttons get a 15-point font, other types 18.
Button::Button(ButtonType type) : type_(type) {
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(Font::system(type == ButtonType::system ? 15 : 18));
    imageView_ = std::make_shared<ImageView>();
    addSubview(imageView_);
    addSubview(titleLabel_);
    refreshContent();
}

Button::Button(ButtonType type, const Rect& frame) : Button(type) { setFrame(frame); }

// nullopt removes the state's entry, so that state falls back to the normal title.
void Button::setTitle(std::optional<std::string> title, ControlState state) {
    if (title)
        titles_[state] = std::move(*title);
    else
        titles_.erase(state);
    refreshContent();
}

std::optional<std::string> Button::title(ControlState state) const {
    if (auto v = lookup(titles_, state)) return *v;
    return std::nullopt;
}

// Empty when neither the current state nor normal has a title.
std::string Button::currentTitle() const { return title(state()).value_or(""); }

void Button::setTitleColor(std::optional<Color> color, ControlState state) {
    if (color)
        titleColors_[state] = *color;
    else
        titleColors_.erase(state);
    refreshContent();
}

std::optional<Color> Button::titleColor(ControlState state) const {
    if (auto v = lookup(titleColors_, state)) return *v;
    return std::nullopt;
}

// The colour is chosen in this order: a colour set for the state or for normal, then white for
// custom buttons, then system grey when disabled, then the tint. A highlighted button gets its
// tint with alpha set to 0.2.
Color Button::currentTitleColor() const {
    if (auto c = titleColor(state())) return *c;
    if (type_ == ButtonType::custom) return Color::white();
    if (!isEnabled()) return Color::systemGray();
    Color tint = tintColor();
    return isHighlighted() ? tint.withAlpha(0.2) : tint;
}

// A null image erases the entry rather than storing an empty one, so lookups fall back to normal.
void Button::setImage(Image image, ControlState state) {
    if (image.isNull())
        images_.erase(state);
    else
        images_[state] = std::move(image);
    refreshContent();
}

Image Button::image(ControlState state) const {
    if (auto v = lookup(images_, state)) return *v;
    return {};
}

Image Button::currentImage() const { return image(state()); }

// No content refresh happens here, since the background is read from currentBackgroundImage only
// when the button draws.
void Button::setBackgroundImage(Image image, ControlState state) {
    if (image.isNull())
        backgroundImages_.erase(state);
    else
        backgroundImages_[state] = std::move(image);
}

Image Button::backgroundImage(ControlState state) const {
    if (auto v = lookup(backgroundImages_, state)) return *v;
    return {};
}

Image Button::currentBackgroundImage() const { return backgroundImage(state()); }

const std::shared_ptr<Label>& Button::titleLabel() { return titleLabel_; }

const std::shared_ptr<ImageView>& Button::imageView() { return imageView_; }

// Each flag change recomputes the displayed title, colour and image for the new state.
void Button::setEnabled(bool e) {
    Control::setEnabled(e);
    refreshContent();
}

void Button::setSelected(bool s) {
    Control::setSelected(s);
    refreshContent();
}

void Button::setHighlighted(bool h) {
    Control::setHighlighted(h);
    refreshContent();
}

// Copies the current state's content into the subviews and hides any subview with nothing to show,
// so an empty title or a missing image takes no room in layout.
void Button::refreshContent() {
    titleLabel_->setText(currentTitle());
    titleLabel_->setTextColor(currentTitleColor());
    imageView_->setImage(currentImage());
    titleLabel_->setHidden(titleLabel_->text().empty());
    imageView_->setHidden(imageView_->image().isNull());
    setNeedsLayout();
}

// The image sits left of the title, so widths add and the height is the taller one: a 40×18 title
// with a 20×20 image gives 60×20.
Size Button::intrinsicContentSize() const {
    Size t = titleLabel_->text().empty() ? Size{} : titleLabel_->intrinsicContentSize();
    Size i = imageView_->image().isNull() ? Size{} : imageView_->image().size();
    return {t.width + i.width, std::max(t.height, i.height)};
}

// Title text and colour are refreshed again here, but the image is not.
void Button::layoutSubviews() {
    titleLabel_->setText(currentTitle());
    titleLabel_->setTextColor(currentTitleColor());
    Rect b = bounds();
    Size t = titleLabel_->text().empty() ? Size{} : titleLabel_->intrinsicContentSize();
    Size i = imageView_->image().isNull() ? Size{} : imageView_->image().size();
    double contentW = t.width + i.width;
    auto align = contentHorizontalAlignment();
    bool rtl = effectiveUserInterfaceLayoutDirection() == LayoutDirection::rightToLeft;
    // leading and trailing become physical sides from the layout direction: leading is left in
    // left-to-right and right in right-to-left.
    if (align == ContentHorizontalAlignment::leading)
        align = rtl ? ContentHorizontalAlignment::right : ContentHorizontalAlignment::left;
    if (align == ContentHorizontalAlignment::trailing)
        align = rtl ? ContentHorizontalAlignment::left : ContentHorizontalAlignment::right;
    double x = 0;
    double titleW = t.width;
    // With width 100 and content 60 (image 20, title 40), centre puts x at 20, right at 40, and
    // left at 0. Fill puts x at 0 and widens the title to 100 − 20 = 80.
    switch (align) {
        case ContentHorizontalAlignment::left:
            x = 0;
            break;
        case ContentHorizontalAlignment::right:
            x = b.width() - contentW;
            break;
        case ContentHorizontalAlignment::fill:
            x = 0;
            titleW = std::max(0.0, b.width() - i.width);
            break;
        default:
            x = (b.width() - contentW) / 2;
            break;
    }
    // Both pieces are centred vertically, and the title starts right after the image's width.
    imageView_->setFrame({b.x() + x, b.y() + (b.height() - i.height) / 2, i.width, i.height});
    titleLabel_->setFrame({b.x() + x + i.width, b.y() + (b.height() - t.height) / 2, titleW, t.height});
}

// Replaces Control's version so a release inside also sends primaryActionTriggered, after
// touchUpInside.
void Button::endTracking(Point, bool inside) {
    setHighlighted(false);
    if (!inside) {
        sendActions(ControlEvent::touchUpOutside);
        return;
    }
    sendActions(ControlEvent::touchUpInside);
    sendActions(ControlEvent::primaryActionTriggered);
}

// --- TextField ---

TextField::TextField() {
    // Registers a "delegate" outlet, so a storyboard can connect the delegate when the field is
    // loaded.
    typedOutlet<TextFieldDelegate>("delegate", [this](const auto& d) { delegate_ = d; });
}

TextField::TextField(const Rect& frame) : TextField() { setFrame(frame); }

// Setting text directly sends no events and asks the delegate nothing.
void TextField::setText(std::string t) { text_ = std::move(t); }

// The checks run in this order: a window and canBecomeFirstResponder are required. Being first
// responder already returns true with no delegate calls. The delegate may veto, and the current
// first responder must agree to resign. Only then does this field take over, start editing, tell
// the delegate and send editingDidBegin.
bool TextField::becomeFirstResponder() {
    Window* w = window();
    if (!w || !canBecomeFirstResponder()) return false;
    auto me = std::static_pointer_cast<View>(shared_from_this());
    if (w->firstResponder() == me) return true;
    auto d = delegate();
    if (d && !d->textFieldShouldBeginEditing(*this)) return false;
    if (auto current = w->firstResponder()) {
        if (!current->resignFirstResponder()) return false;
    }
    w->setFirstResponder(me);
    editing_ = true;
    if (d) d->textFieldDidBeginEditing(*this);
    sendActions(ControlEvent::editingDidBegin);
    return true;
}

bool TextField::resignFirstResponder() { return resign(false); }

void TextField::forceResignFirstResponder() { resign(true); }

// A field that is neither first responder nor editing returns true at once. `force` skips the
// delegate's shouldEnd veto. The window's first responder is cleared only when it is this field.
bool TextField::resign(bool force) {
    Window* w = window();
    bool isCurrent = w && w->firstResponder().get() == this;
    if (!isCurrent && !editing_) return true;
    auto d = delegate();
    if (!force && d && !d->textFieldShouldEndEditing(*this)) return false;
    if (isCurrent) w->setFirstResponder(nullptr);
    editing_ = false;
    if (d) d->textFieldDidEndEditing(*this);
    sendActions(ControlEvent::editingDidEnd);
    return true;
}

// The range is in code points and becomes a byte range: for "héllo", {1, 1} covers bytes 1 to 3,
// and replacing it with "e" gives "hello". The delegate may refuse before anything changes. The
// enabled check is left to the callers below.
bool TextField::replace(TextRange range, const std::string& replacement) {
    auto d = delegate();
    if (d && !d->textFieldShouldChangeCharacters(*this, range, replacement)) return false;
    std::size_t from = byteOffset(text_, range.location);
    std::size_t to = byteOffset(text_, range.location + range.length);
    text_.replace(from, to - from, replacement);
    sendActions(ControlEvent::editingChanged);
    return true;
}

bool TextField::insertText(const std::string& s) {
    if (!isEnabled()) return false;
    // Typing always appends: the range starts at the current length and has length 0.
    return replace({utf8Length(text_), 0}, s);
}

bool TextField::deleteBackward() {
    if (!isEnabled()) return false;
    std::size_t n = utf8Length(text_);
    if (n == 0) return false;
    // Removes the last code point, so a multi-byte character goes in one step. Empty text returns
    // false without asking the delegate.
    return replace({n - 1, 1}, "");
}

void TextField::returnKey() {
    auto d = delegate();
    if (d && !d->textFieldShouldReturn(*this)) return;
    // The count is taken before sending, since actions may change the targets. The field resigns
    // only when something listens to editingDidEndOnExit.
    bool resigns = actionCount(ControlEvent::editingDidEndOnExit) > 0;
    sendActions(ControlEvent::editingDidEndOnExit);
    sendActions(ControlEvent::primaryActionTriggered);
    if (resigns) resignFirstResponder();
}

// Secure fields show one bullet per code point, not per byte.
std::string TextField::displayText() const {
    if (!secure_) return text_;
    std::string dots;
    for (std::size_t i = utf8Length(text_); i > 0; --i) dots += "\u2022";
    return dots;
}

void TextField::didMoveToWindow() {
    Control::didMoveToWindow();
    // Editing ends only when the field has left its window while editing. There is no window to
    // clear, so the delegate gets no shouldEnd veto, only didEnd.
    if (window() || !editing_) return;
    editing_ = false;
    if (auto d = delegate()) d->textFieldDidEndEditing(*this);
    sendActions(ControlEvent::editingDidEnd);
}

void TextField::endTracking(Point p, bool inside) {
    Control::endTracking(p, inside);
    // A tap released inside makes the field first responder after the touch-up events have gone
    // out.
    if (inside) becomeFirstResponder();
}

// --- Switch ---

Switch::Switch() { setFrame({0, 0, 51, 31}); }

// The switch keeps only the given origin; its size is always 51×31.
Switch::Switch(const Rect& frame) : Control({frame.origin, {51, 31}}) {}

// The animated flag is ignored, and no event is sent, so changes made in code are silent.
void Switch::setOn(bool on, bool) { on_ = on; }

void Switch::endTracking(Point p, bool inside) {
    Control::endTracking(p, inside);
    if (!inside) return;
    // The switch toggles only on a release inside, then sends valueChanged and
    // primaryActionTriggered.
    setOn(!on_, true);
    sendActions(ControlEvent::valueChanged);
    sendActions(ControlEvent::primaryActionTriggered);
}

// --- SegmentedControl ---

SegmentedControl::SegmentedControl() = default;

SegmentedControl::SegmentedControl(std::vector<std::string> titles) {
    for (auto& t : titles) segments_.push_back({std::move(t), true});
    // Each segment gets 100 points of width at 32 high: three titles give a 300×32 frame.
    setFrame({0, 0, 100.0 * segments_.size(), 32});
}

void SegmentedControl::insertSegment(std::string title, int index, bool) {
    // The index is clamped to 0…count, and a selection at or after it moves up: with segment 2
    // selected, inserting at 1 selects 3, which is the same segment.
    index = std::clamp(index, 0, numberOfSegments());
    segments_.insert(segments_.begin() + index, {std::move(title), true});
    if (selected_ >= index) ++selected_;
    setNeedsLayout();
}

void SegmentedControl::removeSegment(int index, bool) {
    if (index < 0 || index >= numberOfSegments()) return;
    segments_.erase(segments_.begin() + index);
    // Removing the selected segment clears the selection; a later selection moves down by one.
    if (selected_ == index)
        selected_ = noSegment;
    else if (selected_ > index)
        --selected_;
    setNeedsLayout();
}

void SegmentedControl::removeAllSegments() {
    segments_.clear();
    selected_ = noSegment;
}

void SegmentedControl::setTitle(std::string title, int segment) {
    if (segment >= 0 && segment < numberOfSegments()) segments_[segment].title = std::move(title);
}

std::string SegmentedControl::titleForSegment(int segment) const {
    if (segment < 0 || segment >= numberOfSegments()) return {};
    return segments_[segment].title;
}

void SegmentedControl::setEnabled(bool enabled, int segment) {
    if (segment >= 0 && segment < numberOfSegments()) segments_[segment].enabled = enabled;
}

bool SegmentedControl::isEnabledForSegment(int segment) const {
    return segment >= 0 && segment < numberOfSegments() && segments_[segment].enabled;
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
    // Out-of-range indices become noSegment rather than being clamped.
    selected_ = (index >= 0 && index < numberOfSegments()) ? index : noSegment;
}

Rect SegmentedControl::segmentFrame(int segment) const {
    int n = numberOfSegments();
    if (segment < 0 || segment >= n) return {};
    Rect b = bounds();
    double w = b.width() / n;
    // Segments have equal widths and are mirrored in right-to-left: with width 300 and three
    // segments, segment 0 gets slot 2, at x 200.
    int slot = effectiveUserInterfaceLayoutDirection() == LayoutDirection::rightToLeft ? n - 1 - segment : segment;
    return {b.x() + slot * w, b.y(), w, b.height()};
}

int SegmentedControl::segmentAt(Point p) const {
    // Returns the first segment whose frame contains the point.
    for (int i = 0; i < numberOfSegments(); ++i)
        if (segmentFrame(i).contains(p)) return i;
    return noSegment;
}

std::string SegmentedControl::displayText() const { return titleForSegment(selected_); }

void SegmentedControl::endTracking(Point p, bool inside) {
    Control::endTracking(p, inside);
    if (!inside) return;
    int i = segmentAt(p);
    if (i == noSegment || !segments_[i].enabled) return;
    // A momentary control never keeps a selection and sends valueChanged on every tap. Otherwise
    // tapping the selected segment sends nothing.
    if (momentary_) {
        selected_ = noSegment;
        sendActions(ControlEvent::valueChanged);
        return;
    }
    if (i == selected_) return;
    selected_ = i;
    sendActions(ControlEvent::valueChanged);
}

// --- ActivityIndicatorView ---

ActivityIndicatorView::ActivityIndicatorView() { setHidden(true); }

ActivityIndicatorView::ActivityIndicatorView(Style style) : style_(style) { setHidden(true); }

// The indicator becomes visible only when hidesWhenStopped is on, because only then was it hidden
// on stopping.
void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    if (hidesWhenStopped_) setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool h) {
    hidesWhenStopped_ = h;
    // Turning the option on while stopped hides the indicator; turning it off does not show it.
    if (h && !animating_) setHidden(true);
}

Size ActivityIndicatorView::intrinsicContentSize() const {
    return style_ == Style::large ? Size{37, 37} : Size{20, 20};
}

}  // namespace zv::ui

// --- drawing ---

namespace zv::ui {

namespace {
bool rightToLeft(const View& v) { return v.effectiveUserInterfaceLayoutDirection() == LayoutDirection::rightToLeft; }

// Multiplies the existing alpha, unlike withAlpha, which sets it: alpha 0.8 dimmed by 0.5 gives
// 0.4.
Color dimmed(const Color& c, double by) { return c.withAlpha(c.a * by); }
}  // namespace

void Label::draw(DisplayList& list, Size size) const {
    TextRun r;
    r.text = text_;
    r.font = font_;
    // A disabled label keeps its colour at 45% of its alpha.
    r.color = enabled_ ? textColor_ : dimmed(textColor_, 0.45);
    r.alignment = alignment_;
    r.lines = numberOfLines_;
    r.mode = lineBreak_;
    r.rtlBase = rightToLeft(*this);
    r.shrink = adjustsFontSize_;
    r.minimumScale = minimumScaleFactor_;
    list.text(std::move(r), {0, 0, size.width, size.height});
}

void ImageView::draw(DisplayList& list, Size size) const {
    // The highlighted image is used only when it is set; otherwise the normal image shows even
    // while highlighted.
    const Image& image = highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
    if (image.isNull()) return;
    std::optional<Color> tint;
    // Only symbol images are tinted. Inside a non-custom button, a disabled button makes the
    // symbol system grey, and a highlighted one multiplies the tint's alpha by 0.2.
    if (image.isSymbol()) {
        tint = tintColor();
        // A system button greys out and dims its symbol as it does its title.
        if (auto* b = dynamic_cast<const Button*>(superviewRaw()); b && b->buttonType() != ButtonType::custom) {
            if (!b->isEnabled())
                tint = Color::systemGray();
            else if (b->isHighlighted())
                tint = dimmed(*tint, 0.2);
        }
    }
    list.image(image, {0, 0, size.width, size.height}, contentMode(), tint);
}

void Button::draw(DisplayList& list, Size size) const {
    // Only the background is drawn here; the title and image are subviews that draw themselves.
    if (Image bg = currentBackgroundImage()) list.image(bg, {0, 0, size.width, size.height}, ContentMode::scaleToFill, std::nullopt);
}

void TextField::draw(DisplayList& list, Size size) const {
    // Strokes one hairline wide are inset by half a hairline, so the line falls fully inside the
    // view.
    const double hair = list.hairline();
    double inset = 0;
    switch (borderStyle()) {
        case TextBorderStyle::roundedRect:
            list.fillRoundedRect({0, 0, size.width, size.height}, 5, Color::white());
            list.strokeRoundedRect({hair / 2, hair / 2, size.width - hair, size.height - hair}, 5, Color::hex(0xC7C7CC), hair);
            inset = 7;
            break;
        case TextBorderStyle::line:
            if (alertStyle_) {
                // An alert's fields: white, a light hairline frame.
                list.fillRect({0, 0, size.width, size.height}, Color::white());
                list.strokeRect({hair / 2, hair / 2, size.width - hair, size.height - hair}, Color::hex(0xC7C7CC), hair);
                inset = 6;
            } else {
                list.strokeRect({0.5, 0.5, size.width - 1, size.height - 1}, Color::darkGray(), 1);
                inset = 4;
            }
            break;
        case TextBorderStyle::bezel:
            list.strokeRect({0.5, 0.5, size.width - 1, size.height - 1}, Color::systemGray(), 1);
            inset = 7;
            break;
        case TextBorderStyle::none:
            break;
    }
    // The text box is inset on both sides by the border's inset, and its width never goes below 0.
    Rect box{inset, 0, std::max(0.0, size.width - 2 * inset), size.height};
    bool viewRtl = rightToLeft(*this);
    bool editing = isEditing();
    std::string shown = text();
    // Secure text is drawn as bullets, one per code point, as displayText does.
    if (isSecureTextEntry()) {
        shown.clear();
        for (std::size_t i = utf8Length(text()); i > 0; --i) shown += "\u2022";
    }
    bool placeholderShown = shown.empty();
    // The placeholder is drawn only when there is no text, in the placeholder colour.
    const std::string& content = placeholderShown ? placeholder() : shown;
    TextMeasurer& tm = textMeasurer();
    bool rtl = tm.isRightToLeft(content, viewRtl);
    // `where` is the physical side: 0 is the left edge, 2 the right edge, any other value centred.
    int where = physicalAlignment(textAlignment(), rtl);

    double textX = box.x();
    // Without content the line height is ceil(font size × 1.2): 17 points gives ceil(20.4) = 21.
    double lineH = std::ceil(font().size * 1.2);
    LineMetrics line;
    if (!content.empty()) {
        line = tm.measureLine(content, font(), viewRtl);
        lineH = line.height;
        if (line.width > box.width()) {
            // A field shows the start of a long text, and its end (where
            // the caret is) while editing.
            bool showEnd = editing && !placeholderShown;
            // Text wider than the box is pinned to one edge. Left-to-right text that is being
            // edited pins to the right, so its end shows; right-to-left text that is not being
            // edited also pins to the right, where it starts.
            textX = (showEnd != rtl) ? box.maxX() - line.width : box.minX();
        } else {
            textX = where == 0 ? box.minX() : where == 2 ? box.maxX() - line.width : box.midX() - line.width / 2;
        }
        // Subtracts the measured line's horizontal offset, so the glyphs rather than the run's
        // origin land at the chosen x.
        textX -= line.x;
    }
    double y = (size.height - lineH) / 2;
    // Clips to the box, so long text is cut at the insets; the pop at the end closes this clip.
    list.pushClip({box.x(), 0, box.width(), size.height});
    if (!content.empty())
        list.textLine(content, font(), viewRtl, {textX, y}, placeholderShown ? Color::placeholderText() : textColor());
    if (editing) {
        double cx;
        if (!placeholderShown && !content.empty()) {
            cx = textX + line.caretAtEnd;
        } else {
            // Where typing will start: the placeholder's side when it has one.
            int caretWhere = physicalAlignment(textAlignment(), tm.isRightToLeft(placeholder(), viewRtl));
            // With no text, the caret goes one point inside the placeholder's physical side, or to
            // the middle when centred.
            cx = caretWhere == 0 ? box.minX() + 1 : caretWhere == 2 ? box.maxX() - 1 : box.midX();
        }
        // The caret is kept one point inside the box. It is a 2-point-wide bar of the line height,
        // centred on cx, in the tint colour.
        cx = std::clamp(cx, box.minX() + 1, box.maxX() - 1);
        double ch = std::ceil(font().size * 1.2);
        list.fillRoundedRect({cx - 1, (size.height - ch) / 2, 2, ch}, 1, tintColor());
    }
    list.pop();
}

void Switch::draw(DisplayList& list, Size) const {
    // The switch always draws at 51×31 whatever its size: a pill-shaped track, and a knob of
    // radius 13.5 centred 15.5 points from either end.
    const double w = 51, h = 31, r = 13.5;
    // A disabled switch halves the track and shadow alpha, and draws its knob at 80%.
    double dim = isEnabled() ? 1 : 0.5;
    list.fillRoundedRect({0, 0, w, h}, h / 2, dimmed(isOn() ? onTintColor() : Color::hex(0x787880, 0.16), dim));
    double cx = isOn() ? w - h / 2 : h / 2, cy = h / 2;
    // A soft shadow under the knob.
    list.fillCircle({cx, cy + 1}, r + 1, dimmed(Color::black().withAlpha(0.06), dim));
    list.fillCircle({cx, cy + 1.5}, r, dimmed(Color::black().withAlpha(0.12), dim));
    list.fillCircle({cx, cy}, r, dimmed(Color::white(), isEnabled() ? 1 : 0.8));
}

void SegmentedControl::draw(DisplayList& list, Size size) const {
    double dim = isEnabled() ? 1 : 0.5;
    list.fillRoundedRect({0, 0, size.width, size.height}, 9, dimmed(Color::hex(0x767680, 0.12), dim));
    int selected = selectedSegmentIndex();
    Rect sel;
    // The selected segment gets a white knob inset 2 points, over a faint slightly larger shape
    // that acts as its shadow.
    if (selected >= 0 && selected < numberOfSegments()) {
        sel = segmentFrame(selected);
        Rect k = sel.insetBy(2, 2);
        list.fillRoundedRect({k.x() - 0.5, k.y(), k.width() + 1, k.height() + 1.5}, 7.5, dimmed(Color::black().withAlpha(0.04), dim));
        list.fillRoundedRect(k, 7, dimmed(Color::white(), dim));
    }
    for (int i = 0; i < numberOfSegments(); ++i) {
        Rect f = segmentFrame(i);
        // A divider on the left edge of each segment but the leftmost,
        // hidden next to the selected one.
        bool nextToSelected = selected >= 0 && (std::abs(f.minX() - sel.minX()) < 0.5 || std::abs(f.minX() - sel.maxX()) < 0.5);
        if (f.minX() > 0.5 && !nextToSelected) list.vline(f.minX(), 7, size.height - 7, Color::hex(0x8E8E93, 0.3 * dim));
        TextRun t;
        t.text = titleForSegment(i);
        // The selected title is semibold; titles are greyed when their segment or the whole
        // control is disabled.
        t.font = Font::system(13, i == selected ? FontWeight::semibold : FontWeight::regular);
        t.color = isEnabledForSegment(i) && isEnabled() ? Color::label() : Color::hex(0x3C3C43, 0.3);
        t.alignment = TextAlignment::center;
        t.rtlBase = rightToLeft(*this);
        list.text(std::move(t), f.insetBy(5, 0));
    }
}

void ActivityIndicatorView::draw(DisplayList& list, Size size) const {
    const int spokes = 8;
    double d = style() == Style::large ? 37 : 20;
    // The diameter is capped by the view's smaller side, and an empty view draws nothing.
    d = std::min({d, size.width, size.height});
    if (d <= 0) return;
    double cx = size.width / 2, cy = size.height / 2, outer = d / 2;
    double lw = outer * (style() == Style::large ? 0.2 : 0.24);
    double inner = outer * 0.48;
    // One turn a second, in steps of a spoke, from the clock.
    int head = 0;
    if (isAnimating()) {
        // Eight steps a second make one turn a second: at time 2.3, floor(18.4) = 18, and 18 mod 8
        // gives spoke 2. A negative time is wrapped into 0…7.
        head = static_cast<int>(std::floor(list.now() * spokes)) % spokes;
        if (head < 0) head += spokes;
        // Asks for another frame so the spinner keeps moving while animating.
        list.requestNextFrame();
    }
    for (int k = 0; k < spokes; ++k) {
        int i = (head - k + spokes) % spokes;
        // Spoke 0 points straight up, and spokes go round in steps of 45 degrees.
        double angle = -M_PI / 2 + 2 * M_PI * i / spokes;
        // Spoke k trails the head by k steps; its alpha falls from 1 at k 0 to 0.25 at k 7 (1 −
        // 0.75 × 7/7). Stopped, all spokes are drawn at full alpha.
        double fade = isAnimating() ? std::max(0.25, 1.0 - 0.75 * k / (spokes - 1)) : 1.0;
        double c = std::cos(angle), s = std::sin(angle);
        list.strokeLine({cx + c * (inner + lw / 2), cy + s * (inner + lw / 2)},
                        {cx + c * (outer - lw / 2), cy + s * (outer - lw / 2)}, dimmed(color(), fade), lw, true);
    }
}

// --- storyboard properties ---

void Label::properties(Properties<Label>& p) {
    p.add("text", [](Label& x, const PropertyValue& v) { x.setText(v.string()); });
    p.add("font", [](Label& x, const PropertyValue& v) { x.setFont(v.font()); });
    p.add("textColor", [](Label& x, const PropertyValue& v) { x.setTextColor(v.color()); });
    p.add("textAlignment", [](Label& x, const PropertyValue& v) { x.setTextAlignment(v.alignment()); });
    p.add("numberOfLines", [](Label& x, const PropertyValue& v) {
        int n = v.integer();
        // Negative values are reported through v.fail; setNumberOfLines would store 0 in any case.
        if (n < 0) v.fail("numberOfLines is 0 (no limit) or more");
        x.setNumberOfLines(n);
    });
    p.add("lineBreakMode", [](Label& x, const PropertyValue& v) {
        x.setLineBreakMode(v.enumeration<LineBreakMode>({{"byWordWrapping", LineBreakMode::byWordWrapping},
                                                         {"byCharWrapping", LineBreakMode::byCharWrapping},
                                                         {"byClipping", LineBreakMode::byClipping},
                                                         {"byTruncatingHead", LineBreakMode::byTruncatingHead},
                                                         {"byTruncatingTail", LineBreakMode::byTruncatingTail},
                                                         {"byTruncatingMiddle", LineBreakMode::byTruncatingMiddle}}));
    });
    p.add("adjustsFontSizeToFitWidth", [](Label& x, const PropertyValue& v) { x.setAdjustsFontSizeToFitWidth(v.boolean()); });
    p.add("minimumScaleFactor", [](Label& x, const PropertyValue& v) { x.setMinimumScaleFactor(v.number()); });
    p.add("enabled", [](Label& x, const PropertyValue& v) { x.setEnabled(v.boolean()); });
}

void ImageView::properties(Properties<ImageView>& p) {
    p.add("image", [](ImageView& x, const PropertyValue& v) { x.setImage(v.image()); });
    p.add("highlightedImage", [](ImageView& x, const PropertyValue& v) { x.setHighlightedImage(v.image()); });
    p.add("highlighted", [](ImageView& x, const PropertyValue& v) { x.setHighlighted(v.boolean()); });
}

void Control::properties(Properties<Control>& p) {
    p.add("enabled", [](Control& x, const PropertyValue& v) { x.setEnabled(v.boolean()); });
    p.add("selected", [](Control& x, const PropertyValue& v) { x.setSelected(v.boolean()); });
    p.add("contentHorizontalAlignment", [](Control& x, const PropertyValue& v) {
        x.setContentHorizontalAlignment(v.enumeration<ContentHorizontalAlignment>(
            {{"center", ContentHorizontalAlignment::center},
             {"left", ContentHorizontalAlignment::left},
             {"right", ContentHorizontalAlignment::right},
             {"fill", ContentHorizontalAlignment::fill},
             {"leading", ContentHorizontalAlignment::leading},
             {"trailing", ContentHorizontalAlignment::trailing}}));
    });
    p.add("contentVerticalAlignment", [](Control& x, const PropertyValue& v) {
        x.setContentVerticalAlignment(v.enumeration<ContentVerticalAlignment>({{"center", ContentVerticalAlignment::center},
                                                                               {"top", ContentVerticalAlignment::top},
                                                                               {"bottom", ContentVerticalAlignment::bottom},
                                                                               {"fill", ContentVerticalAlignment::fill}}));
    });
}

void Button::properties(Properties<Button>& p) {
    // "buttonType" is read when the button is made.
    p.add("buttonType", [](Button& x, const PropertyValue& v) {
        // Only accepted when the object's class is exactly Button, so subclasses are rejected. The
        // value itself is not applied here.
        if (std::string(x.className()) != Button::kClassName) v.fail("buttonType can only be given for class Button");
    });
    p.add("titles", [](Button& x, const PropertyValue& v) {
        // Applied one state at a time; each call refreshes the button's content.
        for (auto& [state, t] : v.perState()) x.setTitle(t.string(), state);
    });
    p.add("titleColors", [](Button& x, const PropertyValue& v) {
        for (auto& [state, c] : v.perState()) x.setTitleColor(c.color(), state);
    });
    p.add("images", [](Button& x, const PropertyValue& v) {
        for (auto& [state, i] : v.perState()) x.setImage(i.image(), state);
    });
    p.add("backgroundImages", [](Button& x, const PropertyValue& v) {
        for (auto& [state, i] : v.perState()) x.setBackgroundImage(i.image(), state);
    });
    // The font goes to the title label, because the button has no font of its own.
    p.add("font", [](Button& x, const PropertyValue& v) { x.titleLabel()->setFont(v.font()); });
}

void TextField::properties(Properties<TextField>& p) {
    p.add("text", [](TextField& x, const PropertyValue& v) { x.setText(v.string()); });
    p.add("placeholder", [](TextField& x, const PropertyValue& v) { x.setPlaceholder(v.string()); });
    p.add("font", [](TextField& x, const PropertyValue& v) { x.setFont(v.font()); });
    p.add("textColor", [](TextField& x, const PropertyValue& v) { x.setTextColor(v.color()); });
    p.add("textAlignment", [](TextField& x, const PropertyValue& v) { x.setTextAlignment(v.alignment()); });
    p.add("keyboardType", [](TextField& x, const PropertyValue& v) {
        x.setKeyboardType(v.enumeration<KeyboardType>({{"default", KeyboardType::standard},
                                                       {"asciiCapable", KeyboardType::asciiCapable},
                                                       {"numbersAndPunctuation", KeyboardType::numbersAndPunctuation},
                                                       {"URL", KeyboardType::URL},
                                                       {"numberPad", KeyboardType::numberPad},
                                                       {"phonePad", KeyboardType::phonePad},
                                                       {"namePhonePad", KeyboardType::namePhonePad},
                                                       {"emailAddress", KeyboardType::emailAddress},
                                                       {"decimalPad", KeyboardType::decimalPad},
                                                       {"twitter", KeyboardType::twitter},
                                                       {"webSearch", KeyboardType::webSearch},
                                                       {"asciiCapableNumberPad", KeyboardType::asciiCapableNumberPad}}));
    });
    p.add("textContentType", [](TextField& x, const PropertyValue& v) { x.setTextContentType(v.string()); });
    p.add("secureTextEntry", [](TextField& x, const PropertyValue& v) { x.setSecureTextEntry(v.boolean()); });
    p.add("borderStyle", [](TextField& x, const PropertyValue& v) {
        x.setBorderStyle(v.enumeration<TextBorderStyle>({{"none", TextBorderStyle::none},
                                                         {"line", TextBorderStyle::line},
                                                         {"bezel", TextBorderStyle::bezel},
                                                         {"roundedRect", TextBorderStyle::roundedRect}}));
    });
}

void Switch::properties(Properties<Switch>& p) {
    p.add("on", [](Switch& x, const PropertyValue& v) { x.setOn(v.boolean()); });
    p.add("onTintColor", [](Switch& x, const PropertyValue& v) { x.setOnTintColor(v.color()); });
}

void SegmentedControl::properties(Properties<SegmentedControl>& p) {
    p.add("segments", [](SegmentedControl& x, const PropertyValue& v) {
        auto titles = v.elements();
        // Replaces every segment and clears the selection, so a selection set earlier is lost.
        // Inserting at index i appends each title in order.
        x.removeAllSegments();
        for (std::size_t i = 0; i < titles.size(); ++i) x.insertSegment(titles[i].string(), static_cast<int>(i));
    });
    p.add("selectedSegmentIndex", [](SegmentedControl& x, const PropertyValue& v) { x.setSelectedSegmentIndex(v.integer()); });
    p.add("momentary", [](SegmentedControl& x, const PropertyValue& v) { x.setMomentary(v.boolean()); });
}

void ActivityIndicatorView::properties(Properties<ActivityIndicatorView>& p) {
    p.add("style", [](ActivityIndicatorView& x, const PropertyValue& v) {
        x.setStyle(v.enumeration<ActivityIndicatorView::Style>(
            {{"medium", ActivityIndicatorView::Style::medium}, {"large", ActivityIndicatorView::Style::large}}));
    });
    p.add("color", [](ActivityIndicatorView& x, const PropertyValue& v) { x.setColor(v.color()); });
    p.add("hidesWhenStopped", [](ActivityIndicatorView& x, const PropertyValue& v) { x.setHidesWhenStopped(v.boolean()); });
    p.add("animating", [](ActivityIndicatorView& x, const PropertyValue& v) {
        // true starts animating and false stops it, so hidesWhenStopped decides whether the
        // indicator is shown.
        if (v.boolean())
            x.startAnimating();
        else
            x.stopAnimating();
    });
}

}  // namespace zv::ui
