/*
 * Prints a TExportGrid as a table broken into pages, each with a header and a footer. PrintGrid
 * turns the shown columns and records into widths and a row count, PaginateGrid cuts them into
 * pages, and each page's table is painted in grid pixels through a scaled painter, while header
 * and footer use printer pixels. geometryOf ties the two units together, so pagination and
 * painting must work with the same body size and row heights. ShowPrintPreview sets up the printer
 * and runs PrintGrid for each paint request of the dialog.
 */
#include "monitoring/ui/MonitoringPrint.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <algorithm>
#include <cmath>

#include "platform/Localizer.h"
#include "shell/GridExport.h"
#include "shell/ZVK_Common.h"

QString PrintHeaderTitle(const QString& programFile)
{
    QString title = QString::fromStdString(Loc("Varkest Version %s"));
    // The placeholder is %s, which QString::arg does not fill, so it is replaced as plain text.
    return title.replace(QLatin1String("%s"), GetFileVersionString(programFile));
}

TGridPrintSetup ProgramPrintSetup(const QString& programFile)
{
    TGridPrintSetup setup;
    setup.HeaderTitle = PrintHeaderTitle(programFile);
    return setup;
}

void SetUpPrinter(QPrinter& printer, const TGridPrintSetup& setup)
{
    // With full page mode off the painter's origin lies at the corner of the margins, which is why
    // PrintGrid can paint from 0, 0.
    printer.setFullPage(false);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, setup.MarginsMm,
                                      QPageLayout::Millimeter));
}

std::vector<TPrintPage> PaginateGrid(const std::vector<double>& columnWidths, int rowCount, double rowHeight,
                                     double captionHeight, double pageWidth, double pageHeight)
{
    // Column bands: as many columns as fit, at least one (a column wider than the page is clipped).
    std::vector<std::pair<int, int>> bands;
    int first = 0;
    const int columns = static_cast<int>(columnWidths.size());
    while (first < columns) {
        double width = 0;
        int count = 0;
        // The first column of a band is taken whatever its width, or the outer loop would never
        // advance. With widths 300, 500 and 400 on a page 900 wide, the bands are columns 0 to 1
        // (800) and column 2.
        while (first + count < columns && (count == 0 || width + columnWidths[static_cast<size_t>(first + count)] <= pageWidth))
            width += columnWidths[static_cast<size_t>(first + count++)];
        bands.emplace_back(first, count);
        first += count;
    }
    // Without columns one empty band remains, so there is still a page to print.
    if (bands.empty()) bands.emplace_back(0, 0);

    // Rows per page below the caption row (and, on a band's first page, the report caption).
    const auto rowsFitting = [&](double above) {
        // With a page height of 600, rows of 20 and a caption of 32, the first page holds 27 rows
        // (548 / 20 rounded down) and later pages 29. The minimum of 1 keeps the row loop moving
        // on a very low page.
        return std::max(1, static_cast<int>(std::floor((pageHeight - above - rowHeight) / rowHeight)));
    };
    std::vector<TPrintPage> pages;
    for (const auto& [firstColumn, columnCount] : bands) {
        int row = 0;
        bool firstPage = true;
        // The body runs once even for 0 rows, which gives an empty grid its page.
        do {
            const int fit = rowsFitting(firstPage ? captionHeight : 0);
            const int count = std::min(fit, rowCount - row);
            pages.push_back({row, count, firstColumn, columnCount});
            row += count;
            firstPage = false;
        } while (row < rowCount);
    }
    return pages;
}

QString PageCounterText(int page, int pages)
{
    return QString::fromStdString(Loc("Seite %1 von %2")).arg(page).arg(pages);
}

namespace {

// Grid widths are screen pixels at 96 dpi; the scale shrinks them on paper.
struct PrintGeometry {
    double unit;  // printer pixels per grid pixel
    double header, footer;
    QRectF body;  // in grid pixels
};

PrintGeometry geometryOf(QPrinter& printer, const TGridPrintSetup& setup)
{
    PrintGeometry g;
    const double dpi = printer.resolution();
    // At 1200 dpi and a scale of 0.5 one grid pixel is 1200 / 96 * 0.5 = 6.25 printer pixels.
    g.unit = dpi / 96.0 * setup.Scale;
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    g.header = setup.HeaderHeightMm / 25.4 * dpi;
    g.footer = setup.FooterHeightMm / 25.4 * dpi;
    // Dividing by the unit makes the body comparable with the column widths; a smaller scale
    // therefore fits more columns and rows.
    g.body = QRectF(0, g.header / g.unit, page.width() / g.unit, (page.height() - g.header - g.footer) / g.unit);
    return g;
}

void paintHeaderAndFooter(QPainter& p, const QRectF& page, const PrintGeometry& g, const TGridPrintSetup& setup,
                          const QDateTime& printed, int number, int pages)
{
    // Keeps the 8 point font away from the table that is painted next.
    p.save();
    QFont font = p.font();
    font.setPointSizeF(8);
    p.setFont(font);
    p.drawText(QRectF(0, 0, page.width(), g.header), Qt::AlignHCenter | Qt::AlignVCenter, setup.HeaderTitle);
    const QRectF foot(0, page.height() - g.footer, page.width(), g.footer);
    p.drawText(foot, Qt::AlignLeft | Qt::AlignVCenter, QLocale().toString(printed, QLocale::ShortFormat));
    p.drawText(foot, Qt::AlignRight | Qt::AlignVCenter, PageCounterText(number, pages));
    p.restore();
}

}  // namespace

