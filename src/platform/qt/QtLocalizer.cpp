/*
 * Answers the application's text lookups through three translators that are searched one after
 * another: the localizer's texts, the shortcut prefix, then Qt's own catalogue. InstallInOrder
 * takes them out and puts them back so that this order holds, at the start and again from a
 * listener after each language switch. The translators are children of the application object, and
 * the QPointers turn null when it deletes them, so later calls find nothing to install or remove.
 */
#include "platform/qt/QtLocalizer.h"

#include "platform/Localizer.h"
#include "platform/LogSink.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>

#include <cstring>

QString LocalizerTranslator::translate(const char* context, const char* sourceText, const char*, int) const
{
    // Qt's own classes keep their texts; ours all have German originals.
    if (!sourceText || (context && context[0] == 'Q'))
        return {};
    // A null result is no answer for Qt but sends it on to the next translator, so a text missing
    // from the language file can still be found further down.
    const std::string source(sourceText);
    if (!Localizer::instance().hasTranslation(source))
        return {};
    return QString::fromStdString(Localizer::instance().translate(source));
}

QString ShortcutPrefixTranslator::translate(const char* context, const char* sourceText, const char*, int) const
{
    // Other languages get an explicit "Ctrl" instead of a null string. That ends the search here,
    // so Qt's German catalogue cannot turn the key into "Strg" for a user whose language is not
    // German.
    if (context && sourceText && std::strcmp(context, "QShortcut") == 0 && std::strcmp(sourceText, "Ctrl") == 0)
        return german_ ? QStringLiteral("Strg") : QStringLiteral("Ctrl");
    return {};
}

namespace {

QPointer<ShortcutPrefixTranslator> shortcutTranslator;
QPointer<LocalizerTranslator> localizerTranslator;
QPointer<QTranslator> qtTranslator;

void Install(QTranslator* translator)
{
    if (translator)
        QCoreApplication::installTranslator(translator);
}

void Remove(QTranslator* translator)
{
    if (translator)
        QCoreApplication::removeTranslator(translator);
}

// Qt's own texts (the question boxes' buttons, the file dialog) in the language of the interface.
void LoadQtTranslation(const std::string& ext)
{
    // Comes before the check for an empty name, so a switch to a language without a catalogue also
    // takes the previous one out. The object stays for the next switch.
    Remove(qtTranslator);
    const QString name = QtTranslationFor(QString::fromStdString(ext));
    if (name.isEmpty())
        return;
    if (!qtTranslator) {
        qtTranslator = new QTranslator;
        qtTranslator->setParent(QCoreApplication::instance());
    }
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (qtTranslator->load(name, folder))
        Install(qtTranslator);
    else
        OutputDebugLine("Varkest: Qt's translation " + name.toStdString() + " not found in " + folder.toStdString());
}

// Searched last installed first: ours, then the shortcut prefix, then Qt's own.
void InstallInOrder()
{
    Remove(localizerTranslator);
    Remove(shortcutTranslator);
    LoadQtTranslation(Localizer::instance().currentExt());
    Install(shortcutTranslator);
    Install(localizerTranslator);
}

}  // namespace

QString QtTranslationFor(const QString& ext)
{
    const QString upper = ext.toUpper();
    if (upper == QLatin1String("DE"))
        return QStringLiteral("qtbase_de");
    if (upper == QLatin1String("PT"))
        return QStringLiteral("qtbase_pt_BR");  // Qt has no European Portuguese
    if (upper == QLatin1String("HUN"))
        return QStringLiteral("qtbase_hu");
    return {};
}

void InstallShortcutPrefix(const QString& languageCode)
{
    // A second call replaces the earlier translator, which has to leave Qt's list before it is
    // deleted.
    Remove(shortcutTranslator);
    delete shortcutTranslator;
    shortcutTranslator = new ShortcutPrefixTranslator(languageCode);
    shortcutTranslator->setParent(QCoreApplication::instance());
    Install(shortcutTranslator);
}

void InstallLocalizerTranslator()
{
    if (!localizerTranslator) {
        localizerTranslator = new LocalizerTranslator;
        localizerTranslator->setParent(QCoreApplication::instance());
    }
    InstallInOrder();
    // Taking the translators out and putting them back makes Qt send every widget a
    // LanguageChange event.
    Localizer::instance().addSwitchListener([] {
        if (localizerTranslator)
            InstallInOrder();
    });
}
