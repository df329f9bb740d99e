#pragma once
// Master-detail navigation of a monitoring window's detail page: which detail tabs a master level
// enables, how the four detail lists are filled from the focused master row, when their grids are
// told, and the buttons and labels that follow the level and the tab.
//
// No widget here: the page is reached through TDetailPage, which the window implements over its
// grids and tabs and tests implement with plain fields. Main thread only. While a refresh cycle
// runs (Update set) the master lists may be changing on the worker, so nothing here reads or
// writes a record list then; the detail grids keep their rows.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Variant.h"

struct RAlarm;
struct TMonitoringState;
struct TMonitoringDataSources;

enum class TMasterLevel {
    None,
    Alarms,
    Databases,
    Transactions,
    Attachments,
    Statements,
    CompiledStatements,
    SQL,
    Users,
    Processes,
    Clients,
    Roles,
};

enum class TDetailTab { None = -1, AlarmDescription = 0, Attachments, Statements, CompiledStatements, TableStats };
inline constexpr int kDetailTabCount = 5;

// The controls of the detail page whose state follows the level and the tab.
enum class TDetailControl {
    btnSingleLine,
    lblMonitoringMode,
    btnSetFilterToRealTime,
    btnClearFilter,
    btnPauseRefreshAlarminfo,
    lblAlarmdetail,
    btnCancelAttachment,
    btnCancelStatement,
    btnCancelAttachment2,
    btnCancelStatement2,
};

// "lvAlarms", ... and back; None for a name that is no master level.
const char* MasterLevelName(TMasterLevel level);
TMasterLevel MasterLevelNamed(const std::string& name);
// "tsDetailAlarmDescription", "tsAttachments", ...; empty for None.
const char* DetailTabName(TDetailTab tab);
TDetailTab DetailTabNamed(const std::string& name);
const char* DetailControlName(TDetailControl control);

class TDetailPage {
public:
    virtual ~TDetailPage() = default;
    virtual TMasterLevel ActiveLevel() const = 0;
    virtual TDetailTab OpenTab() const = 0;
    // Makes the tab the open one; the navigation has already run its page change.
    virtual void ShowTab(TDetailTab tab) = 0;
    virtual bool TabEnabled(TDetailTab tab) const = 0;
    virtual void SetTabEnabled(TDetailTab tab, bool enabled) = 0;
    virtual void SetDetailPanelVisible(bool visible) = 0;
    virtual void SetControlEnabled(TDetailControl control, bool enabled) = 0;
    virtual void SetControlVisible(TDetailControl control, bool visible) = 0;
    virtual void ShowWaitNotice(const std::string& text) = 0;
    // Rows the level's master grid shows (after its filter) and the data-source row of its
    // focused row (-1: no focused row).
    virtual int ViewRowCount(TMasterLevel level) const = 0;
    virtual int FocusedRow(TMasterLevel level) const = 0;
    // Shows the line limit of the level's grid without passing it on.
    virtual void ShowLineLimitOf(TMasterLevel /*level*/) {}
    // Reloads the focused alarm's page keeping its scroll position.
    virtual void ReloadAlarmPage() = 0;
};

class TMasterDetailNavigation {
public:
    // RefreshAlarm: the engine's flag that the focused alarm's page must be reloaded.
    TMasterDetailNavigation(TMonitoringState& state, TMonitoringDataSources& sources, bool& RefreshAlarm,
                            TDetailPage& page);

    bool FB_Version_Greater_or_Equal_30 = false;
    bool FB_Version_Greater_or_Equal_50 = false;
    bool OptShowTableStats = false;

    static const char* const rsWaitForUpdate;   // shown while a cycle runs
    static const char* const rsDataAfterNextUpdate;

    // The fillers: a non-negative ID refills the detail list from its master list; a negative one
    // empties it (an empty list is left alone). Notify tells the grid at once; without it the
    // next display refresh does.
    void FillAttachmentsList2(int64_t AttachmentID, bool Notify);
    void FillStatementsList2(int64_t AttachmentID, bool Notify);
    void FillCompiledStatementsList2(int64_t CompiledStatementID, bool Notify);
    void FillTableStatsList2(int64_t StatID, bool Notify);

    // grDetailActiveTabChanged: the master level changed (the page already shows it).
    void ActiveLevelChanged();
    // pcShowDetailPageChanging: tab P is about to be opened (always allowed).
    void PageChanging(TDetailTab P);
    // Opens a tab, running the page change first when it is not open yet.
    void OpenTab(TDetailTab P);

    // The focused row of a master grid changed.
    void DatabasesFocusChanged();
    void TransactionsFocusChanged();
    void AttachmentsFocusChanged();
    void StatementsFocusChanged();
    // After a cycle's hand-over: each master grid whose focus change a running cycle held off
    // fills its detail once from the row focused now.
    void ReplaySkippedFocusChanges();

    // The main bar's cancel buttons for the alarm focused on the alarm level (nullptr: none).
    void EnableAlarmCancelButtons(const RAlarm* alarm);
    // The alarm with this ID as the alarm grid shows it; false when it has none.
    bool FindShownAlarm(const Variant& ID, RAlarm& alarm) const;
    // A cell of the focused row of a master grid as the grid shows it; Null without a focused row.
    Variant FocusedValue(TMasterLevel level, int columnId) const;

private:
    TMonitoringState& s_;
    TMonitoringDataSources& ds_;
    bool& refreshAlarm_;
    TDetailPage& page_;

    bool TableStatsShown() const { return FB_Version_Greater_or_Equal_30 && OptShowTableStats; }
    bool HasFocusedRow(TMasterLevel level) const;
    void EnableTabsFor(TMasterLevel level);
    void OpenTabsAndNotify(TMasterLevel level);
    void RefillTransactionDetails();
    void RefillAttachmentDetails();
    void EnableCancelButtonsFor(TMasterLevel level);
    // True (and the level remembered for the replay) while a cycle runs.
    bool HeldByCycle(TMasterLevel level);
    void FillDatabaseDetail(const Variant& key);
    void FillTransactionDetail();
    void FillAttachmentDetail(const Variant& key);
    void FillStatementDetail();

    std::array<bool, static_cast<size_t>(TMasterLevel::Roles) + 1> skipped_{};
};
