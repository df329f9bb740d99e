#pragma once
// The XML document a profile is read and written through: one per user of a profile (the profile
// dialog, each monitoring window). It keeps every element, comment and the declaration it loaded,
// and saves atomically: a save that fails half-way leaves the old file whole.
#include <QDomDocument>
#include <QString>

class XMLDocument {
public:
    void setFileName(const QString& fileName) { fileName_ = fileName; }
    const QString& fileName() const { return fileName_; }

    // Loads the file named by fileName(). Raises ProfileError naming the file, with the parser's
    // line and column for text that is not well-formed XML, for a file above MaxProfileFileSize
    // (refused before it is read) and for a root element that holds no profile section; the
    // document is then not active.
    void load();
    static constexpr qint64 MaxProfileFileSize = 16 * 1024 * 1024;
    // Loads the document from text (a new profile from its template). Raises ProfileError.
    void loadFromXML(const QString& text);
    // Writes the document as UTF-8 to the file (fileName() when empty). Raises ProfileError.
    // A file that did not exist yet is readable by its owner only, from the moment it is created.
    void save(const QString& fileName = {}) const;

    bool active() const { return active_; }
    // Drops the loaded content; the file name stays.
    void release();

    QDomDocument& dom() { return dom_; }
    const QDomDocument& dom() const { return dom_; }

private:
    QString fileName_;
    QDomDocument dom_;
    bool active_ = false;

    void parse(const QByteArray& data, const QString& origin);
};
