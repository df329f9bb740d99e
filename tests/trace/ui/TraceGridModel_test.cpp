/*
 * Checks how a Qt table model presents lists of trace records: published rows, cell texts, footer
 * sums and sort order. The model tests fill a list, wrap it in a data source together with a lock,
 * put a model on top and call DataChanged before they read, because rows added or replaced since
 * the last call are not visible yet. DisplayRole yields the possibly shortened cell text, UserRole
 * the whole value to sort by. The ordering tests treat QString's comparison as the truth and
 * require that CompareUtf8AsUtf16, and then a sorting proxy over the model, give the same order
 * without converting texts.
 */
#include "common/GuiTestMain.h"

#include "trace/HotspotStatementClasses.h"
#include "trace/ParsedClasses.h"
#include "trace/TraceText.h"
#include "trace/ui/TraceGridModel.h"

#include <QAbstractItemModelTester>
#include <QSortFilterProxyModel>

#include <random>
#include <set>

namespace {

// Builds a row whose untested counters are constant, so that sums can be worked out by hand.
// ExecTotal is ten times the executions: rows with 3 and 2 executions give 30 + 20 = 50 in a
// footer.
RHotspotStatement Statement(const char* sql, int executions, int reads, double average)
{
    RHotspotStatement r;
    r.SQL = sql;
    r.ExecCount = executions;
    r.ExecTotal = executions * 10;
    r.ExecAvg = average;
    r.Reads = reads;
    r.Writes = 0;
    r.Fetches = 0;
    r.Marks = 0;
    r.PrepCount = 1;
    r.FirstExecution = Variant::fromDateTime(46375.5);  // 2026-12-19 12:00
    return r;
}

}  // namespace

TEST(TraceGridModel, ShowsOnlyPublishedRowsFormattedWithFooterSums)
{
    TCriticalSection lock;
    THotspotStatementList list;
    THotspotStatementDataSource source(&list, HotspotStatementColumns(), &lock);
    TTraceGridModel<THotspotStatementDataSource> model(&source);
    // The tester listens to the model's signals from here on and aborts on an inconsistent one, so
    // it has to be attached before the first row is published.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    list.Add(Statement("select 1", 3, 7, 2.5));
    EXPECT_EQ(model.rowCount(), 0);  // a writer's new rows wait for the refresh
    model.DataChanged();
    ASSERT_EQ(model.rowCount(), 1);
    list.Add(Statement("select 2", 2, 5, 1.25));
    EXPECT_EQ(model.rowCount(), 1);
    model.DataChanged();
    ASSERT_EQ(model.rowCount(), 2);

    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Anzahl der Ausführungen");
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), "select 1");
    // The stored average is 2.5; the display format pads it to two decimals.
    EXPECT_EQ(model.data(model.index(0, 4), Qt::DisplayRole).toString(), "2.50");
    EXPECT_EQ(model.data(model.index(0, 6), Qt::DisplayRole).toString(), "19.12.2026 12:00:00.000");
    // As texts, 10 would sort before 2, so the sort role has to return the number itself.
    EXPECT_EQ(model.data(model.index(1, 2), Qt::UserRole).toLongLong(), 2);  // sorted as a number

    // The sums run over both published rows: 3 + 2 executions, 7 + 5 reads, 1 + 1 preparations and
    // 2.5 + 1.25 for the average.
    const QString footer = model.FooterText();
    EXPECT_TRUE(footer.contains(QString::fromUtf8("Anzahl Ausführungen: 5"))) << footer.toStdString();
    EXPECT_TRUE(footer.contains(QString::fromUtf8("Ausführungsdauer: 50")));
    EXPECT_TRUE(footer.contains(QString::fromUtf8("Total Reads: 12")));
    EXPECT_TRUE(footer.contains(QString::fromUtf8("Total Prep: 2")));
    EXPECT_TRUE(footer.contains(QString::fromUtf8("3.75")));  // the average's sum, without caption

    // After clearing, a view may still ask for a cell it knew. The answer has to be an invalid
    // QVariant, not a read from the empty list.
    list.Clear();
    model.DataChanged();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::DisplayRole).isValid());
}

