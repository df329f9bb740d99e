// The user's ways to cancel a running statement or end an attachment: the alarm grid's two cancel
// buttons, the grid tool bar's and the detail panel's buttons, and (through the alarm page's links)
// CancelStatement and CancelAttachment themselves.
//
// The delete shares the window's connection with the refresh cycle, whose data refresh may run on a
// worker thread. So after the question a confirmed cancel waits, with the events running, until no
// cycle runs, and holds the next cycle back (tiUpdateTimer sees CancelRunning) until it has ended.
#include "monitoring/ui/Monitoring.h"

#include <QEventLoop>
#include <optional>
#include <QPointer>
#include <QTableView>
#include <QTimer>

#include "monitoring/MonitoringCancel.h"
#include "monitoring/RecordDataSource.h"
#include "monitoring/ui/MonitoringGridSetUp.h"
#include "platform/FbClient.h"
#include "platform/Localizer.h"
#include "platform/MessageLayer.h"

namespace {

const char* const rsNoAttachmentForAlarm =
    "Für den selektierten Alarm gibt es kein Attachment das abgebrochen werden könnte!";
const char* const rsNoStatementForAlarm =
    "Für den selektierten Alarm gibt es kein Statement das abgebrochen werden könnte!";
const char* const rsSelectAttachment = "Bitte selektieren sie ein Attachment.";
const char* const rsSelectStatement = "Bitte selektieren sie ein Statement.";

// Runs the event loop until no refresh cycle runs or the window goes; false when it went or closes.
bool WaitUntilNoCycleRuns(TfrmMonitoring& window)
{
    QPointer<TfrmMonitoring> self(&window);
    auto idle = [&] { return !self || self->CloseForm() || (!self->WorkerRunning() && !self->S().Update); };
    if (!idle()) {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (idle()) loop.quit();
        });
        poll.start(10);
        loop.exec();
    }
    return self && !self->CloseForm();
}

// A whole-number ID of a grid cell; nothing for an empty cell.
std::optional<int64_t> IdOf(const Variant& cell)
{
    if (cell.isNullOrEmpty()) return std::nullopt;
    try {
        return cell.toInt64();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The question, then the delete once no cycle runs. The flag lives in the window; the window may go
// while the events run, so it is reached only through the pointer that notices that.
void RunConfirmedCancel(TfrmMonitoring& window, bool& running, const std::string& question,
                               const std::string& sql)
{
    if (running) return;  // one cancel at a time
    QPointer<TfrmMonitoring> self(&window);
    if (!AskYesNo(question) || !self) return;
    running = true;
    if (!WaitUntilNoCycleRuns(window)) {
        if (self) running = false;
        return;
    }
    const std::shared_ptr<FbConnection> connection = window.Engine->Connection;
    try {
        if (connection) DeleteMonitoringRow(*connection, sql);
    } catch (const std::exception& e) {
        running = false;
        ShowError(formatExceptionText(e));
        return;
    }
    running = false;
}

}  // namespace

void TfrmMonitoring::CancelStatement(int64_t StatementID)
{
    RunConfirmedCancel(*this, cancelRunning_, CancelStatementQuestion(StatementID), CancelStatementSQL(StatementID));
}

void TfrmMonitoring::CancelAttachment(int64_t AttachmentID)
{
    RunConfirmedCancel(*this, cancelRunning_, CancelAttachmentQuestion(AttachmentID),
                       CancelAttachmentSQL(AttachmentID));
}

namespace {

enum class CancelTarget { Statement, Attachment };

// The focused alarm of the alarm grid, from the rows the grid shows (the engine's list may be
// changing under a running cycle); nullptr when none is focused or its ID is out of range.
const RAlarm* FocusedAlarm(const TfrmMonitoring& w)
{
    const auto& source = w.DataSources->AlarmsDataSource;
    const int row = FocusedSourceRow(*w.tvAlarms);
    if (row < 0) return nullptr;
    const std::optional<int64_t> n = IdOf(source.GetValue(row, 0));
    if (!n || *n < 1 || *n > source.GetRecordCount()) return nullptr;
    return source.record(static_cast<int>(*n - 1));
}

}  // namespace

void TfrmMonitoring::CancelForAlarm(const RAlarm& alarm, bool Statement)
{
    // A finished alarm has its IDs at -1 and so always gets the message.
    const std::optional<int64_t> id = IdOf(Statement ? alarm.Statement_ID : alarm.Attachment_ID);
    if (!id || *id < 0) {
        ShowError(Loc(Statement ? rsNoStatementForAlarm : rsNoAttachmentForAlarm));
        return;
    }
    if (Statement)
        CancelStatement(*id);
    else
        CancelAttachment(*id);
}

void TfrmMonitoring::aclCancelStatementExecute()
{
    if (const RAlarm* alarm = FocusedAlarm(*this)) CancelForAlarm(*alarm, true);
}

void TfrmMonitoring::aclCancelAttachmentExecute()
{
    if (const RAlarm* alarm = FocusedAlarm(*this)) CancelForAlarm(*alarm, false);
}

namespace {

// The ID column (ID 0) of a grid's focused row, 0 when the grid has no rows or no focused row.
template <class Source>
int64_t FocusedId(const QTableView& table, const Source& source)
{
    if (source.GetRecordCount() == 0) return 0;
    const int row = FocusedSourceRow(table);
    if (row < 0) return 0;
    return IdOf(source.GetValue(row, 0)).value_or(0);
}

template <class Source>
void CancelFocusedRow(TfrmMonitoring& w, const QTableView& table, const Source& source, CancelTarget target)
{
    const int64_t id = FocusedId(table, source);
    if (id == 0) {
        Beep();
        ShowWarning(Loc(target == CancelTarget::Statement ? rsSelectStatement : rsSelectAttachment));
        return;
    }
    if (target == CancelTarget::Statement)
        w.CancelStatement(id);
    else
        w.CancelAttachment(id);
}

}  // namespace

void TfrmMonitoring::btnCancelAttachmentClick(const QString& sender)
{
    const QString level = ActiveLevel();
    if (level == QLatin1String("lvAttachments") && sender == QLatin1String("btnCancelAttachment"))
        CancelFocusedRow(*this, *tvAttachments, DataSources->AttachmentsDataSource, CancelTarget::Attachment);
    else if (level == QLatin1String("lvStatements") && sender == QLatin1String("btnCancelStatement"))
        CancelFocusedRow(*this, *tvStatements, DataSources->StatementsDataSource, CancelTarget::Statement);
}

void TfrmMonitoring::btnCancelAttachment2Click(const QString& sender)
{
    QWidget* page = pcShowDetail->currentWidget();
    if (page == tsAttachments && sender == QLatin1String("btnCancelAttachment2"))
        CancelFocusedRow(*this, *tvAttachments2, DataSources->AttachmentsDataSource2, CancelTarget::Attachment);
    else if (page == tsStatements && sender == QLatin1String("btnCancelStatement2"))
        CancelFocusedRow(*this, *tvStatements2, DataSources->StatementsDataSource2, CancelTarget::Statement);
}
