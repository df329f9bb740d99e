/*
 * Runs a Firebird trace session from a window and shows its output as raw text, a parsed grid and
 * five statistic grids. The start tool's output is read on its own thread into RawOutputList and
 * the line queue; the parser thread turns the queue into the lists behind the grids, and a timer
 * tick in the window's thread shows what is new. Stopping runs a second tool on a second thread,
 * and sessionEnd_ brings its report together with the end of the start tool's output. The lists
 * are shared under RawOutputLock, ParsedLock and StatisticLock. A new run first ends and joins the
 * old threads, then clears the lists, then starts its tool.
 */
#include "trace/ui/TaceAndAudit.h"
#include "platform/qt/QtLocalizer.h"

#include "platform/FbClient.h"
#include "platform/Localizer.h"
#include "platform/MessageLayer.h"
#include "platform/SettingsStore.h"
#include "shell/SettingsGuard.h"
#include "shell/PasswordCrypt.h"
#include "shell/ui/Main.h"
#include "trace/Declaration.h"
#include "trace/Parsing.h"
#include "trace/TraceConfigCheck.h"
#include "trace/TraceTool.h"
#include "trace/ui/CreateConfigFile.h"
#include "trace/ui/TraceGridModel.h"
#include "trace/ui/TraceImportExport.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>

// Set back to null in closeEvent and in the destructor, in both only while it still points to that
// window, so a window already closed but not yet deleted is not found through it.
TfrmTraceAndAudit* frmTraceAndAudit = nullptr;

