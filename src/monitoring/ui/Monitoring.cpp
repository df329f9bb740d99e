#include "monitoring/ui/Monitoring.h"

#include "monitoring/ui/CloseingForm.h"
#include "platform/Localizer.h"
#include "platform/MessageLayer.h"
#include "shell/SilentAbort.h"
#include "shell/ui/Main.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

TfrmMonitoring* WindowShowing(const QString& fileName)
{
    if (!frmMain)
        return nullptr;
    for (QWidget* child : frmMain->MDIChildren())
        if (auto* window = qobject_cast<TfrmMonitoring*>(child); window && window->Xml.fileName() == fileName)
            return window;
    return nullptr;
}

}  // namespace

TfrmMonitoring* TfrmMonitoring::Create(QObject* /*AOwner*/, const QString& XML_Filename, int Nr)
{
    if (!QFileInfo(XML_Filename).isFile()) {
        Beep();
        ShowError(QString::fromStdString(Loc("Die Datenbank Registrierungsdatei %s wurde nicht gefunden!"))
                      .replace(QLatin1String("%s"), XML_Filename)
                      .toStdString());
        throw EAbort();
    }
    auto* window = new TfrmMonitoring;
    window->InstanceNumber = Nr;
    TfrmMonitoring* open = WindowShowing(XML_Filename);
    if (open)
        frmMain->BringToFront(open);
    window->Xml.setFileName(XML_Filename);
    if (open) {
        window->aborted_ = true;
        window->close();
        delete window;
        throw EAbort();
    }
    window->FormCreate();
    return window;
}

TfrmMonitoring::TfrmMonitoring()
{
    setObjectName(QStringLiteral("frmMonitoring"));
    setAttribute(Qt::WA_DeleteOnClose);
}

TfrmMonitoring::~TfrmMonitoring()
{
    if (!aborted_)
        FormDestroy();
}

void TfrmMonitoring::FormCreate()
{
    setWindowTitle(QFileInfo(Xml.fileName()).fileName());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Xml.fileName(), this));
    ChangeLangauge();
}

void TfrmMonitoring::ChangeLangauge() {}

void TfrmMonitoring::closeEvent(QCloseEvent* event)
{
    CloseForm = true;
    ShowCloseingForm();
    event->accept();
}

void TfrmMonitoring::FormDestroy()
{
    if (frmMain)
        if (auto* timer = frmMain->findChild<QTimer*>(QStringLiteral("tiCloseForm")))
            timer->start();
    if (ExeptionAtOpen && dlgCloseingForm)
        dlgCloseingForm->close();
}
