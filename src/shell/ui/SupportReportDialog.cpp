/*
 * Builds a non-modal report form, checks its input and hands address, subject and description to a
 * replaceable sender. The address check runs when editing ends and again on sending, and its
 * outcome is kept in refused_, which also tells whether the error icon is showing. Texts are kept
 * as source strings and translated again on each language change.
 */
#include "shell/ui/SupportReportDialog.h"
#include "platform/qt/QtLocalizer.h"

#include "platform/Localizer.h"
#include "platform/MessageLayer.h"
#include "shell/ZVK_Mail.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

const char* const rsNoDescription = "Sie haben keine Beschreibung eingegeben!";
const char* const rsInvalidEMailAddress = "Die E-Mail Adresse ist ungültig.";

namespace {
}

// The three pointers are stored without copying the text, so they must outlive the dialog; string
// literals do.
TSupportReportDialog::TSupportReportDialog(const char* caption, const char* introduction, const char* subject,
                                           QWidget* parent)
    : QDialog(parent), caption_(caption), introduction_(introduction), subject_(subject)
{
    // Closing deletes the dialog, so it must be created with new and not be used after close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setModal(false);

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    lblIntroduction_ = new QLabel(this);
    lblIntroduction_->setWordWrap(true);
    lblDescription_ = new QLabel(this);
    meDescription = new QPlainTextEdit(this);
    meDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lblEMail_ = new QLabel(this);
    edEMailAddress = new QLineEdit(this);
    // Owned by the field, so the action survives removeAction and can be shown again.
    errorIcon_ = new QAction(style()->standardIcon(QStyle::SP_MessageBoxCritical), QString(), edEMailAddress);
    btnCancel = new QPushButton(this);
    btnSend = new QPushButton(this);
    btnSend->setDefault(true);

    auto* grid = new QGridLayout(this);
    grid->addWidget(icon, 0, 0, Qt::AlignTop);
    grid->addWidget(lblIntroduction_, 0, 1);
    grid->addWidget(lblDescription_, 1, 0, 1, 2);
    grid->addWidget(meDescription, 2, 0, 1, 2);
    grid->addWidget(lblEMail_, 3, 0, 1, 2);
    grid->addWidget(edEMailAddress, 4, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnSend);
    grid->addLayout(buttons, 5, 0, 1, 2);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    meDescription->setMinimumSize(420, 180);

    connect(btnSend, &QPushButton::clicked, this, &TSupportReportDialog::btnSendClick);
    connect(btnCancel, &QPushButton::clicked, this, &TSupportReportDialog::btnCancelClick);
    connect(edEMailAddress, &QLineEdit::editingFinished, this, &TSupportReportDialog::checkEMailAddress);
    // Typing can only lift a refusal, not raise one, so a half-typed address is not marked: after
    // "a@b" was refused, adding ".d" removes the icon at once.
    connect(edEMailAddress, &QLineEdit::textChanged, this, [this] {
        if (refused_ && IsValidEMailAddress(edEMailAddress->text())) {
            edEMailAddress->removeAction(errorIcon_);
            refused_ = false;
        }
    });
    sender_ = [](const QString& address, const QString& subject, const QString& description) {
        SendSupportMail(address, subject, description);
    };
    // Must come last, as it writes to the labels, buttons and icon action created above.
    retranslate();
}

bool TSupportReportDialog::IsValidEMailAddress(const QString& address)
{
    if (address.isEmpty()) return true;
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[\\w\\-.]+@[\\w\\-]+(\\.[\\w\\-]+)+")));
    return pattern.match(address).hasMatch();
}

void TSupportReportDialog::checkEMailAddress()
{
    if (IsValidEMailAddress(edEMailAddress->text())) {
        edEMailAddress->removeAction(errorIcon_);
        refused_ = false;
        return;
    }
    if (!refused_) edEMailAddress->addAction(errorIcon_, QLineEdit::TrailingPosition);
    refused_ = true;
}

void TSupportReportDialog::btnSendClick()
{
    // Checked again because text changes alone never set refused_. A bad address is reported
    // before a missing description, and either one keeps the dialog open with its input.
    checkEMailAddress();
    if (refused_) {
        Beep();
        ShowError(Loc(rsInvalidEMailAddress));
        edEMailAddress->setFocus();
        return;
    }
    if (meDescription->toPlainText().isEmpty()) {
        Beep();
        ShowError(Loc(rsNoDescription));
        return;
    }
    // The subject is sent untranslated, so it is the same in every interface language.
    sender_(edEMailAddress->text(), QString::fromUtf8(subject_), meDescription->toPlainText());
    close();
}

void TSupportReportDialog::btnCancelClick()
{
    close();
}

void TSupportReportDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) retranslate();
    QDialog::changeEvent(event);
}

void TSupportReportDialog::retranslate()
{
    setWindowTitle(Tr(caption_));
    lblIntroduction_->setText(Tr(introduction_));
    lblDescription_->setText(Tr("Beschreibung:"));
    lblEMail_->setText(Tr("E-Mail Adresse (Optional):"));
    btnCancel->setText(Tr("&Abbruch"));
    btnSend->setText(Tr("&Senden"));
    errorIcon_->setToolTip(Tr(rsInvalidEMailAddress));
}
