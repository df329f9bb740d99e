/*
 * Builds the main window: actions and menus, a tabbed area for child windows, the tray icon,
 * settings, language, update check and the stored window placement. The constructor creates the
 * widgets and FormCreate loads the settings; the rest of start-up runs from timers, so it waits
 * for the event loop: placement first, then the update check if due, then the start-up profiles.
 * Network work runs in worker threads on copies of webUpdate_, and the results are posted back to
 * the GUI thread. ProgramClosing decides whether a close request hides the window or ends the
 * program, and tiCloseForm repeats the attempt until the tabs are gone.
 */
#include "shell/ui/Main.h"
#include "platform/qt/QtLocalizer.h"

#include "monitoring/ui/CloseingForm.h"
#include "monitoring/ui/Monitoring.h"
#include "platform/Clock.h"
#include "platform/CrashReporter.h"
#include "platform/Localizer.h"
#include "platform/LogSink.h"
#include "platform/MessageLayer.h"
#include "platform/SettingsStore.h"
#include "platform/qt/ShellOpener.h"
#include "platform/qt/SingleInstance.h"
#include "shell/PasswordCrypt.h"
#include "shell/ProgramSettings.h"
#include "shell/SettingsGuard.h"
#include "shell/ZVK_Common.h"
#include "shell/ZVK_Declaration.h"
#include "shell/ZVK_Mail.h"
#include "shell/dunmoor_Varkest.h"
#include "shell/uMRU.h"
#include "trace/ui/TaceAndAudit.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>

#include <algorithm>

// Set at the start of the constructor and cleared by the destructor, so it is null while no main
// window exists.
TfrmMain* frmMain = nullptr;

namespace {

// The German texts double as lookup keys: they go through Tr or Loc at the moment of use, so a
// message follows the language active then. Changing a text here also changes its key.
const char* const rsCaption = "Varkest / Trace and Audit für Firebird - Server 2.5 bis 5.0";
const char* const rsTrayHint = "Monitor für Firebird-Datenbanken";
// Shared by ApplyStoredPlacement and StorePlacement; both must use the same key and value names or
// the placement is lost between runs.
const char* const kPlacementKey = "Software\\dunmoor\\varkest\\frmMain\\";
// The complete list of names DeleteOutdatedLanguageFiles may remove.
const char* const kLanguageFiles[] = {"dunmoor_Varkest.EN", "dunmoor_Varkest.PT", "dunmoor_Varkest.HUN"};

const char* const rsFileMissing = "Die Datei %s existiert nicht!";
const char* const rsTraceStillActive =
    "Trace and Audit ist noch aktiv, das Programm kann nicht geschlossen werden!";
const char* const rsSendExceptionFiles = "Wollen sie die Exception-Dateien die sich im Verzeichnis %s befinden "
                                         "wirklich an die Support-Abteilung senden?";
const char* const rsNoExceptionFiles = "Es sind keine Exception-Dateien vorhanden!";
const char* const rsNewVersion = "Es ist eine neue Version verfügbar. Möchten sie diese aktualisieren?";
const char* const rsUpdateCheckFailed = "Es konnte nicht überprüft werden ob eine neue Version vorhanden ist. "
                                        "Eventuell ist ihre Internetverbindung gestört.";
const char* const rsNoUpdateServer = "Es ist kein Update-Server eingerichtet.";
const char* const rsNoNewVersion = "Sie verwenden bereits die neueste Version.";
const char* const rsUpdateInstalled = "Die neue Version wurde installiert. Bitte starten sie das Programm neu.";
const char* const rsUpdateNotInstalled =
    "Die neue Version wurde geprüft und liegt im Verzeichnis %s. Das Programmverzeichnis ist nicht "
    "beschreibbar, bitte installieren sie die Dateien von dort.";
const char* const rsUpdateFailed = "Die Aktualisierung ist fehlgeschlagen: %s";
const char* const rsUpdateCaption = "Programm Aktualisierung";

// Translates first and inserts the value afterwards, so the value is not part of the lookup and a
// translation has to keep its %s. With "a.zvk" the untranslated rsFileMissing becomes "Die Datei
// a.zvk existiert nicht!".
QString Format(const char* german, const QString& value)
{
    return Tr(german).replace(QLatin1String("%s"), value);
}

// The actions of the menus: name, caption, shortcuts.
struct ActionRow {
    // Becomes the action's object name, which is how Action() finds it; the names used in
    // CreateActions and CreateMenus must match it exactly.
    const char* name;
    // German source text. An empty one makes RetranslateUi leave the action's text alone, as
    // needed for aclMailToVarkest, which shows the support address.
    const char* caption;
    QList<QKeySequence> shortcuts;
};

// Built on the first call and kept for the rest of the run, so creation and each later
// retranslation walk the same rows.
const QList<ActionRow>& ActionTable()
{
    static const QList<ActionRow> rows = {
        {"aclOpen", "&Öffne Monitor-Datei", {QKeySequence(Qt::CTRL | Qt::Key_O)}},
        {"aclEdit", "&Ändere Monitor-Datei", {QKeySequence(Qt::CTRL | Qt::Key_E)}},
        {"aclNew", "&Neue Monitor-Datei", {QKeySequence(Qt::CTRL | Qt::Key_N)}},
        {"aclTraceAndAudit", "Trace and Audit", {QKeySequence(Qt::CTRL | Qt::Key_T)}},
        {"aclEditProgramPreferences", "Programm &Einstellungen", {}},
        {"aclChangeLanguageGerman", "&Deutsch", {}},
        {"aclChangeLanguageEnglish", "&Englisch", {}},
        {"aclChangeLanguagePortuguese", "&Portugiesisch", {}},
        {"aclChangeLanguageHungarian", "&Ungarisch", {}},
        // The menu shows the first one: Ctrl+Q reaches the action on every desktop. Alt+F4 ends the
        // program too wherever the key reaches the window; most window managers take it for a
        // close request first.
        {"aclCloseProgram", "&Beenden", {QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(Qt::ALT | Qt::Key_F4)}},
        {"aclCheckForUpdate", "Auf neue &Version überprüfen...", {}},
        {"aclMailRequestFeature", "Neue Funktion", {}},
        {"aclReportBug", "Fehler melden", {}},
        {"aclSendExceptionFiles", "Exception-Dateien", {}},
        {"aclMailToVarkest", "", {}},
        {"aclAbout", "Über...", {}},
    };
    return rows;
}

// Ties together the four ways a language is identified: the menu action, the extension given to
// the localizer and stored in the settings, the number in ProgramLanguage, and the grid's index.
struct LanguageRow {
    const char* action;
    const char* ext;
    int programLanguage;
    int gridIndex;  // -1: the grid library's own English
};
// The order matters twice: LanguageOfName picks rows by position, and the language menu lists them
// in this order.
const LanguageRow kLanguages[] = {
    {"aclChangeLanguageGerman", "DE", 1, 0},
    {"aclChangeLanguageEnglish", "EN", 2, -1},
    {"aclChangeLanguagePortuguese", "PT", 3, 1},
    {"aclChangeLanguageHungarian", "HUN", 4, 2},
};

// Finds the row for the name the localizer reports after a switch. The comparison is exact,
// including case; a name other than the three tested yields the Hungarian row.
const LanguageRow& LanguageOfName(const std::string& name)
{
    if (name == "English")
        return kLanguages[1];
    if (name == "Deutsch")
        return kLanguages[0];
    // Compared byte by byte, so this file's encoding has to give the same bytes for the accented
    // letter as the localizer's name.
    if (name == "português")
        return kLanguages[2];
    return kLanguages[3];
}

// Shows the wait cursor for the lifetime of a local object. The destructor restores it on early
// returns and exceptions too, and since Qt stacks override cursors, scopes may be nested.
class WaitCursorScope {
public:
    WaitCursorScope() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursorScope() { QApplication::restoreOverrideCursor(); }
};

// --- the desktop's tray ----------------------------------------------------------------------

QIcon TrayFrame(const QColor& color)
{
    QPixmap pixmap(32, 32);
    // A new pixmap has undefined content; without this fill the corners around the disc could show
    // garbage.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    // Leaves a margin of 2 pixels on each side: 2 + 28 = 30 of 32.
    p.drawEllipse(2, 2, 28, 28);
    return QIcon(pixmap);
}

// The real tray icon behind the TTrayIcon interface. Animation swaps a blue and a red disc by
// timer; the QObject base serves as context for the connections, so they end with the object.
class TSystemTrayIcon final : public QObject, public TTrayIcon {
public:
    explicit TSystemTrayIcon(QObject* parent)
        : QObject(parent), icon_(this), frames_{TrayFrame(QColor(0, 90, 170)), TrayFrame(QColor(220, 40, 40))}
    {
        icon_.setIcon(frames_[0]);
        animation_.setInterval(500);
        QObject::connect(&animation_, &QTimer::timeout, this, [this] {
            // Toggles between the two indexes: 1 - 0 = 1, 1 - 1 = 0. At 500 ms a step, a full
            // blink takes one second.
            frame_ = 1 - frame_;
            icon_.setIcon(frames_[frame_]);
        });
        QObject::connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            // Other activation reasons, such as the context menu or a middle click, are ignored.
            // OnActivated is empty until the owner assigns it, hence the test before the call.
            if ((r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick) && OnActivated)
                OnActivated();
        });
    }
    bool IsSystemTrayAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    void SetVisible(bool visible) override { icon_.setVisible(visible); }
    void SetHint(const QString& hint) override { icon_.setToolTip(hint); }
    void ShowBalloon(const QString& title, const QString& text, int timeoutMs) override
    {
        icon_.showMessage(title, text, QSystemTrayIcon::Warning, timeoutMs);
    }
    void SetAnimate(bool animate) override
    {
        if (animate) {
            animation_.start();
        } else {
            animation_.stop();
            // Back to the resting frame, so that stopping in mid-blink does not leave the red icon
            // showing.
            frame_ = 0;
            icon_.setIcon(frames_[0]);
        }
    }
    // The timer's own state is the record of whether the icon blinks; there is no second flag to
    // keep in step.
    bool Animate() const override { return animation_.isActive(); }

