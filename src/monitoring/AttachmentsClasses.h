#pragma once
// One row of MON$ATTACHMENTS as the monitoring window keeps it (the window's own connection left out,
// finished ones kept as archive rows), its list and its grid data source.
#include "monitoring/RecordDataSource.h"
#include "monitoring/RecordLayout.h"
#include "monitoring/RecordList.h"
#include "monitoring/StatisticsBlock.h"

struct RAttachment : RStatisticsBlock {
    Variant Attachment_ID;  // key of the list
    Variant Server_PID;
    Variant State;          // TObjectState
    Variant State_Desc;
    Variant Attachment_Name;
    Variant Stat_ID;
    Variant User;
    Variant Role;
    Variant Remote_Protocol;
    Variant Remote_Address;
    Variant Remote_PID;
    Variant Character_Set_Name;
    double TimeStamp = 0;   // a plain date-time: a NULL start time reads as 0, never as Null
    Variant Garbage_Collection;
    Variant Remote_Process;       // full path, lower-cased
    Variant Remote_Process_Desc;  // file name, lower-cased
    Variant Client_Version;
    Variant Remote_Version;
    Variant Remote_Host;          // lower-cased
    Variant Remote_OS_User;
    Variant Auth_Method;
    Variant System_Flag_Desc;
    Variant Idle_Timeout;
    Variant Idle_Timer;
    Variant Statement_Timeout;
    Variant Wire_Compressed;
    Variant Wire_Encrypted;
    Variant Wire_Crypt_Plugin;
    Variant Session_Timezone;
    Variant Parallel_Workers;
    // statistics block (RStatisticsBlock)
    Variant ExecutionTime;  // days from TimeStamp to the cycle that found the row gone; 0 while live
};

template <>
struct RecordTraits<RAttachment> {
    static const RecordLayout<RAttachment>& layout();
    static std::string key(const RAttachment& r) { return r.Attachment_ID.displayText(); }
};

class TAttachmentsList : public TSortedRecordList<RAttachment> {
public:
    TAttachmentsList() : TSortedRecordList(&Comparer) { keyByWholeNumber(&RAttachment::Attachment_ID); }

    int Add(const RAttachment& Attachment) { return TRecordList::Add(Attachment); }
    RAttachment GetAttachment(int AIndex) const { return Get(AIndex); }
    bool GetAttachment(int AIndex, RAttachment& Attachment) const { return Get(AIndex, Attachment); }
    void SetAttachment(int index, const RAttachment& Value) { Set(index, Value); }
    // Null for a Null or Empty ID without comparing; otherwise the lowest index holding ID.
    Variant FindAttachment(const Variant& ID) const;

    static int Comparer(const RAttachment& Left, const RAttachment& Right);
};

using TAttachmentsDataSource = TRecordDataSource<TAttachmentsList>;
