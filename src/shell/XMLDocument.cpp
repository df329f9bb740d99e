#include "shell/XMLDocument.h"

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
    parse(file.readAll(), fileName_);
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
    const QByteArray bytes = withUtf8Declaration(dom_).toByteArray(2);
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw ProfileError(QStringLiteral("%1: %2").arg(target, file.errorString()).toStdString());
    if (isNew)
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void XMLDocument::release()
{
    dom_ = QDomDocument();
    active_ = false;
}