namespace {

// Limits what one line may take up in the raw view only; RawOutputList keeps the line at full
// length.
constexpr size_t RawViewLineBytes = kTraceViewTextBytes;

// Appends the UTF-8 line, cut at a character boundary within RawViewLineBytes and marked with "…";
// cut says that the line was longer than what it holds (its conversion began from a part only).
template <class Bytes>
void AppendRawViewLine(Bytes& bytes, std::string_view line, bool cut = false)
{
    // With cut set, even a line within the limit gets the mark: DecodeRawLines converts only the
    // first part of a long line, and the converted text may well be short enough to look complete.
    if (!cut && line.size() <= RawViewLineBytes) {
        // The length is cast to the container's own size type, which is signed for QByteArray and
        // unsigned for std::string.
        bytes.append(line.data(), decltype(bytes.size())(line.size()));
        return;
    }
    bytes.append(line.data(), decltype(bytes.size())(TraceViewCutEnd(line)));
    bytes.append("\xE2\x80\xA6");
}

// These texts are the keys for the translation: they pass through Loc or Tr where they are shown,
// and a %s is filled in only after that.
const char* const rsConfigPathWithBlank =
    "Die Konfigurationsdatei darf keine Leerzeichen im Pfad und Dateinamen enthalten!";
const char* const rsConfigFileMissing = "Die Konfigurationsdatei %s existiert nicht!";
const char* const rsNoConnection = "Es konnte keine Verbingung zum Firebird-Server aufgebaut werden!";
const char* const rsMustBeLocal = "Firebird-Server muss lokal installiert sein";
const char* const rsVersionNotSupported = "Die aktuell gewählte Firebird-Server Version wird nicht unterstützt.";
const char* const rsSessionIdUnknown =
    "Die Trace-ID wurde noch nicht ermittelt, sie können im Moment noch nicht stoppen.";
const char* const rsConfigRefused = "Der Server hat die Trace-Konfiguration abgelehnt:";
const char* const rsStopFailed = "Der Trace konnte nicht gestoppt werden. Ausgabe des Trace-Werkzeugs:";
const char* const rsParsedNotRefreshed =
    "Die Ansicht wird bei laufender Analyse aus Performancegründen nicht aktualisiert.";
const char* const rsCloseRefused = "Die Analyse ist noch aktiv, schliessen des Fensters ist momentan nicht möglich!";


// Finds the texts with which a refused configuration is reported. They may stand anywhere in the
// line, but the case must match.
bool IsRefusalLine(std::string_view line)
{
    return line.find("Error creating trace session") != std::string_view::npos ||
           line.find("illegal line") != std::string_view::npos ||
           line.find("error while compiling regular expression") != std::string_view::npos;
}

// Replaces the first %s only and does not scan the inserted value, so a file name that itself
// contains %s stays as it is. A translation without the placeholder comes back unchanged.
QString FillPlaceholder(QString text, const QString& value)
{
    const int at = text.indexOf(QLatin1String("%s"));
    return at < 0 ? text : text.replace(at, 2, value);
}

// Hands the widget back with its own type, so that creating, naming and storing a control fit into
// one expression.
template <class T>
T* Named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QPushButton* NewButton(QWidget* parent, const char* name, const QString& caption)
{
    return Named(new QPushButton(caption, parent), name);
}

// Puts a sort proxy between the view and the model: sorting and searching reorder or hide rows in
// the view only, while the model keeps the order of its list. The view's model() is therefore the
// proxy, never the model passed in here.
QTableView* NewGridView(QWidget* parent, const char* name, TTraceGridModelBase* model, int sortColumn,
                        Qt::SortOrder order)
{
    auto* view = Named(new QTableView(parent), name);
    auto* proxy = new TTraceSortProxy(view);
    proxy->setSourceModel(model);
    view->setModel(proxy);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->verticalHeader()->setVisible(true);  // the row indicator
    view->setSortingEnabled(true);
    view->sortByColumn(sortColumn, order);
    return view;
}

// Deduces the source type from the pointer and returns the common base, so that models over
// different sources can stand in one array.
template <class DataSource>
TTraceGridModelBase* NewModel(DataSource* source, QObject* parent)
{
    return new TTraceGridModel<DataSource>(source, parent);
}

// The cast is unchecked: DataSource must be the type the model was created with in NewModel.
// Column numbers are the same in view and model because the proxy is set directly on it.
template <class DataSource>
void HideColumns(QTableView* view, TTraceGridModelBase* model)
{
    auto* typed = static_cast<TTraceGridModel<DataSource>*>(model);
    for (int c = 0; c < typed->columnCount(); ++c)
        view->setColumnHidden(c, typed->IsHidden(c));
}

void AppendRawOutput(std::string_view line)
{
    std::lock_guard<TCriticalSection> lock(RawOutputLock);
    RawOutputList->Add(line);
}

// Where the start tool's output goes: every line to the raw output and the parser, a text without
// terminator and the runner's own reports to the raw output only.
TTraceToolSink ToolSink()
{
    // The raw list gets the line before the parser does. Once the parser has worked off a line,
    // that line is sure to be in the list, and the tick that ends the run relies on this.
    return {[](std::string_view line) {
                AppendRawOutput(line);
                AppendToLineQueue(line);
            },
            [](std::string_view text) { AppendRawOutput(text); }};
}

// The stop command's output is kept apart: where it goes depends on how the stop ended.
TTraceToolSink CollectingSink(std::vector<std::string>& lines)
{
    // Only a reference is held, so the vector must outlive the tool's run; the stop thread keeps
    // it as a local variable around Run.
    auto keep = [&lines](std::string_view text) { lines.emplace_back(text); };
    return {keep, keep};
}

QString JoinedOutput(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text.append(line).append("\n");
    return QString::fromUtf8(text);
}

// A list's modified flag, read and cleared under the lock the caller holds.
struct StatisticSlot {
    std::function<bool()> Modified;
    std::function<void()> Clear;
    std::function<void()> ClearModified;
};

// The index is that of the tabs in grStatisticHotspot and of statisticModels_: 0 events, 1
// statements, 2 procedures, 3 triggers, 4 tables. The caller holds StatisticLock while it uses the
// slot, as the functions take no lock themselves.
StatisticSlot SlotOf(int index)
{
    switch (index) {
    case 0:
        return {[] { return StatisticList->Modified(); }, [] { StatisticList->Clear(); },
                [] { StatisticList->SetModified(false); }};
    case 1:
        return {[] { return HotspotStatementList->Modified(); }, [] { HotspotStatementList->Clear(); },
                [] { HotspotStatementList->SetModified(false); }};
    case 2:
        return {[] { return HotspotProcedureList->Modified(); }, [] { HotspotProcedureList->Clear(); },
                [] { HotspotProcedureList->SetModified(false); }};
    case 3:
        return {[] { return HotspotTriggerList->Modified(); }, [] { HotspotTriggerList->Clear(); },
                [] { HotspotTriggerList->SetModified(false); }};
    default:
        return {[] { return TableStatisticList->Modified(); }, [] { TableStatisticList->Clear(); },
                [] { TableStatisticList->SetModified(false); }};
    }
}

// Joins a tool's reader; a tool that ignores SIGTERM for seconds is killed, so closing never hangs.
void JoinToolThread(std::thread& thread, TTraceToolRun* run)
{
    // Not joinable means that the thread was never started or has been joined already; joining it
    // again would throw.
    if (!thread.joinable())
        return;
    // This function does not ask the tool to end; EndTraceTool does that beforehand. Here the tool
    // gets up to 5 seconds, looked at every 10 milliseconds, before it is killed.
    QElapsedTimer waited;
    waited.start();
    while (run && run->ToolRunning() && waited.elapsed() < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (run && run->ToolRunning())
        run->Kill();
    // Even after the tool is gone the thread still has its closing steps to do, such as reporting
    // the end of the output, so the join is needed in every case.
    thread.join();
}

}  // namespace

// Builds the window in an order that matters: analysis state, controls, stored inputs, callbacks,
// parser thread, and only then the connections that react to changed inputs.
TfrmTraceAndAudit::TfrmTraceAndAudit(QWidget* parent)
    : QWidget(parent), AESPassword(std::make_unique<PasswordCrypt>())
{
    setObjectName(QStringLiteral("frmTraceAndAudit"));
    setWindowTitle(QStringLiteral("Trace and Audit"));

    // BuildControls hands the global data sources to the grid models, so they have to be set up
    // before it runs.
    CreateTraceAnalysisState();
    BuildControls();
    teVendorLibrary->setText(QString::fromStdString(FbDriverLink::vendorLib()));
    RestoreInputs();
    // The defaults only fill what the stored inputs left empty.
    if (teHost->text().isEmpty())
        teHost->setText(QStringLiteral("localhost"));
    if (teUsername->text().isEmpty())
        teUsername->setText(QStringLiteral("SYSDBA"));

    // The parser threads must never wait for the window: their calls are queued to it. Both are set
    // before the threads exist, which read them.
    QPointer<TfrmTraceAndAudit> self(this);
    // The window is tested twice: when the call is posted and again when it is carried out, since
    // the window may have been destroyed while the call waited in the queue.
    StopTraceCallback = [self] {
        if (self)
            QMetaObject::invokeMethod(self, [self] { if (self) self->AutomaticStop(); }, Qt::QueuedConnection);
    };
    // The text is put together here and captured by value, because the two strings belong to the
    // calling thread and need not live until the message is shown.
    TraceThreadExceptionHandler = [self](const std::string& threadName, const std::string& message) {
        const QString text = QString::fromStdString(threadName + ": " + message);
        if (self)
            QMetaObject::invokeMethod(self, [text] { ShowError(text.toStdString()); }, Qt::QueuedConnection);
    };
    ParsingMainThread = std::make_unique<TParsingMainThread>();
    ParsingMainThread->Start();

    // The version and path shown belong to the inputs they were asked with. A change clears them,
    // and with that CheckFirebirdServer asks the server again at the next start.
    for (QLineEdit* edit : {teUsername, tePassword, teHost})
        connect(edit, &QLineEdit::textChanged, this, &TfrmTraceAndAudit::ClearFirebirdSettings);
    for (QSpinBox* spin : {spePort, speAutomaticStoppAfterCountOfEvents})
        connect(spin, &QSpinBox::valueChanged, this, &TfrmTraceAndAudit::ClearFirebirdSettings);

    InstallTraceImportExport(*this);

    // The first page is already the current one, so setting the index sends no signal;
    // pcGridsChange is called by hand to bring the buttons into line with the page.
    pcGrids->setCurrentIndex(0);
    pcGridsChange();
    // From this many lines on, the text control drops its oldest lines by itself.
    meRawOutput->setMaximumBlockCount(RawViewLineLimit);
    // Matches the caption that btnCRLF was created with; btnCRLFClick changes both together.
    bWithCR_LF = true;
}

// Takes the window down from the writers to the readers: tools, their threads, the import, the
// parser, the callbacks, the views, and the lists last.
TfrmTraceAndAudit::~TfrmTraceAndAudit()
{
    // Reads the input controls, so it comes while they still exist.
    StoreInputs();
    // The request to end goes out before the join, so that both tools are already shutting down
    // while JoinThreads waits.
    EndTraceTool();
    JoinThreads();
    EndTraceImport(*this);
    // The start thread's last step may queue the end of the session in ParsingMainThread, so the
    // parser is taken down only after the tool threads are joined.
    if (ParsingMainThread) {
        ParsingMainThread->Terminate();
        ParsingMainThread->WaitFor();
        ParsingMainThread.reset();
    }
    // The parser threads read both callbacks; they may be emptied only once those threads have
    // ended.
    StopTraceCallback = nullptr;
    TraceThreadExceptionHandler = nullptr;
    // The views stop reading before the lists go.
    for (QTableView* view : {tvParsed, tvStatistic, tvHotspotStatement, tvHotspotProcedure, tvHotspotTrigger,
                             tvTableStatistic})
        view->setModel(nullptr);
    // Nothing may use the lists or their locks from here on: the writing threads are joined and
    // the views have let go of their models.
    FreeTraceAnalysisState();
    if (frmTraceAndAudit == this)
        frmTraceAndAudit = nullptr;
}

// Creates the controls, lays them out and connects them last. Adding the first page to a tab
// control already changes its current page, and pcGridsChange would then use controls that do not
// exist yet.
void TfrmTraceAndAudit::BuildControls()
{
    // Top bar.
    auto* paTopPanel = Named(new QWidget(this), "paTopPanel");
    btnExport = NewButton(paTopPanel, "btnExport", Tr("Export"));
    cbRawOutputCollect = Named(new QCheckBox(Tr("Nur Rohdaten Aufzeichnung"), paTopPanel), "cbRawOutputCollect");
    btnImport = NewButton(paTopPanel, "btnImport", Tr("Import"));
    btnInfo = NewButton(paTopPanel, "btnInfo", Tr("Info"));
    auto* top = new QHBoxLayout(paTopPanel);
    top->addWidget(btnExport);
    top->addWidget(cbRawOutputCollect);
    top->addWidget(btnImport);
    top->addStretch();
    top->addWidget(btnInfo);

    // Settings panel.
    auto* paSettings = Named(new QWidget(this), "paSettings");
    teConfigfile = Named(new QLineEdit(paSettings), "teConfigfile");
    btnChooseConfigfile = NewButton(paSettings, "btnChooseConfigfile", QStringLiteral("..."));
    btnCreateConfigFile = NewButton(paSettings, "btnCreateConfigFile", Tr("Erzeuge Konfigurationsdatei"));
    teUsername = Named(new QLineEdit(paSettings), "teUsername");
    tePassword = Named(new QLineEdit(paSettings), "tePassword");
    tePassword->setEchoMode(QLineEdit::Password);
    spePort = Named(new QSpinBox(paSettings), "spePort");
    spePort->setRange(1, 65535);
    spePort->setValue(3050);
    teHost = Named(new QLineEdit(paSettings), "teHost");
    btnCRLF = NewButton(paSettings, "btnCRLF", Tr("Mit CR/LF"));
    btnStartTrace = NewButton(paSettings, "btnStartTrace", Tr("Start Trace"));
    btnStopTrace = NewButton(paSettings, "btnStopTrace", Tr("Stop Trace"));
    // There is nothing to stop at first; SetControls switches the button together with the state
    // of the run.
    btnStopTrace->setEnabled(false);
    aiTraceIsRunning = Named(new QProgressBar(paSettings), "aiTraceIsRunning");
    // A range of 0 to 1 shows a bar at rest, while SetControls uses 0 to 0 to animate it during a
    // run.
    aiTraceIsRunning->setRange(0, 1);
    aiTraceIsRunning->setTextVisible(false);
    aiTraceIsRunning->setMaximumWidth(60);
    btnCancelAnalysis = NewButton(paSettings, "btnCancelAnalysis", Tr("Abbruch Anal."));
    // Offered only after a stop command has reported while the run still goes on, see
    // StopFinished.
    btnCancelAnalysis->setVisible(false);
    lblAnalysingRows = Named(new QLabel(Tr("Zeilenpuffer:"), paSettings), "lblAnalysingRows");
    lblAnalysingRowsValue = Named(new QLabel(QStringLiteral("0"), paSettings), "lblAnalysingRowsValue");
    lblAnalysingEvents = Named(new QLabel(Tr("Eventpuffer:"), paSettings), "lblAnalysingEvents");
    lblAnalysingEventsValue = Named(new QLabel(QStringLiteral("0"), paSettings), "lblAnalysingEventsValue");
    for (QLabel* label : {lblAnalysingRows, lblAnalysingRowsValue, lblAnalysingEvents, lblAnalysingEventsValue})
        label->setVisible(false);
    lblAnalyseTime = Named(new QLabel(QStringLiteral("00:00:00.000"), paSettings), "lblAnalyseTime");
    teFirebirdVersion = Named(new QLineEdit(paSettings), "teFirebirdVersion");
    teFirebirdInstallPath = Named(new QLineEdit(paSettings), "teFirebirdInstallPath");
    teVendorLibrary = Named(new QLineEdit(QStringLiteral("libfbclient.so.2"), paSettings), "teVendorLibrary");
    // These are results, not inputs: CheckFirebirdServer fills the version and the path from the
    // server's answer.
    for (QLineEdit* edit : {teFirebirdVersion, teFirebirdInstallPath, teVendorLibrary})
        edit->setReadOnly(true);
    speAutomaticStoppAfterCountOfEvents = Named(new QSpinBox(paSettings), "speAutomaticStoppAfterCountOfEvents");
    speAutomaticStoppAfterCountOfEvents->setRange(0, INT_MAX);

    auto* settings = new QGridLayout(paSettings);
    auto* configLine = new QHBoxLayout;
    configLine->addWidget(teConfigfile, 1);
    configLine->addWidget(btnChooseConfigfile);
    configLine->addWidget(btnCreateConfigFile);
    auto* connection = new QFormLayout;
    connection->addRow(Tr("Konfigurationsdatei:"), configLine);
    connection->addRow(Tr("Benutzer:"), teUsername);
    connection->addRow(Tr("Passwort:"), tePassword);
    connection->addRow(Tr("Port:"), spePort);
    connection->addRow(Tr("Host:"), teHost);
    auto* run = new QHBoxLayout;
    // The element type is spelled out because the controls have different classes and the compiler
    // could not deduce a common one.
    for (QWidget* w : std::initializer_list<QWidget*>{btnCRLF, btnStartTrace, btnStopTrace, aiTraceIsRunning,
                                                      btnCancelAnalysis})
        run->addWidget(w);
    run->addStretch();
    auto* progress = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{lblAnalysingRows, lblAnalysingRowsValue, lblAnalysingEvents,
                                                      lblAnalysingEventsValue})
        progress->addWidget(w);
    progress->addWidget(new QLabel(Tr("Analysezeit:"), paSettings));
    progress->addWidget(lblAnalyseTime);
    progress->addStretch();
    auto* server = new QFormLayout;
    server->addRow(Tr("Firebird-Version:"), teFirebirdVersion);
    server->addRow(Tr("Firebird-Installations-Verzeichnis:"), teFirebirdInstallPath);
    server->addRow(Tr("Firebird Klient-Bibliothek:"), teVendorLibrary);
    server->addRow(new QLabel(Tr("Automatischer Trace-Stopp"), paSettings));
    server->addRow(Tr("Anzahl Events:"), speAutomaticStoppAfterCountOfEvents);
    auto* left = new QVBoxLayout;
    left->addLayout(connection);
    left->addLayout(run);
    left->addLayout(progress);
    settings->addLayout(left, 0, 0);
    settings->addLayout(server, 0, 1);

