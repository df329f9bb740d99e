#pragma once
// The profile dialog "Datenbank Informationen": creates a database profile from the defaults for
// new profiles in the settings store, or edits an existing one, on two pages; "Test" tries the
// connection and "Ermittle den Charset" asks the server for the database's character set.
#include "platform/FbClient.h"

#include <QColor>
#include <QDialog>
#include <QPushButton>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class MessageLayer;
class PasswordCrypt;
class SettingsStore;
class XMLDocument;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QThread;
class QWidget;

// Profile colours are Windows colour values (red in the lowest byte); QColor is RGB.
QColor BGRToColor(int bgr);
int ColorToBGR(const QColor& color);

// A button that shows a colour and offers the colour-selection dialog for any colour.
class TColorBox : public QPushButton {
    Q_OBJECT
public:
    explicit TColorBox(QWidget* parent = nullptr);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    int bgr() const { return ColorToBGR(color_); }
    void setBGR(int bgr) { setColor(BGRToColor(bgr)); }

private:
    QColor color_;
    void chooseColor();
};

// What the dialog takes from its surroundings; unset members are the real ones.
struct TRegisterDatabaseOptions {
    SettingsStore* Store = nullptr;      // default: Settings()
    MessageLayer* Messages = nullptr;    // default: Messages()
    PasswordCrypt* Crypt = nullptr;      // default: SharedPasswordCrypt()
    // The save dialog of a new profile; an empty result means cancelled.
    std::function<QString()> ChooseProfileFile;
    // The open dialog of the database file, starting in the given folder; empty: cancelled.
    std::function<QString(const QString& folder)> ChooseDatabaseFile;
    // The folder dialog of the export directory, starting at the given folder; empty: cancelled.
    std::function<QString(const QString& folder)> ChooseExportDirectory;
    int ConnectTimeoutSeconds = 15;
};

class TdlgRegisterDatabase : public QDialog {
    Q_OBJECT
public:
    TdlgRegisterDatabase(bool Msg, QWidget* AOwner, const QString& XML_Filename,
                         TRegisterDatabaseOptions options = {});
    ~TdlgRegisterDatabase() override;

    QString FN;
    bool ShowMsg = false;
    bool CheckTPM = false;

    // Handlers (public so tests drive them as a click would).
    void FormCreate();
    void btnOKClick();
    void rbProtocol_TCP_IPClick();
    void rbMonSlowClick();
    void edMonitoring_TPMPropertiesEditValueChanged();
    void cbExportIntervalPropertiesChange();
    void btnOpenDatabaseClick();
    void btnExportDirectoryClick();
    void btnGetDefaultColorsClick();
    void btnTestConnectionClick();
    void btnGetCharsetClick();

    // The connection the test and the character-set query use: exactly the values shown.
    FbConnectionDefinition CreateConnectionDef() const;
    // True while the connection test or the character-set query runs.
    bool ConnectionWorkRunning() const { return worker_ != nullptr; }

    // Controls, by the names the profile nodes map to.
    QTabWidget* pcProperties = nullptr;
    QWidget* tsPage1 = nullptr;
    QWidget* tsPage2 = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    QLineEdit* edFilename = nullptr;
    QRadioButton* rbProtocol_Local = nullptr;
    QRadioButton* rbProtocol_TCP_IP = nullptr;
    QLineEdit* edProtocol_Servername = nullptr;
    QSpinBox* edProtocol_Port = nullptr;
    QLineEdit* edDatabase = nullptr;
    QPushButton* btnOpenDatabase = nullptr;
    QLineEdit* edDatabaseAliasname = nullptr;
    QLineEdit* edUserName = nullptr;
    QLineEdit* edPassword = nullptr;
    QLineEdit* edRole = nullptr;
    QComboBox* cbCharset = nullptr;
    QSpinBox* edSQLDialect = nullptr;
    QPushButton* btnTestConnection = nullptr;
    QPushButton* btnGetCharset = nullptr;
    QRadioButton* rbMonSlow = nullptr;
    QRadioButton* rbMonNormal = nullptr;
    QRadioButton* rbMonFast = nullptr;
    QRadioButton* rbMonUserDef = nullptr;
    QSpinBox* edMonitoring_TPM = nullptr;
    QLabel* lblCausion = nullptr;
    QComboBox* cbExportInterval = nullptr;
    QLabel* lblIntervalDescribtion = nullptr;
    QLineEdit* teExportDirectory = nullptr;
    QPushButton* btnExportDirectory = nullptr;
    QLineEdit* teExportFilenamePraefix = nullptr;
    QCheckBox* cbExpAlarms = nullptr;
    QCheckBox* cbExpDatabases = nullptr;
    QCheckBox* cbExpTransactions = nullptr;
    QCheckBox* cbExpAttachments = nullptr;
    QCheckBox* cbExpStatements = nullptr;
    QCheckBox* cbExpCompiledStatements = nullptr;
    QCheckBox* cbExpSQLs = nullptr;
    QCheckBox* cbExpUsers = nullptr;
    QCheckBox* cbExpProcesses = nullptr;
    QCheckBox* cbExpClients = nullptr;
    QCheckBox* cbExpRoles = nullptr;

