/*
 * Ties the fields of an RDatabase row to grid columns and gives its list an ordering and a lookup.
 * The layout pairs a field name with a column number and a member pointer, and code such as the
 * memory estimate finds fields in it by name. Sorting goes through Comparer, while FindDatabase
 * walks the records by equality and does not depend on their order.
 */
#include "monitoring/DatabasesClasses.h"

const RecordLayout<RDatabase>& RecordTraits<RDatabase>::layout()
{
    // Built on the first call and kept until the program ends, so field pointers taken from it
    // stay valid. Raw codes such as Shutdown_Mode get kNoColumn, and their _Desc partner has the
    // numbered column. The numbers run from 0 to 26 and the statistics block starts at 27, so a
    // column put in between shifts the later numbers and the start of the block.
    static const RecordLayout<RDatabase> layout(LayoutBuilder<RDatabase>()
        .value("Database_Name", 0, &RDatabase::Database_Name)
        .value("Page_Size", 1, &RDatabase::Page_Size)
        .value("Stat_ID", kNoColumn, &RDatabase::Stat_ID)
        .value("ODS_Major", 2, &RDatabase::ODS_Major)
        .value("ODS_Minor", 3, &RDatabase::ODS_Minor)
        .value("Oldest_Transaction", 4, &RDatabase::Oldest_Transaction)
        .value("Oldest_Active", 5, &RDatabase::Oldest_Active)
        .value("Oldest_Snapshot", 6, &RDatabase::Oldest_Snapshot)
        .value("Next_Transaction", 7, &RDatabase::Next_Transaction)
        .value("Page_Buffers", 8, &RDatabase::Page_Buffers)
        .value("Sql_Dialect", 9, &RDatabase::Sql_Dialect)
        .value("Shutdown_Mode", kNoColumn, &RDatabase::Shutdown_Mode)
        .value("Shutdown_Mode_Desc", 10, &RDatabase::Shutdown_Mode_Desc)
        .value("Sweep_Interval", 11, &RDatabase::Sweep_Interval)
        .value("Read_Only", 12, &RDatabase::Read_Only)
        .value("Forced_Writes", 13, &RDatabase::Forced_Writes)
        .value("Reserve_Space", 14, &RDatabase::Reserve_Space)
        .value("Creation_Date", 15, &RDatabase::Creation_Date)
        .value("Pages", 16, &RDatabase::Pages)
        .value("Backup_State", kNoColumn, &RDatabase::Backup_State)
        .value("Backup_State_Desc", 17, &RDatabase::Backup_State_Desc)
        .value("Crypt_Page", 18, &RDatabase::Crypt_Page)
        .value("Owner", 19, &RDatabase::Owner)
        .value("Sec_Database", 20, &RDatabase::Sec_Database)
        .value("Crypt_State", kNoColumn, &RDatabase::Crypt_State)
        .value("Crypt_State_Desc", 21, &RDatabase::Crypt_State_Desc)
        .value("GUID", 22, &RDatabase::GUID)
        .value("File_ID", 23, &RDatabase::File_ID)
        .value("Next_Attachment", 24, &RDatabase::Next_Attachment)
        .value("Next_Statement", 25, &RDatabase::Next_Statement)
        .value("Replica_Mode", kNoColumn, &RDatabase::Replica_Mode)
        .value("Replica_Mode_Desc", 26, &RDatabase::Replica_Mode_Desc)
        .statisticsBlock(27)
        .value("ExecutionTime", kNoColumn, &RDatabase::ExecutionTime)
        .take());
    return layout;
}

int TDatabasesList::Comparer(const RDatabase& Left, const RDatabase& Right)
{
    return CompareTextKeys(Left.Database_Name, Right.Database_Name);
}

// Gives the index as a Variant, or Null without a match. Test the result with isNull, because 0 is
// a valid hit.
Variant TDatabasesList::FindDatabase(const Variant& Name) const
{
    for (int i = 0; i < Count(); ++i)
        if (At(i).Database_Name == Name) return Variant(i);
    return Variant::null();
}