    // Results.
    pcGrids = Named(new QTabWidget(this), "pcGrids");
    tsRawOutput = Named(new QWidget(pcGrids), "tsRawOutput");
    tsParsed = Named(new QWidget(pcGrids), "tsParsed");
    tsStatistic = Named(new QWidget(pcGrids), "tsStatistic");
    pcGrids->addTab(tsRawOutput, Tr("Rohdaten"));
    pcGrids->addTab(tsParsed, Tr("Gegliedert"));
    pcGrids->addTab(tsStatistic, Tr("Statistik"));
    meRawOutput = Named(new QPlainTextEdit(tsRawOutput), "meRawOutput");
    meRawOutput->setReadOnly(true);
    meRawOutput->setLineWrapMode(QPlainTextEdit::NoWrap);
    (new QVBoxLayout(tsRawOutput))->addWidget(meRawOutput);

    parsedModel_ = NewModel(ParsedDataSource, this);
    tvParsed = NewGridView(tsParsed, "tvParsed", parsedModel_, 0, Qt::AscendingOrder);
    teParsedFind = Named(new QLineEdit(tsParsed), "teParsedFind");
    teParsedFind->setPlaceholderText(Tr("Suchen..."));
    teParsedFind->setClearButtonEnabled(true);
    auto* parsedLayout = new QVBoxLayout(tsParsed);
    parsedLayout->addWidget(teParsedFind);
    parsedLayout->addWidget(tvParsed, 1);
    // The search covers every column, since key column -1 stands for all of them, and takes the
    // text literally, so that characters such as * or ( have no special meaning. An empty field
    // shows all rows again.
    connect(teParsedFind, &QLineEdit::textChanged, this, [this](const QString& text) {
        auto* proxy = static_cast<QSortFilterProxyModel*>(tvParsed->model());
        proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
        proxy->setFilterKeyColumn(-1);
        proxy->setFilterFixedString(text);
    });

