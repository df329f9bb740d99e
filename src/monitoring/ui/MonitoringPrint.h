#pragma once
// Printing the master grid of a monitoring window: the page set-up (A4 landscape, 10 mm margins,
// 50 % scale, header and footer 6.35 mm high, the header title "Varkest Version ...", the report
// caption "Varkest", the print date and time on the left of the footer and the page counter on its
// right), the pagination (row pages, and column bands side by side when the columns are wider than
// a page) and the painting onto any QPrinter: the preview, a printer or a PDF file.
#include <QDateTime>
#include <QMarginsF>
#include <QString>

#include <vector>

class QPrinter;
class QWidget;
class TExportGrid;

struct TGridPrintSetup {
    QMarginsF MarginsMm{10, 10, 10, 10};  // left, top, right, bottom
    double Scale = 0.5;
    double HeaderHeightMm = 6.35;
    double FooterHeightMm = 6.35;
    QString HeaderTitle;                         // centre of the page header
    QString ReportCaption = QStringLiteral("Varkest");
};

// "Varkest Version %s" (translated) with the program file's version in place of %s; the text ends
// after "Version " when the file has no version.
QString PrintHeaderTitle(const QString& programFile);
TGridPrintSetup ProgramPrintSetup(const QString& programFile);

// A4, landscape, the margins in millimetres, full page mode off.
void SetUpPrinter(QPrinter& printer, const TGridPrintSetup& setup);

// One printed page: a run of shown rows and a band of shown columns (indexes into the shown lists).
struct TPrintPage {
    int firstRow = 0, rowCount = 0;
    int firstColumn = 0, columnCount = 0;
};
// Pages in reading order: every row page of the first column band, then of the next band. Widths
// and heights in the same unit; the caption row repeats on every page; the first page of a band
// also holds the report caption (captionHeight). An empty grid still gives one page.
std::vector<TPrintPage> PaginateGrid(const std::vector<double>& columnWidths, int rowCount, double rowHeight,
                                     double captionHeight, double pageWidth, double pageHeight);

// "Seite %1 von %2".
QString PageCounterText(int page, int pages);

// Paints the grid's shown rows and columns; returns the number of pages.
int PrintGrid(QPrinter& printer, const TExportGrid& grid, const TGridPrintSetup& setup, const QDateTime& printed);

// The modal preview of the printer, from which the user prints (btnPrintClick).
void ShowPrintPreview(QWidget* parent, const TExportGrid& grid, const TGridPrintSetup& setup);
