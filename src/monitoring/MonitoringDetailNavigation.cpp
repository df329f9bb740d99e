/*
 * Keeps the detail tabs of the monitoring window in step with the active master level and its
 * focused row. Level, tab and focus changes read a key from the master grid, then refill a detail
 * list from the matching rows of the master list through the Fill methods and Refill. The lists
 * are shared with the refresh cycle, so nothing is filled while its Update flag is set; focus
 * changes that arrive then are marked and handled by ReplaySkippedFocusChanges, which has to be
 * called once the flag is cleared. Views are told of new rows only when their list has been
 * changed completely.
 */
#include "monitoring/MonitoringDetailNavigation.h"

#include "monitoring/MonitoringState.h"
#include "platform/Localizer.h"

#include <array>

const char* const TMasterDetailNavigation::rsWaitForUpdate =
    "Warten bis die Aktualisierung der Monitoring Tabellen abgeschlossen ist";
const char* const TMasterDetailNavigation::rsDataAfterNextUpdate =
    "Die Daten sind erst nach dem nächsten Updatezyklus der Monitoring Tabellen aktuell";

namespace {

// Column IDs of the master grids' data sources that hold the navigation's keys.
constexpr int kAlarmID = 0;
constexpr int kDatabaseName = 0;
constexpr int kTransactionID = 0;
// The transactions grid carries the attachment's ID as well; it is the key that leads from a
// transaction to its attachment and statements.
constexpr int kTransactionAttachmentID = 1;
constexpr int kAttachmentID = 0;
constexpr int kStatementID = 0;
// Leads from a statement to its compiled statement; the column must hold that ID in the statements
// data source.
constexpr int kStatementCompiledID = 14;

struct LevelName {
    TMasterLevel level;
    const char* name;
};
// The array size must equal the number of entries. A larger size would add entries with a null
// name, which the comparison in MasterLevelNamed cannot take.
constexpr std::array<LevelName, 11> kLevels{{
    {TMasterLevel::Alarms, "lvAlarms"},
    {TMasterLevel::Databases, "lvDatabases"},
    {TMasterLevel::Transactions, "lvTransactions"},
    {TMasterLevel::Attachments, "lvAttachments"},
    {TMasterLevel::Statements, "lvStatements"},
    {TMasterLevel::CompiledStatements, "lvCompiled_Statements"},
    {TMasterLevel::SQL, "lvSQL"},
    {TMasterLevel::Users, "lvUsers"},
    {TMasterLevel::Processes, "lvProcesses"},
    {TMasterLevel::Clients, "lvClients"},
    {TMasterLevel::Roles, "lvRoles"},
}};

// Position equals the value of TDetailTab, since both lookups below convert between index and
// enumeration by a cast.
constexpr std::array<const char*, kDetailTabCount> kTabs{
    "tsDetailAlarmDescription", "tsAttachments", "tsStatements", "tsCompiled_Statements", "tsTableStats"};

// A key as a number; Empty, Null or a value that is no number count as 0.
int64_t KeyOr0(const Variant& v)
{
    // Zero is a usable key for Refill, not a sign for nothing: it empties the detail list and then
    // looks for rows with ID 0. Callers that want the negative key test for Null or Empty
    // themselves.
    if (v.isNullOrEmpty()) return 0;
    try {
        return v.toInt64();
    } catch (const std::exception&) {
        return 0;
    }
}

std::string TextOrEmpty(const Variant& v)
{
    if (v.isNullOrEmpty()) return {};
    try {
        return v.toString();
    } catch (const std::exception&) {
        return {};
    }
}

bool IdEquals(const Variant& v, int64_t id)
{
    // Null, Empty and non-numeric IDs match no key, not even the 0 that KeyOr0 makes of them, so
    // rows without an ID do not collect under a master row without one.
    if (v.isNullOrEmpty() || !v.isNumeric()) return false;
    try {
        return v.toInt64() == id;
    } catch (const std::exception&) {
        return false;
    }
}

bool NotFinished(const Variant& state)
{
    // State 100 means finished, so 0, 1, 2 and 99 pass and 100 does not. A row whose state is
    // missing or no number is treated like a finished one and left out.
    if (state.isNullOrEmpty() || !state.isNumeric()) return false;
    try {
        return state.toInt64() < 100;
    } catch (const std::exception&) {
        return false;
    }
}

bool NonNegative(const Variant& id)
{
    // An ID of 0 counts as present; only a negative, missing or non-numeric one does not. This
    // decides whether an alarm has something to cancel.
    if (id.isNullOrEmpty() || !id.isNumeric()) return false;
    try {
        return id.toInt64() >= 0;
    } catch (const std::exception&) {
        return false;
    }
}

bool SameKey(const Variant& a, const Variant& b)
{
    // A comparison that throws counts as different, so the focus handlers rather refill once too
    // often than keep an outdated detail.
    try {
        return a == b;
    } catch (const std::exception&) {
        return false;
    }
}

template <class List, class Source>
void Notify(List& list, Source& source)
{
    // The flag is cleared after the view has been told. If DataChanged throws, the list stays
    // modified and a later change can still be reported.
    source.DataChanged();
    list.SetModified(false);
}

// Empties the detail list and refills it with the master rows that match, in master order.
template <class List, class Source, class Match>
void Refill(List& detail, const List& master, Source& source, int64_t id, bool notify, Match match)
{
    // A key of 0 or more rebuilds the list and notifies even if no row matches, because the old
    // rows are gone either way. A negative key means no master row: the list is emptied, and the
    // view hears of it only if there were rows to remove.
    if (id >= 0) {
        detail.ReleaseAllItems();
        for (int i = 0; i < master.Count(); ++i)
            if (match(master.At(i))) detail.Add(master.At(i));
        if (notify) Notify(detail, source);
    } else if (detail.Count() > 0) {
        detail.ReleaseAllItems();
        if (notify) Notify(detail, source);
    }
}

}  // namespace