int PrintGrid(QPrinter& printer, const TExportGrid& grid, const TGridPrintSetup& setup, const QDateTime& printed)
{
    const std::vector<int> columns = grid.ShownColumns();
    const std::vector<int> records = grid.ShownRecords();
    std::vector<double> widths;
    // Widths are indexed by position among the shown columns, like the page bands, not by grid
    // column number. Narrow columns are widened to 16.
    for (int c : columns) widths.push_back(std::max(16, grid.Column(c).Width));

    QPainter p;
    // Returns 0 pages when the printer cannot be painted on.
    if (!p.begin(&printer)) return 0;
    const PrintGeometry g = geometryOf(printer, setup);
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    QFont font = p.font();
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(12 * g.unit))));
    p.setFont(font);
    const double rowHeight = 20, captionHeight = 32;
    const std::vector<TPrintPage> pages =
        PaginateGrid(widths, static_cast<int>(records.size()), rowHeight, captionHeight, g.body.width(), g.body.height());

    for (size_t n = 0; n < pages.size(); ++n) {
        const TPrintPage& pg = pages[n];
        // The painter already starts on the first page, so a new one is needed only before the
        // later pages.
        if (n) printer.newPage();
        paintHeaderAndFooter(p, page, g, setup, printed, static_cast<int>(n) + 1, static_cast<int>(pages.size()));
        p.save();
        // The shift comes before the scaling because the header height is in printer pixels; the
        // other way round it would be multiplied by the unit.
        p.translate(0, g.header);
        p.scale(g.unit, g.unit);
        p.setFont([&] {
            QFont f = p.font();
            f.setPixelSize(12);
            return f;
        }());
        double y = 0;
        // Row 0 marks the first page of each column band, the same pages on which PaginateGrid
        // reserved room for the report caption. Both conditions have to stay in step.
        if (pg.firstRow == 0) {
            QFont bold = p.font();
            bold.setBold(true);
            bold.setPixelSize(16);
            p.save();
            p.setFont(bold);
            p.drawText(QRectF(0, 0, g.body.width(), captionHeight), Qt::AlignLeft | Qt::AlignVCenter, setup.ReportCaption);
            p.restore();
            y += captionHeight;
        }
        const auto drawRow = [&](double top, const auto& textOf, bool caption) {
            double x = 0;
            // Here i is a position among the shown columns; columns[i] gives the grid column to
            // read.
            for (int i = pg.firstColumn; i < pg.firstColumn + pg.columnCount; ++i) {
                const QRectF cell(x, top, widths[static_cast<size_t>(i)], rowHeight);
                if (caption) p.fillRect(cell, QColor(230, 230, 230));
                p.drawRect(cell);
                p.drawText(cell.adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                           textOf(columns[static_cast<size_t>(i)]));
                x += widths[static_cast<size_t>(i)];
            }
        };
        drawRow(y, [&](int c) { return grid.Column(c).Caption; }, true);
        y += rowHeight;
        for (int r = pg.firstRow; r < pg.firstRow + pg.rowCount; ++r) {
            const int record = records[static_cast<size_t>(r)];
            // Line breaks become spaces because each record has a single line of fixed height.
            drawRow(y, [&](int c) { return grid.DisplayText(record, c).replace(QLatin1Char('\n'), QLatin1Char(' ')); },
                    false);
            y += rowHeight;
        }
        p.restore();
    }
    p.end();
    return static_cast<int>(pages.size());
}

void ShowPrintPreview(QWidget* parent, const TExportGrid& grid, const TGridPrintSetup& setup)
{
    QPrinter printer(QPrinter::HighResolution);
    SetUpPrinter(printer, setup);
    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowTitle(QString::fromStdString(Loc("Druckvorschau")));
    // The lambda captures by reference, which holds because exec returns only after the dialog has
    // closed. The printed time is taken anew at each request.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&](QPrinter* target) { PrintGrid(*target, grid, setup, QDateTime::currentDateTime()); });
    preview.exec();
}
