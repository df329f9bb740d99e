// What a statement of many megabytes costs the pipeline beside the log's own lines, counted by an
// allocator of this program's own: a log that is mostly one statement must fit in about three
// times its size, so every stage hands the text on instead of copying it.
#include "TraceTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> gLiveBytes{0};
std::atomic<size_t> gPeakBytes{0};
constexpr size_t kSizeHeader = 16;  // keeps the malloc alignment

void* CountedNew(size_t size)
{
    void* block = std::malloc(size + kSizeHeader);
    if (!block) throw std::bad_alloc();
    *static_cast<size_t*>(block) = size;
    const size_t live = gLiveBytes.fetch_add(size) + size;
    size_t peak = gPeakBytes.load();
    while (live > peak && !gPeakBytes.compare_exchange_weak(peak, live)) {
    }
    return static_cast<char*>(block) + kSizeHeader;
}

void CountedDelete(void* p) noexcept
{
    if (!p) return;
    char* block = static_cast<char*>(p) - kSizeHeader;
    gLiveBytes.fetch_sub(*reinterpret_cast<size_t*>(block));
    std::free(block);
}

}  // namespace

void* operator new(size_t size) { return CountedNew(size); }
void* operator new[](size_t size) { return CountedNew(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try {
        return CountedNew(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { CountedDelete(p); }
void operator delete[](void* p) noexcept { CountedDelete(p); }
void operator delete(void* p, size_t) noexcept { CountedDelete(p); }
void operator delete[](void* p, size_t) noexcept { CountedDelete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedDelete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedDelete(p); }

namespace {

const char* kAttachment =
    "\t/srv/db/shop.fdb (ATT_10, APP_USER:R_SALES, UTF8, TCPv4:10.0.0.10/5012)\n\t/opt/shop/bin/shopd:2010\n"
    "\t\t(TRA_1000, READ_COMMITTED | REC_VERSION | WAIT | READ_WRITE)\n";

std::string Statement(int second, const std::string& sql)
{
    char header[64];
    std::snprintf(header, sizeof header, "2024-03-01T10:00:%02d.0000 (4410:0x7f11c0012340) ", second);
    return header + std::string("EXECUTE_STATEMENT_FINISH\n") + kAttachment + "\nStatement 7:\n" + std::string(79, '-') +
           "\n" + sql + "\n" + std::string(79, '^') + "\nPLAN (ORDERS NATURAL)\n\n1 records fetched\n      5 ms, 3 fetch(es)\n\n";
}

struct HugeStatementCase {
    const char* name;
    size_t lineBytes;      // the statement's lines are cut to this length
    double peakStatements;  // what the parsing may add at its peak, in statements
};

// The pipeline's own buffers whatever it parses: queue chunks, packing blocks, batches.
constexpr size_t kPipelineBytes = size_t(12) << 20;

class HugeStatement : public ::testing::TestWithParam<HugeStatementCase> {};

TEST_P(HugeStatement, IsHeldOnceBesideTheLogLinesAndSharedByItsEventAndItsHotspot)
{
    constexpr size_t kSqlBytes = size_t(24) << 20;
    const size_t lineBytes = GetParam().lineBytes;
    std::string sql = "SELECT ID FROM ORDERS WHERE ID IN (";
    while (sql.size() < kSqlBytes) {
        sql += "123456,";
        sql += sql.size() % lineBytes < 7 ? '\n' : ' ';
    }
    sql += "0)";
    const std::string expectedSql = [&] {
        std::string crlf;
        for (char c : sql) c == '\n' ? crlf += "\r\n" : crlf += c;
        return Md5Hex(crlf);
    }();
    TTraceLines lines;
    {
        const std::string log = "Trace session ID 42 started\n" + Statement(1, "SELECT 1 FROM RDB$DATABASE") +
                                Statement(2, sql) + Statement(3, "SELECT 2 FROM RDB$DATABASE") +
                                "Trace session ID 42 stopped\n";
        lines = SplitTraceLines(log);
    }
    sql.clear();
    sql.shrink_to_fit();

    TracePipeline pipeline;
    // The log's lines stay held, as the raw output holds them; what the pipeline adds is measured.
    const size_t before = gLiveBytes.load();
    gPeakBytes = before;
    const std::atomic<bool> never{false};
    FeedLinesToQueue(lines, never);
    ASSERT_TRUE(pipeline.main.WaitUntilIdle(std::chrono::seconds(120)));
    const size_t peakAdded = gPeakBytes.load() - before;
    const size_t keptAdded = gLiveBytes.load() - before;

    EXPECT_LT(peakAdded, size_t(kSqlBytes * GetParam().peakStatements) + kPipelineBytes)
        << "the statement was copied on its way";
    EXPECT_LT(keptAdded, kSqlBytes + kPipelineBytes) << "the event and its hotspot do not share the statement";
    std::printf("added %.2f x the statement at the peak, %.2f x kept\n", double(peakAdded) / kSqlBytes, double(keptAdded) / kSqlBytes);

    std::string_view parsedSql;
    {
        std::lock_guard<TCriticalSection> lock(ParsedLock);
        ASSERT_EQ(ParsedList->Count(), 5);
        int at = 0;  // workers deliver in any order
        while (at < 5 && ParsedList->Field(at, &RParsed::ID).toInt() != 3) ++at;
        ASSERT_LT(at, 5);
        const Variant text = ParsedList->Field(at, &RParsed::SQL);
        EXPECT_EQ(Md5Hex(text.textView()), expectedSql);
        EXPECT_EQ(Text(ParsedList->Field(at, &RParsed::SQL_Hash)), expectedSql);
        EXPECT_EQ(ParsedList->Field(at, &RParsed::ExecTime).toInt(), 5);
        parsedSql = text.textView();
    }
    std::lock_guard<TCriticalSection> lock(StatisticLock);
    bool found = false;
    for (int i = 0; i < HotspotStatementList->Count(); ++i) {
        const RHotspotStatement row = HotspotStatementList->GetHotspotStatement(i);
        if (Text(row.SQL_Hash) != expectedSql) continue;
        found = true;
        EXPECT_EQ(row.SQL.textView().size(), parsedSql.size());
        EXPECT_EQ(row.SQL.textView().data(), parsedSql.data()) << "the hotspot row holds a copy of the statement";
        EXPECT_EQ(row.ExecCount.toInt(), 1);
        EXPECT_EQ(row.Fetches.toInt(), 3);
    }
    EXPECT_TRUE(found);
}

INSTANTIATE_TEST_SUITE_P(Lines, HugeStatement,
                         // A line this long is shared with the log's lines; shorter ones stand once more
                         // in the line queue and once in the event's block while it grows.
                         ::testing::Values(HugeStatementCase{"OneLine", SIZE_MAX, 1.0},
                                           HugeStatementCase{"ManyLines", 4096, 3.5}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