const char* MasterLevelName(TMasterLevel level)
{
    for (const LevelName& l : kLevels)
        if (l.level == level) return l.name;
    return "";
}

TMasterLevel MasterLevelNamed(const std::string& name)
{
    for (const LevelName& l : kLevels)
        if (name == l.name) return l.level;
    // A name that is not in the table gives None, the level for which OpenTabsAndNotify does
    // nothing.
    return TMasterLevel::None;
}

const char* DetailTabName(TDetailTab tab)
{
    const int i = static_cast<int>(tab);
    // The range check comes before the index, so None and other values outside the table give an
    // empty name.
    return i >= 0 && i < kDetailTabCount ? kTabs[static_cast<size_t>(i)] : "";
}

TDetailTab DetailTabNamed(const std::string& name)
{
    for (int i = 0; i < kDetailTabCount; ++i)
        if (name == kTabs[static_cast<size_t>(i)]) return static_cast<TDetailTab>(i);
    return TDetailTab::None;
}

const char* DetailControlName(TDetailControl control)
{
    // There is no default label, so a control added to the enumeration without a case here falls
    // through to the empty name below.
    switch (control) {
    case TDetailControl::btnSingleLine: return "btnSingleLine";
    case TDetailControl::lblMonitoringMode: return "lblMonitoringMode";
    case TDetailControl::btnSetFilterToRealTime: return "btnSetFilterToRealTime";
    case TDetailControl::btnClearFilter: return "btnClearFilter";
    case TDetailControl::btnPauseRefreshAlarminfo: return "btnPauseRefreshAlarminfo";
    case TDetailControl::lblAlarmdetail: return "lblAlarmdetail";
    case TDetailControl::btnCancelAttachment: return "btnCancelAttachment";
    case TDetailControl::btnCancelStatement: return "btnCancelStatement";
    case TDetailControl::btnCancelAttachment2: return "btnCancelAttachment2";
    case TDetailControl::btnCancelStatement2: return "btnCancelStatement2";
    }
    return "";
}

TMasterDetailNavigation::TMasterDetailNavigation(TMonitoringState& state, TMonitoringDataSources& sources,
                                                 bool& RefreshAlarm, TDetailPage& page)
    : s_(state), ds_(sources), refreshAlarm_(RefreshAlarm), page_(page)
{
}

// --- Fillers --------------------------------------------------------------------------------------

void TMasterDetailNavigation::FillAttachmentsList2(int64_t AttachmentID, bool notify)
{
    // A refresh cycle may be changing both lists while Update is set, so the filler leaves them
    // alone. The other fillers follow the same rule.
    if (s_.Update) return;
    // For attachment 7 this takes the rows with ID 7 whose state is below 100; a finished
    // attachment leaves the detail list empty.
    Refill(s_.AttachmentsList2, s_.AttachmentsList, ds_.AttachmentsDataSource2, AttachmentID, notify,
           [AttachmentID](const RAttachment& r) { return IdEquals(r.Attachment_ID, AttachmentID) && NotFinished(r.State); });
}

