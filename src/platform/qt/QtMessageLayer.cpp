#include "platform/qt/QtMessageLayer.h"

#include "platform/Localizer.h"
#include "platform/LogSink.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

namespace {

bool onMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

QWidget* boxParent()
{
    return QApplication::activeWindow();
}

void showBox(QMessageBox::Icon icon, const char* title, const std::string& text)
{
    auto show = [icon, title, text] {
        QMessageBox box(icon, QString::fromStdString(Loc(title)), QString::fromStdString(text), QMessageBox::Ok,
                        boxParent());
        box.exec();
    };
    if (onMainThread())
        show();
    else if (QCoreApplication::instance())
        QMetaObject::invokeMethod(QCoreApplication::instance(), show, Qt::QueuedConnection);
}

} // namespace

void QtMessageLayer::beep()
{
    if (onMainThread())
        QApplication::beep();
    else if (QCoreApplication::instance())
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QApplication::beep(); }, Qt::QueuedConnection);
}

void QtMessageLayer::showError(const std::string& text)
{
    showBox(QMessageBox::Critical, "Fehler", text);
}

void QtMessageLayer::showWarning(const std::string& text)
{
    showBox(QMessageBox::Warning, "Warnung", text);
}

void QtMessageLayer::showInformation(const std::string& text)
{
    showBox(QMessageBox::Information, "Information", text);
}

bool QtMessageLayer::askYesNo(const std::string& text)
{
    if (!onMainThread()) {
        OutputDebugLine("Varkest: question from a worker thread answered No: " + text);
        return false;
    }
    QMessageBox box(QMessageBox::Question, QString::fromStdString(Loc("Bestätigung")), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, boxParent());
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}
