#include "shell/XMLDocument.h"

#include "platform/Localizer.h"
#include "shell/ZVK_Declaration.h"

#include <QDomProcessingInstruction>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QString describe(const QString& origin, const QString& message, int line, int column)
{
    return QStringLiteral("%1: %2 (line %3, column %4)").arg(origin, message).arg(line).arg(column);
}

// The bytes are UTF-8 whatever the loaded declaration said, so the declaration must say so too.
QDomDocument withUtf8Declaration(const QDomDocument& dom)
{
    const QDomNode first = dom.firstChild();
    if (!first.isProcessingInstruction() || first.toProcessingInstruction().target() != QLatin1String("xml") ||
        first.toProcessingInstruction().data().contains(QLatin1String("UTF-8"), Qt::CaseInsensitive))
        return dom;
    QDomDocument copy = dom.cloneNode(true).toDocument();
    copy.replaceChild(copy.createProcessingInstruction(QStringLiteral("xml"),
                                                       QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")),
                      copy.firstChild());
    return copy;
}

// A translated message whose "%s" is the file's name.
std::string withFileName(const char* german, const QString& fileName)
{
    return QString::fromStdString(Loc(german)).replace(QLatin1String("%s"), fileName).toStdString();
}

// Any root name is accepted, as long as the root holds at least one of the sections a profile has.
bool holdsProfileSection(const QDomDocument& dom)
{
    const QDomElement root = dom.documentElement();
    for (const char* section : {"Monitoring", "Alarms", "Charts", "Colors", "Miscellanea", "AutomaticExport"})
        if (!root.firstChildElement(QLatin1String(section)).isNull())
            return true;
    return false;
}

}  // namespace

void XMLDocument::parse(const QByteArray& data, const QString& origin)
{
    release();
    QString message;
    int line = 0;
    int column = 0;
    QDomDocument dom;
    if (!dom.setContent(data, false, &message, &line, &column))
        throw ProfileError(describe(origin, message, line, column).toStdString());
    dom_ = dom;
    active_ = true;
}

void XMLDocument::load()
{
    QFile file(fileName_);
    if (!file.open(QIODevice::ReadOnly)) {
        release();
        throw ProfileError(QStringLiteral("%1: %2").arg(fileName_, file.errorString()).toStdString());
    }
    // A profile is a few kilobytes; the DOM of a huge file takes several times its size.
    if (file.size() > MaxProfileFileSize) {
        release();
        throw ProfileError(withFileName("Die Profildatei %s ist größer als 16 MiB und wird nicht geladen.", fileName_));
    }
    parse(file.readAll(), fileName_);
    if (!holdsProfileSection(dom_)) {
        release();
        throw ProfileError(
            withFileName("Die Datei %s ist keine Profildatei: sie enthält keinen Abschnitt eines Profils.", fileName_));
    }
}

void XMLDocument::loadFromXML(const QString& text)
{
    parse(text.toUtf8(), QStringLiteral("profile template"));
}

void XMLDocument::save(const QString& fileName) const
{
    const QString target = fileName.isEmpty() ? fileName_ : fileName;
    if (!active_)
        throw ProfileError(QStringLiteral("%1: the profile document is not loaded").arg(target).toStdString());
    const bool isNew = !QFileInfo::exists(target);
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        throw ProfileError(QStringLiteral("%1: %2").arg(target, file.errorString()).toStdString());
    // The password is in there: a new file is private before its first byte is written (an
    // existing one keeps the permissions its owner gave it).
    if (isNew && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        throw ProfileError(QStringLiteral("%1: %2").arg(target, file.errorString()).toStdString());
    }
    const QByteArray bytes = withUtf8Declaration(dom_).toByteArray(2);
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw ProfileError(QStringLiteral("%1: %2").arg(target, file.errorString()).toStdString());
}

void XMLDocument::release()
{
    dom_ = QDomDocument();
    active_ = false;
}