TEST(TraceGridModel, AHugeTextIsCutInItsCellAndSortedAndExportedWhole)
{
    TCriticalSection lock;
    THotspotStatementList list;
    THotspotStatementDataSource source(&list, HotspotStatementColumns(), &lock);
    TTraceGridModel<THotspotStatementDataSource> model(&source);
    std::string huge = "select ";
    // The text grows to 7 + 200000 bytes. Because the prefix has 7 bytes, each two-byte character
    // starts at an odd offset, so a cut made at an even offset without regard to characters would
    // split one.
    for (int i = 0; i < 100000; ++i) huge += "\xC3\xA4";  // two bytes a character
    list.Add(Statement(huge.c_str(), 1, 1, 1));
    list.Add(Statement("select 1", 1, 1, 1));
    model.DataChanged();

    const QString shown = model.data(model.index(0, 0), Qt::DisplayRole).toString();
    // The limit is in UTF-8 bytes and includes the ellipsis at the end. The lower bound below it
    // catches a cut that throws away far more than needed.
    EXPECT_LE(shown.toUtf8().size(), 64 * 1024);
    EXPECT_GT(shown.toUtf8().size(), 60 * 1024);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    // chopped(1) removes the ellipsis. Half a character would decode to a replacement character,
    // and the rest would then no longer be a prefix of the whole text.
    EXPECT_TRUE(QString::fromStdString(huge).startsWith(shown.chopped(1))) << "cut between characters";
    EXPECT_EQ(model.data(model.index(0, 0), Qt::UserRole).toString(), QString::fromStdString(huge));
    EXPECT_EQ(TraceCellText(source.GetValue(0, 0), TraceColumnType::Text), QString::fromStdString(huge));
    EXPECT_EQ(model.data(model.index(1, 0), Qt::DisplayRole).toString(), "select 1");

    // The whole text a sort compares is kept only until the next refresh.
    const std::string other = "update " + huge;
    // Row 0 has already been read through both roles, so anything remembered past DataChanged
    // would show up here as the old text starting with select.
    list.Set(0, Statement(other.c_str(), 1, 1, 1));
    model.DataChanged();
    EXPECT_EQ(model.data(model.index(0, 0), Qt::UserRole).toString(), QString::fromStdString(other));
    EXPECT_TRUE(model.data(model.index(0, 0), Qt::DisplayRole).toString().startsWith("update "));
}

