#pragma once
// Opens web links, mail addresses and files with the desktop's handlers, behind an interface
// tests replace.
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class ShellOpener {
public:
    virtual ~ShellOpener() = default;
    virtual bool open(const QUrl& url) = 0;
};

class DesktopShellOpener : public ShellOpener {
public:
    bool open(const QUrl& url) override;
};

class RecordingShellOpener : public ShellOpener {
public:
    bool open(const QUrl& url) override
    {
        opened.append(url.toString());
        return result;
    }
    QStringList opened;
    bool result = true;
};

// "https://...", "mailto:..." or a file path; a text without a scheme is a local file.
QUrl ShellTargetUrl(const QString& target);
// Opens the target with the process-wide opener; false when nothing could open it.
bool ShellOpen(const QString& target);

ShellOpener& CurrentShellOpener();
// nullptr goes back to the desktop's handlers.
void SetShellOpener(std::shared_ptr<ShellOpener> opener);
