#pragma once
// The engine state of one monitoring window: its record lists, key lists, connection facts, cycle
// flags, totals and display values. It holds no widget and no timer; the window owns it and the
// refresh worker shares it (shared ownership, so a late worker never touches freed memory).
//
// Threads: while a cycle runs (Update set) the worker changes the working lists and the computed
// fields, and the main thread reads none of them; the flags the two threads exchange at any time
// (Update, ConnectionLost, CloseForm, MouseDownPreventUpdate) are atomic. The grids never read
// these lists directly: they show snapshots through TMonitoringDataSources.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "monitoring/AlarmClasses.h"
#include "monitoring/AttachmentsClasses.h"
#include "monitoring/ClientsClasses.h"
#include "monitoring/CompiledStatementsClasses.h"
#include "monitoring/DatabasesClasses.h"
#include "monitoring/ProcessesClasses.h"
#include "monitoring/RolesClasses.h"
#include "monitoring/SQLClasses.h"
#include "monitoring/StatementsClasses.h"
#include "monitoring/TableStatsClasses.h"
#include "monitoring/TransactionsClasses.h"
#include "monitoring/UsersClasses.h"
#include "platform/Variant.h"

struct TMonitoringState {
    TMonitoringState() = default;
    TMonitoringState(const TMonitoringState&) = delete;
    TMonitoringState& operator=(const TMonitoringState&) = delete;

    // --- Record lists -------------------------------------------------------------------------
    TAlarmsList AlarmsList;
    std::vector<RAlarm> EmailAlarmList;  // new alarms queued for mail and notification
    TDatabasesList DatabasesList;
    TTransactionsList TransactionsList;
    TAttachmentsList AttachmentsList;
    TAttachmentsList AttachmentsList2;  // detail copies, filled by the views
    TStatementsList StatementsList;
    TStatementsList StatementsList2;
    TCompiledStatementsList CompiledStatementsList;
    TCompiledStatementsList CompiledStatementsList2;
    TTableStatsList TableStatsList;
    TTableStatsList TableStatsList2;
    // Aggregates built by the data refresh ...
    TUsersList UsersList2;
    TProcessesList ProcessesList2;
    TClientsList ClientsList2;
    TRolesList RolesList2;
    // ... and the copies the grids and pie charts show.
    TUsersList UsersList;
    TProcessesList ProcessesList;
    TClientsList ClientsList;
    TRolesList RolesList;
    TSQLList SQLList;

    // --- Key lists: this cycle's keys and the previous cycle's ----------------------------------
    std::vector<std::string> ilCurrentDatabase, ilLastDatabase;
    std::vector<int64_t> ilCurrentTransaction, ilLastTransaction;
    std::vector<int64_t> ilCurrentAttachment, ilLastAttachment;
    std::vector<int64_t> ilCurrentStatement, ilLastStatement;
    std::vector<int64_t> ilCurrentCompiled_Statement, ilLastCompiled_Statement;
    std::vector<std::string> ilCurrentTableStats, ilLastTableStats;
    std::vector<int64_t> ilTransactionsAttachmentID, ilStatementsAttachmentID;
    std::vector<int64_t> ilAlmInvalidCharset;  // attachments with an open invalid-character-set alarm

    // --- Connection and server facts ------------------------------------------------------------
    int InstanceNumber = 0;
    std::string FirebirdLogFile;  // empty for remote connections
    int MaxVarCharLength = 0;
    bool isCharsetUTF8 = false;
    bool isCharsetNone = false;
    bool FB_Version_Greater_or_Equal_30 = false;
    bool FB_Version_Greater_or_Equal_40 = false;
    bool FB_Version_Greater_or_Equal_50 = false;
    bool FB_Version_Greater_or_Equal_60 = false;
    std::string FBV;  // the server's version text, "x.x.x" when it gave none
    double ODS = 0;
    int64_t PageSize = 0;
    int64_t SweepInterval = 0;
    int TPM = 0;
    int UpdateInterval = 0;  // milliseconds
    double StartTime = 0;    // days since 1899-12-30

