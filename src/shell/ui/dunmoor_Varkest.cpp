#include "shell/ui/dunmoor_Varkest.h"

#include "platform/Localizer.h"
#include "platform/LogSink.h"
#include "platform/MessageLayer.h"
#include "platform/qt/QtLocalizer.h"
#include "platform/qt/QtMessageLayer.h"
#include "platform/qt/SingleInstance.h"
#include "platform/qt/TerminationSignals.h"
#include "shell/ZVK_Common.h"
#include "shell/ZVK_Declaration.h"
#include "shell/dunmoor_Varkest.h"
#include "platform/CrashReporter.h"
#include "shell/ZVK_Mail.h"
#include "shell/ui/Info.h"
#include "shell/UserCryptKeys.h"
#include "shell/ui/Main.h"
#include "shell/ui/ProgramProperty.h"
#include "shell/ui/RegisterDatabase.h"
#include "shell/ui/ReportBug.h"
#include "shell/ui/ReportNewFeature.h"
#include "shell/ui/dunmoor_Varkest.dxSettings.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHash>
#include <QPointer>

#include <memory>
#include <string>

namespace {

void SwitchLocalizerOn(const QString& programFolder)
{
    const QString folder = LanguageFolderPath(programFolder);
    LanguageFolderExists = QDir(folder).exists();
    LocalizerActive = false;
    if (!LanguageFolderExists)
        return;
    Localizer& localizer = Localizer::instance();
    localizer.setIgnoreErrors(true);
    localizer.setLanguageDirectory(folder.toStdString());
    localizer.initialize();
    LocalizerActive = true;
}

// A signal from outside ends the program as its close action does (layouts stored, the trace tool
// ended, the single-instance socket removed). A message box waiting for an answer would hold the
// end back until someone answers it: it is closed first, as if declined.
void EndOnSignal(int signal)
{
    OutputDebugLine("Varkest: signal " + std::to_string(signal) + " received, closing");
    for (int boxes = 0; boxes < 16; ++boxes) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            break;
        modal->close();
    }
    if (frmMain) {
        if (QAction* close = frmMain->Action(QStringLiteral("aclCloseProgram"))) {
            close->trigger();
            return;
        }
    }
    QCoreApplication::quit();
}

void RestoreCursor()
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

} // namespace

// At most one window of each report kind; a closed one is deleted and the next use makes a new one.
template <class Dialog>
std::function<void()> OneReportWindow()
{
    auto window = std::make_shared<QPointer<Dialog>>();
    return [window] {
        if (window->isNull()) *window = new Dialog(frmMain);
        (*window)->show();
        (*window)->raise();
        (*window)->activateWindow();
    };
}

QWidget* CreateMainWindow()
{
    TMainWindowOptions options;
    options.Dialogs.RegisterDatabase = [](bool showMsg, const QString& fileName) {
        ShowRegisterDatabase(showMsg, fileName, frmMain);
    };
    options.Dialogs.ProgramProperty = [] { return ShowProgramProperty(frmMain); };
    options.Dialogs.Info = [] {
        QStringList parameters = QCoreApplication::arguments();
        if (!parameters.isEmpty()) parameters.removeFirst();
        TdlgInfoFenster info(parameters, frmMain);
        info.exec();
    };
    options.Dialogs.ReportBug = OneReportWindow<TdlgReportBug>();
    options.Dialogs.ReportNewFeature = OneReportWindow<TdlgReportNewFeature>();
    options.Dialogs.SendExceptionFilesMail = [] { return SendExceptionFilesMail(); };
    return new TfrmMain(std::move(options));
}

int RunVarkest(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("dunmoor_Varkest"));
    app.setOrganizationName(QStringLiteral("dunmoor"));
    // The secret service answers through an event loop of its own: asked before the signals are
    // ours, so that no close request is handled before the program's own loop can end.
    LoadUserCryptKeys();
    // Before the first database connection: the client library's handlers chain to ours.
    TerminationSignals termination(EndOnSignal);

    // Before any menu exists: Qt's shortcut texts get the user's Ctrl name.
    InstallShortcutPrefix(GetUserLanguageCode());
    ApplyLookAndFeel(app);

    SwitchLocalizerOn(QCoreApplication::applicationDirPath());
    InstallLocalizerTranslator();

    QApplication::setOverrideCursor(Qt::WaitCursor);
    InstanceMessage = qHash(QString::fromLatin1(VarkestInstanceName)) | 0xC000u;

    SingleInstance instance(QString::fromLatin1(VarkestInstanceName));
    if (!instance.acquire()) {
        // Another instance runs and was told to come to the front; this start passes nothing on.
        RestoreCursor();
        return 0;
    }

    installCrashReporter(exceptionFolder(), "dunmoor_Varkest", ProgramVersionText().toStdString());
    SetMessageLayer(std::make_shared<QtMessageLayer>());
    auto common = std::make_unique<TdmZVK_Common>();
    dmZVK_Common = common.get();

    std::unique_ptr<QWidget> mainWindow(CreateMainWindow());
    QObject::connect(&instance, &SingleInstance::activationRequested, mainWindow.get(),
                     [window = mainWindow.get()] { HandleInstanceMessage(window); });
    mainWindow->show();
    RestoreCursor();

    const int result = app.exec();
    mainWindow.reset();
    common.reset();
    RestoreCursor();
    return result;
}
