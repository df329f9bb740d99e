#pragma once
// One parsed trace event and the list all events of the trace window live in.
// The list keeps its records packed (a type nibble per value cell and only the bytes its value
// needs, texts in large blocks, repeated texts such as database, user, process and statement
// stored once) in blocks that never move, and hands out full copies; a trace of millions of
// events then fits in memory.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "trace/TraceRecords.h"

struct RParsed {
    Variant ID;
    Variant TimeStamp;
    Variant TraceID;
    Variant EventName;
    Variant NotParsed;
    Variant DatabaseName;
    Variant AttachmendID;
    Variant TransactionID;
    Variant StatementID;
    Variant IsolationMode;
    Variant UserName;
    Variant RoleName;
    Variant Charset;
    Variant RemoteAddress;
    Variant ProcessName;
    Variant ProcessID;
    Variant SQL;
    Variant SQL_Hash;
    Variant ExecutionPlan;
    Variant ProcedureName;
    Variant TriggerName;
    Variant Parameters;
    Variant TriggerTableName;
    Variant TriggerType;
    Variant ExecTime;
    Variant Reads;
    Variant Writes;
    Variant Fetches;
    Variant Marks;
    Variant TableStatistic;
    Variant RecordFetched;
    std::vector<uint8_t> EventNameHash;
};

inline constexpr int kParsedCellCount = 31;

// One cell of a stored event read without a copy: a text as a view, any other cell as its value.
struct TCellView {
    Variant Value;  // the cell when it is no text (number, date-time, Empty, Null)
    std::string_view Text;
    // A text stored in two parts goes on here (only a table-statistics text with its header).
    std::string_view TextTail;
    bool IsText = false;
    // The cell a long text is kept as: a copy of it shares the text instead of copying its bytes.
    const Variant* Held = nullptr;

    bool IsNull() const { return !IsText && Value.isNull(); }
    bool IsNullOrEmpty() const { return !IsText && Value.isNullOrEmpty(); }
    Variant ToVariant() const
    {
        if (Held) return *Held;
        if (!IsText) return Value;
        return TextTail.empty() ? Variant(Text) : Variant(std::string(Text).append(TextTail));
    }
};

// The cells of one event that the statistics read. The texts stay valid while Pin is held, also
// when the list is cleared meanwhile.
struct RParsedStatistics {
    TCellView EventName, DatabaseName, SQL, SQL_Hash, ProcedureName, TriggerName, TableStatistic;
    Variant TimeStamp, ExecTime, Reads, Writes, Fetches, Marks;
    std::span<const uint8_t> EventNameHash;
    std::shared_ptr<const void> Pin;
};

// A record as the list stores it: never changed once stored, and readable without the list's lock
// while a pin of the list's texts (TParsedList::Pin) is held.
struct TParsedRecord {
    const char* Bytes = nullptr;
};

// The same cells of a record that is not in a list; the texts point into `parsed`.
RParsedStatistics StatisticCellsOf(const RParsed& parsed);

// The 31 value cells in declared order.
const std::array<TraceField<RParsed>, kParsedCellCount>& ParsedFields();
// Columns of the view tvParsed, IDs 0 to 29.
const std::vector<TraceColumn<RParsed>>& ParsedColumns();

class TParsedList;

// Events packed on one thread away from the list and handed to it in one step (AddBatch), so the
// packing and the look-up of repeated texts take no lock. The batch keeps its table of repeated
// texts from one hand-over to the next.
class TParsedBatch {
public:
    TParsedBatch();
    ~TParsedBatch();
    TParsedBatch(const TParsedBatch&) = delete;
    TParsedBatch& operator=(const TParsedBatch&) = delete;

    // Before packing for `list` (read without its lock): a list cleared since the last hand-over
    // shares none of the texts packed before.
    void BeginFor(const TParsedList& list);
    void Add(const RParsed& parsed, uint64_t sequence);
    // A block that yielded no record.
    void AddGap(uint64_t sequence);
    // Records and gaps not handed over yet.
    size_t Count() const;
    void DropEvents();
    // Keeps only the sequence numbers, as blocks without a record.
    void TurnIntoGaps();

private:
    friend class TParsedList;
    struct Store;
    std::unique_ptr<Store> FBatch;
};

class TParsedList {
public:
    TParsedList();
    ~TParsedList();
    TParsedList(const TParsedList&) = delete;
    TParsedList& operator=(const TParsedList&) = delete;

    int Add(const RParsed& parsed);
    void Insert(int index, const RParsed& parsed);
    void Delete(int index);
    void Clear() { ReleaseAllItems(); }
    void ReleaseAllItems();
    void Sort();
    Variant FindParsed(const Variant& id) const;
    RParsed GetParsed(int index) const;
    void SetParsed(int index, const RParsed& parsed);
    // The cells the statistics read (event name and digest, database, time, statement text and
    // digest, routine names, counters, table statistics), without copying a text.
    void GetStatisticCells(int index, RParsedStatistics& out) const;
    // The stored record at an index, and what keeps every stored record readable, also after a
    // clear: taken under the list's lock, read later without it.
    TParsedRecord Record(int index) const;
    std::shared_ptr<const void> Pin() const;
    // The cells of a stored record, without the list (Pin not set).
    static void StatisticCellsOf(TParsedRecord record, RParsedStatistics& out);
    // One cell without unpacking the record; Empty outside the list.
    Variant Field(int index, Variant RParsed::*member) const;
    // The same cell as a grid shows it: a text no longer than kTraceViewPrefixBytes, which the
    // grid's cut turns into the same shown text as the whole one.
    Variant ShownField(int index, Variant RParsed::*member) const;
    // One cell in place, its texts valid while the list's lock is held; Empty outside the list.
    TCellView FieldView(int index, Variant RParsed::*member) const;
    int Count() const;
    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }

    // The pipeline's bookkeeping beside the records: the hand-out sequence of each event (so the
    // statistics fold in a fixed order whatever order the workers deliver in) and the sequence
    // numbers of blocks that yielded no record. A record added with Add has sequence 0.
    int AddSequenced(const RParsed& parsed, uint64_t sequence);
    uint64_t Sequence(int index) const;
    void AddGap(uint64_t sequence);
    // Appends the batch's records and gaps in their order and empties it; sets Modified when it
    // held a record.
    void AddBatch(TParsedBatch& batch);
    size_t GapCount() const;
    uint64_t Gap(size_t index) const;
    // Counts the clears, so a reader notices that its read position no longer means anything.
    uint64_t Generation() const;
    // Bytes held by records and texts.
    size_t MemoryBytes() const;

private:
    friend class TParsedBatch;
    struct Store;
    std::unique_ptr<Store> FList;
    bool FModified = false;
};

using TParsedDataSource = TTraceDataSource<TParsedList, RParsed>;
