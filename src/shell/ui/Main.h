#pragma once
// The program's main window: tabbed child windows (one monitoring window per open profile, at
// most one Trace and Audit window), the menus with every program-wide action, the
// notification-area icon, the recently used profiles, the language choice, the start-up sequence
// with the update check, and the close logic that lets the program end only through its close
// action.
#include "shell/WebUpdate.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QMdiArea;
class QMenu;
class QTimer;
class TMRU;

// The notification-area icon, behind an interface so that tests see the hide branch and the
// balloons without a desktop tray.
class TTrayIcon {
public:
    virtual ~TTrayIcon() = default;
    virtual bool IsSystemTrayAvailable() const = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual void SetHint(const QString& hint) = 0;
    // Shows a balloon with the warning icon.
    virtual void ShowBalloon(const QString& title, const QString& text, int timeoutMs) = 0;
    virtual void SetAnimate(bool animate) = 0;
    virtual bool Animate() const = 0;
    // A click or double-click on the icon (StatusNotifierItem trays only report single clicks).
    std::function<void()> OnActivated;
};

// The icon on the desktop's tray.
std::unique_ptr<TTrayIcon> CreateSystemTrayIcon(QObject* parent);

// The windows of other units the actions open; an action whose window is not given stays disabled.
struct TMainDialogs {
    // Profile dialog (ShowMsg, profile file; an empty name makes a new profile), shown modally.
    std::function<void(bool showMsg, const QString& fileName)> RegisterDatabase;
    // Program settings dialog, shown modally; true when it ended with OK.
    std::function<bool()> ProgramProperty;
    std::function<void()> Info;
    std::function<void()> ReportBug;
    std::function<void()> ReportNewFeature;
    // Mails the crash-report files; true when sent.
    std::function<bool()> SendExceptionFilesMail;
};

// Everything the window takes from its surroundings; defaults are the real ones.
struct TMainWindowOptions {
    QString ProgramFolder;        // default: the program's folder
    QString ProgramFile;          // default: the program file
    QString ExceptionFolder;      // default: "Exception" in the program's state directory
    QStringList Parameters;       // default: the command line without the program
    std::shared_ptr<TTrayIcon> Tray;                  // default: the desktop's tray
    std::function<QString()> ChooseProfile;           // default: the open dialog odMonitoring
    std::function<void(TWebUpdate&)> PrepareUpdate;   // tests point the update at their server
    TMainDialogs Dialogs;
};

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(TMainWindowOptions options = {});
    ~TfrmMain() override;

    // Fields
    TMRU* MRU = nullptr;
    int MonitorInstance = 0;
    QString OpenFileName;

    // The windows shown in the tabs, in tab order.
    QList<QWidget*> MDIChildren() const;
    QWidget* ActiveMDIChild() const;
    void ShowMDIChild(QWidget* child);
    void BringToFront(QWidget* child);
    TTrayIcon& TrayIcon() { return *tray_; }
    TWebUpdate& WebUpdate() { return webUpdate_; }
    QMenu* LanguageMenu() const { return mmSprachen; }

    // The actions, by the names the menus use.
    QAction* Action(const QString& name) const;

    void BuildMRUMenu();
    void LanguageSwitched(const std::string& language);
    void ReadProgramSettings();
    // The single-instance message: a minimised window is restored and comes to the front.
    void ApplicationEventsMessage();

    // Opens one profile as the open action and the start-up list do; false when it was refused.
    bool OpenMonitor(const QString& fileName);
    // Where the open dialog starts: the folder of the last profile opened.
    QString ProfileDialogFolder() const;

    // Action handlers
    void aclOpenExecute();
    void aclEditExecute();
    void aclNewExecute();
    void aclMRUExecute(int index);
    void aclTraceAndAuditExecute();
    void aclEditProgramPreferencesExecute();
    void aclChangeLanguageExecute(const QString& ext);
    void aclCloseProgramExecute();
    void aclCheckForUpdateExecute();
    void aclMailRequestFeatureExecute();
    void aclReportBugExecute();
    void aclSendExceptionFilesExecute();
    void aclMailToVarkestExecute();
    void aclAboutExecute();
    void TrayIconDblClick();

    // Timer handlers (public so tests drive them instead of waiting)
    void tiStartupTimer();
    void tiOpenMonitorTimer();
    void tiCloseFormTimer();
    QTimer* tiStartup = nullptr;
    QTimer* tiOpenMonitor = nullptr;
    QTimer* tiCloseForm = nullptr;

    // The start-up check's two outcomes on the main thread (public for tests).
    void UpdateQuestion();
    void StartUpdateCheckFailed(const QString& error);

signals:
    // The start-up or menu update check has ended (its result is on the main thread).
    void UpdateCheckFinished();
    // The download and install after a "Yes" has ended.
    void UpdateWizardFinished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TMainWindowOptions options_;
    std::shared_ptr<TTrayIcon> tray_;
    TWebUpdate webUpdate_;
    QMdiArea* mdiArea_ = nullptr;
    QMenu* mmDatei = nullptr;
    QMenu* mmHilfe = nullptr;
    QMenu* mmMRU = nullptr;
    QMenu* mmSprachen = nullptr;
    QMenu* mmContact = nullptr;
    QList<QAction*> mruActions_;
    QString caption_;

    void FormCreate();
    void FormDestroy();
    void CreateActions();
    void CreateMenus();
    void RetranslateUi();
    void UpdateCaption();
    bool IsTraceParsing() const;
    int CountToolWindows() const;
    void CloseNoticeIfShown();
    void ApplyStoredPlacement();
    void StorePlacement();
    void DeleteOutdatedLanguageFiles();
    void ChooseLanguage();
    void PrepareUpdateComponent();
    void StartUpdateCheck(bool atStartup);
    void UpdateCheckAnswered(const TWebUpdate& update, bool newer, const QString& error, bool atStartup);
    void RunUpdateWizard();
    void ArmOpenMonitor();
    QString ChooseProfileFile();
};

// The program's main window, or nullptr.
extern TfrmMain* frmMain;

// Settings of the update server (under "Software\dunmoor\varkest\property\"): host, account and
// password enciphered with the update key; the pinned host key fingerprint and the signing key in
// plain text.
inline constexpr const char* UpdateHostValue = "UpdateHost";
inline constexpr const char* UpdateUserValue = "UpdateUser";
inline constexpr const char* UpdatePasswordValue = "UpdatePassword";
inline constexpr const char* UpdateHostKeyValue = "UpdateHostKeySHA256";
inline constexpr const char* UpdatePublicKeyValue = "UpdatePublicKey";
