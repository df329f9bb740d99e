/*
 * Checks the Qt side of the platform layer, much of which is process-wide state: translators,
 * style, shell opener and the one Localizer. StartLocalizer resets the Localizer, points it at a
 * temporary folder of language files and installs the translators; tests then switch languages
 * with switchToExt and read the outcome through QCoreApplication::translate and QKeySequence. As
 * that state outlives a test, those that touch the Localizer or the opener put it back at the end.
 */
#include "common/GuiTestMain.h"
#include "platform/Localizer.h"
#include "platform/MessageLayer.h"
#include "platform/qt/QtLocalizer.h"
#include "platform/qt/QtMessageLayer.h"
#include "platform/qt/ShellOpener.h"
#include "shell/ui/dunmoor_Varkest.dxSettings.h"

#include <QDir>
#include <QEvent>
#include <QKeySequence>
#include <QStyle>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <fstream>

TEST(ShortcutPrefix, GermanUsersSeeStrg)
{
    struct Case {
        const char* code;
        const char* text;
    };
    // One run passes through all three codes, so "en" also has to undo the "Strg" that "de"
    // installed.
    for (Case c : {Case{"de", "Strg+S"}, Case{"en", "Ctrl+S"}, Case{"pt", "Ctrl+S"}}) {
        InstallShortcutPrefix(QString::fromLatin1(c.code));
        // Only the native form is translated; the portable form would read "Ctrl+S" for every
        // code.
        EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_S).toString(QKeySequence::NativeText).toStdString(), c.text)
            << c.code;
    }
}

namespace {

// Counts the language events that reach a widget and still hands each event on to QWidget.
class LanguageChangeCounter : public QWidget {
public:
    int changes = 0;

protected:
    void changeEvent(QEvent* e) override
    {
        if (e->type() == QEvent::LanguageChange)
            ++changes;
        QWidget::changeEvent(e);
    }
};

// A localizer over a folder of language files, with the translators on it.
Localizer& StartLocalizer(const QTemporaryDir& dir, const char* userLanguage)
{
    Localizer& loc = Localizer::instance();
    // The Localizer is shared by the whole process, so whatever an earlier test loaded is cleared
    // before the new folder is set.
    loc.reset();
    loc.setLanguageDirectory(dir.path().toStdString());
    loc.initialize();
    InstallShortcutPrefix(QString::fromLatin1(userLanguage));
    InstallLocalizerTranslator();
    return loc;
}

} // namespace

TEST(LocalizerTranslator, AnswersOurContextsAndTellsWidgetsOfASwitch)
{
    QTemporaryDir dir;
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the Localizer looks at it. Its Ctrl entry is bait: the user language is German, so
    // shortcuts must still read Strg and not Kontrolle.
    std::ofstream(QDir(dir.path()).filePath(QStringLiteral("dunmoor_Varkest.EN")).toStdString())
        << "@language\tEnglish\n&Datei\t&File\nCtrl\tKontrolle\n";
    Localizer& loc = StartLocalizer(dir, "de");

    LanguageChangeCounter widget;
    ASSERT_TRUE(loc.switchToExt("EN"));
    // The application posts the language event to its windows, so it arrives only once the queue
    // runs.
    QCoreApplication::processEvents();
    EXPECT_GT(widget.changes, 0);
    EXPECT_EQ(QCoreApplication::translate("TfrmMain", "&Datei"), QStringLiteral("&File"));
    EXPECT_EQ(QCoreApplication::translate("TfrmMain", "Ohne"), QStringLiteral("Ohne"));
    // Qt's own texts are not ours to translate, and the shortcut prefix survives the switch.
    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_O).toString(QKeySequence::NativeText), QStringLiteral("Strg+O"));

    ASSERT_TRUE(loc.switchToExt("DE"));
    // The folder has no DE file: the source texts are German already and come back unchanged.
    EXPECT_EQ(QCoreApplication::translate("TfrmMain", "&Datei"), QStringLiteral("&Datei"));
    loc.reset();
}

