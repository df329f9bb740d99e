#pragma once
// The HTML page every alarm carries: title and time, the statement, transaction or attachment
// concerned, and German advice with the command that fixes the condition. Built from the alarm and
// the current rows of the window's lists, when an alarm is raised and again at every update; the
// pages of the alarms that follow an object (statement, transaction, attachment) are built when
// they are shown, from the inputs kept at the raise or update.
// Every text that comes from the server or a file is escaped, so none can add markup or a link.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "monitoring/MonitoringFormat.h"

struct RAlarm;
struct RAttachment;
struct RStatement;
struct RTransaction;
class TStatementsList;
class TTransactionsList;
class TAttachmentsList;

// The newest release of each server version, against which the set-up compares and which the
// version pages name; and where their download links point.
struct ServerReleaseInfo {
    std::string newest25 = "2.5.9";
    std::string newest30 = "3.0.14";
    std::string newest40 = "4.0.7";
    std::string newest50 = "5.0.4";
    std::string newest60 = "6.0.0";
    std::string downloadHost = "www.firebirdsql.org";
};

// What a page reads of its window.
struct AlarmPageContext {
    const TStatementsList* StatementsList = nullptr;
    const TTransactionsList* TransactionsList = nullptr;
    const TAttachmentsList* AttachmentsList = nullptr;
    const std::vector<std::string>* slState = nullptr;
    int64_t PageSize = 0;
    double ODS = 0;
    std::string FBV;
    int ServerVersion = 30;  // 25, 30, 40, 50 or 60
    std::string FirebirdLogFile;
    ServerReleaseInfo Releases;
    DisplayFormat Format = DisplayFormat::fromLocale();
};

// What the page of an alarm of types 2, 9, 10 and 11 reads, taken at its raise or update: the
// alarm's own fields, the rows of its statement, transaction and attachment as they stood (the
// lists' own rows, which never change once stored, shared rather than copied; none when the list
// lacked the object) and the window's facts. A page built from them is the page built then.
struct TAlarmPageInputs {
    int AlarmType = 0;
    int64_t ObjectID = 0;
    Variant TimeStamp;
    Variant StartStatement;
    Variant ExecutionTime;
    Variant Attachment_ID;
    Variant Transaction_ID;
    std::shared_ptr<const RStatement> Statement;
    std::shared_ptr<const RTransaction> Transaction;
    std::shared_ptr<const RAttachment> Attachment;
    std::shared_ptr<const AlarmPageContext> Context;  // without lists; its slState points into itself
};

// Whether an alarm type's page is built from kept inputs when shown.
bool AlarmPageKept(int AlarmType);

// A copy of the facts a page reads, for kept inputs: the lists left out, the state names held in
// the copy itself. Made anew only when facts differs from the copy in hand (which may be null).
std::shared_ptr<const AlarmPageContext> KeptPageContext(const AlarmPageContext& facts,
                                                        std::shared_ptr<const AlarmPageContext> inHand);

// The inputs of an alarm's page from the rows its window's lists hold now.
TAlarmPageInputs KeepAlarmPageInputs(const RAlarm& Alarm, int AlarmType, int64_t ObjectID,
                                     const AlarmPageContext& context, std::shared_ptr<const AlarmPageContext> kept);
// The same, written over inputs kept before. statementIndex is where context's statement list holds
// the statement of a type 2 or 11 alarm (the lowest index holding ObjectID) when the caller has it
// at hand, -1 to find it.
void RefreshAlarmPageInputs(TAlarmPageInputs& inputs, const RAlarm& Alarm, int AlarmType, int64_t ObjectID,
                            const AlarmPageContext& context, const std::shared_ptr<const AlarmPageContext>& kept,
                            int statementIndex = -1);
std::string BuildAlarmPage(const TAlarmPageInputs& inputs);
// The page an alarm shows: built from its kept inputs, or the text it carries.
std::string AlarmPageText(const RAlarm& Alarm);

// The title of an alarm type (its grid text and page heading), translated; empty for an unknown type.
std::string AlarmTitle(int AlarmType);

// The on-disk structure a server version should run: 11.2, 12.0, 13.0, 13.1 (5.0 and 6.0).
double RecommendedODS(int serverVersion);

// The page text (lines joined, each followed by CR LF) of an alarm of AlarmType for ObjectID.
std::string BuildAlarmPage(const RAlarm& Alarm, int AlarmType, int64_t ObjectID, const AlarmPageContext& context);

// Size of a file in bytes from a read-only open; -1 when it cannot be opened.
int64_t ReadOnlyFileSize(const std::string& fileName);
