#pragma once
// Writing export files without losing what was there: every export is written to a temporary file
// beside its target and renamed over it only once it is complete, so a failed or interrupted
// export leaves an existing file as it was. Also the small xlsx sheet writer that the grid exports
// and the raw exports share (over libxlsxwriter).
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

// An export that could not be written; the message names the file and the reason.
class ExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Checks the target (a non-empty name whose folder exists and that is no folder itself), lets
// write fill a temporary file in the same folder and renames it over the target. Raises ExportError
// for a bad target or a failed rename; an exception of write passes through. Either way the
// temporary file is gone and an existing target is unchanged.
void WriteFileReplacing(const QString& target, const std::function<void(const QString& tempPath)>& write);

// "Export nach \"<file>\" fehlgeschlagen: <reason>".
std::string ExportFailedText(const QString& target, const QString& reason);

// Delphi's ChangeFileExt: the extension of the file-name part replaced (or appended); Ext with dot.
QString ChangeFileExt(const QString& fileName, const QString& Ext);

// One worksheet of a new workbook. Rows and columns count from 0. Raises ExportError when the
// workbook cannot be created or closed.
class XlsxSheetWriter {
public:
    XlsxSheetWriter(const QString& fileName, const QString& sheetName);
    ~XlsxSheetWriter();
    XlsxSheetWriter(const XlsxSheetWriter&) = delete;
    XlsxSheetWriter& operator=(const XlsxSheetWriter&) = delete;

    // A cell format with a number format ("" for the general one); the writer owns it. Every format
    // uses Calibri 11, black.
    int format(const QString& numberFormat, bool bold = false);
    void setColumnWidth(int column, double characters);
    // Page margins in inches; the header and footer margins stay at 0.3.
    void setMargins(double left, double right, double top, double bottom);
    void writeString(int row, int column, const QString& text, int format = -1);
    void writeNumber(int row, int column, double value, int format = -1);
    void writeBoolean(int row, int column, bool value, int format = -1);
    // Writes the file; nothing may be written afterwards.
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