void TMasterDetailNavigation::FillStatementsList2(int64_t AttachmentID, bool notify)
{
    if (s_.Update) return;
    Refill(s_.StatementsList2, s_.StatementsList, ds_.StatementsDataSource2, AttachmentID, notify,
           [AttachmentID](const RStatement& r) { return IdEquals(r.Attachment_ID, AttachmentID) && NotFinished(r.State); });
}

void TMasterDetailNavigation::FillCompiledStatementsList2(int64_t CompiledStatementID, bool notify)
{
    if (s_.Update) return;
    // Unlike the two fillers above, this one has no state test and takes each row with the given
    // compiled statement ID.
    Refill(s_.CompiledStatementsList2, s_.CompiledStatementsList, ds_.CompiledStatementsDataSource2,
           CompiledStatementID, notify,
           [CompiledStatementID](const RCompiledStatement& r) { return IdEquals(r.Compiled_Statement_ID, CompiledStatementID); });
}

void TMasterDetailNavigation::FillTableStatsList2(int64_t StatID, bool notify)
{
    // Where the table-statistics grid is not shown its list is not maintained either, so callers
    // need not test for that.
    if (s_.Update || !TableStatsShown()) return;
    Refill(s_.TableStatsList2, s_.TableStatsList, ds_.TableStatsDataSource2, StatID, notify,
           [StatID](const RTableStats& r) { return IdEquals(r.Stat_ID, StatID); });
}

// --- Reading the focused master rows --------------------------------------------------------------

bool TMasterDetailNavigation::HasFocusedRow(TMasterLevel level) const
{
    // A view can have rows without a focused one, and a focus index is of no use on an empty view,
    // so both are asked.
    return page_.ViewRowCount(level) > 0 && page_.FocusedRow(level) >= 0;
}

Variant TMasterDetailNavigation::FocusedValue(TMasterLevel level, int columnId) const
{
    // Null stands for no focused row. The focus handlers turn it into the key -1, which clears the
    // detail.
    if (!HasFocusedRow(level)) return Variant::null();
    const int row = page_.FocusedRow(level);
    switch (level) {
    case TMasterLevel::Alarms: return ds_.AlarmsDataSource.GetValue(row, columnId);
    case TMasterLevel::Databases: return ds_.DatabasesDataSource.GetValue(row, columnId);
    case TMasterLevel::Transactions: return ds_.TransactionsDataSource.GetValue(row, columnId);
    case TMasterLevel::Attachments: return ds_.AttachmentsDataSource.GetValue(row, columnId);
    case TMasterLevel::Statements: return ds_.StatementsDataSource.GetValue(row, columnId);
    // Levels without a case here have no detail that depends on their focused row.
    default: return Variant::null();
    }
}

bool TMasterDetailNavigation::FindShownAlarm(const Variant& ID, RAlarm& alarm) const
{
    // The grid's rows, not AlarmsList: a refresh worker may be appending to the list right now.
    // Between cycles both hold the same alarms. The alarm with ID n stands at index n - 1.
    const auto& shown = ds_.AlarmsDataSource.shown();
    const int64_t n = KeyOr0(ID);
    // Tries the expected place first: ID 3 is looked for at index 2. The bounds are tested on the
    // 64-bit number before the cast to int, and the ID found there is compared as well, because
    // the place alone proves nothing.
    if (n >= 1 && n <= shown.Count() && SameKey(shown.At(static_cast<int>(n - 1)).ID, ID)) {
        alarm = shown.At(static_cast<int>(n - 1));
        return true;
    }
    // Fallback for alarms that do not stand at their expected place. When it finds nothing either,
    // alarm is left unchanged.
    for (int i = 0; i < shown.Count(); ++i)
        if (SameKey(shown.At(i).ID, ID)) {
            alarm = shown.At(i);
            return true;
        }
    return false;
}

// --- Level change ---------------------------------------------------------------------------------

