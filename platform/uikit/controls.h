/*
 * Declares the main-thread views that show text and images, and the controls that react to
 * touches. Control is the shared base: it keeps an ordered list of target-action entries, each
 * tagged with an event bit mask, and the window drives it through the tracking methods. Button,
 * TextField, Switch and SegmentedControl each override endTracking. Button keeps its per-state
 * titles, colours and images in maps keyed by ControlState bit sets, and shows them through a
 * child Label and ImageView. TextField takes typed edits from the window and lets a weakly held
 * delegate accept or refuse each one.
 */
#pragma once
// Labels, image views and the controls: buttons, text fields, switches,
// segmented controls and the activity indicator. Controls report user
// actions to targets by event (target-action); they receive touches only
// through the window's input path.
//
// Threads: main thread only, like the rest of the view layer.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/display_list.h"
#include "platform/uikit/view.h"

namespace zv::ui {


// Starts as one line of 17-point system text in the label colour, truncating at the tail, with
// font shrinking off and a minimum scale factor of 0.
class Label : public View {
public:
    ZV_CLASS(Label)
    static void properties(Properties<Label>& p);
    void draw(DisplayList& list, Size size) const override;
    Label();
    explicit Label(const Rect& frame);

    const std::string& text() const { return text_; }
    void setText(std::string t);
    const Font& font() const { return font_; }
    void setFont(Font f);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& c) { textColor_ = c; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    int numberOfLines() const { return numberOfLines_; }  // 0: unlimited
    void setNumberOfLines(int n);
    LineBreakMode lineBreakMode() const { return lineBreak_; }
    void setLineBreakMode(LineBreakMode m) { lineBreak_ = m; }
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool a) { adjustsFontSize_ = a; }
    double minimumScaleFactor() const { return minimumScaleFactor_; }
    void setMinimumScaleFactor(double f) { minimumScaleFactor_ = f; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }

    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    // Returns the raw text, so it always equals text().
    std::string displayText() const override { return text_; }

private:
    std::string text_;
    // The same 17-point system default that TextField uses.
    Font font_ = Font::system(17);
    Color textColor_ = Color::label();
    TextAlignment alignment_ = TextAlignment::natural;
    int numberOfLines_ = 1;
    LineBreakMode lineBreak_ = LineBreakMode::byTruncatingTail;
    bool adjustsFontSize_ = false;
    double minimumScaleFactor_ = 0;
    bool enabled_ = true;
};

// Holds a normal image, a highlighted image and its own highlighted flag; ImageView derives from
// View rather than Control, so this flag is not a ControlState bit.
class ImageView : public View {
public:
    ZV_CLASS(ImageView)
    static void properties(Properties<ImageView>& p);
    void draw(DisplayList& list, Size size) const override;
    ImageView();
    explicit ImageView(const Rect& frame);
    explicit ImageView(Image image);

    const Image& image() const { return image_; }
    void setImage(Image image);
    const Image& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(Image image) { highlightedImage_ = std::move(image); }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h) { highlighted_ = h; }
    Size intrinsicContentSize() const override;

private:
    Image image_;
    Image highlightedImage_;
    bool highlighted_ = false;
};

// UIControlEvents bit values.
using ControlEvents = std::uint32_t;
namespace ControlEvent {
// Each event is its own bit, so one registration can cover several: touchUpInside | valueChanged
// is 0x40 | 0x1000 = 0x1040.
inline constexpr ControlEvents touchDown = 1u << 0;
inline constexpr ControlEvents touchDownRepeat = 1u << 1;
inline constexpr ControlEvents touchDragInside = 1u << 2;
inline constexpr ControlEvents touchDragOutside = 1u << 3;
inline constexpr ControlEvents touchDragEnter = 1u << 4;
inline constexpr ControlEvents touchDragExit = 1u << 5;
inline constexpr ControlEvents touchUpInside = 1u << 6;
inline constexpr ControlEvents touchUpOutside = 1u << 7;
inline constexpr ControlEvents touchCancel = 1u << 8;
inline constexpr ControlEvents valueChanged = 1u << 12;
inline constexpr ControlEvents primaryActionTriggered = 1u << 13;
inline constexpr ControlEvents editingDidBegin = 1u << 16;
inline constexpr ControlEvents editingChanged = 1u << 17;
inline constexpr ControlEvents editingDidEnd = 1u << 18;
inline constexpr ControlEvents editingDidEndOnExit = 1u << 19;
// Covers bits 0 to 11, so it includes touchDown through touchCancel (bits 0 to 8) but not
// valueChanged at bit 12 or primaryActionTriggered at bit 13.
inline constexpr ControlEvents allTouchEvents = 0x00000FFFu;
// Bits 16 to 19, exactly the four editing events above.
inline constexpr ControlEvents allEditingEvents = 0x000F0000u;
// Every bit is set, so it also matches bits that no named event uses.
inline constexpr ControlEvents allEvents = 0xFFFFFFFFu;
}  // namespace ControlEvent

