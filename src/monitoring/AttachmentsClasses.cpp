/*
 * Describes attachment rows to the grid and finds them by ID in a list sorted on that ID. The
 * layout ties each field to a name and, where it has one, a grid column. The look-up fills a
 * template record's key and searches with it, so it depends on the same key order as the list's
 * comparer.
 */
#include "monitoring/AttachmentsClasses.h"

const RecordLayout<RAttachment>& RecordTraits<RAttachment>::layout()
{
    // Built on the first call and shared afterwards. Columns 0 to 28 are numbered by hand and the
    // statistics block starts at 29, so a column inserted earlier means renumbering the later ones
    // and moving that start.
    static const RecordLayout<RAttachment> layout(LayoutBuilder<RAttachment>()
        .value("Attachment_ID", 0, &RAttachment::Attachment_ID)
        .value("Server_PID", 1, &RAttachment::Server_PID)
        .value("State", 2, &RAttachment::State)
        .value("State_Desc", 3, &RAttachment::State_Desc)
        .value("Attachment_Name", 4, &RAttachment::Attachment_Name)
        .value("Stat_ID", kNoColumn, &RAttachment::Stat_ID)
        .value("User", 5, &RAttachment::User)
        .value("Role", 6, &RAttachment::Role)
        .value("Remote_Protocol", 7, &RAttachment::Remote_Protocol)
        .value("Remote_Address", 8, &RAttachment::Remote_Address)
        .value("Remote_PID", 9, &RAttachment::Remote_PID)
        .value("Character_Set_Name", 10, &RAttachment::Character_Set_Name)
        .dateTime("TimeStamp", 11, &RAttachment::TimeStamp)
        .value("Garbage_Collection", 12, &RAttachment::Garbage_Collection)
        .value("Remote_Process", 13, &RAttachment::Remote_Process)
        .value("Remote_Process_Desc", 14, &RAttachment::Remote_Process_Desc)
        .value("Client_Version", 15, &RAttachment::Client_Version)
        .value("Remote_Version", 16, &RAttachment::Remote_Version)
        .value("Remote_Host", 17, &RAttachment::Remote_Host)
        .value("Remote_OS_User", 18, &RAttachment::Remote_OS_User)
        .value("Auth_Method", 19, &RAttachment::Auth_Method)
        .value("System_Flag_Desc", 20, &RAttachment::System_Flag_Desc)
        .value("Idle_Timeout", 21, &RAttachment::Idle_Timeout)
        .value("Idle_Timer", 22, &RAttachment::Idle_Timer)
        .value("Statement_Timeout", 23, &RAttachment::Statement_Timeout)
        .value("Wire_Compressed", 24, &RAttachment::Wire_Compressed)
        .value("Wire_Encrypted", 25, &RAttachment::Wire_Encrypted)
        .value("Wire_Crypt_Plugin", 26, &RAttachment::Wire_Crypt_Plugin)
        .value("Session_Timezone", 27, &RAttachment::Session_Timezone)
        .value("Parallel_Workers", 28, &RAttachment::Parallel_Workers)
        .statisticsBlock(29)
        .value("ExecutionTime", kNoColumn, &RAttachment::ExecutionTime)
        .take());
    return layout;
}

int TAttachmentsList::Comparer(const RAttachment& Left, const RAttachment& Right)
{
    // Only the ID decides the order, which is why a search template can leave its other fields
    // unset.
    return CompareNumericKeys(Left.Attachment_ID, Right.Attachment_ID);
}

Variant TAttachmentsList::FindAttachment(const Variant& ID) const
{
    if (ID.isNullOrEmpty()) return Variant::null();
    // The template is an empty record with only the key set; kept per thread, as building one
    // costs more than the search.
    thread_local RAttachment key{};
    // Overwritten on every call, so the ID of an earlier search cannot leak into this one.
    key.Attachment_ID = ID;
    return FoundIndex(FindIndex(key));
}
