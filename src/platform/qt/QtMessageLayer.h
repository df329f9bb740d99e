#pragma once
// The program's message boxes and beeps. Boxes open only on the main thread: a worker thread's
// error, warning or information is queued to it, and a worker never asks a question (it gets No).
#include "platform/MessageLayer.h"

#include <QString>

class QtMessageLayer : public MessageLayer {
public:
    void beep() override;
    void showError(const std::string& text) override;
    void showWarning(const std::string& text) override;
    void showInformation(const std::string& text) override;
    bool askYesNo(const std::string& text) override;
};
