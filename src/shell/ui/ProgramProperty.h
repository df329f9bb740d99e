#pragma once
// The program settings dialog "Programmeinstellungen": the program-wide settings and the defaults
// for new database profiles, both kept in the settings store. OK writes every value, applies the
// chosen skin and, while no child window is open, switches and checks the client library.
#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class MessageLayer;
class PasswordCrypt;
class SettingsStore;
class TColorBox;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QWidget;

// What the dialog takes from its surroundings; unset members are the real ones.
struct TProgramPropertyOptions {
    SettingsStore* Store = nullptr;       // default: Settings()
    MessageLayer* Messages = nullptr;     // default: Messages()
    PasswordCrypt* Crypt = nullptr;       // default: SharedPasswordCrypt()
    QString ProgramFolder;                // where the skin files lie; default: the program's folder
    std::function<QString()> UserLanguageCode;  // default: GetUserLanguageCode()
    // The open dialogs (profile to open at start, client library) and the folder dialog of the
    // export directory, each starting in the given folder; an empty result means cancelled.
    std::function<QString(const QString& folder)> ChooseStartFile;
    std::function<QString(const QString& folder)> ChooseVendorLib;
    std::function<QString(const QString& folder)> ChooseExportDirectory;
    // How many child windows the main window has open; nullopt when there is no main window.
    std::function<std::optional<int>()> OpenChildWindows;
    std::function<bool(const QString&)> ClientLibraryLoads;  // default: ClientLibraryLoads
};

class TdlgProgramProperty : public QDialog {
    Q_OBJECT
public:
    explicit TdlgProgramProperty(QWidget* AOwner = nullptr, TProgramPropertyOptions options = {});

    bool CheckTPM = false;

    // Handlers (public so tests drive them as a click would).
    void FormCreate();
    void btnOKClick();
    void btnOpenFileClick();
    void btnOpenVendorLibClick();
    void btnOpenExportDirectoryClick();
    void cbSkinnamePropertiesEditValueChanged();
    void rbProgramMinimizeNoAlarmsClick();
    void rbMail_No_E_MailClick();
    void rbMonSlowClick();
    void rbProtocol_LocalClick();

    // True while the client-library box is marked as empty (red background).
    bool VendorLibMarkedEmpty() const;

    QTabWidget* pcProgram = nullptr;
    QWidget* tsProgram = nullptr;
    QWidget* tsDefaultProperties = nullptr;
    QTabWidget* pcDefaultProperties = nullptr;
    QWidget* tsDefaultPage1 = nullptr;
    QWidget* tsDefaultPage2 = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    // Tab "Programmeinstellungen"
    QComboBox* cbLanguage = nullptr;
    QLineEdit* edOpenAtStart = nullptr;
    QPushButton* btnOpenFile = nullptr;
    QRadioButton* rbProgramMinimizeNoAlarms = nullptr;
    QRadioButton* rbProgramMinimizeWithAlarms = nullptr;
    QCheckBox* cbShowAlarms = nullptr;
    QLabel* lblClientLibrary = nullptr;
    QLineEdit* edVendorLib = nullptr;
    QPushButton* btnOpenVendorLib = nullptr;
    QLineEdit* edDefaultExportDirectory = nullptr;
    QPushButton* btnOpenExportDirectory = nullptr;
    QComboBox* cbUpdateInterval = nullptr;
    QComboBox* cbSkinname = nullptr;
    QCheckBox* cbSkinCompact = nullptr;
    QRadioButton* rbScrollbarOldStyle = nullptr;
    QRadioButton* rbScrollbarNewStyle = nullptr;
    QRadioButton* rbMail_No_E_Mail = nullptr;
    QRadioButton* rbMail_Send_E_Mail = nullptr;
    QLineEdit* edMailRecipients = nullptr;
    QLineEdit* edMailSender = nullptr;
    QLineEdit* edMailSMTP_Server = nullptr;
    QSpinBox* speMailPort = nullptr;
    QCheckBox* cbMailNeedAuth = nullptr;
    QLineEdit* edMailUser = nullptr;
    QLineEdit* edMailPassword = nullptr;

