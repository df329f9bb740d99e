#include "shell/ExportFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdlib.h>
#include <unistd.h>
#include <vector>
#include <xlsxwriter.h>

std::string ExportFailedText(const QString& target, const QString& reason)
{
    return QStringLiteral("Export nach \"%1\" fehlgeschlagen: %2").arg(target, reason).toStdString();
}

namespace {

[[noreturn]] void fail(const QString& target, const QString& reason)
{
    throw ExportError(ExportFailedText(target, reason));
}

void checkTarget(const QString& target)
{
    if (target.trimmed().isEmpty()) fail(target, QStringLiteral("kein Dateiname"));
    const QFileInfo info(target);
    if (info.isDir()) fail(target, QStringLiteral("das ist ein Verzeichnis"));
    if (!info.absoluteDir().exists())
        fail(target, QStringLiteral("das Verzeichnis \"%1\" existiert nicht").arg(info.absolutePath()));
}

// A private folder (0700, made new by mkdtemp) beside the target: the writers open their file by
// name, as libxlsxwriter does, and in a shared folder a name reserved there could be swapped for a
// link before they open it; in a folder of our own nobody else can place anything.
class PrivateTempFolder {
public:
    explicit PrivateTempFolder(const QString& target)
    {
        const QFileInfo info(target);
        QByteArray pattern = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                                               QStringLiteral(".XXXXXX"));
        if (!::mkdtemp(pattern.data())) fail(target, QString::fromLocal8Bit(std::strerror(errno)));
        folder_ = QFile::decodeName(pattern);
        file_ = folder_ + QStringLiteral("/") + info.fileName();
    }
    ~PrivateTempFolder()
    {
        QFile::remove(file_);
        ::rmdir(QFile::encodeName(folder_).constData());
    }
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;
    const QString& File() const { return file_; }

private:
    QString folder_;
    QString file_;
};

}  // namespace

void WriteFileReplacing(const QString& target, const std::function<void(const QString& tempPath)>& write)
{
    checkTarget(target);
    const PrivateTempFolder folder(target);
    const QString& temp = folder.File();
    write(temp);
    // An existing file keeps its permissions, a new one is an ordinary user file.
    const QFileInfo before(target);
    QFile::setPermissions(temp, before.exists() ? QFile::permissions(target)
                                                : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                      QFile::ReadOther);
    // rename(2) replaces an existing target in one step; QFile::rename would refuse it.
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0)
        fail(target, QString::fromLocal8Bit(std::strerror(errno)));
}

QString ChangeFileExt(const QString& fileName, const QString& Ext)
{
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot > slash && dot >= 0) return fileName.left(dot) + Ext;
    return fileName + Ext;
}

// --- xlsx sheet ---------------------------------------------------------------------------------

namespace {
// Excel's limit for the text of one cell.
constexpr qsizetype kMaxCellText = 32767;
}  // namespace

struct XlsxSheetWriter::Impl {
    QString fileName;
    lxw_workbook* workbook = nullptr;
    lxw_worksheet* sheet = nullptr;
    std::vector<lxw_format*> formats;
};

XlsxSheetWriter::XlsxSheetWriter(const QString& fileName, const QString& sheetName) : d(std::make_unique<Impl>())
{
    d->fileName = fileName;
    d->workbook = workbook_new(QFile::encodeName(fileName).constData());
    if (!d->workbook) fail(fileName, QStringLiteral("die Arbeitsmappe kann nicht angelegt werden"));
    d->sheet = workbook_add_worksheet(d->workbook, sheetName.toUtf8().constData());
    if (!d->sheet) d->sheet = workbook_add_worksheet(d->workbook, nullptr);
}

XlsxSheetWriter::~XlsxSheetWriter()
{
    // A writer dropped without close (an exception on the way) still frees its workbook; the
    // half-written file goes with the caller's temporary file.
    if (d->workbook) workbook_close(d->workbook);
}

int XlsxSheetWriter::format(const QString& numberFormat, bool bold)
{
    lxw_format* f = workbook_add_format(d->workbook);
    format_set_font_name(f, "Calibri");
    format_set_font_size(f, 11);
    format_set_font_color(f, LXW_COLOR_BLACK);
    if (!numberFormat.isEmpty()) format_set_num_format(f, numberFormat.toUtf8().constData());
    if (bold) format_set_bold(f);
    d->formats.push_back(f);
    return static_cast<int>(d->formats.size()) - 1;
}

namespace {
lxw_format* at(const std::vector<lxw_format*>& formats, int index)
{
    return index >= 0 && index < static_cast<int>(formats.size()) ? formats[static_cast<size_t>(index)] : nullptr;
}
}  // namespace

void XlsxSheetWriter::setColumnWidth(int column, double characters)
{
    worksheet_set_column(d->sheet, static_cast<lxw_col_t>(column), static_cast<lxw_col_t>(column), characters, nullptr);
}

void XlsxSheetWriter::setMargins(double left, double right, double top, double bottom)
{
    worksheet_set_margins(d->sheet, left, right, top, bottom);
}

void XlsxSheetWriter::writeString(int row, int column, const QString& text, int format)
{
    // The library takes a C string: a NUL would end the cell there, so it becomes a visible mark.
    QString cell = text.left(kMaxCellText);
    cell.replace(QChar(0), QChar(0x2400));
    const QByteArray utf8 = cell.toUtf8();
    worksheet_write_string(d->sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column), utf8.constData(),
                           at(d->formats, format));
}

void XlsxSheetWriter::writeNumber(int row, int column, double value, int format)
{
    worksheet_write_number(d->sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column), value,
                           at(d->formats, format));
}

void XlsxSheetWriter::writeBoolean(int row, int column, bool value, int format)
{
    worksheet_write_boolean(d->sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column), value ? 1 : 0,
                            at(d->formats, format));
}

void XlsxSheetWriter::close()
{
    lxw_workbook* workbook = d->workbook;
    d->workbook = nullptr;
    const lxw_error error = workbook_close(workbook);
    if (error != LXW_NO_ERROR) fail(d->fileName, QString::fromUtf8(lxw_strerror(error)));
}
