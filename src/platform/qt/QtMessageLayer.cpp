/*
 * Shows message boxes and beeps on the main thread, whichever thread asks. Messages from a worker
 * are queued to the application object and the worker goes on without waiting; questions need
 * their answer at once and are therefore never queued. Without an application object a message or
 * beep is dropped.
 */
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
    // The text is copied into the lambda because a queued call runs after showBox has returned.
    // The title is kept as a bare pointer, so it must be a string literal or live as long. It is
    // translated only when the box is built.
    auto show = [icon, title, text] { NewMessageBox(icon, title, text, QMessageBox::Ok)->exec(); };
    if (onMainThread())
        show();
    else if (QCoreApplication::instance())
        QMetaObject::invokeMethod(QCoreApplication::instance(), show, Qt::QueuedConnection);
}

} // namespace

std::unique_ptr<QMessageBox> NewMessageBox(QMessageBox::Icon icon, const char* title, const std::string& text,
                                           QMessageBox::StandardButtons buttons)
{
    auto box = std::make_unique<QMessageBox>(icon, QString::fromStdString(Loc(title)), QString::fromStdString(text),
                                             buttons, boxParent());
    box->setTextFormat(Qt::PlainText);
    return box;
}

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
    const auto box = NewMessageBox(QMessageBox::Question, "Bestätigung", text, QMessageBox::Yes | QMessageBox::No);
    // Enter answers Yes. Escape picks the No button, so closing the box counts as a refusal.
    box->setDefaultButton(QMessageBox::Yes);
    return box->exec() == QMessageBox::Yes;
}
