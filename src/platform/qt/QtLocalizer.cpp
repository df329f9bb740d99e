#include "platform/qt/QtLocalizer.h"

#include "platform/Localizer.h"

#include <QCoreApplication>
#include <QPointer>

#include <cstring>

QString LocalizerTranslator::translate(const char* context, const char* sourceText, const char*, int) const
{
    // Qt's own classes keep their texts; ours all have German originals.
    if (!sourceText || (context && context[0] == 'Q'))
        return {};
    const std::string source(sourceText);
    if (!Localizer::instance().hasTranslation(source))
        return {};
    return QString::fromStdString(Localizer::instance().translate(source));
}

QString ShortcutPrefixTranslator::translate(const char* context, const char* sourceText, const char*, int) const
{
    if (context && sourceText && std::strcmp(context, "QShortcut") == 0 && std::strcmp(sourceText, "Ctrl") == 0)
        return german_ ? QStringLiteral("Strg") : QStringLiteral("Ctrl");
    return {};
}

void InstallShortcutPrefix(const QString& languageCode)
{
    static QPointer<ShortcutPrefixTranslator> installed;
    if (installed)
        QCoreApplication::removeTranslator(installed);
    delete installed;
    installed = new ShortcutPrefixTranslator(languageCode);
    installed->setParent(QCoreApplication::instance());
    QCoreApplication::installTranslator(installed);
}

void InstallLocalizerTranslator()
{
    static QPointer<LocalizerTranslator> translator;
    if (translator)
        return;
    translator = new LocalizerTranslator;
    translator->setParent(QCoreApplication::instance());
    QCoreApplication::installTranslator(translator);
    Localizer::instance().addSwitchListener([] {
        if (!translator)
            return;
        // Taking it out and putting it back makes Qt send every widget a LanguageChange event.
        QCoreApplication::removeTranslator(translator);
        QCoreApplication::installTranslator(translator);
    });
}
