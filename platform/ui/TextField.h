#pragma once
// TextField: one line of editable plain text with a placeholder.  A tap makes
// it the first responder (editing begins); typed text and Backspace edit it;
// Return asks the delegate and sends editing-did-end-on-exit.  Keys come from
// the window's backend (SDL text input, or tests).
// Threading: main thread only.

#include "platform/ui/Control.h"

#include "platform/ui/AttributedString.h"

class TextField;

enum class ReturnKeyType { Default, Go, Done, Next, Search, Send };
enum class TextBorderStyle { None, Line, RoundedRect };

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) { }
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) { }
    // `start` and `length` are byte offsets of the text being replaced by `replacement`.
    virtual bool textFieldShouldChangeCharacters(TextField&, std::size_t start, std::size_t length, const std::string& replacement)
    {
        return true;
    }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

class TextField : public Control {
public:
    static std::shared_ptr<TextField> create(const Rect& frame = {});

    const std::string& text() const { return m_text; }
    void setText(std::string t);
    const std::string& placeholder() const { return m_placeholder; }
    void setPlaceholder(std::string p);
    const Font& font() const { return m_font; }
    void setFont(const Font& f);
    Color textColor() const { return m_textColor; }
    void setTextColor(const Color& c);
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment a);
    TextBorderStyle borderStyle() const { return m_borderStyle; }
    void setBorderStyle(TextBorderStyle s);
    ReturnKeyType returnKeyType() const { return m_returnKey; }
    void setReturnKeyType(ReturnKeyType r) { m_returnKey = r; }
    std::weak_ptr<TextFieldDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<TextFieldDelegate> d) { m_delegate = std::move(d); }
    bool isEditing() const { return m_editing; }

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void insertText(const std::string& text) override;
    bool keyDown(KeyCode key) override;
    void endTracking(const Touch* touch, const Event* event) override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    Size intrinsicContentSize() const override;
    std::string className() const override { return "TextField"; }

protected:
    explicit TextField(const Rect& frame);

private:
    void replace(std::size_t start, std::size_t length, const std::string& text);
    std::string m_text;
    std::string m_placeholder;
    Font m_font = Font::systemFont(17);
    Color m_textColor = Color::blackColor();
    TextAlignment m_alignment = TextAlignment::Left;
    TextBorderStyle m_borderStyle = TextBorderStyle::None;
    ReturnKeyType m_returnKey = ReturnKeyType::Default;
    std::weak_ptr<TextFieldDelegate> m_delegate;
    bool m_editing = false;
};