private:
    // A member that is also a child of this object. That works because members are destroyed
    // before the QObject base deletes its children, and the icon removes itself from the parent by
    // then.
    QSystemTrayIcon icon_;
    QIcon frames_[2];
    int frame_ = 0;
    QTimer animation_;
};

}  // namespace

// The returned pointer owns an object that also has a QObject parent, so it must be released
// before the parent deletes its children. TfrmMain meets this by holding it in a member, which is
// destroyed before its base class.
std::unique_ptr<TTrayIcon> CreateSystemTrayIcon(QObject* parent)
{
    return std::make_unique<TSystemTrayIcon>(parent);
}

// --- creation ---------------------------------------------------------------------------------

TfrmMain::TfrmMain(TMainWindowOptions options)
    : options_(std::move(options))
{
    // Set before anything else is created, so that code called during construction can already
    // reach the window through it.
    frmMain = this;
    setObjectName(QString::fromLatin1(VarkestMainWindowClassName));
    // Options left empty are filled in from the running application; values given by the caller
    // stay. The parameters lose their first entry, the program itself.
    if (options_.ProgramFolder.isEmpty())
        options_.ProgramFolder = QCoreApplication::applicationDirPath();
    if (options_.ProgramFile.isEmpty())
        options_.ProgramFile = QCoreApplication::applicationFilePath();
    if (options_.ExceptionFolder.isEmpty())
        options_.ExceptionFolder = QString::fromStdString(exceptionFolder());
    if (options_.Parameters.isEmpty() && !QCoreApplication::arguments().isEmpty())
        options_.Parameters = QCoreApplication::arguments().mid(1);
    // The one dialog with a default. aclSendExceptionFilesExecute calls it untested for that
    // reason, while the other dialogs stay unset if not supplied and their actions are disabled.
    if (!options_.Dialogs.SendExceptionFilesMail)
        options_.Dialogs.SendExceptionFilesMail = [] { return ::SendExceptionFilesMail(); };
    tray_ = options_.Tray ? options_.Tray : std::shared_ptr<TTrayIcon>(CreateSystemTrayIcon(this));

    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);
    mdiArea_ = new QMdiArea(this);
    mdiArea_->setViewMode(QMdiArea::TabbedView);
    mdiArea_->setTabsClosable(true);
    mdiArea_->setDocumentMode(true);
    setCentralWidget(mdiArea_);
    // The title carries the active tab's title, so it has to be rebuilt at each change of tab.
    connect(mdiArea_, &QMdiArea::subWindowActivated, this, [this] { UpdateCaption(); });

    // None of the three timers starts here. tiStartup and tiOpenMonitor stop themselves at their
    // first tick, whereas tiCloseForm keeps ticking while the program is closing.
    tiStartup = new QTimer(this);
    tiStartup->setObjectName(QStringLiteral("tiStartup"));
    tiOpenMonitor = new QTimer(this);
    tiOpenMonitor->setObjectName(QStringLiteral("tiOpenMonitor"));
    tiCloseForm = new QTimer(this);
    tiCloseForm->setObjectName(QStringLiteral("tiCloseForm"));
    tiStartup->setInterval(100);
    tiOpenMonitor->setInterval(100);
    tiCloseForm->setInterval(500);
    connect(tiStartup, &QTimer::timeout, this, &TfrmMain::tiStartupTimer);
    connect(tiOpenMonitor, &QTimer::timeout, this, &TfrmMain::tiOpenMonitorTimer);
    connect(tiCloseForm, &QTimer::timeout, this, &TfrmMain::tiCloseFormTimer);

    // The menus look the actions up by name, so the actions come first. CreateMenus ends in
    // RetranslateUi, which also needs tray_ and mdiArea_, both set above.
    CreateActions();
    CreateMenus();
    tray_->SetVisible(true);
    tray_->OnActivated = [this] { TrayIconDblClick(); };

    resize(1282, 655);
    // Centres the size set just before, which becomes the restored frame under the maximised
    // state. Without a screen the position is left as it is.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    setWindowState(Qt::WindowMaximized);

    // Last, because it uses the timers, actions and menus made above and starts tiStartup.
    FormCreate();
}