// UIControlState bit values.
using ControlState = unsigned;
namespace ControlStates {
// A state is a bit set, so normal is the absence of every flag and combinations are distinct
// values: highlighted | selected is 1 | 4 = 5.
inline constexpr ControlState normal = 0;
inline constexpr ControlState highlighted = 1u << 0;
inline constexpr ControlState disabled = 1u << 1;
inline constexpr ControlState selected = 1u << 2;
inline constexpr ControlState focused = 1u << 3;
}  // namespace ControlStates

enum class ContentHorizontalAlignment { center = 0, left = 1, right = 2, fill = 3, leading = 4, trailing = 5 };
enum class ContentVerticalAlignment { center = 0, top = 1, bottom = 2, fill = 3 };

// Base for interactive views: it holds the enabled, selected and highlighted flags, the content
// alignment and the target-action list. The three flag setters are virtual, and Button overrides
// each of them.
class Control : public View {
public:
    ZV_CLASS(Control)
    static void properties(Properties<Control>& p);
    Control();
    explicit Control(const Rect& frame);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool e);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h);
    ControlState state() const;

    ContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
    void setContentHorizontalAlignment(ContentHorizontalAlignment a);
    ContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
    void setContentVerticalAlignment(ContentVerticalAlignment a);

    // The target is held weakly: once it is gone its actions are skipped.
    void addTarget(const std::weak_ptr<Object>& target, Action action, ControlEvents events);
    template <class T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*method)(Object*), ControlEvents events) {
        // The shared_ptr<T> is converted to weak_ptr<Object>, so T must convert to Object;
        // bindAction turns the member function, which receives the sender as Object*, into an
        // Action.
        addTarget(std::weak_ptr<Object>(target), bindAction(target, method), events);
    }
    template <class T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*method)(), ControlEvents events) {
        // Same as above, for a member function that takes no sender argument.
        addTarget(std::weak_ptr<Object>(target), bindAction(target, method), events);
    }
    // An action with no target object (a closure).
    void addAction(Action action, ControlEvents events);
    // Removes the target's actions for these events (nullptr: every target).
    void removeTarget(const Object* target, ControlEvents events);
    ControlEvents allControlEvents() const;
    std::size_t actionCount(ControlEvents events) const;
    // Sends the actions registered for any of `events`, in the order added.
    void sendActions(ControlEvents events);

    // --- the window's input path ---
    // True while the control follows the finger's movement (a slider's
    // thumb): a drag then stays the control's instead of scrolling.
    virtual bool tracksDrags() const { return false; }
    // Every subclass in this header overrides only endTracking, so touch down, movement and
    // cancellation use Control's versions for all of them.
    virtual void beginTracking(Point p);
    virtual void continueTracking(Point p, bool inside);
    virtual void endTracking(Point p, bool inside);
    virtual void cancelTracking();

private:
    // hasTarget tells closures from addAction apart from target entries. An empty weak_ptr and an
    // expired one both lock to null, so without the flag a closure would look like an action whose
    // target is gone.
    struct TargetAction {
        std::weak_ptr<Object> target;
        bool hasTarget = false;
        Action action;
        ControlEvents events = 0;
    };
    // A vector keeps entries in registration order, which is the order sendActions follows.
    std::vector<TargetAction> targets_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    ContentHorizontalAlignment hAlign_ = ContentHorizontalAlignment::center;
    ContentVerticalAlignment vAlign_ = ContentVerticalAlignment::center;
};

enum class ButtonType { custom = 0, system = 1, detailDisclosure = 2, infoLight = 3, infoDark = 4, contactAdd = 5, close = 7 };

// Overrides all three state setters and layout, so its child label and image view can follow state
// changes as well as layout passes.
class Button : public Control {
public:
    ZV_CLASS(Button)
    static void properties(Properties<Button>& p);
    void draw(DisplayList& list, Size size) const override;
    // The default argument makes Button() a system button.
    explicit Button(ButtonType type = ButtonType::system);
    Button(ButtonType type, const Rect& frame);

    ButtonType buttonType() const { return type_; }

