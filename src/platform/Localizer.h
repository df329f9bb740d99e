#pragma once
// Run-time translation of the program's German texts. A language file "dunmoor_Varkest.<EXT>"
// ("EN", "PT", "HUN") in the language folder maps each German original to its translation;
// German ("DE") is built in and needs no file.
//
// File format (UTF-8, one entry per line; lines starting with "#" are comments):
//   @language<TAB>English            the language's name, reported by the switch event
//   German original<TAB>Translation
// In both columns "\t", "\n", "\r" and "\\" stand for a tab, a line feed, a carriage return and a
// backslash; a German text that starts with "@" or "#" is written with a leading "\".
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

class LocalizerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Localizer {
public:
    using SwitchHandler = std::function<void(const std::string& languageName)>;

    // The program's one localizer.
    static Localizer& instance();

    void setIgnoreErrors(bool ignore);
    bool ignoreErrors() const;
    void setLanguageDirectory(const std::string& directory);
    std::string languageDirectory() const;
    // Ready for switching; raises LocalizerError (unless errors are ignored) when the folder is missing.
    void initialize();
    bool initialized() const;

    // Switches to the language of a file extension ("DE", "EN", "PT", "HUN"; letter case ignored)
    // and then calls the switch handler with the language's name. A missing or unreadable file
    // raises LocalizerError, or with errors ignored leaves the current language as it is and
    // returns false.
    bool switchToExt(const std::string& ext);
    std::string currentExt() const;
    std::string currentLanguageName() const;
    void setOnLanguageSwitched(SwitchHandler handler);
    // Called after every switch besides the handler (the Qt side retranslates its windows there).
    void addSwitchListener(std::function<void()> listener);

    // The translation of a German text in the current language, or the text itself.
    std::string translate(const std::string& german) const;
    bool hasTranslation(const std::string& german) const;

    // The name of a language when its file does not say: "Deutsch", "English", "português", "Magyar".
    static std::string defaultLanguageName(const std::string& ext);
    static std::string fileNameFor(const std::string& ext);  // "dunmoor_Varkest.EN"

    // Parses a language file's text. A line without a tab is skipped and logged with its number
    // and the source's name: one bad line must not cost the whole translation.
    struct Table {
        std::string languageName;
        std::map<std::string, std::string> texts;
    };
    static Table parse(const std::string& text, const std::string& source = {});
    static std::string escapeField(const std::string& text);

    // Back to German, not initialised, no handlers (tests).
    void reset();

private:
    mutable std::mutex mutex_;
    bool ignoreErrors_ = false;
    bool initialized_ = false;
    std::string directory_;
    std::string ext_ = "DE";
    Table table_{defaultLanguageName("DE"), {}};
    SwitchHandler handler_;
    std::vector<std::function<void()>> listeners_;
};

// The current language's text for a German original: every user text goes through this.
inline std::string Loc(const std::string& german) { return Localizer::instance().translate(german); }