void TMasterDetailNavigation::ActiveLevelChanged()
{
    const TMasterLevel L = page_.ActiveLevel();
    page_.ShowLineLimitOf(L);
    // The notice depends on whether a cycle runs at this moment: wait for its end, or expect
    // current data only after the next one.
    page_.ShowWaitNotice(Loc(s_.Update ? rsWaitForUpdate : rsDataAfterNextUpdate));
    page_.SetDetailPanelVisible(L == TMasterLevel::Alarms || L == TMasterLevel::Transactions ||
                                L == TMasterLevel::Attachments || L == TMasterLevel::Databases ||
                                (L == TMasterLevel::Statements && FB_Version_Greater_or_Equal_50));
    // The tabs are enabled before one of them is opened, and the controls come last, because
    // btnSingleLine depends on the tab that is open afterwards.
    EnableTabsFor(L);
    OpenTabsAndNotify(L);

    // SQL text is shown by three master levels and by the statements detail tab, so either of them
    // enables the button.
    page_.SetControlEnabled(TDetailControl::btnSingleLine,
                            L == TMasterLevel::Statements || L == TMasterLevel::CompiledStatements ||
                                L == TMasterLevel::SQL || page_.OpenTab() == TDetailTab::Statements);
    const bool filters =
        L == TMasterLevel::Transactions || L == TMasterLevel::Attachments || L == TMasterLevel::Statements;
    page_.SetControlEnabled(TDetailControl::lblMonitoringMode, filters);
    page_.SetControlEnabled(TDetailControl::btnSetFilterToRealTime, filters);
    page_.SetControlEnabled(TDetailControl::btnClearFilter, filters);
    page_.SetControlVisible(TDetailControl::btnPauseRefreshAlarminfo, L == TMasterLevel::Alarms);
    page_.SetControlVisible(TDetailControl::lblAlarmdetail, L == TMasterLevel::Alarms);
    EnableCancelButtonsFor(L);
}

void TMasterDetailNavigation::EnableTabsFor(TMasterLevel L)
{
    const bool statements = L == TMasterLevel::Transactions || L == TMasterLevel::Attachments;
    page_.SetTabEnabled(TDetailTab::AlarmDescription, L == TMasterLevel::Alarms);
    page_.SetTabEnabled(TDetailTab::Attachments, L == TMasterLevel::Transactions);
    page_.SetTabEnabled(TDetailTab::Statements, statements);
    // Before 5.0 this tab is not touched at all, and the table-statistics tab below likewise only
    // where its grid is shown.
    if (FB_Version_Greater_or_Equal_50)
        page_.SetTabEnabled(TDetailTab::CompiledStatements, L == TMasterLevel::Statements);
    if (TableStatsShown()) page_.SetTabEnabled(TDetailTab::TableStats, statements || L == TMasterLevel::Databases);
}

void TMasterDetailNavigation::OpenTabsAndNotify(TMasterLevel L)
{
    auto notifyIfModified = [this](auto& list, auto& source) {
        // While a cycle runs the notification is dropped, but the list keeps its modified mark, so
        // the next visit to the level can make up for it.
        if (!s_.Update && list.Modified()) Notify(list, source);
    };
    switch (L) {
    case TMasterLevel::Alarms:
        OpenTab(TDetailTab::AlarmDescription);
        notifyIfModified(s_.AlarmsList, ds_.AlarmsDataSource);
        if (refreshAlarm_) {
            // Cleared before the reload, so that a request raised while the page reloads is not
            // lost.
            refreshAlarm_ = false;
            page_.ReloadAlarmPage();
        }
        break;
    case TMasterLevel::Transactions:
        // Only the alarm description is replaced, as it has no meaning for a transaction; a
        // statements or table-statistics tab the user had open stays open.
        if (page_.OpenTab() == TDetailTab::AlarmDescription) OpenTab(TDetailTab::Attachments);
        notifyIfModified(s_.TransactionsList, ds_.TransactionsDataSource);
        // Must follow OpenTab: the refill notifies only the tab that is open by then, and it
        // replaces the rows that PageChanging filled without the finished ones.
        RefillTransactionDetails();
        break;
    case TMasterLevel::Attachments:
        OpenTab(TDetailTab::Statements);
        notifyIfModified(s_.AttachmentsList, ds_.AttachmentsDataSource);
        RefillAttachmentDetails();
        break;
    case TMasterLevel::Databases:
        // The table-statistics tab exists only where its grid is shown.
        if (TableStatsShown()) OpenTab(TDetailTab::TableStats);
        notifyIfModified(s_.DatabasesList, ds_.DatabasesDataSource);
        break;
    case TMasterLevel::Users: notifyIfModified(s_.UsersList, ds_.UsersDataSource); break;
    case TMasterLevel::Processes: notifyIfModified(s_.ProcessesList, ds_.ProcessesDataSource); break;
    case TMasterLevel::Clients: notifyIfModified(s_.ClientsList, ds_.ClientsDataSource); break;
    case TMasterLevel::Roles: notifyIfModified(s_.RolesList, ds_.RolesDataSource); break;
    case TMasterLevel::Statements:
        // From 5.0 on a statement has its compiled statement as detail; older servers have no
        // detail tab for this level.
        if (FB_Version_Greater_or_Equal_50) OpenTab(TDetailTab::CompiledStatements);
        notifyIfModified(s_.StatementsList, ds_.StatementsDataSource);
        break;
    case TMasterLevel::CompiledStatements:
        notifyIfModified(s_.CompiledStatementsList, ds_.CompiledStatementsDataSource);
        break;
    case TMasterLevel::SQL: notifyIfModified(s_.SQLList, ds_.SQLDataSource); break;
    case TMasterLevel::None: break;
    }
}

