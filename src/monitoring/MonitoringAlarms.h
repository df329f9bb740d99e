#pragma once
// The alarms of a monitoring window: the one operation AddAlarm that raises, updates and finishes
// every alarm type, queues each new alarm for mail and notification, and has each alarm's page
// built afresh at every raise and update (or, for the alarms that follow an object, its inputs
// kept for the page to be built when shown).
//
// AddAlarm runs inside the data refresh, on the refresh worker in threaded mode. Whether an updated
// alarm is the one the alarm page shows is a question about the user interface, so it is answered
// on the main thread: AddAlarm notes the alarms it updated, and the cycle's main-thread step asks
// ResolveRefreshAlarm with the focused row.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "monitoring/AlarmClasses.h"
#include "monitoring/MonitoringAlarmPages.h"

class TAttachmentsList;
class TStatementsList;
class TTransactionsList;

enum TAlarmType : int {
    almAutomaticSweep = 1,
    almExcessTableScan = 2,
    almODSVersion = 3,
    almServerVersion25 = 4,
    almServerVersion30 = 5,
    almServerLog = 6,
    almForcedWrite = 7,
    almSweepLimit = 8,
    almInvalidCharset = 9,
    almStuckTransaction = 10,
    almSlowStatement = 11,
    almServerVersion40 = 12,
    almServerVersion50 = 13,
    almServerVersion60 = 14,
};

class TMonitoringAlarms {
public:
    struct Bindings {
        TAlarmsList* AlarmsList = nullptr;
        std::vector<RAlarm>* EmailAlarmList = nullptr;  // queue of new alarms, emptied by the views
        const TStatementsList* StatementsList = nullptr;
        const TTransactionsList* TransactionsList = nullptr;
        const TAttachmentsList* AttachmentsList = nullptr;
    };

    TMonitoringAlarms() = default;
    explicit TMonitoringAlarms(Bindings b) { bind(b); }
    void bind(Bindings b);

    // What the pages read besides the lists (page size, versions, server log, locale); the set-up
    // fills it. The list pointers are taken from the bindings.
    AlarmPageContext Page;
    // The alarm's process is the full client path with it on, the file name with it off.
    bool OptShowFullPath = true;

    // Set when a new alarm was queued; the display refresh clears it.
    bool AlarmChanged = false;
    // Set when the focused alarm's page must be shown again; the display refresh clears it.
    bool RefreshAlarm = false;

    // statementIndex: for an update of a statement alarm (types 2 and 11), where StatementsList holds
    // ObjectID's statement (the lowest index holding it) when the caller has it at hand; -1 to find it.
    void AddAlarm(bool AddNew, bool Finished, int AlarmType, int64_t ObjectID, int statementIndex = -1);

    // Main thread, after the data refresh: sets RefreshAlarm when an alarm updated in the cycle is
    // the focused row (its list index), the alarm page is on view and the page is not paused; then
    // forgets the cycle's updates.
    void ResolveRefreshAlarm(int focusedIndex, bool PauseAlarmInfo, bool alarmPageShown);
    const std::vector<int>& UpdatedInCycle() const { return updated_; }

private:
    void raise(int AlarmType, int64_t ObjectID);
    void update(bool Finished, int AlarmType, int64_t ObjectID, int statementIndex);
    void fillFromAttachment(RAlarm& alarm, const Variant& attachmentId) const;
    // The page, or for the alarms that follow an object the inputs it is built from when shown.
    void setPage(RAlarm& alarm, int AlarmType, int64_t ObjectID, int statementIndex);
    void noteUpdated(int index);
    void forgetUpdates();

    Bindings b_;
    std::vector<int> updated_;
    std::vector<char> updatedFlag_;  // by alarm index: in updated_ already (hundreds per busy cycle)
    std::shared_ptr<const AlarmPageContext> keptContext_;  // shared by the kept inputs while it holds
};