    // --- Cycle state ----------------------------------------------------------------------------
    std::atomic<bool> Update{false};          // a refresh cycle is running
    std::atomic<bool> ConnectionLost{false};  // cycles are skipped
    std::atomic<bool> CloseForm{false};       // the window is closing
    std::atomic<bool> MouseDownPreventUpdate{false};  // a worker cycle waits while a grid holds the mouse
    int ErrorCount = 0;
    int ReconnectCount = 0;
    bool ExeptionAtOpen = false;
    bool FirstUpdate = false;
    // AlarmChanged and RefreshAlarm live with AddAlarm in TMonitoringAlarms.
    bool UpdateAlarms = false;
    bool ShowAlarmSweep = false;
    bool ShowAlarmSweepInterval = false;
    bool ShowAlarmForcedWrite = false;
    bool ShowAlarmServerLogStart = false;
    bool PauseAlarmInfo = false;
    bool ShowMemoryConsumption = false;
    int SelectedAlarmRow = 0;  // -1 after set-up
    int64_t OAT = 0;
    int TotalMs = 0;

    // --- Totals and rates of the last cycle -----------------------------------------------------
    int64_t TotalUsedMem = 0, TotalAllocatedMem = 0;
    int64_t TotalTransactions = 0, TotalAttachments = 0, TotalStatements = 0;
    int64_t TotalReads = 0, TotalWrites = 0, TotalFetches = 0;
    int64_t DisplayDatabaseOAT = 0, DisplayDatabaseOST = 0, DisplayDatabaseOIT = 0;
    int64_t DisplayDatabaseNextTransaction = 0, DisplayDatabaseNextAttachment = 0, DisplayDatabaseNextStatement = 0;
    int64_t DisplayCurrentReads = 0, DisplayCurrentWrites = 0, DisplayCurrentFetches = 0, DisplayCurrentTpm = 0;
    int64_t DisplaySweep = 0, DisplayGC = 0, DisplayOpenDatabase = 0;
    int64_t DisplayFileSize = 0;  // database size in bytes
    int64_t DisplayTIPSize = 0;
    int DisplayConnectedUsers = 0;
    uint32_t DisplayUpdateTime = 0;  // milliseconds
    double DisplaylbServerTimestamp = 0, DisplayTime = 0;
    int DisplayDays = 0;
    double DisplayTableScan = 0, DisplayCacheHitRatio = 0;
    int64_t ChartDispAttachments = 0, ChartDispTransactions = 0, ChartDispStatements = 0;
    long double ChartDispMemUsed = 0, ChartDispMemAlloc = 0;  // MiB
    int64_t AvarageTpm = 0, AvarageReads = 0, AvarageWrites = 0, AvarageFetches = 0;
    uint32_t SaveTicks = 0;
    double SaveTime = 0, SaveServerTimeStamp = 0, SaveServerLog = 0, SaveServerLogStart = 0;
    int64_t SaveTpm = 0, SaveReads = 0, SaveWrites = 0, SaveFetches = 0;

    // --- Focused-row memory of the views (Empty, not Null, after set-up) ------------------------
    Variant SaveAlarmID, SaveDatabaseName, SaveAttachmendID, SaveTransactionID, SaveStatementID;

    // The values the set-up gives the fields that do not start as zero: SelectedAlarmRow -1,
    // ErrorCount 0, PauseAlarmInfo off, the focused-row memory Empty.
    void ResetForSetUp();
};

// The grid data sources of a window, each bound to its list as the grids expect (the aggregate
// sources to the shown lists, not to the working lists ending in 2; the table statistics only
// through the detail list). Main-thread objects: the window owns them apart from the shared state,
// so they are never destroyed on the worker thread.
struct TMonitoringDataSources {
    explicit TMonitoringDataSources(TMonitoringState& state);

    TAlarmsDataSource AlarmsDataSource;
    TDatabasesDataSource DatabasesDataSource;
    TTransactionsDataSource TransactionsDataSource;
    TAttachmentsDataSource AttachmentsDataSource;
    TAttachmentsDataSource AttachmentsDataSource2;
    TStatementsDataSource StatementsDataSource;
    TStatementsDataSource StatementsDataSource2;
    TCompiledStatementsDataSource CompiledStatementsDataSource;
    TCompiledStatementsDataSource CompiledStatementsDataSource2;
    TTableStatsDataSource TableStatsDataSource2;
    TUsersDataSource UsersDataSource;
    TProcessesDataSource ProcessesDataSource;
    TClientsDataSource ClientsDataSource;
    TRolesDataSource RolesDataSource;
    TSQLDataSource SQLDataSource;
};