void TMasterDetailNavigation::OpenTab(TDetailTab P)
{
    // Without this test, opening the tab already shown would refill its list a second time.
    if (page_.OpenTab() == P) return;
    // The list is filled before the tab appears, so the tab comes up with its rows in place.
    PageChanging(P);
    page_.ShowTab(P);
}

// The level change copies finished rows too; the focus handlers' fillers do not.
void TMasterDetailNavigation::RefillTransactionDetails()
{
    if (s_.Update) return;
    const TDetailTab open = page_.OpenTab();
    auto tellIfOpen = [open](TDetailTab tab, auto& list, auto& source) {
        if (open == tab) Notify(list, source);
    };
    // With no transaction left there is no master for any detail, so all three lists are emptied,
    // and the view of the open tab is told.
    if (page_.ViewRowCount(TMasterLevel::Transactions) == 0) {
        s_.AttachmentsList2.ReleaseAllItems();
        s_.StatementsList2.ReleaseAllItems();
        s_.TableStatsList2.ReleaseAllItems();
        tellIfOpen(TDetailTab::Attachments, s_.AttachmentsList2, ds_.AttachmentsDataSource2);
        tellIfOpen(TDetailTab::Statements, s_.StatementsList2, ds_.StatementsDataSource2);
        tellIfOpen(TDetailTab::TableStats, s_.TableStatsList2, ds_.TableStatsDataSource2);
        return;
    }
    // Rows without a focus give no key; the detail lists keep what they hold until a row is
    // focused.
    if (page_.FocusedRow(TMasterLevel::Transactions) < 0) return;
    // A transaction without an attachment gives key 0. Refill then empties both lists, and
    // IdEquals keeps rows with a Null attachment from matching.
    const int64_t key = KeyOr0(FocusedValue(TMasterLevel::Transactions, kTransactionAttachmentID));
    auto ofAttachment = [key](const auto& r) { return IdEquals(r.Attachment_ID, key); };
    // Both lists are refilled whichever tab is open, but without notifying; only the open tab's
    // view is told afterwards, when its list is complete.
    Refill(s_.AttachmentsList2, s_.AttachmentsList, ds_.AttachmentsDataSource2, key, false, ofAttachment);
    Refill(s_.StatementsList2, s_.StatementsList, ds_.StatementsDataSource2, key, false, ofAttachment);
    tellIfOpen(TDetailTab::Attachments, s_.AttachmentsList2, ds_.AttachmentsDataSource2);
    tellIfOpen(TDetailTab::Statements, s_.StatementsList2, ds_.StatementsDataSource2);
}

void TMasterDetailNavigation::RefillAttachmentDetails()
{
    if (s_.Update) return;
    const TDetailTab open = page_.OpenTab();
    auto tellIfOpen = [open](TDetailTab tab, auto& list, auto& source) {
        if (open == tab) Notify(list, source);
    };
    if (page_.ViewRowCount(TMasterLevel::Attachments) == 0) {
        s_.StatementsList2.ReleaseAllItems();
        s_.TableStatsList2.ReleaseAllItems();
        tellIfOpen(TDetailTab::Statements, s_.StatementsList2, ds_.StatementsDataSource2);
        tellIfOpen(TDetailTab::TableStats, s_.TableStatsList2, ds_.TableStatsDataSource2);
        return;
    }
    if (page_.FocusedRow(TMasterLevel::Attachments) < 0) return;
    const int64_t key = KeyOr0(FocusedValue(TMasterLevel::Attachments, kAttachmentID));
    // The attachments tab is disabled at this level, so its list is emptied here and not refilled.
    s_.AttachmentsList2.ReleaseAllItems();
    tellIfOpen(TDetailTab::Attachments, s_.AttachmentsList2, ds_.AttachmentsDataSource2);
    // No state test here, so a statement with state 100 is listed after a level change and drops
    // out when FillStatementsList2 next runs for this attachment.
    Refill(s_.StatementsList2, s_.StatementsList, ds_.StatementsDataSource2, key, false,
           [key](const RStatement& r) { return IdEquals(r.Attachment_ID, key); });
    tellIfOpen(TDetailTab::Statements, s_.StatementsList2, ds_.StatementsDataSource2);
}

