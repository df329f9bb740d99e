#pragma once
// The localizer's hold on Qt: a translator that answers every tr()/translate() of our windows from
// the current language file, re-installed at each switch so every widget gets its LanguageChange
// event; Qt's own translation of the same language; and the translator that gives Qt's shortcut
// texts their German Ctrl key ("Strg+").
#include "platform/Localizer.h"

#include <QString>
#include <QTranslator>

class LocalizerTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};

class ShortcutPrefixTranslator : public QTranslator {
public:
    explicit ShortcutPrefixTranslator(QString languageCode) : german_(languageCode == QLatin1String("de")) {}
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }

private:
    bool german_;
};

// Installs the shortcut translator for the user's language; call before the first menu is built.
// It stays installed for the rest of the run.
void InstallShortcutPrefix(const QString& languageCode);
// Installs the localizer's translator and Qt's own translation of the current language, and
// installs both again after each switch of the localizer. Once at start (and again after a reset
// of the localizer, which forgets its listeners).
void InstallLocalizerTranslator();
// The name of Qt's own translation for a language extension ("DE" gives "qtbase_de"); empty for
// English, which Qt speaks itself.
QString QtTranslationFor(const QString& ext);

// The current language's text for a German original, as the windows show it.
inline QString Tr(const char* german)
{
    return QString::fromStdString(Loc(german));
}
