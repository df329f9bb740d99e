#pragma once
// The Trace and Audit window: at most one, a tabbed child of the main window. It runs trace
// sessions of the local server with the server's trace tool, shows the tool's raw text as it comes,
// feeds it to the parser pipeline and shows the parsed events and the statistics.
//
// What the main window relies on: the parsing flag that holds the program open, the refusal to
// close while parsing, and the close step that empties the global and wakes the main window's
// timer "tiCloseForm".
//
// Threads: one reader per trace run (it owns the start command's process), one for a stop command
// (bounded by StopTimeoutMs), the parser pipeline. They reach the window only by queued calls, and
// the window stops the tools and joins every thread before the shared state is freed.
#include <QWidget>

#include <QDateTime>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QTimer;
class PasswordCrypt;
class TParsingMainThread;
class TdlgCreateConfigFile;
class TTraceGridModelBase;
struct FbServiceDefinition;
class TTraceSessionEnd;
class TTraceToolRun;

// Registry key of the stored inputs, and the settings beside them.
inline constexpr const char* kTraceAndAuditKey = "Software\\dunmoor\\varkest\\TraceAndAudit";
// The password a first start shows (the server's factory password of SYSDBA).
inline constexpr const char* kTraceDefaultPasswordValue = "DefaultAdminPassword";
inline constexpr const char* kTraceDefaultPassword = "masterkey";
// The trace tool when the server's installation directory holds none.
inline constexpr const char* kTraceToolPathValue = "TraceToolPath";

class TfrmTraceAndAudit : public QWidget {
    Q_OBJECT
public:
    explicit TfrmTraceAndAudit(QWidget* parent = nullptr);
    ~TfrmTraceAndAudit() override;

    // True while a trace run is being parsed.
    bool bParsingActive = false;
    // The user cancelled the running analysis.
    std::atomic<bool> bAbortAnalyise{false};
    // Keep line breaks inside parsed texts.
    bool bWithCR_LF = true;
    bool Importing = false;
    QDateTime StartTime;
    // How long a stop command may take before it is reported as failed.
    int StopTimeoutMs = 30000;
    // Lines the raw-text view keeps; the raw output list keeps every line.
    int RawViewLineLimit = 10000;
    // After a successful stop, a start tool silent for this long is ended.
    int ToolSilenceMs = 10000;
    // A refused configuration's report without a new part for this long is complete.
    int RefusalQuietMs = 1000;

    // Top bar.
    QPushButton* btnExport;
    QCheckBox* cbRawOutputCollect;
    QPushButton* btnImport;
    QPushButton* btnInfo;
    // Settings panel.
    QLineEdit* teConfigfile;
    QPushButton* btnChooseConfigfile;
    QPushButton* btnCreateConfigFile;
    QLineEdit* teUsername;
    QLineEdit* tePassword;
    QSpinBox* spePort;
    QLineEdit* teHost;
    QPushButton* btnCRLF;
    QPushButton* btnStartTrace;
    QPushButton* btnStopTrace;
    QProgressBar* aiTraceIsRunning;
    QPushButton* btnCancelAnalysis;
    QLabel* lblAnalysingRows;
    QLabel* lblAnalysingRowsValue;
    QLabel* lblAnalysingEvents;
    QLabel* lblAnalysingEventsValue;
    QLabel* lblAnalyseTime;
    QLineEdit* teFirebirdVersion;
    QLineEdit* teFirebirdInstallPath;
    QLineEdit* teVendorLibrary;
    QSpinBox* speAutomaticStoppAfterCountOfEvents;
    // Results.
    QTabWidget* pcGrids;
    QWidget* tsRawOutput;
    QWidget* tsParsed;
    QWidget* tsStatistic;
    QPlainTextEdit* meRawOutput;
    QTableView* tvParsed;
    // The parsed view's find panel: rows holding the text in any column.
    QLineEdit* teParsedFind;
    QTabWidget* grStatisticHotspot;
    QTableView* tvStatistic;
    QTableView* tvHotspotStatement;
    QTableView* tvHotspotProcedure;
    QTableView* tvHotspotTrigger;
    QTableView* tvTableStatistic;
    QTimer* tiUpdateRawData;
    QTimer* tiStop;