TfrmMain::~TfrmMain()
{
    // First, while the window's geometry and the recent files can still be read and saved.
    FormDestroy();
    // The handler registered in ChooseLanguage captures this window; left in place, a later
    // language switch would call into a destroyed object.
    if (LocalizerActive)
        Localizer::instance().setOnLanguageSwitched(nullptr);
    // Cleared only if it still points here, so a window created later keeps its own registration.
    if (frmMain == this)
        frmMain = nullptr;
}

// Creates the actions as direct children of the window, connects them by name, then sets their
// initial state. Captions are not set here but in RetranslateUi, so that a language switch can use
// the same path.
void TfrmMain::CreateActions()
{
    for (const ActionRow& row : ActionTable()) {
        auto* action = new QAction(this);
        action->setObjectName(QString::fromLatin1(row.name));
        action->setShortcuts(row.shortcuts);
        // Lets a shortcut work from any window of the application, not just while the main window
        // has the focus.
        action->setShortcutContext(Qt::ApplicationShortcut);
        addAction(action);
    }
    // Fixed slots for the recent files, named from 1 but passing a zero-based index: aclMRU_1
    // calls aclMRUExecute(0), aclMRU_10 passes 9. BuildMRUMenu later fills and shows as many as it
    // needs.
    for (int i = 1; i <= 10; ++i) {
        auto* action = new QAction(QStringLiteral("MRU %1").arg(i), this);
        action->setObjectName(QStringLiteral("aclMRU_%1").arg(i));
        connect(action, &QAction::triggered, this, [this, i] { aclMRUExecute(i - 1); });
        mruActions_.append(action);
    }
    // Connects a named action to a member function. The name must be in ActionTable, since
    // Action() returns null for an unknown one.
    auto on = [this](const char* name, void (TfrmMain::*handler)()) {
        connect(Action(QString::fromLatin1(name)), &QAction::triggered, this, handler);
    };
    on("aclOpen", &TfrmMain::aclOpenExecute);
    on("aclEdit", &TfrmMain::aclEditExecute);
    on("aclNew", &TfrmMain::aclNewExecute);
    on("aclTraceAndAudit", &TfrmMain::aclTraceAndAuditExecute);
    on("aclEditProgramPreferences", &TfrmMain::aclEditProgramPreferencesExecute);
    on("aclCloseProgram", &TfrmMain::aclCloseProgramExecute);
    on("aclCheckForUpdate", &TfrmMain::aclCheckForUpdateExecute);
    on("aclMailRequestFeature", &TfrmMain::aclMailRequestFeatureExecute);
    on("aclReportBug", &TfrmMain::aclReportBugExecute);
    on("aclSendExceptionFiles", &TfrmMain::aclSendExceptionFilesExecute);
    on("aclMailToVarkest", &TfrmMain::aclMailToVarkestExecute);
    on("aclAbout", &TfrmMain::aclAboutExecute);

    // A QActionGroup is exclusive by default: checking one language unchecks the others.
    auto* group = new QActionGroup(this);
    for (const LanguageRow& row : kLanguages) {
        QAction* action = Action(QString::fromLatin1(row.action));
        action->setCheckable(true);
        group->addAction(action);
        const QString ext = QString::fromLatin1(row.ext);
        connect(action, &QAction::triggered, this, [this, ext] { aclChangeLanguageExecute(ext); });
    }
    // The German source texts apply until the localizer reports a language, and LanguageSwitched
    // then moves the check mark.
    Action("aclChangeLanguageGerman")->setChecked(true);

    const TMainDialogs& d = options_.Dialogs;
    // An action whose dialog was not supplied is greyed out. The handlers test again, so calling
    // them directly without a dialog does nothing.
    Action("aclEdit")->setEnabled(bool(d.RegisterDatabase));
    Action("aclNew")->setEnabled(bool(d.RegisterDatabase));
    Action("aclEditProgramPreferences")->setEnabled(bool(d.ProgramProperty));
    Action("aclAbout")->setEnabled(bool(d.Info));
    Action("aclReportBug")->setEnabled(bool(d.ReportBug));
    Action("aclMailRequestFeature")->setEnabled(bool(d.ReportNewFeature));
    const QString support = ReadSupportConfiguration().supportAddress;
    Action("aclMailToVarkest")->setText(support);
    // Without a configured address the entry would be blank, so it is hidden.
    Action("aclMailToVarkest")->setVisible(!support.isEmpty());
}

// Menus are created with empty titles; the call to RetranslateUi at the end fills them, and it
// needs all five menus to exist.
void TfrmMain::CreateMenus()
{
    mmDatei = menuBar()->addMenu(QString());
    mmDatei->addAction(Action("aclOpen"));
    mmDatei->addAction(Action("aclEdit"));
    mmDatei->addAction(Action("aclNew"));
    mmMRU = mmDatei->addMenu(QString());
    mmMRU->setObjectName(QStringLiteral("mmMRU"));
    mmMRU->addActions(mruActions_);
    mmDatei->addSeparator();
    mmDatei->addAction(Action("aclTraceAndAudit"));
    mmDatei->addSeparator();
    mmDatei->addAction(Action("aclEditProgramPreferences"));
    mmDatei->addSeparator();
    mmSprachen = mmDatei->addMenu(QString());
    mmSprachen->setObjectName(QStringLiteral("mmSprachen"));
    for (const LanguageRow& row : kLanguages)
        mmSprachen->addAction(Action(QString::fromLatin1(row.action)));
    mmDatei->addSeparator();
    mmDatei->addAction(Action("aclCloseProgram"));

    mmHilfe = menuBar()->addMenu(QString());
    mmHilfe->addAction(Action("aclCheckForUpdate"));
    mmContact = mmHilfe->addMenu(QString());
    mmContact->addAction(Action("aclMailRequestFeature"));
    mmContact->addAction(Action("aclReportBug"));
    mmContact->addAction(Action("aclSendExceptionFiles"));
    mmContact->addAction(Action("aclMailToVarkest"));
    mmHilfe->addAction(Action("aclAbout"));
    RetranslateUi();
}