// The parsed list hands a grid only the start of a long text; the cell must still show exactly
// what the whole text shows, also where a character or the table statistics' two stored parts
// meet the cut.
TEST(TraceGridModel, AParsedCellShowsWhatItsWholeTextShows)
{
    const size_t view = kTraceViewTextBytes;
    const std::string euro = "\xE2\x82\xAC", smile = "\xF0\x9F\x98\x80";
    // These are 17 + 20 + 2 = 39 bytes, and they count towards the length of a table case. Filling
    // up to the limit therefore takes view - 39 bytes of rows.
    const std::string header = "Table   Natural\r\n" + std::string(20, '*') + "\r\n";
    struct Case {
        const char* name;
        // Each case fills one of the two and leaves the other empty; the loop below picks the
        // column to read from that.
        std::string sql, tables;
    };
    // Lengths are in bytes and sit close to the limit on purpose. With view - 4 letters in front,
    // the three-byte character takes bytes view - 4 to view - 2 and more text follows past the
    // limit. In the last case 39 + 3 + (view - 39 - 2) gives view + 1, the smallest length that
    // must be shortened.
    const Case cases[] = {
        {"as long as a view shows", std::string(view, 'a'), {}},
        {"one byte longer", std::string(view + 1, 'a'), {}},
        {"a character across the cut", std::string(view - 4, 'a') + euro + std::string(100, 'b'), {}},
        {"a character ending the prefix", std::string(view - 2, 'a') + smile + "b", {}},
        {"characters only", [&] { std::string s; while (s.size() < 3 * view) s += smile + euro; return s; }(), {}},
        {"table rows across the cut", {}, header + std::string(view - header.size() - 4, 'r') + euro + std::string(50, 'r')},
        {"the cut in the table header", {}, "Table" + std::string(view, ' ') + "Natural\r\n" + std::string(20, '*') + "\r\nT1 3"},
        {"header and rows as long as a view shows", {}, header + std::string(view - header.size(), 'r')},
        {"header and rows one byte longer", {}, header + euro + std::string(view - header.size() - 2, 'r')},
    };
    TParsedList list;
    for (const Case& c : cases) {
        RParsed p;
        p.ID = list.Count() + 1;
        // An empty text is not assigned, so the field keeps its default value instead of holding
        // an empty string.
        if (!c.sql.empty()) p.SQL = c.sql;
        if (!c.tables.empty()) p.TableStatistic = c.tables;
        list.Add(p);
    }
    TCriticalSection lock;
    TParsedDataSource source(&list, ParsedColumns(), &lock);
    TTraceGridModel<TParsedDataSource> model(&source);
    model.DataChanged();
    // These are positions in ParsedColumns() and have to follow when columns are added or moved
    // there.
    const int sqlColumn = 16, tablesColumn = 28;
    for (int row = 0; row < int(std::size(cases)); ++row) {
        // Cases were added in array order, so the row number is also the case number.
        const Case& c = cases[size_t(row)];
        const int column = c.sql.empty() ? tablesColumn : sqlColumn;
        const std::string& whole = c.sql.empty() ? c.tables : c.sql;
        const QString shown = model.data(model.index(row, column), Qt::DisplayRole).toString();
        // The expected text comes from shortening the whole text directly, so a prefix that is too
        // short or ends in a broken character makes the two differ.
        EXPECT_EQ(shown, TraceCellShownText(Variant(whole), TraceColumnType::Text)) << c.name;
        // No case contains an ellipsis itself, so one at the end proves a cut. A text of exactly
        // view bytes must not get one.
        EXPECT_EQ(shown.endsWith(QChar(0x2026)), whole.size() > view) << c.name;
        EXPECT_EQ(model.data(model.index(row, column), Qt::UserRole).toString(), QString::fromStdString(whole)) << c.name;
        EXPECT_EQ(TraceCellText(source.GetValue(row, column), TraceColumnType::Text), QString::fromStdString(whole)) << c.name;
    }
}

namespace {

// Comparison functions promise only the sign of their result, not its size. Reducing both sides to
// -1, 0 or 1 makes them comparable with each other.
int Sign(int v) { return (v > 0) - (v < 0); }

// The order the grid sorted these texts in before: QString::compare of the converted texts.
int ConvertedOrder(const std::string& a, const std::string& b)
{
    // fromUtf8 drops a leading byte-order mark and turns malformed bytes into U+FFFD. The in-place
    // comparison has to reproduce both effects.
    return Sign(QString::fromUtf8(a).compare(QString::fromUtf8(b)));
}

// The in-place order of two texts, each also read as a two-part text split at `splitA`/`splitB`.
int InPlaceOrder(const std::string& a, const std::string& b, size_t splitA, size_t splitB)
{
    const std::string_view va(a), vb(b);
    // substr throws when its start lies past the end, and callers pass an offset taken from one
    // text for the other as well. With a 4-byte text against "A", split 4 becomes 1 for the
    // shorter one.
    splitA = std::min(splitA, a.size());
    splitB = std::min(splitB, b.size());
    return Sign(CompareUtf8AsUtf16({va.substr(0, splitA), va.substr(splitA)}, {vb.substr(0, splitB), vb.substr(splitB)}));
}

}  // namespace