void TMasterDetailNavigation::EnableCancelButtonsFor(TMasterLevel L)
{
    // Outside the alarm level the level alone decides; whether a row is focused is not asked here.
    if (L != TMasterLevel::Alarms) {
        page_.SetControlEnabled(TDetailControl::btnCancelAttachment, L == TMasterLevel::Attachments);
        page_.SetControlEnabled(TDetailControl::btnCancelStatement, L == TMasterLevel::Statements);
        return;
    }
    // Both buttons are switched off first, so that each early way out below leaves them off.
    EnableAlarmCancelButtons(nullptr);
    const Variant id = FocusedValue(TMasterLevel::Alarms, kAlarmID);
    // Covers an empty grid, a missing focus and an ID that is no number, which KeyOr0 all turns
    // into 0.
    if (KeyOr0(id) <= 0) return;
    RAlarm alarm;
    if (FindShownAlarm(id, alarm)) EnableAlarmCancelButtons(&alarm);
}

void TMasterDetailNavigation::EnableAlarmCancelButtons(const RAlarm* alarm)
{
    // A null alarm disables both buttons. The pointer is tested first, so the IDs are read only
    // from an existing alarm.
    page_.SetControlEnabled(TDetailControl::btnCancelAttachment, alarm && NonNegative(alarm->Attachment_ID));
    page_.SetControlEnabled(TDetailControl::btnCancelStatement, alarm && NonNegative(alarm->Statement_ID));
}

// --- Page change ----------------------------------------------------------------------------------

void TMasterDetailNavigation::PageChanging(TDetailTab P)
{
    const TMasterLevel L = page_.ActiveLevel();
    // P is the tab about to open, while page_.OpenTab() may still name the old one, so the
    // decisions here use P. The buttons are set before the early return and therefore stay right
    // during a cycle too.
    page_.SetControlEnabled(TDetailControl::btnSingleLine,
                            L == TMasterLevel::Statements || L == TMasterLevel::CompiledStatements ||
                                L == TMasterLevel::SQL || P == TDetailTab::Statements);
    page_.SetControlEnabled(TDetailControl::btnCancelAttachment2, P == TDetailTab::Attachments);
    page_.SetControlEnabled(TDetailControl::btnCancelStatement2, P == TDetailTab::Statements);
    // The alarm description has no list to fill, and without a focused row there is no key. During
    // a cycle the master lists must not be read.
    if (P == TDetailTab::AlarmDescription || s_.Update || !HasFocusedRow(L)) return;

    switch (L) {
    case TMasterLevel::Databases: {
        const std::string name = TextOrEmpty(FocusedValue(L, kDatabaseName));
        const Variant index = s_.DatabasesList.FindDatabase(Variant(name));
        const int64_t statId = index.isNull() ? 0 : KeyOr0(s_.DatabasesList.At(KeyOr0(index)).Stat_ID);
        if (P == TDetailTab::TableStats) FillTableStatsList2(statId, false);
        break;
    }
    case TMasterLevel::Transactions: {
        // The grid supplies only the transaction's ID; attachment and statistics IDs come from the
        // list's record, found through that ID.
        const Variant index =
            s_.TransactionsList.FindTransaction(Variant::fromInt64(KeyOr0(FocusedValue(L, kTransactionID))));
        // Both stay 0 when the transaction is no longer in the list. The filler then removes the
        // previous transaction's rows instead of leaving them under the wrong master.
        int64_t attachmentId = 0, statId = 0;
        if (!index.isNull()) {
            const RTransaction& t = s_.TransactionsList.At(static_cast<int>(KeyOr0(index)));
            attachmentId = KeyOr0(t.Attachment_ID);
            statId = t.Stat_ID;
        }
        // Only the list of the tab about to open is filled, and without notifying, as the tab is
        // not shown yet.
        if (P == TDetailTab::Attachments) FillAttachmentsList2(attachmentId, false);
        if (P == TDetailTab::Statements) FillStatementsList2(attachmentId, false);
        if (P == TDetailTab::TableStats) FillTableStatsList2(statId, false);
        break;
    }
    case TMasterLevel::Attachments: {
        const Variant index =
            s_.AttachmentsList.FindAttachment(Variant::fromInt64(KeyOr0(FocusedValue(L, kAttachmentID))));
        // Same rule as for transactions: an attachment that is not found gives 0 for both keys,
        // which clears out the old rows.
        int64_t attachmentId = 0, statId = 0;
        if (!index.isNull()) {
            const RAttachment& a = s_.AttachmentsList.At(static_cast<int>(KeyOr0(index)));
            attachmentId = KeyOr0(a.Attachment_ID);
            statId = KeyOr0(a.Stat_ID);
        }
        if (P == TDetailTab::Statements) FillStatementsList2(attachmentId, false);
        if (P == TDetailTab::TableStats) FillTableStatsList2(statId, false);
        break;
    }
    case TMasterLevel::Statements: {
        // Compiled statements are used only from 5.0 on, so older servers have nothing to fill
        // here.
        if (!FB_Version_Greater_or_Equal_50) break;
        // The statement's compiled ID is looked up in the list first; one that is not listed
        // becomes 0.
        const Variant index = s_.CompiledStatementsList.FindCompiledStatement(
            Variant::fromInt64(KeyOr0(FocusedValue(L, kStatementCompiledID))));
        const int64_t compiledId =
            index.isNull()
                ? 0
                : KeyOr0(s_.CompiledStatementsList.At(static_cast<int>(KeyOr0(index))).Compiled_Statement_ID);
        if (P == TDetailTab::CompiledStatements) FillCompiledStatementsList2(compiledId, false);
        break;
    }
    default: break;
    }
}

