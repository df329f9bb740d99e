#pragma once
// The common body of the error-report and feature-request windows: a description, an optional
// e-mail address checked as the user types, and a send button that mails it to the support.
#include <QDialog>
#include <QRegularExpression>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TSupportReportDialog : public QDialog {
    Q_OBJECT
public:
    // Sends the mail (address, subject, description); the default is SendSupportMail.
    using Sender = std::function<void(const QString&, const QString&, const QString&)>;

    QPlainTextEdit* meDescription = nullptr;
    QLineEdit* edEMailAddress = nullptr;
    QPushButton* btnSend = nullptr;
    QPushButton* btnCancel = nullptr;

    void btnSendClick();
    void btnCancelClick();

    // The whole input must match; an empty input is allowed (the address is optional).
    static bool IsValidEMailAddress(const QString& address);
    bool EMailAddressRefused() const { return refused_; }
    const char* Subject() const { return subject_; }
    void SetSender(Sender sender) { sender_ = std::move(sender); }

protected:
    TSupportReportDialog(const char* caption, const char* introduction, const char* subject, QWidget* parent);
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void checkEMailAddress();

    const char* caption_;
    const char* introduction_;
    const char* subject_;
    QLabel* lblIntroduction_ = nullptr;
    QLabel* lblDescription_ = nullptr;
    QLabel* lblEMail_ = nullptr;
    QAction* errorIcon_ = nullptr;
    bool refused_ = false;
    Sender sender_;
};

extern const char* const rsNoDescription;     // "Sie haben keine Beschreibung eingegeben!"
extern const char* const rsInvalidEMailAddress;