// Sets every translatable text of the window again from its German source, so it can be run after
// each language switch. caption_ must be renewed before the closing UpdateCaption, which builds
// the title from it.
void TfrmMain::RetranslateUi()
{
    caption_ = Tr(rsCaption);
    // The inner test looks at the first character of the caption, which is the terminator for an
    // empty one; such an action keeps its text.
    for (const ActionRow& row : ActionTable())
        if (*row.caption)
            Action(QString::fromLatin1(row.name))->setText(Tr(row.caption));
    mmDatei->setTitle(Tr("&Datei"));
    mmHilfe->setTitle(Tr("&Hilfe"));
    mmMRU->setTitle(Tr("Zuletzt geöffnete Monitor-Dateien"));
    mmSprachen->setTitle(Tr("&Sprachen"));
    mmContact->setTitle(Tr("Kontaktieren sie uns per E-Mail..."));
    tray_->SetHint(Tr(rsTrayHint));
    UpdateCaption();
}

// Joins the program caption and the active tab's title with " - ": a tab titled "a.zvk" gives the
// caption followed by " - a.zvk". With no active tab, or one without a title, the caption stands
// alone.
void TfrmMain::UpdateCaption()
{
    QWidget* child = ActiveMDIChild();
    setWindowTitle(child && !child->windowTitle().isEmpty() ? caption_ + QStringLiteral(" - ") + child->windowTitle()
                                                            : caption_);
}

// Looks at direct children only, so an action of the same name inside a child window is not picked
// up. Returns null when nothing matches.
QAction* TfrmMain::Action(const QString& name) const
{
    return findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
}

// --- start-up ---------------------------------------------------------------------------------

void TfrmMain::FormCreate()
{
    MRU = new TMRU(this);
    MRU->SetMaxItems(MainWindowMRUItems);
    MRU->SetRegistryPath(QString::fromLatin1(MainWindowMRUKey));

    // The skin name of the settings; this platform has no skin files, the look and feel is ours.
    SettingsStore& store = Settings();
    // Both are needed: the settings key to read from and the shared module that receives the skin.
    // If either is missing the skin stays as it is.
    if (store.keyExists(PropertyKey) && dmZVK_Common) {
        QString skin = QString::fromStdString(store.readString(PropertyKey, "Skin").value_or("Office2010Blue"));
        // The compact flag counts for this skin alone: "WXI" with SkinCompact true becomes
        // "WXICompact", while any other name passes unchanged.
        if (skin == QLatin1String("WXI") && store.readBool(PropertyKey, "SkinCompact").value_or(false))
            skin = QStringLiteral("WXICompact");
        dmZVK_Common->dxSkinController.SkinName = skin;
    }

    // Sets the localizer up once. The flag is raised only when a language folder was found, and
    // the destructor uses it to know whether a handler may need removing.
    if (!LocalizerActive) {
        const QString folder = LanguageFolderPath(options_.ProgramFolder);
        LanguageFolderExists = QDir(folder).exists();
        if (LanguageFolderExists) {
            Localizer& localizer = Localizer::instance();
            localizer.setIgnoreErrors(true);
            localizer.setLanguageDirectory(folder.toStdString());
            localizer.initialize();
            LocalizerActive = true;
        }
    }
    DeleteOutdatedLanguageFiles();
    AlarmPageInWebBrowser = false;
    Is64BitProgram = sizeof(void*) == 8;

    mmSprachen->menuAction()->setVisible(LanguageFolderExists);
    // Has to precede the handling of the command line below: it resets and refills OpenFileName,
    // so a file appended earlier would be lost.
    ChooseLanguage();
    // Needs Is64BitProgram, set just above, to choose the server paths.
    PrepareUpdateComponent();

    // Just the first parameter is considered, and ".zvk" may stand anywhere in it, in lower case.
    // Stored files "a.zvk;b.zvk" and the parameter "c.zvk" give "a.zvk;b.zvk;c.zvk".
    if (!options_.Parameters.isEmpty() && options_.Parameters.first().contains(QLatin1String(".zvk"))) {
        if (!OpenFileName.isEmpty())
            OpenFileName += ';';
        OpenFileName += options_.Parameters.first();
    }
    // Decided here from the settings just read, acted on in tiStartupTimer.
    UpdateCheckDue = IsUpdateCheckDue(UpdateInterval, LastUpdate, Now());
    BuildMRUMenu();
    tiStartup->start();
}

void TfrmMain::DeleteOutdatedLanguageFiles()
{
    // Only ever inside the language folder: without one there is nothing to delete.
    const QDir folder(LanguageFolderPath(options_.ProgramFolder));
    if (!folder.exists())
        return;
    const QDateTime program = QFileInfo(options_.ProgramFile).lastModified();
    // Without a valid time for the program there is nothing to compare with, so all files are
    // kept.
    if (!program.isValid())
        return;
    // Deletes a file that is strictly older than the program: with a program from 10:00, a file
    // from 09:59 goes and one from 10:00 stays.
    for (const char* name : kLanguageFiles) {
        const QFileInfo file(folder.filePath(QString::fromLatin1(name)));
        if (file.exists() && file.lastModified() < program)
            QFile::remove(file.filePath());
    }
}

// Picks the start-up language and loads the settings that go with it. The user's locale gives the
// default and a stored "Language" value overrides it; when no settings exist yet, the default is
// written and the other values get fixed starting values.
void TfrmMain::ChooseLanguage()
{
    QString lang;
    if (LanguageFolderExists) {
        lang = LanguageForLocaleCode(GetUserLanguageCode());
        OpenFileName.clear();
        SettingsStore& store = Settings();
        if (store.keyExists(PropertyKey)) {
            if (auto stored = store.readString(PropertyKey, "Language"))
                lang = QString::fromStdString(*stored);
            ReadProgramSettings();
        } else {
            GuardedSettingsWrite("Language", [&] { store.writeString(PropertyKey, "Language", lang.toStdString()); });
            OpenFileName.clear();
            MinimizeToTaskbar = false;
            ShowAlarms = true;
            LastUpdate = 0;
            UpdateInterval = 0;
        }
        if (dmZVK_Common)
            dmZVK_Common->cxLocalizer.FileName =
                QDir(options_.ProgramFolder).filePath(QStringLiteral("DevExpress Uebersetzung.ini"));
        // Registered before the switch on the next line, so that this first switch already reaches
        // LanguageSwitched.
        Localizer::instance().setOnLanguageSwitched([this](const std::string& name) { LanguageSwitched(name); });
        Localizer::instance().switchToExt(lang.toStdString());
    } else {
        ReadProgramSettings();
    }
    // Matches without regard to case, so a stored "en" finds "EN". Without a language folder lang
    // is empty, no row matches and ProgramLanguage keeps its value.
    for (const LanguageRow& row : kLanguages)
        if (lang.compare(QString::fromLatin1(row.ext), Qt::CaseInsensitive) == 0)
            ProgramLanguage = row.programLanguage;
}