// --- Focus changes --------------------------------------------------------------------------------

// A focus change that a running cycle held off is remembered here and replayed once the cycle
// has handed its lists over; without that, the saved key makes every later focus event on the
// same row a no-op and the detail keeps showing another row for as long as cycles keep running.
bool TMasterDetailNavigation::HeldByCycle(TMasterLevel level)
{
    if (!s_.Update) return false;
    // One mark for each level, whatever the number of changes held off. The replay reads the focus
    // of that later moment, so moving from row 2 to 5 to 9 during a cycle fills the detail once,
    // for row 9.
    skipped_[static_cast<size_t>(level)] = true;
    return true;
}

void TMasterDetailNavigation::ReplaySkippedFocusChanges()
{
    // A call that comes while a cycle still runs leaves the marks set for the next call.
    if (s_.Update) return;
    for (TMasterLevel level : {TMasterLevel::Databases, TMasterLevel::Transactions, TMasterLevel::Attachments,
                               TMasterLevel::Statements}) {
        bool& skipped = skipped_[static_cast<size_t>(level)];
        if (!skipped) continue;
        // Cleared before the fill, so a level whose fill throws is not tried again at each replay.
        skipped = false;
        // Each level has its own try, so an error in one does not keep the levels after it from
        // being replayed.
        try {
            switch (level) {
            // Calls the filling part directly, not the focus handler: the saved key already equals
            // the focused one, and the handler would return at once.
            case TMasterLevel::Databases: FillDatabaseDetail(FocusedValue(level, kDatabaseName)); break;
            case TMasterLevel::Transactions: FillTransactionDetail(); break;
            case TMasterLevel::Attachments: FillAttachmentDetail(FocusedValue(level, kAttachmentID)); break;
            default: FillStatementDetail(); break;
            }
        } catch (const std::exception&) {
        }
    }
}

void TMasterDetailNavigation::DatabasesFocusChanged()
{
    try {
        const Variant key = FocusedValue(TMasterLevel::Databases, kDatabaseName);
        // Grids can report a focus change without the row being another one; an equal key ends
        // here and spares a refill.
        if (SameKey(key, s_.SaveDatabaseName)) return;
        // Saved before the cycle is asked about, so the key counts as seen even when the fill is
        // put off; the mark set by HeldByCycle makes up for that.
        s_.SaveDatabaseName = key;
        if (HeldByCycle(TMasterLevel::Databases)) return;
        FillDatabaseDetail(key);
    } catch (const std::exception&) {
    }
}

