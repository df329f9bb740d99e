#pragma once
// "Infos": the program's version, the support and web addresses, the command line it was started
// with, and the libraries it is built on.
#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;

class TdlgInfoFenster : public QDialog {
    Q_OBJECT
public:
    // parameters: the command line without the program (parameters 1 to the last).
    explicit TdlgInfoFenster(const QStringList& parameters, QWidget* parent = nullptr);

    QLabel* lblFileVersion = nullptr;
    QLabel* lblMail = nullptr;
    QLabel* lblHomepage = nullptr;
    QLabel* Label7 = nullptr;  // the libraries' licence link
    QLineEdit* edParamStr = nullptr;
    QPushButton* btnClose = nullptr;

    void FormCreate(const QStringList& parameters);
    void lblMailClick();
    void lblHomepageClick();
    void Label7Click();

    // The libraries this build uses, with the versions they report.
    static QString UsedLibrariesText();

private:
    QString eulaAddress_;
};
