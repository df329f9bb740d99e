/*
 * Turns a text into a URL and hands it to one process-wide opener, which is created on first use
 * and can be swapped. The accessor returns a plain reference, so don't keep it across
 * SetShellOpener, which may destroy the object behind it.
 */
#include "platform/qt/ShellOpener.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QRegularExpression>

bool DesktopShellOpener::open(const QUrl& url)
{
    return url.isValid() && QDesktopServices::openUrl(url);
}

QUrl ShellTargetUrl(const QString& target)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    // "C:" style drive letters do not occur here; a two-letter scheme minimum keeps them out anyway.
    if (scheme.match(target).hasMatch())
        return QUrl(target, QUrl::TolerantMode);
    // A relative path is resolved against the working directory at this moment.
    return QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath());
}

namespace {
std::shared_ptr<ShellOpener> currentOpener;
} // namespace

ShellOpener& CurrentShellOpener()
{
    if (!currentOpener)
        currentOpener = std::make_shared<DesktopShellOpener>();
    return *currentOpener;
}

void SetShellOpener(std::shared_ptr<ShellOpener> opener)
{
    currentOpener = std::move(opener);
}

bool ShellOpen(const QString& target)
{
    return CurrentShellOpener().open(ShellTargetUrl(target));
}