void TMasterDetailNavigation::FillDatabaseDetail(const Variant& key)
{
    // Table statistics are the only detail of a database, so with another tab open there is
    // nothing to do.
    if (page_.OpenTab() != TDetailTab::TableStats) return;
    const Variant index = key.isNullOrEmpty() ? Variant::null() : s_.DatabasesList.FindDatabase(key);
    if (index.isNull())
        FillTableStatsList2(-1, true);
    else
        FillTableStatsList2(s_.DatabasesList.At(static_cast<int>(index.toInt64())).Stat_ID.toInt64(), true);
}

void TMasterDetailNavigation::TransactionsFocusChanged()
{
    try {
        // This handler compares no saved key, so each focus event outside a cycle refills the open
        // tab.
        if (HeldByCycle(TMasterLevel::Transactions)) return;
        FillTransactionDetail();
    } catch (const std::exception&) {
    }
}

void TMasterDetailNavigation::FillTransactionDetail()
{
    const TMasterLevel L = TMasterLevel::Transactions;
    const TDetailTab open = page_.OpenTab();
    const Variant attachment = FocusedValue(L, kTransactionAttachmentID);
    // Null or Empty becomes -1, which only clears the detail, whereas 0 would start a search for
    // ID 0. A value that is no number throws, and the caller's handler ends the fill.
    const int64_t attachmentId = attachment.isNullOrEmpty() ? -1 : attachment.toInt64();
    if (open == TDetailTab::Attachments) FillAttachmentsList2(attachmentId, true);
    if (open == TDetailTab::Statements) FillStatementsList2(attachmentId, true);
    if (open == TDetailTab::TableStats) {
        const Variant id = FocusedValue(L, kTransactionID);
        // Statistics hang on the record's Stat_ID, which is not the transaction ID, so the record
        // has to be found first; if it is gone, -1 clears the list.
        const Variant index = id.isNullOrEmpty() ? Variant::null() : s_.TransactionsList.FindTransaction(id);
        FillTableStatsList2(index.isNull() ? -1 : s_.TransactionsList.At(static_cast<int>(index.toInt64())).Stat_ID,
                            true);
    }
}

void TMasterDetailNavigation::AttachmentsFocusChanged()
{
    try {
        const Variant key = FocusedValue(TMasterLevel::Attachments, kAttachmentID);
        if (SameKey(key, s_.SaveAttachmendID)) return;
        // Like the database key, saved before HeldByCycle, which marks the level for a later fill.
        s_.SaveAttachmendID = key;
        if (HeldByCycle(TMasterLevel::Attachments)) return;
        FillAttachmentDetail(key);
    } catch (const std::exception&) {
    }
}

void TMasterDetailNavigation::FillAttachmentDetail(const Variant& key)
{
    const TDetailTab open = page_.OpenTab();
    // Here the focused attachment's ID is itself the key for the statements, so no lookup in the
    // attachments list is needed.
    if (open == TDetailTab::Statements) FillStatementsList2(key.isNullOrEmpty() ? -1 : key.toInt64(), true);
    if (open == TDetailTab::TableStats) {
        // The statistics need the lookup: attachment 7 may have Stat_ID 42, and the rows wanted
        // are those with 42.
        const Variant index = key.isNullOrEmpty() ? Variant::null() : s_.AttachmentsList.FindAttachment(key);
        FillTableStatsList2(
            index.isNull() ? -1 : s_.AttachmentsList.At(static_cast<int>(index.toInt64())).Stat_ID.toInt64(), true);
    }
}

void TMasterDetailNavigation::StatementsFocusChanged()
{
    try {
        const Variant key = FocusedValue(TMasterLevel::Statements, kStatementID);
        // Compares the statement's ID although the detail hangs on the compiled ID, so moving to
        // another statement of the same compiled statement still refills.
        if (SameKey(key, s_.SaveStatementID)) return;
        s_.SaveStatementID = key;
        if (HeldByCycle(TMasterLevel::Statements)) return;
        FillStatementDetail();
    } catch (const std::exception&) {
    }
}

void TMasterDetailNavigation::FillStatementDetail()
{
    if (page_.OpenTab() != TDetailTab::CompiledStatements) return;
    // Read afresh from the grid, so a replay after a cycle uses the row focused now and not the
    // one that was focused when the change was held off.
    const Variant compiled = FocusedValue(TMasterLevel::Statements, kStatementCompiledID);
    // A statement without a compiled statement gives -1, so the previous statement's row is
    // cleared away.
    FillCompiledStatementsList2(compiled.isNullOrEmpty() ? -1 : compiled.toInt64(), true);
}
