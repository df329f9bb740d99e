/*
 * Builds the information dialog in code and fills it with the program version, the start
 * parameters, the library versions and three links. The mail, homepage and EULA addresses come
 * from the support configuration, which holds them in clear, so no key is needed here. Each link
 * label reports a click to its own handler, which passes the address on to ShellOpen. Mail and
 * homepage read their target back from the label, while the EULA link uses the address kept in the
 * dialog.
 */
#include "shell/ui/Info.h"
#include "platform/qt/QtLocalizer.h"

#include "platform/Localizer.h"
#include "platform/qt/ShellOpener.h"
#include "shell/ZVK_Mail.h"

#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <curl/curl.h>
#include <libssh2.h>
#include <openssl/crypto.h>
#include <xlsxwriter.h>

namespace {


QLabel* linkLabel(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(parent);
    // The "#" target is only there to make the text a link; the handlers supply the real address.
    // Escaping keeps characters such as "<" or "&" in the text from being read as markup.
    l->setText(QStringLiteral("<a href=\"#\" style=\"color:blue; text-decoration:underline\">%1</a>")
                   .arg(text.toHtmlEscaped()));
    l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    l->setCursor(Qt::PointingHandCursor);
    // The label's own text is now HTML, so the plain text is kept beside it for the click
    // handlers.
    l->setProperty("linkText", text);
    return l;
}

}  // namespace

TdlgInfoFenster::TdlgInfoFenster(const QStringList& parameters, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(Tr("Infos"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    const SupportConfiguration support = ReadSupportConfiguration();
    eulaAddress_ = support.eulaAddress;

    auto* logo = new QLabel(QStringLiteral("Varkest"), this);
    QFont logoFont = logo->font();
    logoFont.setPointSize(logoFont.pointSize() * 3);
    logoFont.setBold(true);
    logo->setFont(logoFont);
    auto* product = new QLabel(QStringLiteral("Varkest 2.5 / 3.0 / 4.0 / 5.0"), this);
    product->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    lblFileVersion = new QLabel(this);
    lblMail = linkLabel(support.supportAddress, this);
    lblHomepage = linkLabel(support.homepageAddress, this);
    edParamStr = new QLineEdit(this);
    edParamStr->setReadOnly(true);
    auto* libraries = new QLabel(UsedLibrariesText(), this);
    libraries->setWordWrap(true);
    Label7 = linkLabel(QStringLiteral("EULA"), this);
    btnClose = new QPushButton(Tr("&Schliessen"), this);

    auto* grid = new QGridLayout(this);
    int row = 0;
    grid->addWidget(logo, row++, 0, 1, 2, Qt::AlignCenter);
    grid->addWidget(product, row++, 0, 1, 2, Qt::AlignCenter);
    // The caption uses row without advancing it, so that the field added next lands in the same
    // row; that call then moves on.
    grid->addWidget(new QLabel(Tr("Version:"), this), row, 0);
    grid->addWidget(lblFileVersion, row++, 1);
    grid->addWidget(lblMail, row++, 0, 1, 2);
    grid->addWidget(lblHomepage, row++, 0, 1, 2);
    grid->addWidget(new QLabel(Tr("Parameterübergabe:"), this), row, 0);
    grid->addWidget(edParamStr, row++, 1);
    grid->addWidget(libraries, row++, 0, 1, 2);
    grid->addWidget(Label7, row++, 0, 1, 2);
    grid->addWidget(btnClose, row++, 0, 1, 2, Qt::AlignRight);
    // Ties the dialog's size to its contents, so the user can't resize it.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    connect(lblMail, &QLabel::linkActivated, this, [this] { lblMailClick(); });
    connect(lblHomepage, &QLabel::linkActivated, this, [this] { lblHomepageClick(); });
    connect(Label7, &QLabel::linkActivated, this, [this] { Label7Click(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    // Must come after the widgets are created, because it writes into two of them.
    FormCreate(parameters);
}

void TdlgInfoFenster::FormCreate(const QStringList& parameters)
{
    lblFileVersion->setText(ProgramVersionText());
    // The parameters are joined with single spaces, so "a" and "b c" show as "a b c" and the
    // borders between them are not visible.
    edParamStr->setText(parameters.join(QLatin1Char(' ')));
}

void TdlgInfoFenster::lblMailClick()
{
    ShellOpen(QStringLiteral("mailto:") + lblMail->property("linkText").toString());
}

void TdlgInfoFenster::lblHomepageClick()
{
    ShellOpen(lblHomepage->property("linkText").toString());
}

void TdlgInfoFenster::Label7Click()
{
    // This label shows "EULA" rather than an address, so the target comes from the member. Without
    // a configured address the click does nothing.
    if (!eulaAddress_.isEmpty()) ShellOpen(eulaAddress_);
}

QString TdlgInfoFenster::UsedLibrariesText()
{
    int sshMajor = LIBSSH2_VERSION_MAJOR, sshMinor = LIBSSH2_VERSION_MINOR;
    // Qt, OpenSSL and libcurl are asked at run time and name the library in use, while the libssh2
    // and libxlsxwriter numbers are fixed when the program is built. The first three texts are
    // inserted in one step, so a percent sign inside one of them can't be taken for a placeholder;
    // the later calls then fill %4, %5 and %6 in turn.
    return QStringLiteral("Developed with Qt %1, Firebird client library, %2, libcurl %3, libssh2 %4.%5, "
                          "libxlsxwriter %6")
        .arg(QString::fromLatin1(qVersion()), QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION)),
             QString::fromLatin1(curl_version_info(CURLVERSION_NOW)->version))
        .arg(sshMajor)
        .arg(sshMinor)
        .arg(QString::fromLatin1(LXW_VERSION));
}