// Supplies the places the settings go to and leaves the reading to the global function of the same
// name. It runs at start-up and again after the preferences dialog; the setters that use
// dmZVK_Common do nothing while it is null.
void TfrmMain::ReadProgramSettings()
{
    ProgramSettingsTargets targets;
    targets.setOpenFileName = [this](const QString& files) { OpenFileName = files; };
    targets.setVendorLib = [](const QString& lib) {
        if (dmZVK_Common)
            dmZVK_Common->FDPhysFBDriverLink.SetVendorLib(lib);
    };
    targets.setClassicScrollbars = [](bool classic) {
        if (dmZVK_Common)
            dmZVK_Common->dxSkinController.ClassicScrollbars = classic;
    };
    ::ReadProgramSettings(targets);
}

// Fills webUpdate_ from the settings. It runs at start-up and before each check from the menu,
// because the credentials are cleared once an update or a manual check has used them.
void TfrmMain::PrepareUpdateComponent()
{
    webUpdate_.ClearCredentials();
    SettingsStore& store = Settings();
    PasswordCrypt crypt;  // the update set-up's own component
    // A missing value, an empty one and one that cannot be deciphered all come back as an empty
    // string, so the caller sees no difference.
    auto deciphered = [&](const char* name) {
        const std::string stored = store.readString(PropertyKey, name).value_or(std::string());
        if (stored.empty())
            return QString();
        return DecryptWithKey(crypt, CryptKey::Update, CryptKey::StartupResting, QString::fromStdString(stored))
            .value_or(QString());
    };
    webUpdate_.Password = deciphered(UpdatePasswordValue);
    webUpdate_.Host = deciphered(UpdateHostValue);
    webUpdate_.UserName = deciphered(UpdateUserValue);
    // The two key values are taken as stored, without deciphering.
    webUpdate_.HostKeySha256 = QString::fromStdString(store.readString(PropertyKey, UpdateHostKeyValue).value_or(""));
    webUpdate_.PublicKey = QString::fromStdString(store.readString(PropertyKey, UpdatePublicKeyValue).value_or(""));
    webUpdate_.Port = 5544;
    // The switch is looked up in the window's own parameters and, together with the program's
    // bitness, selects both the control file and the server directory.
    const bool test = IsCommandLineSwitch(QStringLiteral("Test"), true, options_.Parameters);
    webUpdate_.URL = UpdateControlFilePath(Is64BitProgram, test);
    webUpdate_.Directory = UpdateServerDirectory(Is64BitProgram, test);
    // The hook runs last, so it can replace any of the values set above.
    if (options_.PrepareUpdate)
        options_.PrepareUpdate(webUpdate_);
}

void TfrmMain::tiStartupTimer()
{
    // An interval timer would tick again; stopping it makes this step run once.
    tiStartup->stop();
    ApplyStoredPlacement();
    // With no update server configured the check is skipped quietly and the profiles open.
    if (UpdateCheckDue && webUpdate_.IsConfigured())
        StartUpdateCheck(true);
    else
        ArmOpenMonitor();
}

// Starts the timer that opens the start-up profiles, if there are any. It is reached when no check
// is due, when the check fails or finds nothing, and when the user declines the update; accepting
// the update does not lead here.
void TfrmMain::ArmOpenMonitor()
{
    if (!OpenFileName.isEmpty())
        tiOpenMonitor->start();
}