    grStatisticHotspot = Named(new QTabWidget(tsStatistic), "grStatisticHotspot");
    // Models, views, footers, captions and SlotOf share one index. A new level has to be entered
    // in all of them at the same position, and the loops that count to 5 must follow.
    statisticModels_[0] = NewModel(StatisticDataSource, this);
    statisticModels_[1] = NewModel(HotspotStatementDataSource, this);
    statisticModels_[2] = NewModel(HotspotProcedureDataSource, this);
    statisticModels_[3] = NewModel(HotspotTriggerDataSource, this);
    statisticModels_[4] = NewModel(TableStatisticDataSource, this);
    // The numbers are the column sorted by at first, counted from 0, followed by the direction.
    tvStatistic = NewGridView(grStatisticHotspot, "tvStatistic", statisticModels_[0], 1, Qt::DescendingOrder);
    tvHotspotStatement =
        NewGridView(grStatisticHotspot, "tvHotspotStatement", statisticModels_[1], 2, Qt::DescendingOrder);
    tvHotspotProcedure =
        NewGridView(grStatisticHotspot, "tvHotspotProcedure", statisticModels_[2], 3, Qt::DescendingOrder);
    tvHotspotTrigger = NewGridView(grStatisticHotspot, "tvHotspotTrigger", statisticModels_[3], 3, Qt::DescendingOrder);
    tvTableStatistic = NewGridView(grStatisticHotspot, "tvTableStatistic", statisticModels_[4], 1, Qt::AscendingOrder);
    HideColumns<THotspotProcedureDataSource>(tvHotspotProcedure, statisticModels_[2]);
    HideColumns<THotspotTriggerDataSource>(tvHotspotTrigger, statisticModels_[3]);
    HideColumns<TTableStatisticDataSource>(tvTableStatistic, statisticModels_[4]);
    statisticViews_[0] = tvStatistic;
    statisticViews_[1] = tvHotspotStatement;
    statisticViews_[2] = tvHotspotProcedure;
    statisticViews_[3] = tvHotspotTrigger;
    statisticViews_[4] = tvTableStatistic;
    const QString levels[] = {Tr("Events"), Tr("Statements"), Tr("Procedures"), Tr("Triggers"), Tr("Tabellen")};
    for (int i = 0; i < 5; ++i) {
        auto* page = new QWidget(grStatisticHotspot);
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout moves the view from the tab control to its page, so the page owns grid and
        // footer from here on.
        layout->addWidget(statisticViews_[i], 1);
        statisticFooters_[i] = new QLabel(page);
        // Gives the footer a name derived from its grid, for example tvStatisticFooter for
        // tvStatistic.
        statisticFooters_[i]->setObjectName(statisticViews_[i]->objectName() + QStringLiteral("Footer"));
        statisticFooters_[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        statisticFooters_[i]->setTextFormat(Qt::PlainText);  // sums over the trace log's texts
        layout->addWidget(statisticFooters_[i]);
        grStatisticHotspot->addTab(page, levels[i]);
        TTraceGridModelBase* model = statisticModels_[i];
        QLabel* footer = statisticFooters_[i];
        // The footer follows each reset of its model. The label is the context object, so the
        // connection ends with it and the captured pointer is not used afterwards.
        connect(model, &QAbstractItemModel::modelReset, footer, [model, footer] { footer->setText(model->FooterText()); });
    }
    (new QVBoxLayout(tsStatistic))->addWidget(grStatisticHotspot);

    auto* whole = new QVBoxLayout(this);
    whole->addWidget(paTopPanel);
    whole->addWidget(paSettings);
    whole->addWidget(pcGrids, 1);

    tiUpdateRawData = Named(new QTimer(this), "tiUpdateRawData");
    tiUpdateRawData->setInterval(500);
    tiStop = Named(new QTimer(this), "tiStop");
    tiStop->setInterval(100);
    stopTimeout_ = Named(new QTimer(this), "tiStopTimeout");
    // Started for each stop command and stopped when that command reports, so it fires only for
    // one that takes longer than StopTimeoutMs.
    stopTimeout_->setSingleShot(true);
    tiToolSilence_ = Named(new QTimer(this), "tiToolSilence");
    // Runs only after a successful stop; each second EndSilentTool looks whether the start tool
    // has gone quiet.
    tiToolSilence_->setInterval(1000);
    connect(tiToolSilence_, &QTimer::timeout, this, &TfrmTraceAndAudit::EndSilentTool);

    connect(tiUpdateRawData, &QTimer::timeout, this, &TfrmTraceAndAudit::tiUpdateRawDataTimer);
    connect(tiStop, &QTimer::timeout, this, &TfrmTraceAndAudit::tiStopTimer);
    connect(stopTimeout_, &QTimer::timeout, this, &TfrmTraceAndAudit::StopTimedOut);
    connect(btnStartTrace, &QPushButton::clicked, this, &TfrmTraceAndAudit::btnStartTraceClick);
    connect(btnStopTrace, &QPushButton::clicked, this, &TfrmTraceAndAudit::btnStopTraceClick);
    connect(btnCancelAnalysis, &QPushButton::clicked, this, &TfrmTraceAndAudit::btnCancelAnalysisClick);
    connect(btnChooseConfigfile, &QPushButton::clicked, this, &TfrmTraceAndAudit::btnChooseConfigfileClick);
    connect(btnCreateConfigFile, &QPushButton::clicked, this, &TfrmTraceAndAudit::btnCreateConfigFileClick);
    connect(btnCRLF, &QPushButton::clicked, this, &TfrmTraceAndAudit::btnCRLFClick);
    connect(pcGrids, &QTabWidget::currentChanged, this, &TfrmTraceAndAudit::pcGridsChange);
    // Changing the statistic level goes through the same handler, because the info button depends
    // on the level and the newly shown grid may have changes waiting.
    connect(grStatisticHotspot, &QTabWidget::currentChanged, this, [this] { pcGridsChange(); });
}

// --- stored inputs -------------------------------------------------------------------------------

void TfrmTraceAndAudit::RestoreInputs()
{
    SettingsStore& store = Settings();
    const std::string key = kTraceAndAuditKey;
    // A stored port outside 1 to 65535 is ignored and the field keeps 3050 from BuildControls.
    if (auto port = store.readInteger(key, "spePort.Value"); port && *port >= 1 && *port <= 65535)
        spePort->setValue(*port);
    teConfigfile->setText(QString::fromStdString(store.readString(key, "teConfigfile.Text").value_or("")));
    teHost->setText(QString::fromStdString(store.readString(key, "teHost.Text").value_or("")));
    teUsername->setText(QString::fromStdString(store.readString(key, "teUsername.Text").value_or("")));
    const QString stored = QString::fromStdString(store.readString(key, "tePassword.Text").value_or(""));
    // Stays empty when no password is stored or when the stored text cannot be decrypted. Both
    // cases, and a decrypted but empty password, lead to the default below.
    std::optional<QString> plain;
    if (!stored.isEmpty())
        plain = DecryptWithKey(*AESPassword, CryptKey::Trace, CryptKey::DialogResting, stored);
    if (!plain || plain->isEmpty()) {
        // On the way without a decryption nothing else has put the crypt object to its resting
        // key, so it is done here.
        AESPassword->rest(CryptKey::DialogResting);
        plain = QString::fromStdString(
            store.readString(key, kTraceDefaultPasswordValue).value_or(kTraceDefaultPassword));
    }
    tePassword->setText(*plain);
}

void TfrmTraceAndAudit::StoreInputs()
{
    // The password is stored only as cipher text: when it cannot be encrypted, it is not stored.
    const std::optional<QString> cipher =
        EncryptWithKey(*AESPassword, CryptKey::Trace, CryptKey::DialogResting, tePassword->text());
    // A settings file that cannot be written loses the inputs, not the window's clean-up.
    GuardedSettingsWrite("the trace inputs", [&] {
        SettingsStore& store = Settings();
        // The five entries are written within one update that is committed at the end; an
        // exception on the way skips the commit.
        SettingsUpdate batch(store);
        const std::string key = kTraceAndAuditKey;
        store.writeInteger(key, "spePort.Value", spePort->value());
        store.writeString(key, "teConfigfile.Text", teConfigfile->text().toStdString());
        store.writeString(key, "teHost.Text", teHost->text().toStdString());
        // Without cipher text an empty entry is written, which replaces an older one.
        // RestoreInputs takes an empty entry as no stored password.
        store.writeString(key, "tePassword.Text", cipher.value_or(QString()).toStdString());
        store.writeString(key, "teUsername.Text", teUsername->text().toStdString());
        batch.commit();
    });
}

// --- close rules -----------------------------------------------------------------------------------

bool TfrmTraceAndAudit::dxFormCloseQuery()
{
    // SetControls keeps this flag: a run has to end, by stop, cancel or failure, before the window
    // may be closed.
    if (!bParsingActive)
        return true;
    Beep();
    ShowWarning(Loc(rsCloseRefused));
    return false;
}

void TfrmTraceAndAudit::closeEvent(QCloseEvent* event)
{
    if (!dxFormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    // Set only once the close is accepted. Qt looks at the attribute after this handler, so the
    // destructor, with its storing and joining, still follows.
    setAttribute(Qt::WA_DeleteOnClose);
    // The deletion comes later, so the global pointer is given up at once and does not lead to a
    // window that is on its way out.
    if (frmTraceAndAudit == this)
        frmTraceAndAudit = nullptr;
    // The timer is looked up by its object name in the main window; without that window or timer
    // the close simply goes on.
    if (frmMain)
        if (auto* timer = frmMain->findChild<QTimer*>(QStringLiteral("tiCloseForm")))
            timer->start();
}

// Both fields must become empty: a single filled one is enough for CheckFirebirdServer to skip its
// question.
void TfrmTraceAndAudit::ClearFirebirdSettings()
{
    teFirebirdVersion->clear();
    teFirebirdInstallPath->clear();
}

// --- run control -----------------------------------------------------------------------------------

QString TfrmTraceAndAudit::ToolExecutable() const
{
    // Passes on both the installation directory shown in the window and a path from the settings;
    // TraceToolPath decides between them.
    const std::string configured = Settings().readString(kTraceAndAuditKey, kTraceToolPathValue).value_or("");
    return QString::fromStdString(TraceToolPath(teFirebirdInstallPath->text().toStdString(), configured));
}

FbServiceDefinition TfrmTraceAndAudit::LocalService() const
{
    // The check always asks the local server; the tool is given the host of teHost.
    FbServiceDefinition def;
    def.server = "localhost";
    def.port = spePort->value();
    def.user = teUsername->text().toStdString();
    def.password = tePassword->text().toStdString();
    return def;
}

// Asks the server for its version and directory once and keeps the answer in the two fields. As
// long as one of them is filled the check passes without a connection, so starting and stopping in
// turn do not ask again.
bool TfrmTraceAndAudit::CheckFirebirdServer()
{
    if (!teFirebirdInstallPath->text().isEmpty() || !teFirebirdVersion->text().isEmpty())
        return true;
    try {
        // Both answers are fetched before either field is set. If one call fails, the fields stay
        // empty and the next attempt asks anew.
        FbServices services(LocalService());
        const QString version = QString::fromStdString(services.serverVersion());
        const QString path = QString::fromStdString(services.installationDirectory());
        // The blockers keep the two fields from sending change signals while they are filled by
        // the program.
        const QSignalBlocker versionBlocker(teFirebirdVersion);
        const QSignalBlocker pathBlocker(teFirebirdInstallPath);
        teFirebirdVersion->setText(version);
        teFirebirdInstallPath->setText(path);
    } catch (const std::exception&) {
        Beep();
        ShowError(Loc(rsNoConnection) + " " + Loc(rsMustBeLocal));
        return false;
    }
    const QString version = teFirebirdVersion->text();
    bool supported = false;
    // The number may stand anywhere in the server's version text, which carries more than the bare
    // number.
    for (const char* known : {"2.5", "3.0", "4.0", "5.0"})
        supported = supported || version.contains(QLatin1String(known));
    if (!supported) {
        Beep();
        ShowError(Loc(rsVersionNotSupported));
    }
    // Reached when the server answered, but with two empty texts; there is then no directory in
    // which to look for the tool.
    if (teFirebirdInstallPath->text().isEmpty() && teFirebirdVersion->text().isEmpty()) {
        Beep();
        ShowError(Loc(rsMustBeLocal));
        return false;
    }
    return true;
}

// Goes through all checks before it touches the results of an earlier run, so a refused start
// leaves the old output on screen. The check for blanks comes first because it needs no server.
void TfrmTraceAndAudit::btnStartTraceClick()
{
    const QString config = teConfigfile->text();
    if (config.contains(QLatin1Char(' '))) {
        Beep();
        ShowError(Loc(rsConfigPathWithBlank));
        return;
    }
    if (!CheckFirebirdServer())
        return;
    if (!QFileInfo(config).isFile()) {
        Beep();
        ShowError(FillPlaceholder(Tr(rsConfigFileMissing), config).toStdString());
        return;
    }
    if (!CheckConfigPatterns(config))
        return;
    // The old run must be over before the lists are cleared, otherwise its late lines would turn
    // up in the new run.
    EndEarlierRun();
    ResetAnalysis();
    // Without this, btnStopTraceClick would take the run for an import and start no stop command.
    Importing = false;
    // The connection carries host, port and user; the password is handed to StartTraceThread apart
    // from the arguments.
    TTraceToolConnection connection{teHost->text().toStdString(), spePort->value(), teUsername->text().toStdString(),
                                    {}};
    StartTraceThread(ToolExecutable(), TraceStartArguments(connection, config.toStdString()), tePassword->text());
}

// Has the patterns of the configuration tried out by the server before a session is started with
// them. It returns false only for a pattern that was really refused; when nobody can be asked, the
// start goes on.
bool TfrmTraceAndAudit::CheckConfigPatterns(const QString& config)
{
    // The file is read in binary, so the bytes arrive unchanged and a line from a CR/LF file still
    // ends with its CR. The inner block closes the file before the server is asked.
    std::vector<std::string> lines;
    {
        std::ifstream in(config.toStdString(), std::ios::binary);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    const std::vector<TTracePattern> patterns = TraceConfigPatterns(lines);
    // A configuration without patterns needs no connection at all.
    if (patterns.empty())
        return true;
    std::optional<std::string> refusal;
    try {
        const FbServiceDefinition service = LocalService();
        FbConnectionDefinition def;
        def.database = FbServices(service).securityDatabase();
        def.port = service.port;
        def.user = service.user;
        def.password = service.password;
        def.charset = "UTF8";
        FbConnection connection(def);
        connection.open();
        refusal = CheckTracePatterns(connection, patterns);
    } catch (const std::exception&) {
        // No database to ask in (a server that keeps its security database to itself): the
        // session's own report of what it refused is shown instead.
        return true;
    }
    if (!refusal)
        return true;
    Beep();
    ShowError(*refusal);
    return false;
}

// Collects the server's refusal over several ticks and shows it once per run. The caller holds
// RawOutputLock, as the list is read here, and passes the range of new lines, which may be empty:
// the waiting time can run out on a tick without output.
void TfrmTraceAndAudit::ReportRefusedConfiguration(size_t from, size_t count)
{
    // The server reports a configuration it refuses right after the session's start line, one
    // part for each database, and a loaded server or tool hands the parts on over several ticks:
    // the report is shown once, when an event follows it, when the session has ended, or when no
    // part has come for RefusalQuietMs.
    constexpr size_t kScannedLines = 500;
    // Once the report is shown, later parts are ignored until ResetAnalysis clears the flag.
    if (configRefusalShown_)
        return;
    const auto now = std::chrono::steady_clock::now();
    for (size_t i = from; i < count && i < kScannedLines; ++i) {
        const std::string_view line = (*RawOutputList)[i];
        if (IsRefusalLine(line)) {
            refusedLines_.append(line).append("\n");
            lastRefusalLine_ = now;
            // A further part after an event line takes back the sign that the report is complete,
            // so the waiting starts again.
            refusalFollowed_ = false;
        } else if (!refusedLines_.empty() && IsEventHeaderLine(line)) {
            refusalFollowed_ = true;
        }
    }
    // With text collected, any one of three things releases it: a following event line, the end of
    // the session, or enough time since the last part.
    if (refusedLines_.empty() || (!refusalFollowed_ && !TraceStopped && now - lastRefusalLine_ < std::chrono::milliseconds(RefusalQuietMs)))
        return;
    // Set before the message is queued, so that ticks running in the meantime do not queue it
    // again. The text is copied, as refusedLines_ may be cleared before it is shown.
    configRefusalShown_ = true;
    // Shown after the tick has let go of the raw output's lock.
    QMetaObject::invokeMethod(
        this, [text = refusedLines_] { ShowError(Loc(rsConfigRefused) + "\n" + text); }, Qt::QueuedConnection);
}

void TfrmTraceAndAudit::EndEarlierRun()
{
    // The old tool's late lines and its end mark must not reach the new run.
    EndTraceTool();
    // After the join no reader thread can add a line any more; only what is already in the
    // parser's queue is left.
    JoinThreads();
    // Gives the parser up to 2 seconds to work off the old lines before ResetAnalysis empties the
    // lists.
    ParsingMainThread->WaitUntilIdle(std::chrono::seconds(2));
    tiToolSilence_->stop();
    // A stop's report still queued belongs to the old run: it must not start the new run's
    // silence timer nor show its failure.
    ++stopGeneration_;
    stopPending_ = false;
}

// Closes the run for both readers, with the stop's report as its last lines if there is one. It is
// called through sessionEnd_ from a tool thread, so it touches no control.
void TfrmTraceAndAudit::QueueEndOfSession(const std::vector<std::string>& lastLines)
{
    {
        std::lock_guard<TCriticalSection> lock(RawOutputLock);
        for (const std::string& line : lastLines)
            RawOutputList->Add(line);
    }
    // The parser learns of the end only after the lines are in the raw list; a tick that sees the
    // run as ended therefore finds them there.
    ParsingMainThread->QueueEndOfInput(lastLines);
}

// An import has no stop report, so the end is queued without further lines.
void TfrmTraceAndAudit::QueueEndOfImport() { ParsingMainThread->QueueEndOfInput(); }

// Runs the start tool on its own thread until its output ends. If the tool fails without having
// been told to end, the controls are released for a new start by a call queued to the window.
void TfrmTraceAndAudit::StartTraceThread(QString executable, std::vector<std::string> arguments, QString password)
{
    // The thread works with bare pointers to these two objects. They may be replaced only after
    // the previous thread was joined, which EndEarlierRun has done.
    startRun_ = std::make_unique<TTraceToolRun>();
    sessionEnd_ = std::make_unique<TTraceSessionEnd>(
        [this](const std::vector<std::string>& lastLines) { QueueEndOfSession(lastLines); });
    TTraceToolRun* run = startRun_.get();
    TTraceSessionEnd* end = sessionEnd_.get();
    QPointer<TfrmTraceAndAudit> self(this);
    // All inputs are converted or moved into the thread's own copies, since controls may be read
    // only in the window's thread.
    startThread_ = std::thread([self, run, end, executable = executable.toStdString(), arguments = std::move(arguments),
                                password = password.toStdString()] {
        // Stays false when Run throws, so an exception counts as a failed start.
        bool succeeded = false;
        try {
            succeeded = run->Run(executable, arguments, password, ToolSink());
        } catch (const std::exception& e) {
            // The reason goes to the raw text only, as it is no line of the session for the
            // parser.
            AppendRawOutput(e.what());
        }
        // The end of the tool's output ends the run, with a stop's report held for it or without.
        end->ToolOutputEnded();
        // A tool we ended ourselves (cancel, close, silence after the stop) adds no failure.
        if (!succeeded && !run->TerminateRequested())
            QMetaObject::invokeMethod(self, [self] { if (self) self->SetControls(true); }, Qt::QueuedConnection);
    });
}

// Stops the session with a second call of the tool; it serves both the button and the automatic
// stop. The window does not wait: the result comes back through StopFinished.
void TfrmTraceAndAudit::btnStopTraceClick()
{
    // ResetAnalysis sets the ID to 0, and until the session's own ID is known there is nothing the
    // stop command could name.
    if (TraceSessionID < 1) {
        Beep();
        ShowWarning(Loc(rsSessionIdUnknown));
        return;
    }
    if (StopRunning())
        return;
    if (!CheckFirebirdServer())
        return;
    // Stays off while the command runs; StopFinished switches it on again only when the stop
    // failed and the run still goes on.
    btnStopTrace->setEnabled(false);
    tiUpdateRawData->start();
    // An import has no session in the server, so no stop command is started for it.
    if (Importing || !sessionEnd_)
        return;
    // A thread from an earlier attempt may have ended without having been joined. Assigning to a
    // std::thread that is still joinable would end the program.
    if (stopThread_.joinable())
        stopThread_.join();
    TTraceToolConnection connection{teHost->text().toStdString(), spePort->value(), teUsername->text().toStdString(),
                                    {}};
    stopRun_ = std::make_unique<TTraceToolRun>();
    TTraceToolRun* run = stopRun_.get();
    TTraceSessionEnd* end = sessionEnd_.get();
    // Set before the thread exists, which sets it to true when the command is done. StopTimedOut
    // and EndTraceTool read it so as not to terminate a finished command.
    stopDone_ = false;
    stopPending_ = true;
    // Marks the report with the number of its stop. If this stop gets 1 and EndEarlierRun raises
    // the counter to 2, the report still queued with 1 is dropped.
    const int generation = ++stopGeneration_;
    // One copy serves both the command and the test of its report, whatever happens to
    // TraceSessionID in the meantime.
    const int sessionId = TraceSessionID;
    // Announced before the thread starts, so sessionEnd_ knows of the stop before a report, or the
    // end of the start tool's output, can arrive.
    end->StopStarted();
    QPointer<TfrmTraceAndAudit> self(this);
    // The captures are evaluated here in the window's thread, so the controls are read before the
    // new thread begins.
    stopThread_ = std::thread([self, run, end, generation, sessionId, executable = ToolExecutable().toStdString(),
                               arguments = TraceStopArguments(connection, sessionId),
                               password = tePassword->text().toStdString(), this] {
        std::vector<std::string> lines;
        bool exitedWell = false;
        try {
            exitedWell = run->Run(executable, arguments, password, CollectingSink(lines));
        } catch (const std::exception& e) {
            lines.emplace_back(e.what());
        }
        // Set by the timeout as well as by a cancel or the closing of the window. A command ended
        // this way does not count as a success, even if it left a normal exit code.
        const bool timedOut = run->TerminateRequested();
        const bool succeeded = exitedWell && !timedOut && IsTraceStopReport(lines, sessionId);
        const QString output = JoinedOutput(lines);
        // A successful stop's report follows the start tool's last line; any other report is no
        // session line for the parser (a "not found" would end the run) and goes to the raw text.
        if (!end->StopFinished(succeeded, lines)) {
            std::lock_guard<TCriticalSection> lock(RawOutputLock);
            for (const std::string& line : lines)
                RawOutputList->Add(line);
        }
        // Comes before the queued call, so the flag is already right when StopFinished runs in the
        // window.
        stopDone_ = true;
        QMetaObject::invokeMethod(
            self,
            [self, succeeded, timedOut, output, generation] {
                if (self && generation == self->stopGeneration_)
                    self->StopFinished(succeeded, timedOut, output);
            },
            Qt::QueuedConnection);
    });
    stopTimeout_->start(StopTimeoutMs);
}

// Only asks the command to end. The stop thread then finds TerminateRequested set and reports the
// failure in the usual way.
void TfrmTraceAndAudit::StopTimedOut()
{
    if (stopRun_ && !stopDone_)
        stopRun_->Terminate();
}

// Ends a stop in the window's thread. The join is short, because queuing this call was the last
// thing the stop thread did.
void TfrmTraceAndAudit::StopFinished(bool succeeded, bool, const QString& output)
{
    stopPending_ = false;
    stopTimeout_->stop();
    if (stopThread_.joinable())
        stopThread_.join();
    // The stop command reports after the session may already have ended its run: show its lines.
    bool rawBusy = false;
    // A busy lock does not matter here: the lines stay in the list and the next tick shows them.
    ShowNewRawLines(rawBusy);
    if (succeeded) {
        // EndSilentTool counts the silence from this moment at the earliest.
        stopSucceededAt_ = std::chrono::steady_clock::now();
        tiToolSilence_->start();
    } else {
        // The session and its tool run on: the run stays, to be stopped again or cancelled.
        Beep();
        ShowError(Loc(rsStopFailed) + "\n" + output.toStdString());
        // The run may have ended by itself while the stop command was failing; then there is
        // nothing left to stop.
        if (bParsingActive)
            btnStopTrace->setEnabled(true);
    }
    // Offered after a failed stop and also after a successful one, when the parser may still have
    // a long queue to work off.
    if (bParsingActive)
        btnCancelAnalysis->setVisible(true);
}

// Ends a start tool that stays alive although its session was stopped. As long as output still
// comes, the waiting time starts over.
void TfrmTraceAndAudit::EndSilentTool()
{
    if (!startRun_ || !startRun_->ToolRunning()) {
        tiToolSilence_->stop();
        return;
    }
    // The later of the two times counts: a tool that was already quiet for a minute before the
    // stop still gets the whole ToolSilenceMs after it.
    const auto since = std::max(startRun_->LastOutput(), stopSucceededAt_);
    if (std::chrono::steady_clock::now() - since < std::chrono::milliseconds(ToolSilenceMs))
        return;
    tiToolSilence_->stop();
    startRun_->Terminate();
}

// Only requests the end and returns at once; JoinThreads does the waiting. Both are needed, in
// this order, before a run's objects are replaced.
void TfrmTraceAndAudit::EndTraceTool()
{
    if (startRun_)
        startRun_->Terminate();
    if (stopRun_ && !stopDone_)
        stopRun_->Terminate();
}


void TfrmTraceAndAudit::JoinThreads()
{
    JoinToolThread(startThread_, startRun_.get());
    JoinToolThread(stopThread_, stopRun_.get());
}

// Switches the window between a run, with false, and rest, with true. It also sets bParsingActive,
// on which closing the window and refreshing the parsed grid depend.
void TfrmTraceAndAudit::SetControls(bool Enable)
{
    bParsingActive = !Enable;
    for (QWidget* w : std::initializer_list<QWidget*>{
             teConfigfile, teHost, teUsername, tePassword, spePort, btnCreateConfigFile, btnChooseConfigfile,
             btnStartTrace, btnExport, btnImport, cbRawOutputCollect, speAutomaticStoppAfterCountOfEvents, btnCRLF})
        w->setEnabled(Enable);
    btnStopTrace->setEnabled(!Enable);
    aiTraceIsRunning->setRange(0, Enable ? 1 : 0);  // 0..0 animates
    for (QLabel* label : {lblAnalysingRows, lblAnalysingRowsValue, lblAnalysingEvents, lblAnalysingEventsValue})
        label->setVisible(!Enable);
    // Taken over here for the parser; the box is locked during a run, so the choice holds until
    // its end.
    RawOutputOnly = cbRawOutputCollect->isChecked();
}

// Puts view, lists and counters to the start of a run and switches the controls over. It expects
// that no thread of an earlier run still adds lines.
void TfrmTraceAndAudit::ResetAnalysis()
{
    pcGrids->setCurrentIndex(0);
    tiUpdateRawData->setInterval(500);
    bAbortAnalyise = false;
    StartTime = QDateTime::currentDateTime();
    // Makes the stop button refuse until the new session's ID is known, instead of naming the old
    // one.
    TraceSessionID = 0;
    lblAnalyseTime->setText(QStringLiteral("00:00:00.000"));
    lblAnalysingRowsValue->setText(QStringLiteral("0"));
    lblAnalysingEventsValue->setText(QStringLiteral("0"));
    meRawOutput->clear();
    meRawOutput->setMaximumBlockCount(RawViewLineLimit);
    {
        // The raw output list keeps a whole run (the view shows only its tail), so a new run starts it afresh.
        std::lock_guard<TCriticalSection> lock(RawOutputLock);
        // The list, the count of lines shown and the refusal collected so far belong together, and
        // ShowNewRawLines uses them under this lock.
        RawOutputList->Clear();
        rawShown_ = 0;
        configRefusalShown_ = false;
        refusalFollowed_ = false;
        refusedLines_.clear();
    }
    {
        std::lock_guard<TCriticalSection> lock(ParsedLock);
        ParsedList->Clear();
        // The model is told under the same lock that covers the clearing, so it does not go on
        // with rows that are gone. The flag is cleared last, and the next refresh waits for new
        // rows.
        parsedModel_->DataChanged();
        ParsedList->SetModified(false);
    }
    {
        std::lock_guard<TCriticalSection> lock(StatisticLock);
        for (int i = 0; i < 5; ++i) {
            const StatisticSlot slot = SlotOf(i);
            slot.Clear();
            statisticModels_[i]->DataChanged();
            slot.ClearModified();
        }
    }
    SetControls(false);
    tiUpdateRawData->start();
    // Left set from the run before, it would let the first ticks take the new run for an ended
    // one.
    TraceStopped = false;
    // The event limit and the line-break setting are handed over once per run; both controls are
    // locked until it ends.
    ParsingMainThread->SetCountOfAutomaticStopEvents(speAutomaticStoppAfterCountOfEvents->value(), bWithCR_LF);
    ParsingMainThread->ResetAborting();
    ApplyAutoHeight();
}

// Reached through StopTraceCallback, already in the window's thread. The stop itself follows 100
// milliseconds later through tiStop.
void TfrmTraceAndAudit::AutomaticStop()
{
    tiStop->start();
}

void TfrmTraceAndAudit::tiStopTimer()
{
    // The timer repeats by itself, so it is stopped first and each automatic stop leads to one
    // stop command.
    tiStop->stop();
    btnStopTraceClick();
}

// Gives up the run: tool and parser are told to end, and the next ticks bring the controls back
// once both have come to rest.
void TfrmTraceAndAudit::btnCancelAnalysisClick()
{
    btnCancelAnalysis->setVisible(false);
    bAbortAnalyise = true;
    // The session would run on in the server and its lines pile up: the tool ends with the analysis.
    if (startRun_)
        startRun_->Terminate();
    ParsingMainThread->AbortAnalysis();
}

// The flag is read, acted on and cleared under one lock; a row added by the parser cannot fall
// between the refresh and the clearing.
void TfrmTraceAndAudit::RefreshParsedGrid()
{
    std::lock_guard<TCriticalSection> lock(ParsedLock);
    if (!ParsedList->Modified())
        return;
    parsedModel_->DataChanged();
    ParsedList->SetModified(false);
    // The number of rows may have passed the limit for automatic heights, so the mode is decided
    // anew.
    ApplyAutoHeight();
}

void TfrmTraceAndAudit::ApplyAutoHeight()
{
    // Measuring every row's height costs a pass over all rows at each layout; past a few thousand
    // rows the grids keep one row height so they stay responsive.
    constexpr int kAutoHeightRowLimit = 5000;
    for (QTableView* view : {tvParsed, tvHotspotStatement}) {
        // The limit is inclusive: with 5000 rows the heights are still measured, with 5001 no
        // longer. The count is that of the proxy, so rows hidden by the search do not count.
        const bool autoHeight = bWithCR_LF && view->model() && view->model()->rowCount() <= kAutoHeightRowLimit;
        view->verticalHeader()->setSectionResizeMode(autoHeight ? QHeaderView::ResizeToContents
                                                                : QHeaderView::Interactive);
    }
}

// Refreshes only the grid on screen; the others keep their modified flag and catch up when they
// are shown. The parsed grid is left out during a run, for which parsedToo is false.
void TfrmTraceAndAudit::RefreshShownGrid(bool parsedToo)
{
    if (cbRawOutputCollect->isChecked())
        return;
    if (pcGrids->currentWidget() == tsParsed && parsedToo) {
        RefreshParsedGrid();
    } else if (pcGrids->currentWidget() == tsStatistic) {
        const int index = grStatisticHotspot->currentIndex();
        // No level is selected, so there is no slot to ask.
        if (index < 0)
            return;
        std::lock_guard<TCriticalSection> lock(StatisticLock);
        const StatisticSlot slot = SlotOf(index);
        if (slot.Modified()) {
            statisticModels_[index]->DataChanged();
            slot.ClearModified();
            // Level 1 is the statement grid, the only one of the statistic grids whose row heights
            // ApplyAutoHeight sets.
            if (index == 1)
                ApplyAutoHeight();
        }
    }
}

// The slower way for a batch that is not UTF-8 throughout. The caller holds RawOutputLock.
// rawCharset_ outlasts the call, because an event's attachment line may have come with an earlier
// tick than the text that needs it.
QString TfrmTraceAndAudit::DecodeRawLines(size_t from, size_t count)
{
    // Text that is not UTF-8 is read in the character set of the attachment line before it.
    std::string text;
    for (size_t i = from; i < count; ++i) {
        const std::string_view line = (*RawOutputList)[i];
        // A header starts a new event, so the character set of the event before no longer applies;
        // the new attachment line then names its own.
        if (IsEventHeaderLine(line))
            rawCharset_.clear();
        else if (std::string charset = AttachmentLineCharset(line); !charset.empty())
            rawCharset_ = std::move(charset);
        if (i > from)
            text += '\n';
        // Only what the view can show is converted; the cut and its mark follow on the UTF-8 text.
        AppendRawViewLine(text, TraceTextToUtf8(line.substr(0, RawViewLineBytes), rawCharset_),
                          line.size() > RawViewLineBytes);
    }
    return QString::fromStdString(text);
}

// Brings the lines added since the last call into the raw view and returns how many there were,
// including those too old to be shown. rawBusy tells a 0 for a busy lock apart from a 0 for no new
// lines.
size_t TfrmTraceAndAudit::ShowNewRawLines(bool& rawBusy)
{
    size_t n = 0;
    QString batch;
    rawBusy = false;
    {
        // The window does not wait for the thread that is writing. rawShown_ stays as it is when
        // the lock is taken, so the next call picks up the same lines.
        std::unique_lock<TCriticalSection> lock(RawOutputLock, std::try_to_lock);
        rawBusy = !lock.owns_lock();
        if (lock.owns_lock()) {
            const size_t count = RawOutputList->Count();
            // With 900 lines shown and only 3 in the list, counting starts over and all 3 are new.
            if (count < rawShown_)  // emptied by an abort
                rawShown_ = 0;
            n = count - rawShown_;
            // Gets every new line, not just the tail shown below, so a refusal is noticed even
            // when much output follows it.
            ReportRefusedConfiguration(rawShown_, count);
            // Only the last lines can stay on screen; the list keeps the rest.
            const size_t from = count - std::min(n, size_t(RawViewLineLimit));
            // The batch is joined as bytes first. If, say, the limit were 1000 with 5000 lines in
            // the list and 1500 shown, n would be 3500 and the loop would start at 4000.
            QByteArray bytes;
            for (size_t i = from; i < count; ++i) {
                const std::string_view line = (*RawOutputList)[i];
                if (i > from)
                    bytes.append('\n');
                AppendRawViewLine(bytes, line);
            }
            rawShown_ = count;
            // Usually the whole batch is UTF-8 and is converted in one go; a single line that is
            // not sends all of it through DecodeRawLines.
            if (n > 0 && IsValidUtf8(std::string_view(bytes.constData(), size_t(bytes.size()))))
                batch = QString::fromUtf8(bytes);
            else if (n > 0)
                batch = DecodeRawLines(from, count);
        }
    }
    // Done after the lock is released, so that the layout of the text does not hold up the reader.
    // n is tested rather than the batch, which is also empty for one blank line.
    if (n > 0)
        meRawOutput->appendPlainText(batch);
    return n;
}

// One tick: shows new output and counters, then decides whether the run is over. The timer is
// stopped on entry and started again only at the end, so ticks do not overlap.
void TfrmTraceAndAudit::tiUpdateRawDataTimer()
{
    tiUpdateRawData->stop();

    // Taken before the raw output is read: a run that has ended by now has put every line into the
    // list, so this tick shows them all. Taken after, a last line added in between (a start failure,
    // the tool's last output) would end the run without ever reaching the view.
    const bool runEnded = TraceStopped && ParsingMainThread->ThreadIsIdle();
    bool rawBusy = false;
    const size_t n = ShowNewRawLines(rawBusy);

    // The clock shows a time of day, so it starts over after a full day: 25 hours appear as
    // 01:00:00.000.
    const qint64 elapsed = StartTime.msecsTo(QDateTime::currentDateTime()) % (24LL * 3600 * 1000);
    lblAnalyseTime->setText(QTime::fromMSecsSinceStartOfDay(int(elapsed)).toString(QStringLiteral("hh:mm:ss.zzz")));

    // With a run active the parsed grid is left alone; it gets its refresh from the tick that ends
    // the run.
    RefreshShownGrid(!bParsingActive);
    if (BeforeEndTest)
        BeforeEndTest();

    lblAnalysingRowsValue->setText(QString::number(ParsingMainThread->GetCountOfParsingLines()) + " " + Tr("Zeilen"));
    lblAnalysingEventsValue->setText(QString::number(ParsingMainThread->GetCountOfParsingEvents()) + " " +
                                     Tr("Events"));

    // A busy raw-output lock may hide lines still to show: the run ends at a tick that saw the list.
    bool finished = runEnded && n == 0 && !rawBusy;
    if (finished)
        RefreshShownGrid(true);  // the last fold may have come after the refresh above
    // On the parsed page the run ends only when the grid shows everything. Rows added since the
    // refresh above lead to another tick.
    if (finished && pcGrids->currentWidget() == tsParsed) {
        std::lock_guard<TCriticalSection> lock(ParsedLock);
        finished = !ParsedList->Modified();
    }

    tiUpdateRawData->setInterval(500);
    if (!finished) {
        tiUpdateRawData->start();
        return;
    }
    // Reached once per run in the normal case; it releases the inputs and allows the window to be
    // closed again.
    SetControls(true);
    btnCancelAnalysis->setVisible(false);
}

// Fits the buttons to the page and refreshes the grid that has come into view, since hidden grids
// are not kept up to date.
void TfrmTraceAndAudit::pcGridsChange()
{
    const bool rawTab = pcGrids->currentWidget() == tsRawOutput;
    const bool statisticTab = pcGrids->currentWidget() == tsStatistic;
    cbRawOutputCollect->setVisible(rawTab);
    btnImport->setVisible(rawTab);
    const int level = grStatisticHotspot->currentIndex();
    // Levels 1 to 3 are statements, procedures and triggers; events at 0 and tables at 4 have no
    // info button.
    btnInfo->setVisible(statisticTab && level >= 1 && level <= 3);
    if (cbRawOutputCollect->isChecked())
        return;
    if (pcGrids->currentWidget() == tsParsed) {
        if (bParsingActive) {
            Beep();
            ShowWarning(Loc(rsParsedNotRefreshed));
            return;
        }
        RefreshParsedGrid();
    } else if (statisticTab) {
        // False is enough here: it only leaves out the parsed grid, which is not the page shown.
        RefreshShownGrid(false);
    }
}

// --- settings panel --------------------------------------------------------------------------------

void TfrmTraceAndAudit::btnChooseConfigfileClick()
{
    // The dialog opens in the folder of the file entered now; with no file entered it is given no
    // folder.
    QString directory;
    if (!teConfigfile->text().isEmpty())
        directory = QFileInfo(teConfigfile->text()).absolutePath();
    const QString file = QFileDialog::getOpenFileName(this, Tr("Öffne Konfigurationsdatei..."), directory,
                                                      Tr("Konfigurationsdatei") + " (*.conf)");
    // A cancelled dialog returns an empty name, and the path entered before stays.
    if (!file.isEmpty())
        teConfigfile->setText(file);
}

void TfrmTraceAndAudit::btnCreateConfigFileClick()
{
    TdlgCreateConfigFile dialog(this);
    // ExecConfigDialog, when set, takes the place of the modal dialog and decides alone whether
    // the result counts as OK.
    if (ExecConfigDialog ? ExecConfigDialog(dialog) : dialog.exec() == QDialog::Accepted)
        teConfigfile->setText(dialog.Filename);
}

// Takes effect with the next run, when ResetAnalysis passes the setting to the parser and sets the
// row heights. The caption names the state now in force, not what a click would do.
void TfrmTraceAndAudit::btnCRLFClick()
{
    bWithCR_LF = !bWithCR_LF;
    btnCRLF->setText(bWithCR_LF ? Tr("Mit CR/LF") : Tr("Ohne CR/LF"));
}
