#pragma once
// Reads an xlsx file back through openpyxl, so the tests check what a spreadsheet program sees:
// the sheet's name and, per cell, its type ('n' number, 's' text, 'b' Boolean, 'd' date), its value
// as text and its number format. Blank cells read as type "" with an empty value.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <vector>

struct XlsxCell {
    QString type;
    QString value;
    QString format;
};

struct XlsxSheet {
    bool ok = false;
    QString error;
    QString name;
    std::vector<std::vector<XlsxCell>> rows;
    std::vector<double> widths;  // per column, 0 when not set

    const XlsxCell& at(int row, int column) const { return rows.at(static_cast<size_t>(row)).at(static_cast<size_t>(column)); }
};

inline XlsxSheet ReadXlsxBack(const QString& fileName)
{
    static const char* script = R"PY(
import json, sys, openpyxl
from openpyxl.utils import get_column_letter
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
rows = []
for row in ws.iter_rows():
    cells = []
    for c in row:
        if c.value is None:
            cells.append({"t": "", "v": "", "f": c.number_format})
        else:
            v = c.value.isoformat() if c.data_type == "d" else c.value
            if isinstance(v, float) and v.is_integer(): v = int(v)
            cells.append({"t": c.data_type, "v": str(v), "f": c.number_format})
    rows.append(cells)
widths = []
for i in range(1, ws.max_column + 1):
    d = ws.column_dimensions.get(get_column_letter(i))
    widths.append(d.width if d is not None and d.width else 0)
print(json.dumps({"name": ws.title, "rows": rows, "widths": widths}))
)PY";
    XlsxSheet sheet;
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), fileName});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        sheet.error = QString::fromUtf8(python.readAllStandardError());
        return sheet;
    }
    const QJsonObject doc = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    sheet.name = doc.value(QStringLiteral("name")).toString();
    for (const auto& row : doc.value(QStringLiteral("rows")).toArray()) {
        std::vector<XlsxCell> cells;
        for (const auto& c : row.toArray()) {
            const QJsonObject o = c.toObject();
            cells.push_back({o.value(QStringLiteral("t")).toString(), o.value(QStringLiteral("v")).toString(),
                             o.value(QStringLiteral("f")).toString()});
        }
        sheet.rows.push_back(std::move(cells));
    }
    for (const auto& w : doc.value(QStringLiteral("widths")).toArray()) sheet.widths.push_back(w.toDouble());
    sheet.ok = true;
    return sheet;
}