// Asks the update server in a worker thread so that the window stays responsive. The worker uses
// its own copy of webUpdate_ and never touches the window; the copy travels back with the answer.
void TfrmMain::StartUpdateCheck(bool atStartup)
{
    QPointer<TfrmMain> self(this);
    QThread* worker = QThread::create([update = webUpdate_, self, atStartup]() mutable {
        QThread::currentThread()->setObjectName(QStringLiteral("UpdateCheck"));
        bool newer = false;
        QString error;
        // An exception must not leave the thread function. Its text becomes the error, and an
        // empty error means the check succeeded.
        try {
            newer = update.NewVersionAvailable();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        // Only a start-up check that got an answer counts as done; a failed one leaves the stored
        // time unchanged.
        if (atStartup && error.isEmpty())
            GuardedSettingsWrite("LastUpdate", [] { WriteLastUpdate(Settings(), QDateTime::currentDateTime()); });
        // Posted to qApp rather than to the window, which may be gone by then. The QPointer is
        // tested inside the posted function, on the GUI thread where the window is destroyed, so
        // it cannot vanish between test and call.
        QMetaObject::invokeMethod(
            qApp,
            [self, update, newer, error, atStartup] {
                if (self)
                    self->UpdateCheckAnswered(update, newer, error, atStartup);
            },
            Qt::QueuedConnection);
    });
    // The thread object deletes itself after finishing; nothing waits for it or keeps a pointer to
    // it.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// Receives the worker's answer on the GUI thread. A start-up check reports a failure to the debug
// output alone and carries on with the profiles; a check from the menu tells the user about each
// outcome.
void TfrmMain::UpdateCheckAnswered(const TWebUpdate& update, bool newer, const QString& error, bool atStartup)
{
    // Takes over the worker's copy with whatever the check stored in it, since RunUpdateWizard
    // continues from webUpdate_.
    webUpdate_ = update;
    if (atStartup) {
        if (!error.isEmpty())
            StartUpdateCheckFailed(error);
        else if (newer)
            UpdateQuestion();
        else
            ArmOpenMonitor();
    } else {
        if (!error.isEmpty()) {
            OutputDebugLine("Varkest: update check: " + error.toStdString());
            Beep();
            ShowError(Loc(rsUpdateCheckFailed));
        } else if (newer) {
            if (AskYesNo(Loc(rsNewVersion)))
                RunUpdateWizard();
        } else {
            ShowInformation(Loc(rsNoNewVersion));
        }
        // Clearing here does not disturb a wizard started above: its thread already holds its own
        // copy.
        webUpdate_.ClearCredentials();
        webUpdate_.Port = 21;
    }
    // Emitted in both cases, after any question or message has been answered.
    emit UpdateCheckFinished();
}

void TfrmMain::StartUpdateCheckFailed(const QString& error)
{
    // An offline machine must still open its start-up profiles; LastUpdate stays as it was.
    OutputDebugLine("Varkest: update check: " + error.toStdString());
    ArmOpenMonitor();
}

void TfrmMain::UpdateQuestion()
{
    if (AskYesNo(Loc(rsNewVersion)))
        RunUpdateWizard();
    else
        ArmOpenMonitor();
}

// Downloads and installs in a worker thread, then reports on the GUI thread. It needs webUpdate_
// with its credentials still in place, because it copies them for the worker before clearing the
// original.
void TfrmMain::RunUpdateWizard()
{
    QPointer<TfrmMain> self(this);
    const QString programFolder = options_.ProgramFolder;
    // The changed title is the sign that an update is running; UpdateCaption puts the normal one
    // back when the result arrives.
    setWindowTitle(Tr(rsUpdateCaption));
    QThread* worker = QThread::create([update = webUpdate_, self, programFolder]() mutable {
        QThread::currentThread()->setObjectName(QStringLiteral("UpdateDownload"));
        TUpdateInstallResult result;
        QString error;
        try {
            // The download is the inner call and completes first; if it throws, Install is not
            // reached.
            result = update.Install(update.DownloadUpdate(QDir::tempPath()), programFolder);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, result, error] {
                if (!self)
                    return;
                self->UpdateCaption();
                // Three outcomes: an error with its text, an installed version that needs a
                // restart, or files left in the download folder for the user to install.
                if (!error.isEmpty()) {
                    Beep();
                    ShowError(Format(rsUpdateFailed, error).toStdString());
                } else if (result.Installed) {
                    ShowInformation(Loc(rsUpdateInstalled));
                } else {
                    ShowInformation(Format(rsUpdateNotInstalled, result.DownloadFolder).toStdString());
                }
                emit self->UpdateWizardFinished();
            },
            Qt::QueuedConnection);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
    // The worker captured its copy when the thread was created, so the credentials need not stay
    // here during the download. A later check has to call PrepareUpdateComponent first.
    webUpdate_.ClearCredentials();
    webUpdate_.Port = 21;
}

void TfrmMain::aclCheckForUpdateExecute()
{
    // Restores the credentials and the port that an earlier check or update reset.
    PrepareUpdateComponent();
    if (!webUpdate_.IsConfigured()) {
        ShowInformation(Loc(rsNoUpdateServer));
        // Also signalled when no check takes place, so a listener is not left waiting.
        emit UpdateCheckFinished();
        return;
    }
    StartUpdateCheck(false);
}

void TfrmMain::tiOpenMonitorTimer()
{
    // Stopped before the work: a message shown while opening runs an event loop, in which another
    // tick would open the files a second time.
    tiOpenMonitor->stop();
    if (OpenFileName.isEmpty())
        return;
    WaitCursorScope wait;
    // Split at ";" only: blanks belong to the names and empty entries stay entries.
    const QStringList entries = OpenFileName.split(';');
    // "a.zvk;;b c.zvk" gives three entries: "a.zvk", an empty one and "b c.zvk".
    for (const QString& entry : entries) {
        // The switch can stand among the file names; it opens nothing and uses up no instance
        // number.
        if (entry == QLatin1String("/Test"))
            continue;
        ++MonitorInstance;
        OpenMonitor(entry);
    }
}

namespace {

// The restored frame, moved (and shrunk when it must) so that its title bar lies on an available
// screen: a placement stored on a screen that is gone, or a maximised window's (-1,-1), would
// otherwise leave it out of reach.
QRect KeptOnAScreen(QRect g)
{
    // A strip at the top left, at most 200 pixels wide and 30 high, stands for the part the user
    // needs to grab. If a screen contains all of it, the frame is returned unchanged.
    const QRect titleBar(g.topLeft(), QSize(std::min(g.width(), 200), 30));
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* screen : screens)
        if (screen->availableGeometry().contains(titleBar))
            return g;
    const QScreen* target = QGuiApplication::primaryScreen();
    // Prefers the first screen the frame still touches; if it touches none, the primary screen is
    // used.
    for (const QScreen* screen : screens)
        if (screen->availableGeometry().intersects(g)) {
            target = screen;
            break;
        }
    if (!target)
        return g;
    const QRect area = target->availableGeometry();
    // Shrinking must come before the clamping: a frame larger than the area would put the upper
    // limit below the lower one, which std::clamp does not allow.
    g.setSize(g.size().boundedTo(area.size()));
    // QRect::right() is left + width - 1, hence the + 1. For an area from 0 with width 1920 and a
    // frame 1000 wide, the limit is 1919 - 1000 + 1 = 920, so a left edge of 3000 becomes 920.
    g.moveLeft(std::clamp(g.left(), area.left(), area.right() - g.width() + 1));
    g.moveTop(std::clamp(g.top(), area.top(), area.bottom() - g.height() + 1));
    return g;
}

}  // namespace

// Restores what StorePlacement saved. Each value is optional: a missing one leaves the current
// state, edge or size in place, and without the key the window stays as the constructor set it.
void TfrmMain::ApplyStoredPlacement()
{
    SettingsStore& store = Settings();
    if (!store.keyExists(kPlacementKey))
        return;
    Qt::WindowStates state = windowState();
    if (auto stored = store.readDWord(kPlacementKey, "Self.WindowState")) {
        // The numbers are those StorePlacement writes; an unknown one keeps the current state.
        switch (*stored) {
        case 0: state = Qt::WindowNoState; break;
        case 1: state = Qt::WindowMinimized; break;
        case 2: state = Qt::WindowMaximized; break;
        default: break;
        }
    }
    // While maximised, geometry() would give the screen-filling frame, so the restored one is
    // preferred when Qt knows it.
    QRect g = normalGeometry().isValid() ? normalGeometry() : geometry();
    // Values are stored unsigned, and the cast brings negative positions back: 4294967288 becomes
    // -8. Moving keeps the size, and setting width or height afterwards keeps the top left corner.
    if (auto top = store.readDWord(kPlacementKey, "Self.Top"))
        g.moveTop(static_cast<int32_t>(*top));
    if (auto left = store.readDWord(kPlacementKey, "Self.Left"))
        g.moveLeft(static_cast<int32_t>(*left));
    if (auto width = store.readDWord(kPlacementKey, "Self.Width"))
        g.setWidth(static_cast<int32_t>(*width));
    if (auto height = store.readDWord(kPlacementKey, "Self.Height"))
        g.setHeight(static_cast<int32_t>(*height));
    // The restored size first, so that the window comes back to it when shown normal again.
    setWindowState(Qt::WindowNoState);
    setGeometry(KeptOnAScreen(g));
    // showMaximized would make a hidden window visible, so for one not yet shown just the state is
    // set. The minimised case below follows the same rule.
    if (state & Qt::WindowMaximized)
        isVisible() ? showMaximized() : setWindowState(Qt::WindowMaximized);
    else if (state & Qt::WindowMinimized)
        isVisible() ? showMinimized() : setWindowState(Qt::WindowMinimized);
}

void TfrmMain::StorePlacement()
{
    SettingsStore& store = Settings();
    // Minimised is tested first, so a window that is both minimised and maximised is stored as 1.
    const uint32_t state = isMinimized() ? 1 : isMaximized() ? 2 : 0;
    // A maximised or minimised window keeps its restored frame, not the screen's.
    const QRect g = state != 0 && normalGeometry().isValid() ? normalGeometry() : geometry();
    store.writeDWord(kPlacementKey, "Self.WindowState", state);
    store.writeDWord(kPlacementKey, "Self.Top", static_cast<uint32_t>(g.y()));
    store.writeDWord(kPlacementKey, "Self.Left", static_cast<uint32_t>(g.x()));
    store.writeDWord(kPlacementKey, "Self.Width", static_cast<uint32_t>(g.width()));
    store.writeDWord(kPlacementKey, "Self.Height", static_cast<uint32_t>(g.height()));
}

void TfrmMain::FormDestroy()
{
    // commit() comes last and is reached only if placement and recent files were both written
    // without an exception.
    GuardedSettingsWrite("the main window's placement and recent files", [this] {
        SettingsUpdate batch(Settings());
        StorePlacement();
        if (MRU)
            MRU->Save();
        batch.commit();
    });
}

// --- child windows ------------------------------------------------------------------------------

QList<QWidget*> TfrmMain::MDIChildren() const
{
    // Returns the content widgets in the order of creation. A tab can briefly be without its
    // widget, for instance while the child is being destroyed, and is then skipped.
    QList<QWidget*> children;
    for (QMdiSubWindow* sub : mdiArea_->subWindowList(QMdiArea::CreationOrder))
        if (sub->widget())
            children.append(sub->widget());
    return children;
}

// Null when no tab is active; callers have to allow for that.
QWidget* TfrmMain::ActiveMDIChild() const
{
    QMdiSubWindow* sub = mdiArea_->activeSubWindow();
    return sub ? sub->widget() : nullptr;
}

// Wraps the child in a tab, which becomes its parent, and makes it the active one.
void TfrmMain::ShowMDIChild(QWidget* child)
{
    QMdiSubWindow* sub = mdiArea_->addSubWindow(child);
    // Closing would otherwise just hide the tab; with this it is deleted and takes the child
    // along.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // A child that closes itself takes its tab with it. When the tab itself is being destroyed (and
    // destroys the child), it is no longer a sub-window, and the cast tells so.
    QPointer<QObject> tab(sub);
    connect(child, &QObject::destroyed, this, [tab] {
        if (auto* s = qobject_cast<QMdiSubWindow*>(tab.data()))
            s->close();
    });
    // Any child's change of title triggers this, but UpdateCaption reads the active tab alone, so
    // a background tab does not alter the window title.
    connect(child, &QWidget::windowTitleChanged, this, [this] { UpdateCaption(); });
    child->show();
    sub->show();
    mdiArea_->setActiveSubWindow(sub);
}

void TfrmMain::BringToFront(QWidget* child)
{
    for (QMdiSubWindow* sub : mdiArea_->subWindowList())
        if (sub->widget() == child)
            mdiArea_->setActiveSubWindow(sub);
}

// Opens a profile in a new tab and turns a failure into false. The caller raises MonitorInstance
// beforehand, so each attempt has its own number, even one that fails.
bool TfrmMain::OpenMonitor(const QString& fileName)
{
    try {
        TfrmMonitoring* window = TfrmMonitoring::Create(qApp, fileName, MonitorInstance);
        ShowMDIChild(window);
        // The language cannot be changed from the menu while a tab is open; tiCloseFormTimer
        // enables the menu again when no tool window is left.
        mmSprachen->setEnabled(false);
        return true;
    } catch (...) {
        // The window has given its own message, or brought the open one to the front.
        CloseNoticeIfShown();
        return false;
    }
}

void TfrmMain::CloseNoticeIfShown()
{
    if (dlgCloseingForm)
        dlgCloseingForm->close();
}

// An empty result means the user cancelled, and callers stop there. A ChooseProfile option
// replaces the dialog entirely.
QString TfrmMain::ChooseProfileFile()
{
    if (options_.ChooseProfile)
        return options_.ChooseProfile();
    QFileDialog dialog(this, Tr("Öffnen sie eine Monitoringdatei"));
    dialog.setObjectName(QStringLiteral("odMonitoring"));
    dialog.setNameFilter(Tr("Monitoring-Dateien") + QStringLiteral(" (*.zvk)"));
    dialog.setDefaultSuffix(QStringLiteral("zvk"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setDirectory(ProfileDialogFolder());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

// Takes the first recent entry whose folder still exists; the file itself may be gone.
QString TfrmMain::ProfileDialogFolder() const
{
    // The folder of the last profile opened; the working directory before any was.
    for (const QString& recent : MRU->Items())
        if (const QFileInfo file(recent); file.absoluteDir().exists())
            return file.absolutePath();
    return QDir::currentPath();
}

void TfrmMain::aclOpenExecute()
{
    const QString file = ChooseProfileFile();
    if (file.isEmpty())
        return;
    WaitCursorScope wait;
    ++MonitorInstance;
    // Entered before opening, so the file is listed even if OpenMonitor fails.
    MRU->AddItem(file);
    BuildMRUMenu();
    OpenMonitor(file);
}

void TfrmMain::aclMRUExecute(int index)
{
    if (index < 0 || index >= mruActions_.size())
        return;
    WaitCursorScope wait;
    // The full path is in the action's data; its text has doubled ampersands and would not work as
    // a file name.
    const QString file = mruActions_[index]->data().toString();
    if (!QFileInfo::exists(file)) {
        Beep();
        ShowError(Format(rsFileMissing, file).toStdString());
        // A file that no longer exists is dropped from the list, so the entry is not offered
        // again.
        MRU->RemoveItem(file);
        BuildMRUMenu();
        return;
    }
    ++MonitorInstance;
    OpenMonitor(file);
    MRU->AddItem(file);
    BuildMRUMenu();
}

// Brings the slots into line with the MRU list: all are hidden first, then as many shown as there
// are items and actions. Call it after each change to the list.
void TfrmMain::BuildMRUMenu()
{
    for (QAction* action : mruActions_)
        action->setVisible(false);
    const QStringList& items = MRU->Items();
    for (int i = 0; i < items.size() && i < mruActions_.size(); ++i) {
        QString caption = items[i];
        // A single "&" in a menu text marks the shortcut letter and disappears, so "R&D.zvk" is
        // written "R&&D.zvk".
        mruActions_[i]->setText(caption.replace('&', QStringLiteral("&&")));
        mruActions_[i]->setData(items[i]);
        mruActions_[i]->setVisible(true);
    }
    mmMRU->menuAction()->setEnabled(!items.isEmpty());
}

// Edits the profile of the active monitoring window if there is one, otherwise a file the user
// picks. The first argument tells the dialog which: true for an open window's file, false for a
// chosen one.
void TfrmMain::aclEditExecute()
{
    if (!options_.Dialogs.RegisterDatabase)
        return;
    // Exactly a monitoring window: a Trace and Audit tab asks for a file instead.
    if (auto* window = qobject_cast<TfrmMonitoring*>(ActiveMDIChild())) {
        options_.Dialogs.RegisterDatabase(true, window->Xml.fileName());
        return;
    }
    const QString file = ChooseProfileFile();
    if (!file.isEmpty())
        options_.Dialogs.RegisterDatabase(false, file);
}

void TfrmMain::aclNewExecute()
{
    if (options_.Dialogs.RegisterDatabase)
        options_.Dialogs.RegisterDatabase(false, QString());
}

void TfrmMain::aclTraceAndAuditExecute()
{
    WaitCursorScope wait;
    // There is one such window at most; a second request activates its tab.
    if (frmTraceAndAudit) {
        BringToFront(frmTraceAndAudit);
    } else {
        try {
            auto* window = new TfrmTraceAndAudit;
            ShowMDIChild(window);
            // Assigned after the tab was shown, so if creation throws, the pointer stays null and
            // the next request tries again.
            frmTraceAndAudit = window;
        } catch (...) {
        }
    }
    mmSprachen->setEnabled(false);
}

void TfrmMain::aclEditProgramPreferencesExecute()
{
    // The settings are read again only when the dialog returns true.
    if (options_.Dialogs.ProgramProperty && options_.Dialogs.ProgramProperty())
        ReadProgramSettings();
}

void TfrmMain::aclAboutExecute()
{
    if (options_.Dialogs.Info)
        options_.Dialogs.Info();
}

void TfrmMain::aclReportBugExecute()
{
    if (options_.Dialogs.ReportBug)
        options_.Dialogs.ReportBug();
}

void TfrmMain::aclMailRequestFeatureExecute()
{
    if (options_.Dialogs.ReportNewFeature)
        options_.Dialogs.ReportNewFeature();
}

// Sends the collected report files after a confirmation and deletes them once sending succeeded.
// If the user declines, there are none, or sending fails, the files stay.
void TfrmMain::aclSendExceptionFilesExecute()
{
    QString folder = options_.ExceptionFolder;
    if (!folder.endsWith('/'))
        folder += '/';
    if (!AskYesNo(Format(rsSendExceptionFiles, folder).toStdString()))
        return;
    const QDir dir(folder);
    // Includes files with hidden or system attributes, which a plain listing would leave out.
    const QStringList files =
        dir.entryList({QStringLiteral("*.el")}, QDir::Files | QDir::Hidden | QDir::System);
    if (files.isEmpty()) {
        Beep();
        ShowWarning(Loc(rsNoExceptionFiles));
        return;
    }
    bool sent = false;
    try {
        sent = options_.Dialogs.SendExceptionFilesMail();
    } catch (...) {
        // An exception counts as not sent, so the files are kept.
        sent = false;
    }
    if (!sent)
        return;
    // Only the files that were there to be attached; a report written meanwhile stays.
    for (const QString& name : files)
        QFile::remove(dir.filePath(name));
}

void TfrmMain::aclMailToVarkestExecute()
{
    // Read again at each click, so the mail goes to the address configured now, even if the menu
    // still shows the one from start-up.
    const QString address = ReadSupportConfiguration().supportAddress;
    if (!address.isEmpty())
        ShellOpen(QStringLiteral("mailto:") + address);
}

// --- language -----------------------------------------------------------------------------------

void TfrmMain::aclChangeLanguageExecute(const QString& ext)
{
    // Only asks for the switch; menus, texts and ProgramLanguage are updated in LanguageSwitched,
    // which the localizer calls back.
    Localizer::instance().switchToExt(ext.toStdString());
}

void TfrmMain::LanguageSwitched(const std::string& language)
{
    const LanguageRow& row = LanguageOfName(language);
    // setChecked does not emit triggered, so this cannot start another language switch.
    Action(QString::fromLatin1(row.action))->setChecked(true);
    RetranslateUi();
    BuildMRUMenu();
    if (dmZVK_Common && QFileInfo::exists(dmZVK_Common->cxLocalizer.FileName)) {
        // English has index -1: the grid translation is switched off and the old index left
        // untouched. German activates it with index 0.
        dmZVK_Common->cxLocalizer.Active = row.gridIndex >= 0;
        if (row.gridIndex >= 0)
            dmZVK_Common->cxLocalizer.LanguageIndex = row.gridIndex;
    }
    // Follows every switch: this platform has no grid translation file to make it conditional on.
    ProgramLanguage = row.programLanguage;
    // Monitoring windows are told to renew their own texts; other children are passed over.
    for (QWidget* child : MDIChildren())
        if (auto* window = qobject_cast<TfrmMonitoring*>(child))
            window->ChangeLangauge();
}

// --- closing ------------------------------------------------------------------------------------

bool TfrmMain::IsTraceParsing() const
{
    // One trace window with parsing in progress is enough to hold up closing the program.
    for (QWidget* child : MDIChildren())
        if (auto* trace = qobject_cast<TfrmTraceAndAudit*>(child); trace && trace->bParsingActive)
            return true;
    return false;
}

// Counts monitoring and trace tabs; a child of another type does not keep the language menu
// locked.
int TfrmMain::CountToolWindows() const
{
    int count = 0;
    for (QWidget* child : MDIChildren())
        if (qobject_cast<TfrmMonitoring*>(child) || qobject_cast<TfrmTraceAndAudit*>(child))
            ++count;
    return count;
}

// Begins the shutdown, unless a trace is still being parsed. ProgramClosing must be set before the
// tabs are closed, as it turns later close requests from hiding into ending; the timer then
// retries every 500 ms until the window can close.
void TfrmMain::aclCloseProgramExecute()
{
    if (IsTraceParsing()) {
        Beep();
        ShowWarning(Loc(rsTraceStillActive));
        return;
    }
    ProgramClosing = true;
    mdiArea_->closeAllSubWindows();
    tiCloseForm->start();
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    if (ProgramClosing && !IsTraceParsing()) {
        // Every child is asked again. While one refuses, or ends its last cycle hidden, the close
        // fails and tiCloseForm tries again.
        mdiArea_->closeAllSubWindows();
        if (MDIChildren().isEmpty())
            event->accept();
        else
            event->ignore();
        return;
    }
    // Outside a shutdown, the close button does not end the program: the event is refused and the
    // window goes to the taskbar or the tray.
    event->ignore();
    // Without a tray there would be no way back to a hidden window: minimise instead.
    if (MinimizeToTaskbar || !tray_->IsSystemTrayAvailable())
        showMinimized();
    else
        hide();
}

void TfrmMain::tiCloseFormTimer()
{
    // Stopping the timer does not end this tick: the rest still runs once, to unlock the language
    // menu and close the notice.
    if (!ProgramClosing)
        tiCloseForm->stop();
    const int count = CountToolWindows();
    mmSprachen->setEnabled(count == 0);
    // With no tool window left, the notice goes first and then the program closes. If tabs remain,
    // or there is no notice, close() is tried anyway during a shutdown and closeEvent asks the
    // tabs again.
    if (dlgCloseingForm && count == 0) {
        dlgCloseingForm->close();
        if (ProgramClosing)
            close();
    } else if (ProgramClosing) {
        close();
    } else if (dlgCloseingForm) {
        dlgCloseingForm->close();
    }
}

void TfrmMain::TrayIconDblClick()
{
    // Mirrors closeEvent: a window sent to the taskbar returns maximised, while one hidden in the
    // tray is shown in its former state and restored if that was minimised.
    if (MinimizeToTaskbar) {
        showMaximized();
    } else {
        show();
        if (isMinimized())
            showNormal();
    }
    // Showing alone may leave the window behind others, so it is raised and given the focus as
    // well.
    raise();
    activateWindow();
}

void TfrmMain::ApplicationEventsMessage()
{
    HandleInstanceMessage(this);
}
