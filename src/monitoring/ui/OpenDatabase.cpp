/*
 * Builds a fixed-size progress dialog whose read-only memo nearly fills it, and clears the global
 * pointer on destruction; the constructor leaves setting that pointer to its creator.
 */
#include "monitoring/ui/OpenDatabase.h"

#include "platform/Localizer.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>

TdlgOpenDatabase* dlgOpenDatabase = nullptr;

TdlgOpenDatabase::TdlgOpenDatabase(QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("dlgOpenDatabase"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Closing this window must not count as closing the last one, which could quit the
    // application.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QString::fromStdString(Loc("Öffne Datenbank...")));
    setFixedSize(313, 312);
    meShowProgress = new QPlainTextEdit(this);
    meShowProgress->setObjectName(QStringLiteral("meShowProgress"));
    meShowProgress->setReadOnly(true);
    meShowProgress->setGeometry(8, 8, 297, 295);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

TdlgOpenDatabase::~TdlgOpenDatabase()
{
    // Another instance's pointer stays untouched.
    if (dlgOpenDatabase == this)
        dlgOpenDatabase = nullptr;
}