    // Defaults for new profiles, page 1
    QRadioButton* rbProtocol_Local = nullptr;
    QRadioButton* rbProtocol_TCP_IP = nullptr;
    QLineEdit* edProtocol_Servername = nullptr;
    QSpinBox* edProtocol_Port = nullptr;
    QLineEdit* edUserName = nullptr;
    QLineEdit* edPassword = nullptr;
    QLineEdit* edRole = nullptr;
    QComboBox* cbCharset = nullptr;
    QSpinBox* edSQLDialect = nullptr;
    QRadioButton* rbMonSlow = nullptr;
    QRadioButton* rbMonNormal = nullptr;
    QRadioButton* rbMonFast = nullptr;
    QRadioButton* rbMonUserDef = nullptr;
    QSpinBox* edMonitoring_TPM = nullptr;
    QLabel* lblCausion = nullptr;

    // Defaults for new profiles, page 2
    QCheckBox* cbAlmExcessTableScan = nullptr;
    QSpinBox* speAlmExcessTableScanPercent = nullptr;
    QSpinBox* speAlmExcessTableScanReads = nullptr;
    QCheckBox* cbAlmForcedWriteStatus = nullptr;
    QCheckBox* cbAlmInvalidCharset = nullptr;
    QCheckBox* cbAlmODSVersion = nullptr;
    QCheckBox* cbAlmServerLog = nullptr;
    QSpinBox* speAlmServerLogRefresh = nullptr;
    QCheckBox* cbAlmServerVersion = nullptr;
    QCheckBox* cbAlmSlowStatments = nullptr;
    QSpinBox* speAlmSlowStatmentTime = nullptr;
    QCheckBox* cbAlmStuckTransactions = nullptr;
    QSpinBox* speAlmStuckTransactionsCount = nullptr;
    QCheckBox* cbAlmSweepInterval = nullptr;
    QRadioButton* rbAlmSweewIntervalAutomatic = nullptr;
    QRadioButton* rbAlmSweepIntervalFix = nullptr;
    QSpinBox* speAlmSweepIntervalCount = nullptr;
    QCheckBox* cbChartIOActivity = nullptr;
    QCheckBox* cbChartLeadingIOConsumers = nullptr;
    QCheckBox* cbChartDatabaseObjects = nullptr;
    QCheckBox* cbChartUsedMemory = nullptr;
    QCheckBox* cbChartLargestTableScans = nullptr;
    QCheckBox* cbChartPendingTransactions = nullptr;
    QCheckBox* cbChartTransactionsActivity = nullptr;
    QCheckBox* cbChartShow3D = nullptr;
    QCheckBox* cbChartIOActivityThinLines = nullptr;
    QCheckBox* cbChartPendingTransactionsThinLines = nullptr;
    TColorBox* ccbOAT = nullptr;
    TColorBox* ccbExcessTableScan = nullptr;
    TColorBox* ccbStateIdle = nullptr;
    TColorBox* ccbStateActive = nullptr;
    TColorBox* ccbStateStalled = nullptr;
    TColorBox* ccbStateExecuting = nullptr;
    TColorBox* ccbStateFinished = nullptr;
    QCheckBox* cbShowFullPath = nullptr;
    QCheckBox* cbShowTableStats = nullptr;
    QCheckBox* cbLogEvent = nullptr;
    QCheckBox* cbShowStatementCharsetNONE = nullptr;

    // The language codes of the settings in the order of the language list.
    static const QStringList LanguageCodes;
    // The skin names of the files "*.skinres" in a folder (not its subfolders), sorted.
    static QStringList SkinNamesIn(const QString& folder);

private:
    TProgramPropertyOptions options_;

    SettingsStore& store() const;
    MessageLayer& messages() const;
    PasswordCrypt& crypt() const;

    void buildForm();
    QWidget* buildProgramPage();
    QWidget* buildDefaultsPage1();
    QWidget* buildDefaultsPage2();

    void readProgramSettings();
    void readMailPassword(const std::string& stored);
    void readDefaultMonitoring();
    void applyBuiltInMonitoring();
    void readDefaultPassword(const std::string& stored);
    void readDefaultSections();

    void writeProgramSettings();
    void writeDefaults();
    void applySkin();
    // False when the dialog must stay open.
    bool checkVendorLib();

    void selectTPMRadio(int tpm);
    void markVendorLib(bool empty);
    void showError(const QString& text);
};

// Creates, shows modally and frees the dialog, as the main window's action does; true on OK.
bool ShowProgramProperty(QWidget* parent = nullptr);
