#pragma once
// The program's message boxes and beeps. Boxes open only on the main thread: a worker thread's
// error, warning or information is queued to it, and a worker never asks a question (it gets No).
#include "platform/MessageLayer.h"

#include <QMessageBox>
#include <QString>

#include <memory>

// A box of the layer: the translated title and the text as plain text, since the text often carries
// what a server, a trace log or a file said, and a box would otherwise take markup in it as such.
std::unique_ptr<QMessageBox> NewMessageBox(QMessageBox::Icon icon, const char* title, const std::string& text,
                                           QMessageBox::StandardButtons buttons);

class QtMessageLayer : public MessageLayer {
public:
    void beep() override;
    void showError(const std::string& text) override;
    void showWarning(const std::string& text) override;
    void showInformation(const std::string& text) override;
    bool askYesNo(const std::string& text) override;
};
