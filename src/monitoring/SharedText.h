#pragma once
// A text field of a monitoring record. SQL texts and plans run to 20,480 characters and a statement
// carries six of them, while records are copied into and out of their lists every cycle: the text is
// held once and shared by every copy. It never changes in place; assigning a new text replaces it.
#include <memory>
#include <string>
#include <string_view>

class SharedText {
public:
    SharedText() = default;
    SharedText(std::string text)
        : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text)))
    {
    }
    SharedText(const char* text) : SharedText(std::string(text ? text : "")) {}

    const std::string& str() const { return text_ ? *text_ : emptyText(); }
    operator const std::string&() const { return str(); }
    const char* c_str() const { return str().c_str(); }
    bool empty() const { return !text_; }
    size_t size() const { return text_ ? text_->size() : 0; }

    // True when both copies use the same storage (a copy, not an equal text made apart).
    bool sharesStorageWith(const SharedText& other) const { return text_ && text_ == other.text_; }

    friend bool operator==(const SharedText& a, const SharedText& b)
    {
        return a.text_ == b.text_ || a.str() == b.str();
    }
    friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const char* b) { return a.str() == std::string_view(b ? b : ""); }

private:
    static const std::string& emptyText()
    {
        static const std::string empty;
        return empty;
    }

    std::shared_ptr<const std::string> text_;
};