    // Per-state values; a state without its own value uses the normal one.
    void setTitle(std::optional<std::string> title, ControlState state);
    std::optional<std::string> title(ControlState state) const;
    std::string currentTitle() const;
    void setTitleColor(std::optional<Color> color, ControlState state);
    std::optional<Color> titleColor(ControlState state) const;
    Color currentTitleColor() const;
    void setImage(Image image, ControlState state);
    Image image(ControlState state) const;
    Image currentImage() const;
    void setBackgroundImage(Image image, ControlState state);
    Image backgroundImage(ControlState state) const;
    Image currentBackgroundImage() const;

    // The label and image view that show the current state's values (their
    // text and image are refreshed by layout and on every state change).
    const std::shared_ptr<Label>& titleLabel();
    const std::shared_ptr<ImageView>& imageView();

    void setEnabled(bool e) override;
    void setSelected(bool s) override;
    void setHighlighted(bool h) override;
    void layoutSubviews() override;
    Size intrinsicContentSize() const override;
    // Reports currentTitle, so the text follows the button's state instead of always giving the
    // normal title.
    std::string displayText() const override { return currentTitle(); }
    void endTracking(Point p, bool inside) override;

private:
    void refreshContent();
    ButtonType type_;
    // std::map matches keys exactly, so an entry stored under highlighted (1) is a different key
    // from highlighted | selected (5).
    std::map<ControlState, std::string> titles_;
    std::map<ControlState, Color> titleColors_;
    std::map<ControlState, Image> images_;
    std::map<ControlState, Image> backgroundImages_;
    // titleLabel() returns a reference to this member, so that reference is valid only while the
    // button exists.
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
};

enum class KeyboardType {
    standard = 0,
    asciiCapable = 1,
    numbersAndPunctuation = 2,
    URL = 3,
    numberPad = 4,
    phonePad = 5,
    namePhonePad = 6,
    emailAddress = 7,
    decimalPad = 8,
    twitter = 9,
    webSearch = 10,
    asciiCapableNumberPad = 11
};

enum class TextBorderStyle { none = 0, line = 1, bezel = 2, roundedRect = 3 };

// UITextContentType values used by the screens.
namespace TextContentType {
// Plain C strings that can be passed straight to setTextContentType, which stores its own
// std::string.
inline constexpr const char* oneTimeCode = "one-time-code";
inline constexpr const char* username = "username";
inline constexpr const char* password = "password";
inline constexpr const char* URL = "url";
}  // namespace TextContentType

// A range of Unicode code points in a text field's text.
struct TextRange {
    // Both fields count code points, not bytes: in "héllo" (6 bytes, 5 code points) the range {1,
    // 1} covers the é.
    std::size_t location = 0;
    std::size_t length = 0;
    // The defaulted comparison checks location and length member by member.
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

class TextField;

// Every hook has a default that allows the step or does nothing, so a delegate overrides only the
// hooks it needs.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    // Gets the range being replaced, in TextRange's code-point units, and the replacement text;
    // returning false refuses that one edit.
    virtual bool textFieldShouldChangeCharacters(TextField&, TextRange, const std::string&) { return true; }
    virtual bool textFieldShouldClear(TextField&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

class TextField : public Control {
public:
    ZV_CLASS(TextField)
    static void properties(Properties<TextField>& p);
    void draw(DisplayList& list, Size size) const override;
    TextField();
    explicit TextField(const Rect& frame);

    // Setting text in code sends no event (as on the original platform).
    const std::string& text() const { return text_; }
    void setText(std::string t);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string p) { placeholder_ = std::move(p); }
    const Font& font() const { return font_; }
    void setFont(Font f) { font_ = std::move(f); }
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& c) { textColor_ = c; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(KeyboardType k) { keyboardType_ = k; }
    const std::string& textContentType() const { return contentType_; }
    void setTextContentType(std::string t) { contentType_ = std::move(t); }
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool s) { secure_ = s; }
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle s) { borderStyle_ = s; }

    // lock() returns null once the delegate object is destroyed, because the field holds it only
    // weakly and never keeps it alive.
    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TextFieldDelegate>& d) { delegate_ = d; }

    bool isEditing() const { return editing_; }
    // A disabled field cannot become first responder.
    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    // Overridden along with resignFirstResponder. The private resign(bool) takes a force flag that
    // separates the two ways of giving up first responder.
    void forceResignFirstResponder() override;

    // --- keyboard input (the window routes typing here) ---
    // Each call is one edit: the delegate may refuse it; an accepted edit
    // sends editingChanged.
    bool insertText(const std::string& s);
    bool deleteBackward();
    // The return key: asks the delegate; when it agrees, sends
    // editingDidEndOnExit and primaryActionTriggered.
    void returnKey();

    std::string displayText() const override;
    void endTracking(Point p, bool inside) override;
    // Drawn as an alert's field (white, a light hairline frame) when its
    // border style is `line`; the alert that holds it sets this.
    void setAlertStyle(bool a) { alertStyle_ = a; }
    // Leaving the window ends editing.
    void didMoveToWindow() override;

