#pragma once
// The trace window's import of a recorded trace log, its exports (the raw text as a log file, the
// parsed events and the shown statistics view as xlsx), the Info note of the hotspot views and the
// fixed-pitch style of the parsed view's table-statistic column.
//
// The window creates one TTraceImportExport as its child (InstallTraceImportExport, which wires the
// Import, Export and Info buttons) and, before its shared analysis state goes, ends a running
// import with EndTraceImport. The import runs on a thread of its own (trace/TraceImport.h) and
// reaches the window only by queued calls.
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include "trace/TraceImport.h"

class QWidget;
class TfrmTraceAndAudit;

// The file dialogs and the hourglass, replaceable so that tests never wait on a modal box. An empty
// name means the user cancelled.
struct TTraceFileDialogs {
    std::function<QString(QWidget* parent, const QString& title, const QString& filter)> OpenFile;
    std::function<QString(QWidget* parent, const QString& title, const QString& filter, const QString& proposed)>
        SaveFile;
    std::function<void(bool busy)> SetHourglass;
};
// The process-wide hooks; by default the desktop's dialogs and the wait cursor.
TTraceFileDialogs& TraceFileDialogs();

// A filter in the form "Caption|*.ext|Caption|*.ext" as a Qt dialog filter.
QString DialogFilter(const QString& filter);
// "yyyymmdd_hhnnss" of the export names.
QString TraceExportTimeStamp(const QDateTime& now);
QString RawOutputExportName(const QDateTime& now);
QString ParsedExportName(const QDateTime& now);
QString StatisticExportName(const QString& levelCaption, const QDateTime& now);
// The events a statistics level needs for a correct hotspot view (levels 1 to 3); empty for the
// others, which have no note.
QString HotspotInfoEvents(int level);

class TTraceImportExport : public QObject {
    Q_OBJECT
public:
    explicit TTraceImportExport(TfrmTraceAndAudit& window);
    ~TTraceImportExport() override;

    void btnImportClick();
    void btnExportClick();
    void btnInfoClick();
    // Sets the window's cancel flag and waits for a running import.
    void EndImport();
    bool ImportRunning() const { return import_.Running(); }
    // The file of the last import.
    QString FN;

private:
    void ImportFinished(const TTraceImportResult& result);
    void ExportRawOutput();
    void ExportGrid(bool statistics);

    TfrmTraceAndAudit& window_;
    TTraceImportThread import_;
};

// Creates the window's import/export part and wires its buttons and the table-statistic style.
TTraceImportExport* InstallTraceImportExport(TfrmTraceAndAudit& window);
// The window's part, nullptr when none was installed.
TTraceImportExport* TraceImportExportOf(TfrmTraceAndAudit& window);
// Ends a running import; the window calls it before it frees the shared analysis state.
void EndTraceImport(TfrmTraceAndAudit& window);