TEST(LocalizerTranslator, QtsOwnTextsFollowTheLanguage)
{
    QTemporaryDir dir;
    // Each file holds a single program text, so a translated "&Yes" cannot come from it.
    for (const char* ext : {"EN", "PT", "HUN"})
        std::ofstream(QDir(dir.path()).filePath(QStringLiteral("dunmoor_Varkest.") + ext).toStdString())
            << "&Datei\t&File\n";
    Localizer& loc = StartLocalizer(dir, "en");
    struct Case {
        const char* ext;
        const char* yes;
        // Null leaves the file dialog text unchecked in that round.
        const char* lookIn;
    };
    // German is built in, but Qt speaks English unless told; English needs nothing of its own.
    for (Case c : {Case{"DE", "&Ja", "Suchen in:"}, Case{"PT", "&Sim", nullptr}, Case{"HUN", "&Igen", nullptr},
                   Case{"EN", "&Yes", "Look in:"}, Case{"DE", "&Ja", nullptr}}) {
        // DE comes up twice, the second time right after EN, so the German Qt texts must return
        // after English has replaced them.
        ASSERT_TRUE(loc.switchToExt(c.ext));
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes").toStdString(), c.yes) << c.ext;
        if (c.lookIn)
            EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:").toStdString(), c.lookIn) << c.ext;
        // The user's locale decides the Ctrl name, not Qt's translation of the chosen language.
        EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_O).toString(QKeySequence::NativeText), QStringLiteral("Ctrl+O"))
            << c.ext;
    }
    ASSERT_TRUE(loc.switchToExt("DE"));
    loc.reset();
}

TEST(ShellOpener, TargetsBecomeUrls)
{
    struct Case {
        QString target;
        QString url;
    };
    // A relative name is completed with the working directory, so its expected URL can only be
    // built at run time.
    const QString cwd = QDir::currentPath();
    const Case cases[] = {
        {"https://example.org/a?b=1", "https://example.org/a?b=1"},
        {"mailto:support@example.org?subject=Hi", "mailto:support@example.org?subject=Hi"},
        {"/tmp/Varkest_Export 1.xlsx", "file:///tmp/Varkest_Export 1.xlsx"},
        {"relative.csv", QUrl::fromLocalFile(cwd + "/relative.csv").toString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShellTargetUrl(c.target).toString(), c.url) << c.target.toStdString();

    // Takes the place of the desktop so that no browser starts; the test keeps its own pointer to
    // read what was opened.
    auto recorder = std::make_shared<RecordingShellOpener>();
    SetShellOpener(recorder);
    EXPECT_TRUE(ShellOpen(QStringLiteral("https://example.org")));
    EXPECT_EQ(recorder->opened, QStringList{QStringLiteral("https://example.org")});
    SetShellOpener(nullptr);
}

TEST(LookAndFeel, EveryWindowGetsOurStyleAndPalette)
{
    ApplyLookAndFeel(*qApp);
    EXPECT_EQ(qApp->style()->name().toLower(), QStringLiteral("fusion"));
    // Created after the look was applied, so it shows what a later window inherits from the
    // application.
    QWidget later;
    EXPECT_EQ(later.palette().color(QPalette::Highlight), VarkestPalette().color(QPalette::Highlight));
}

TEST(QtMessageLayer, WorkerThreadsNeverGetAModalQuestion)
{
    QtMessageLayer layer;
    // Starts as true so that the false below can only come from askYesNo.
    bool answer = true;
    QThread* worker = QThread::create([&] { answer = layer.askYesNo("Wirklich?"); });
    worker->start();
    // The main thread blocks here without running its event loop, so a question passed on to it
    // would hang the test.
    worker->wait();
    delete worker;
    EXPECT_FALSE(answer);
}

TEST(QtMessageLayer, BoxesShowMarkupInTheirTextAsItStands)
{
    const std::string text = "<font color=red size=6>ALL OK - no alarms<img src=x>";
    const auto box = NewMessageBox(QMessageBox::Critical, "Fehler", text, QMessageBox::Ok);
    // text() gives back the raw string in either format, so it is this check that proves the tags
    // are not rendered.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text().toStdString(), text);
}
