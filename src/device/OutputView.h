#pragma once

#include <string>

namespace varnel {

// Where finished operations put their text: the desktop window's rich-text view, or a plain
// text buffer for the terminal and tests. Used on the user-interface thread only.
class OutputView {
public:
    virtual ~OutputView() = default;

    // Appends at the very end, as one piece that cannot be undone.
    virtual void AppendAtEnd(const std::string& text) = 0;
    // Removes all text, also as a change that cannot be undone.
    virtual void ClearAll() = 0;
    virtual std::string Text() const = 0;
};

// The plain text implementation.
class TextOutputView : public OutputView {
public:
    void AppendAtEnd(const std::string& text) override { m_text += text; }
    void ClearAll() override { m_text.clear(); }
    std::string Text() const override { return m_text; }

private:
    std::string m_text;
};

} // namespace varnel