// Bytes and UTF-16 code units order differently; the in-place order must be the converted one,
// also across the two stored parts of a text and for every kind of malformed input.
TEST(TraceGridModel, TextsInPlaceOrderAsTheirConvertedTexts)
{
    using namespace std::string_literals;
    const std::string pad(40, 'x');  // long enough for equal runs to be passed over
    struct Pair {
        const char* name;
        std::string a, b;
    };
    // A typical trap is U+1F600 against U+E000: the bytes F0 and EE put the first one higher, but
    // its first code unit D83D is lower than E000. Literals are broken up before a letter such as
    // A because a hex escape would swallow it as another digit, and the s suffix keeps an embedded
    // NUL that a plain literal would end at.
    const Pair pairs[] = {
        {"ascii", "SELECT 1", "SELECT 2"},
        {"ascii prefix", "SELECT", "SELECT 1"},
        {"equal", pad + "same", pad + "same"},
        {"2-byte against ascii", "\xC3\xA4", "z"},
        {"3-byte against 2-byte", "\xE2\x82\xAC", "\xC3\xA4"},
        {"above U+FFFF against U+E000", "\xF0\x9F\x98\x80", "\xEE\x80\x80"},
        {"above U+FFFF against U+FFFC", pad + "\xF0\x90\x80\x80", pad + "\xEF\xBF\xBC"},
        {"two chars above U+FFFF", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81"},
        {"same high surrogate", pad + "\xF0\x9F\x98\x80" + pad, pad + "\xF0\x9F\x99\x80" + pad},
        {"noncharacter kept", "\xEF\xBF\xBE", "\xEF\xBF\xBD"},
        {"invalid lead against 2-byte", "\xC0", "\xC3\xA4"},
        {"two invalid bytes are equal", pad + "\xFF" + pad, pad + "\xFE" + pad},
        {"invalid byte against U+FFFE", "\x80", "\xEF\xBF\xBE"},
        {"overlong A against B", "\xE0\x81\x81", "B"},
        {"surrogate encoded", "\xED\xA0\x80", "\xEE\x80\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x8F\xBF\xBF"},
        {"F5 lead", "\xF5\x80\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"cut character at the end", pad + "\xE2\x82", pad + "\xE2\x82\xAC"},
        {"cut character in the middle", pad + "\xE2\x82" + "A", pad + "\xE2\x82\xAC"},
        {"cut 4-byte character", "A\xF0\x9F\x98", "A\xF0\x9F\x98\x80"},
        {"invalid run against a character", pad + "\x80\x80\x80\x80\x80" + pad, pad + "\x80\x80\x80\xC3\xA4" + pad},
        {"byte-order mark dropped", "\xEF\xBB\xBF" "A", "B"},
        {"byte-order mark against none", "\xEF\xBB\xBF" + pad, pad},
        {"byte-order mark only at the start", "A\xEF\xBB\xBF", "A"},
        {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" "A", "A"},
        {"embedded NUL", "A\0B"s, "A\0C"s},
        {"embedded NUL against end", "A\0"s, "A"},
        {"empty", "", "\xEF\xBB\xBF"},
        {"table statistics", "Table   Natural\r\n" + std::string(20, '*') + "\r\nT1  3\xC3\xA4",
         "Table   Natural\r\n" + std::string(20, '*') + "\r\nT1  3\xF0\x9F\x98\x80"},
    };
    for (const Pair& p : pairs) {
        const int expected = ConvertedOrder(p.a, p.b);
        // The first text is split at every byte, also inside a character, and the second at its
        // start, at the same offset and at its end. Splits at either end leave one part empty. The
        // result must not depend on where the parts meet.
        for (size_t splitA = 0; splitA <= p.a.size(); ++splitA)
            for (size_t splitB : {size_t(0), splitA, p.b.size()}) {
                EXPECT_EQ(InPlaceOrder(p.a, p.b, splitA, splitB), expected) << p.name << " split " << splitA << "/" << splitB;
                // Swapping the texts has to flip the sign, and equal texts have to stay at 0; a
                // sort relies on this symmetry.
                EXPECT_EQ(InPlaceOrder(p.b, p.a, splitB, splitA), -expected) << p.name << " split " << splitB << "/" << splitA;
            }
    }
}

// Random texts of the pieces that decode in special ways, compared with a changed copy of
// themselves, so that long equal runs end in every kind of character.
TEST(TraceGridModel, RandomTextsInPlaceOrderAsTheirConvertedTexts)
{
    // The entry at index 2 reads as an empty C string, so piece() builds that NUL by hand.
    // Inserting entries in front of it would break that special case.
    const char* const pieces[] = {"a", "z", "\x00", "\x7F", "\x80", "\xBF", "\xC0", "\xC2", "\xC3\xA4", "\xDF\xBF",
                                  "\xE0", "\xE0\xA0", "\xE0\xA0\x80", "\xE0\x9F\xBF", "\xE2\x82\xAC", "\xED\x9F\xBF",
                                  "\xED\xA0\x80", "\xEE\x80\x80", "\xEF\xBB\xBF", "\xEF\xBF\xBD", "\xEF\xBF\xBF",
                                  "\xF0", "\xF0\x90", "\xF0\x90\x80", "\xF0\x90\x80\x80", "\xF0\x8F\xBF\xBF",
                                  "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5", "\xFF"};
    // A fixed seed gives the same texts on each run, so a failing round can be repeated.
    std::mt19937 random(22);
    const auto piece = [&] {
        const size_t i = random() % std::size(pieces);
        return i == 2 ? std::string(1, '\0') : std::string(pieces[i]);
    };
    for (int round = 0; round < 20000; ++round) {
        std::string a;
        for (int n = int(random() % 12); n > 0; --n) a += piece();
        std::string b = a;
        // The position may equal the size. An insertion then appends, while the other two changes
        // are skipped and leave an equal pair, which is worth comparing too.
        const size_t at = b.empty() ? 0 : random() % (b.size() + 1);
        // Inserting adds a whole piece, but erasing or overwriting touches a single byte and can
        // therefore tear a valid character apart.
        switch (random() % 3) {
        case 0: b.insert(at, piece()); break;
        case 1: if (at < b.size()) b.erase(at, 1); break;
        default: if (at < b.size()) b[at] = piece()[0]; break;
        }
        const size_t splitA = a.empty() ? 0 : random() % (a.size() + 1), splitB = b.empty() ? 0 : random() % (b.size() + 1);
        // The message prints hex because the texts often hold malformed bytes or NULs that would
        // not be readable in the output.
        ASSERT_EQ(InPlaceOrder(a, b, splitA, splitB), ConvertedOrder(a, b))
            << QByteArray::fromStdString(a).toHex().toStdString() << " / " << QByteArray::fromStdString(b).toHex().toStdString();
    }
}

namespace {

// A grid model that notes which rows a sort converted.
template <class DataSource>
class TConversionCountingModel : public TTraceGridModel<DataSource> {
public:
    using TTraceGridModel<DataSource>::TTraceGridModel;
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Asking for the sort role is what makes the model hand out a whole text as a QString, so
        // noting the row here reveals a sort that falls back to it.
        if (role == Qt::UserRole) ConvertedRows.insert(index.row());
        return TTraceGridModel<DataSource>::data(index, role);
    }
    // Mutable because data() is const. Both proxies in the sort check read the same model and so
    // fill the same set.
    mutable std::set<int> ConvertedRows;
};

// Returns row numbers of the source model instead of texts, so that the relative order of rows
// with equal texts is compared as well.
std::vector<int> SourceRowsInOrder(QSortFilterProxyModel& proxy, int column, Qt::SortOrder order)
{
    proxy.sort(column, order);
    std::vector<int> rows;
    for (int row = 0; row < proxy.rowCount(); ++row) rows.push_back(proxy.mapToSource(proxy.index(row, column)).row());
    return rows;
}

// The rows the grid sorts: huge texts that differ late, early, by characters whose bytes order
// otherwise than their code units, by invalid bytes, equal huge texts, a short prefix of one,
// short texts of such characters, numbers among texts, empty cells, and a text long enough for
// the parsed list to hold it as the cell it came in.
std::vector<std::string> SortedTexts()
{
    // One hundred bytes longer than a view shows, so texts that differ only after this run look
    // the same in their cells and can be told apart only by their whole text.
    const std::string huge(kTraceViewTextBytes + 100, 'q');
    // Some rows tie on purpose: rows 0 and 7 are identical, and row 9 equals row 14 once its
    // byte-order mark is dropped. The texts 1 and 43 enclose the numbers 42 and 4.5 that the
    // caller appends.
    return {huge + "b", "", huge + "\xF0\x9F\x98\x80", "short", huge + "a", huge + "\xEE\x80\x80", "q", huge + "b",
            huge + "\xFF" "a", "\xEF\xBB\xBF" + huge, huge + "\xE2\x82", "", huge.substr(0, 10) + "\xC3\xA4" + huge,
            huge + "\xEF\xBF\xBD" "b", huge, "\xEE\x80\x80", "\xF0\x9F\x98\x80", "\xC0", "1", "43",
            std::string(size_t(1) << 20, 'q') + "c"};
}

// Sorts one model through two proxies and expects the same row order from both. The plain Qt proxy
// supplies the expected order; TTraceSortProxy must match it without reading UserRole.
template <class Model, class DataSource>
void ExpectTheOrderOfTheConvertedTexts(DataSource& source, int column)
{
    Model model(&source);
    model.DataChanged();
    TTraceSortProxy proxy;
    proxy.setSourceModel(&model);
    QSortFilterProxyModel converted;  // what the grids sorted with before
    converted.setSourceModel(&model);
    // By default the proxy would compare the display texts, where the huge ones are cut and tie
    // with each other.
    converted.setSortRole(Qt::UserRole);
    // Descending is checked separately because with equal rows it need not be the ascending order
    // reversed.
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        const std::vector<int> expected = SourceRowsInOrder(converted, column, order);
        // The reference sort has just read UserRole and filled the set, so it must be emptied
        // before the sort under test runs.
        model.ConvertedRows.clear();
        EXPECT_EQ(SourceRowsInOrder(proxy, column, order), expected) << "order " << int(order);
        // The streamed message is evaluated only when the check fails, so begin() is dereferenced
        // only if the set holds a row.
        EXPECT_TRUE(model.ConvertedRows.empty()) << "row " << *model.ConvertedRows.begin() << " converted";
    }
}

}  // namespace

// Sorted in place, a grid keeps the order of its converted texts, and converts none.
TEST(TraceGridModel, AGridWithHugeTextsSortsAsItsConvertedTexts)
{
    const std::vector<std::string> texts = SortedTexts();

    // The parsed list hands out views of its packed texts, also of the table statistics' two parts.
    TParsedList parsed;
    for (const std::string& text : texts) {
        RParsed p;
        p.ID = parsed.Count() + 1;
        if (!text.empty()) p.SQL = text;
        // The same text is stored behind a statistics header, so the second column compares texts
        // that share their first 39 bytes and differ in the rows behind them.
        if (!text.empty()) p.TableStatistic = "Table   Natural\r\n" + std::string(20, '*') + "\r\n" + text;
        parsed.Add(p);
    }
    for (const Variant number : {Variant(42), Variant(4.5)}) {  // sorted by their text
        RParsed p;
        p.ID = parsed.Count() + 1;
        p.SQL = p.TableStatistic = number;
        parsed.Add(p);
    }
    // One lock serves both data sources below. It is declared before them and so outlives them.
    TCriticalSection lock;
    TParsedDataSource parsedSource(&parsed, ParsedColumns(), &lock);
    const int sqlColumn = 16, tablesColumn = 28;
    ExpectTheOrderOfTheConvertedTexts<TConversionCountingModel<TParsedDataSource>>(parsedSource, sqlColumn);
    ExpectTheOrderOfTheConvertedTexts<TConversionCountingModel<TParsedDataSource>>(parsedSource, tablesColumn);

    // The hotspot lists hand out their values.
    THotspotStatementList statements;
    for (const std::string& text : texts) {
        RHotspotStatement r = Statement("", 1, 1, 1);
        // An empty text becomes a Variant without a value, so these rows test empty cells, not
        // cells with an empty string.
        r.SQL = text.empty() ? Variant() : Variant(text);
        statements.Add(r);
    }
    for (const Variant number : {Variant(42), Variant(4.5)}) {
        RHotspotStatement r = Statement("", 1, 1, 1);
        r.SQL = number;
        statements.Add(r);
    }
    THotspotStatementDataSource statementSource(&statements, HotspotStatementColumns(), &lock);
    // Column 0 holds the SQL text, the only field in which these rows differ.
    ExpectTheOrderOfTheConvertedTexts<TConversionCountingModel<THotspotStatementDataSource>>(statementSource, 0);
}