private:
    bool resign(bool force);
    bool replace(TextRange range, const std::string& replacement);
    std::string text_;
    std::string placeholder_;
    Font font_ = Font::system(17);
    Color textColor_ = Color::label();
    TextAlignment alignment_ = TextAlignment::natural;
    KeyboardType keyboardType_ = KeyboardType::standard;
    std::string contentType_;
    bool secure_ = false;
    TextBorderStyle borderStyle_ = TextBorderStyle::none;
    // Stays false until the alert that holds the field calls setAlertStyle(true).
    bool alertStyle_ = false;
    std::weak_ptr<TextFieldDelegate> delegate_;
    bool editing_ = false;
};

// Counts Unicode code points of UTF-8 text.
std::size_t utf8Length(const std::string& s);

// Its size is fixed: intrinsicContentSize returns 51 by 31 whatever the frame. The on tint starts
// as system green.
class Switch : public Control {
public:
    ZV_CLASS(Switch)
    static void properties(Properties<Switch>& p);
    void draw(DisplayList& list, Size size) const override;
    Switch();
    explicit Switch(const Rect& frame);

    bool isOn() const { return on_; }
    // Sends no event (as on the original platform).
    void setOn(bool on, bool animated = false);
    const Color& onTintColor() const { return onTint_; }
    void setOnTintColor(const Color& c) { onTint_ = c; }
    Size intrinsicContentSize() const override { return {51, 31}; }
    void endTracking(Point p, bool inside) override;

private:
    bool on_ = false;
    Color onTint_ = Color::systemGreen();
};

class SegmentedControl : public Control {
public:
    ZV_CLASS(SegmentedControl)
    static void properties(Properties<SegmentedControl>& p);
    void draw(DisplayList& list, Size size) const override;
    // Value of selected_ while no segment is chosen, which is also the initial state.
    static constexpr int noSegment = -1;
    SegmentedControl();
    explicit SegmentedControl(std::vector<std::string> titles);

    // Casts the vector size to int to match the int indices used by every segment method.
    int numberOfSegments() const { return static_cast<int>(segments_.size()); }
    void insertSegment(std::string title, int index, bool animated = false);
    void removeSegment(int index, bool animated = false);
    void removeAllSegments();
    void setTitle(std::string title, int segment);
    std::string titleForSegment(int segment) const;
    // Declaring this overload would hide Control::setEnabled(bool). The using declaration below
    // keeps the whole-control version callable on a SegmentedControl.
    void setEnabled(bool enabled, int segment);
    bool isEnabledForSegment(int segment) const;
    // Setting it in code sends no event.
    int selectedSegmentIndex() const { return selected_; }
    void setSelectedSegmentIndex(int index);
    bool isMomentary() const { return momentary_; }
    void setMomentary(bool m) { momentary_ = m; }
    // The segment's rectangle in the control's bounds (right-to-left aware).
    Rect segmentFrame(int segment) const;
    int segmentAt(Point p) const;

    using Control::setEnabled;
    std::string displayText() const override;
    void endTracking(Point p, bool inside) override;

private:
    // Each segment has its own enabled flag, separate from the control-wide flag kept in Control.
    struct Segment {
        std::string title;
        bool enabled = true;
    };
    std::vector<Segment> segments_;
    int selected_ = noSegment;
    // False by default. It is read and set only through isMomentary and setMomentary.
    bool momentary_ = false;
};

// Starts stopped, in the medium style, gray, and with hidesWhenStopped set. Unlike its other
// setters, setHidesWhenStopped is defined outside the class.
class ActivityIndicatorView : public View {
public:
    ZV_CLASS(ActivityIndicatorView)
    static void properties(Properties<ActivityIndicatorView>& p);
    void draw(DisplayList& list, Size size) const override;
    enum class Style { medium = 100, large = 101 };
    ActivityIndicatorView();
    explicit ActivityIndicatorView(Style style);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool h);
    Style style() const { return style_; }
    void setStyle(Style s) { style_ = s; }
    const Color& color() const { return color_; }
    void setColor(const Color& c) { color_ = c; }
    Size intrinsicContentSize() const override;

private:
    Style style_ = Style::medium;
    Color color_ = Color::gray();
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
};

}  // namespace zv::ui