    QCheckBox* cbAlmExcessTableScan = nullptr;
    QCheckBox* cbAlmForcedWriteStatus = nullptr;
    QCheckBox* cbAlmInvalidCharset = nullptr;
    QCheckBox* cbAlmODSVersion = nullptr;
    QCheckBox* cbAlmServerLog = nullptr;
    QCheckBox* cbAlmServerVersion = nullptr;
    QCheckBox* cbAlmSlowStatments = nullptr;
    QCheckBox* cbAlmStuckTransactions = nullptr;
    QCheckBox* cbAlmSweepInterval = nullptr;
    QSpinBox* speAlmExcessTableScanPercent = nullptr;
    QSpinBox* speAlmExcessTableScanReads = nullptr;
    QSpinBox* speAlmServerLogRefresh = nullptr;
    QSpinBox* speAlmSlowStatmentTime = nullptr;
    QSpinBox* speAlmStuckTransactionsCount = nullptr;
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
    QPushButton* btnGetDefaultColors = nullptr;
    QCheckBox* cbShowFullPath = nullptr;
    QCheckBox* cbShowTableStats = nullptr;
    QCheckBox* cbLogEvent = nullptr;
    QCheckBox* cbShowStatementCharsetNONE = nullptr;

    // The 35 names of the character-set list, in list order.
    static const QStringList CharacterSets;

signals:
    // The connection test or the character-set query has ended (its messages are shown).
    void ConnectionWorkFinished();

public:
    // Refused while the connection test or the character-set query runs.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TRegisterDatabaseOptions options_;
    std::unique_ptr<XMLDocument> XML;
    QThread* worker_ = nullptr;

    SettingsStore& store() const;
    MessageLayer& messages() const;
    PasswordCrypt& crypt() const;

    void buildForm();
    QWidget* buildPage1();
    QWidget* buildPage2();

    void readProfile();
    void readProfilePassword();
    void readDefaultsForNewProfile();
    bool readDefaultMonitoring();
    bool readDefaultAlarms();
    bool readDefaultCharts();
    bool readDefaultColors();
    void readDefaultMiscellanea();
    void applyBuiltInMonitoring();
    void applyBuiltInAlarms();
    void applyBuiltInColors();
    void writeProfile(const QString& encryptedPassword);

    void updateProtocolControls();
    void checkTPMRadio(int tpm);
    void setExportInterval(int position);

    // The work runs on a worker thread with a connection of its own; its result (or nothing)
    // reaches the handler on the main thread, an exception the error message.
    using ConnectionWork = std::function<std::optional<QString>(const FbConnectionDefinition&)>;
    using ConnectionResult = std::function<void(const std::optional<QString>&)>;
    void runConnectionWork(ConnectionWork work, ConnectionResult onSuccess);
    void connectionWorkEnded();
    void showConnectionError(const QString& text);
};

// Creates, shows modally and frees the dialog, as the main window's actions do.
void ShowRegisterDatabase(bool showMsg, const QString& fileName, QWidget* parent = nullptr);