    void btnStartTraceClick();
    void btnStopTraceClick();
    void btnCancelAnalysisClick();
    void btnChooseConfigfileClick();
    void btnCreateConfigFileClick();
    void btnCRLFClick();
    bool CheckFirebirdServer();
    void SetControls(bool Enable);
    void ResetAnalysis();
    void AutomaticStop();
    void tiStopTimer();
    void tiUpdateRawDataTimer();
    void ClearFirebirdSettings();
    void pcGridsChange();
    // Ends the start tool when it has been silent for ToolSilenceMs since a successful stop (or
    // since its last line after it); the silence timer's tick.
    void EndSilentTool();
    // Called by the raw-data tick between its grid refresh and its end test (tests put the last
    // fold of a run there).
    std::function<void()> BeforeEndTest;
    // Runs the configuration dialog; true when it ended with OK. Tests replace it (no modal box).
    std::function<bool(TdlgCreateConfigFile&)> ExecConfigDialog;
    // A stop command has been given and the window has not yet taken in how it ended (its thread
    // may be done while its report still waits in the event queue).
    bool StopRunning() const { return stopPending_; }
    // Lines of the raw output list that the raw-data tick has put into the memo.
    size_t RawLinesShown() const { return rawShown_; }
    // Marks the end of an imported file behind its lines; callable from the import thread.
    void QueueEndOfImport();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool dxFormCloseQuery();
    void BuildControls();
    void RestoreInputs();
    void StoreInputs();
    void StartTraceThread(QString executable, std::vector<std::string> arguments, QString password);
    void StopFinished(bool succeeded, bool timedOut, const QString& output);
    // Ends a tool of an earlier run and joins its reader, before a new run resets the analysis.
    void EndEarlierRun();
    // The configuration's patterns put to the server before a start; false (and reported) when
    // it refuses one.
    bool CheckConfigPatterns(const QString& config);
    // Reports, once per run, the lines with which the server refused the configuration.
    void ReportRefusedConfiguration(size_t from, size_t count);
    void QueueEndOfSession(const std::vector<std::string>& lastLines);
    // Appends the raw-output lines not shown yet (the last RawViewLineLimit of them); their count.
    size_t ShowNewRawLines(bool& rawBusy);
    // The raw lines from..count as text, under RawOutputLock.
    QString DecodeRawLines(size_t from, size_t count);
    void StopTimedOut();
    void EndTraceTool();
    void JoinThreads();
    void RefreshShownGrid(bool parsedToo);
    void RefreshParsedGrid();
    void ApplyAutoHeight();
    QString ToolExecutable() const;
    FbServiceDefinition LocalService() const;

    std::unique_ptr<PasswordCrypt> AESPassword;
    std::unique_ptr<TParsingMainThread> ParsingMainThread;
    TTraceGridModelBase* parsedModel_ = nullptr;
    TTraceGridModelBase* statisticModels_[5] = {};
    QTableView* statisticViews_[5] = {};
    QLabel* statisticFooters_[5] = {};
    std::unique_ptr<TTraceToolRun> startRun_;
    std::unique_ptr<TTraceSessionEnd> sessionEnd_;
    QTimer* tiToolSilence_ = nullptr;
    std::chrono::steady_clock::time_point stopSucceededAt_;
    std::thread startThread_;
    std::unique_ptr<TTraceToolRun> stopRun_;
    std::thread stopThread_;
    std::atomic<bool> stopDone_{true};  // the stop command's thread has ended
    bool stopPending_ = false;
    QTimer* stopTimeout_ = nullptr;
    size_t rawShown_ = 0;
    bool configRefusalShown_ = false;
    bool refusalFollowed_ = false;  // an event came after the refusal's last part
    std::chrono::steady_clock::time_point lastRefusalLine_;
    std::string refusedLines_;
    std::string rawCharset_;  // of the last attachment line the raw view decoded
    int stopGeneration_ = 0;
};

// The open window, or nullptr.
extern TfrmTraceAndAudit* frmTraceAndAudit;
