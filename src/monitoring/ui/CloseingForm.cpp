/*
 * Keeps at most one frameless, topmost notice on screen through ShowCloseingForm, with
 * dlgCloseingForm as the shared record of it. Closing empties that pointer in closeEvent; the
 * destructor does the same for a notice deleted without being closed.
 */
#include "monitoring/ui/CloseingForm.h"

#include "platform/Localizer.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

TdlgCloseingForm* dlgCloseingForm = nullptr;

TdlgCloseingForm::TdlgCloseingForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("dlgCloseingForm"));
    // The notice must live on the heap, and a pointer to it must not be used after close().
    setAttribute(Qt::WA_DeleteOnClose);
    // Closing the notice while the main window sits hidden in the tray must not end the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    const QString text = QString::fromStdString(Loc("Fenster wird geschlossen"));
    setWindowTitle(text);
    auto* label = new QLabel(text, this);
    label->setAlignment(Qt::AlignCenter);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(21);
    label->setFont(font);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(label);
    resize(312 + 4, 44 + 4);
    // Needs the size set just above: rect() is then 316 x 48.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

TdlgCloseingForm::~TdlgCloseingForm()
{
    // A new notice may be registered before the old one's deferred delete runs; the comparison
    // keeps the old one from clearing the new pointer.
    if (dlgCloseingForm == this)
        dlgCloseingForm = nullptr;
}

void TdlgCloseingForm::closeEvent(QCloseEvent* event)
{
    // Gone for everyone at once, even before the deferred delete runs.
    if (dlgCloseingForm == this)
        dlgCloseingForm = nullptr;
    QWidget::closeEvent(event);
}

TdlgCloseingForm* ShowCloseingForm()
{
    if (!dlgCloseingForm) {
        dlgCloseingForm = new TdlgCloseingForm;
        dlgCloseingForm->show();
    }
    return dlgCloseingForm;
}
