/*
 * Checks how profile values are read from and written to an XML tree and how XMLDocument loads and
 * saves that tree as a file. The value tests parse a short text and call the Read and Write
 * functions on it; the document tests load a file or a template text, edit through dom() and save.
 * Tests that need files work in their own temporary folder. Reads answer a missing node with the
 * caller's default, whereas writes, loads and saves that cannot work throw ProfileError.
 */
#include "shell/XMLDocument.h"
#include "shell/ZVK_Declaration.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

const QString V = QStringLiteral("Value");

// Uses EXPECT because googletest's fatal assertions need a function that returns nothing. After a
// failed parse the caller goes on with whatever the document holds.
QDomDocument parse(const QString& xml)
{
    QDomDocument dom;
    EXPECT_TRUE(dom.setContent(xml));
    return dom;
}

// The oddities serve the tests: a root with another name, two Port nodes, a Role with an empty
// value, a Username without the attribute, ExcessTableScan in two sections, and a comment and an
// Unknown section that a save must keep.
const char* const Sample = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- kept comment -->
<Other>
  <Monitoring>
    <Port Value="3051"/>
    <Port Value="9999"/>
    <Role Value=""/>
    <Username/>
    <FB_Version Value="4.0"/>
  </Monitoring>
  <Alarms><ExcessTableScan Value="17"/></Alarms>
  <Colors><OAT Value="65280"/><ExcessTableScan Value="33023"/></Colors>
  <Unknown keep="me"><Deep>text</Deep></Unknown>
</Other>
)";

QByteArray readFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

}  // namespace

TEST(ProfileValues, TextReadsFirstNodeOfItsSectionWhateverTheRootIsNamed)
{
    const QDomDocument dom = parse(Sample);
    EXPECT_EQ(ReadXMLValue(dom, "Monitoring", "Port", V, "d"), "3051");
    EXPECT_EQ(ReadXMLValue(dom, "Monitoring", "Role", V, "d"), "");   // present but empty
    EXPECT_EQ(ReadXMLValue(dom, "Monitoring", "Username", V, "d"), "d");  // no attribute
    EXPECT_EQ(ReadXMLValue(dom, "Monitoring", "Servername", V, "d"), "d");
    EXPECT_EQ(ReadXMLValue(dom, "Charts", "Show3D", V, "d"), "d");
    // The same node name in two sections is told apart by its section.
    EXPECT_EQ(ReadXMLValue(dom, "Alarms", "ExcessTableScan", V, "d"), "17");
    EXPECT_EQ(ReadXMLValue(dom, "Colors", "ExcessTableScan", V, "d"), "33023");
    EXPECT_EQ(ReadXMLValue(QDomDocument(), "Monitoring", "Port", V, "d"), "d");
}

TEST(ProfileValues, IntegersConvertOnlyFromDecimalText)
{
    // Text that is not a plain decimal int gives the default, here -1: spaces, a fraction, a hex
    // prefix, and 2147483648, one past the largest int. The smallest int is written as a
    // subtraction because 2147483648 does not fit an int literal.
    const struct {
        const char* value;
        int expected;
    } cases[] = {
        {"3050", 3050}, {"-12", -12}, {"+7", 7}, {"0", 0}, {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1}, {"2147483648", -1}, {"", -1}, {"5a", -1}, {"1.5", -1},
        {"   ", -1}, {" 5", -1}, {"5 ", -1}, {"$10", -1}, {"0x10", -1}, {"-", -1},
    };
    for (const auto& c : cases) {
        const QDomDocument dom = parse(QStringLiteral("<Q><Monitoring><Port Value=\"%1\"/></Monitoring></Q>")
                                           .arg(QString::fromLatin1(c.value)));
        EXPECT_EQ(ReadXMLValueInt(dom, "Monitoring", "Port", V, -1), c.expected) << '"' << c.value << '"';
    }
    const QDomDocument dom = parse(Sample);
    EXPECT_EQ(ReadXMLValueInt(dom, "Monitoring", "Username", V, 42), 42);
    EXPECT_EQ(ReadXMLValueInt(dom, "Nowhere", "Port", V, 42), 42);
}

TEST(ProfileValues, BooleansAreTrueOnlyForTheWordTrue)
{
    const struct {
        const char* value;
        bool expected;
    } cases[] = {
        {"True", true}, {"TRUE", true}, {"tRuE", true}, {"true", true},
        {"False", false}, {"1", false}, {"yes", false}, {"", false}, {" True", false},
    };
    for (const auto& c : cases) {
        const QDomDocument dom = parse(QStringLiteral("<Q><Alarms><ServerLog Value=\"%1\"/></Alarms></Q>")
                                           .arg(QString::fromLatin1(c.value)));
        // The default is the opposite of the expected answer, so a read that fell back on it would
        // fail. An empty value is thus a real False, not a missing one; a missing node does take
        // the default, as the last two checks show.
        EXPECT_EQ(ReadXMLValueBool(dom, "Alarms", "ServerLog", V, !c.expected), c.expected) << c.value;
    }
    const QDomDocument dom = parse(Sample);
    EXPECT_TRUE(ReadXMLValueBool(dom, "Alarms", "ServerLog", V, true));
    EXPECT_FALSE(ReadXMLValueBool(dom, "Alarms", "ServerLog", V, false));
}

TEST(ProfileValues, WritesReplaceFirstNodeAndAppendWhatIsMissing)
{
    QDomDocument dom = parse(Sample);
    // The three writes cover three cases: the node exists, just its section exists, and neither
    // does.
    WriteXMLValueInt(dom, "Monitoring", "Port", V, -5);
    WriteXMLValue(dom, "Colors", "StateEXECUTING", V, "16776960");
    WriteXMLValue(dom, "AutomaticExport", "Alarms", V, "True");

    EXPECT_EQ(ReadXMLValueInt(dom, "Monitoring", "Port", V, 0), -5);
    const QDomElement monitoring = dom.documentElement().firstChildElement("Monitoring");
    EXPECT_EQ(monitoring.lastChildElement("Port").attribute(V), "9999");  // the second Port is untouched

    const QDomElement colors = dom.documentElement().firstChildElement("Colors");
    EXPECT_EQ(colors.lastChildElement().tagName(), "StateEXECUTING");
    EXPECT_EQ(colors.lastChildElement().attribute(V), "16776960");

    const QDomElement last = dom.documentElement().lastChildElement();
    EXPECT_EQ(last.tagName(), "AutomaticExport");
    EXPECT_EQ(last.firstChildElement("Alarms").attribute(V), "True");
    // Unknown was the last section of the sample, so the new one was appended behind it.
    EXPECT_EQ(last.previousSiblingElement().tagName(), "Unknown");

    QDomDocument empty;
    EXPECT_THROW(WriteXMLValue(empty, "Monitoring", "Port", V, "1"), ProfileError);
}

TEST(ProfileValues, TemplateHasEverySectionAndTheExportDefaults)
{
    const QString text = ProfileTemplateText();
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<!-- Configuration file for program dunmoor_Varkest.EXE -->\n<Quorvane>\n"
                                "\t<Monitoring>\n\t\t<Servername Value=\"\"/>\n"));
    const QDomDocument dom = parse(text);
    EXPECT_EQ(dom.documentElement().tagName(), "Quorvane");
    QStringList sections;
    for (QDomElement e = dom.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        sections << e.tagName();
    EXPECT_EQ(sections, QStringList({"Monitoring", "Alarms", "Charts", "Colors", "Miscellanea", "AutomaticExport"}));
    // Counts child nodes of all kinds, so a comment inside a section would count too. The line
    // breaks and tabs do not, because setContent drops text that is only white space.
    const auto count = [&](const char* section) {
        return dom.documentElement().firstChildElement(section).childNodes().count();
    };
    EXPECT_EQ(count("Monitoring"), 11);
    EXPECT_EQ(count("Alarms"), 17);
    EXPECT_EQ(count("Charts"), 10);
    EXPECT_EQ(count("Colors"), 7);
    EXPECT_EQ(count("Miscellanea"), 4);
    EXPECT_EQ(count("AutomaticExport"), 14);
    // The node names are the keys of the file format, so SlowStatments and FilenamePraefix must be
    // spelled as they stand; another spelling would read as the default d.
    EXPECT_EQ(ReadXMLValue(dom, "Alarms", "SlowStatments", V, "d"), "");
    EXPECT_EQ(ReadXMLValue(dom, "AutomaticExport", "Interval", V, "d"), "0");
    EXPECT_EQ(ReadXMLValue(dom, "AutomaticExport", "FilenamePraefix", V, "d"), "");
    EXPECT_EQ(ReadXMLValue(dom, "AutomaticExport", "Roles", V, "d"), "True");
}

TEST(ProfileDocument, SaveKeepsCommentsUnknownNodesAndFixesTheDeclaration)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.zvk");
    // The sample is pure ASCII, so it reads the same under either encoding and just the
    // declaration differs.
    writeFile(path, QByteArray(Sample).replace("UTF-8", "ISO-8859-1"));

    XMLDocument doc;
    doc.setFileName(path);
    doc.load();
    // The ö and ß show whether bytes and declaration agree: UTF-8 text saved under the old
    // ISO-8859-1 declaration would come back garbled.
    WriteXMLValue(doc.dom(), "Monitoring", "Databasename", V, QString::fromUtf8("/data/Größe.fdb"));
    doc.save();

    XMLDocument again;
    again.setFileName(path);
    again.load();
    const QByteArray bytes = readFile(path);
    EXPECT_TRUE(bytes.contains("<!-- kept comment -->"));
    EXPECT_TRUE(bytes.contains("encoding=\"UTF-8\""));
    EXPECT_EQ(ReadXMLValue(again.dom(), "Monitoring", "Databasename", V, ""), QString::fromUtf8("/data/Größe.fdb"));
    EXPECT_EQ(ReadXMLValue(again.dom(), "Monitoring", "FB_Version", V, ""), "4.0");
    EXPECT_EQ(again.dom().documentElement().tagName(), "Other");
    const QDomElement unknown = again.dom().documentElement().firstChildElement("Unknown");
    EXPECT_EQ(unknown.attribute("keep"), "me");
    EXPECT_EQ(unknown.firstChildElement("Deep").text(), "text");
    // An existing file keeps its permissions; the save leaves no temporary file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"p.zvk"});
}

TEST(ProfileDocument, NewFileFromTemplateIsPrivate)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("new.zvk");
    XMLDocument doc;
    doc.setFileName(path);
    doc.loadFromXML(ProfileTemplateText());
    WriteXMLValueInt(doc.dom(), "Monitoring", "Port", V, 3050);
    doc.save();
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_TRUE(readFile(path).contains("<!-- Configuration file for program dunmoor_Varkest.EXE -->"));
}

TEST(ProfileDocument, BrokenOrMissingFileFailsWithoutTouchingIt)
{
    QTemporaryDir dir;
    const QString broken = dir.filePath("broken.zvk");
    writeFile(broken, "<Quorvane><Monitoring>");
    XMLDocument doc;
    doc.setFileName(broken);
    try {
        doc.load();
        ADD_FAILURE() << "no error";
    } catch (const ProfileError& e) {
        EXPECT_NE(std::string(e.what()).find("broken.zvk"), std::string::npos) << e.what();
    }
    // After the failed load the document is inactive: a read gives its default, a write throws,
    // and a save throws too, so the broken file is not overwritten with an empty tree.
    EXPECT_FALSE(doc.active());
    EXPECT_EQ(ReadXMLValue(doc.dom(), "Monitoring", "Port", V, "d"), "d");
    EXPECT_THROW(WriteXMLValue(doc.dom(), "Monitoring", "Port", V, "1"), ProfileError);
    EXPECT_THROW(doc.save(), ProfileError);
    EXPECT_EQ(readFile(broken), "<Quorvane><Monitoring>");

    doc.setFileName(dir.filePath("missing.zvk"));
    EXPECT_THROW(doc.load(), ProfileError);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing.zvk")));
}

TEST(ProfileDocument, SaveIntoMissingFolderFails)
{
    XMLDocument doc;
    doc.loadFromXML(ProfileTemplateText());
    EXPECT_THROW(doc.save("/nonexistent-folder/x.zvk"), ProfileError);
}

TEST(ProfileDocument, OversizedOrForeignFilesAreRefusedNamingTheFile)
{
    QTemporaryDir dir;
    const QString huge = dir.filePath("huge.zvk");
    writeFile(huge, "<Quorvane><Monitoring><Port Value=\"1\"/></Monitoring></Quorvane>");
    // Sparse: the size is what counts, the file is refused before it is read.
    ASSERT_TRUE(QFile::resize(huge, XMLDocument::MaxProfileFileSize + 1));
    // Well-formed, so it is not the XML parser that refuses it.
    const QString html = dir.filePath("page.zvk");
    writeFile(html, "<html><body><p>Monitoring</p></body></html>");
    // The root has the usual name but no section, and the file is refused; the limit case below
    // has another root and one section, and loads. So the sections decide, not the root.
    const QString empty = dir.filePath("empty.zvk");
    writeFile(empty, "<Quorvane/>");

    for (const QString& path : {huge, html, empty}) {
        XMLDocument doc;
        doc.setFileName(path);
        try {
            doc.load();
            ADD_FAILURE() << "loaded " << path.toStdString();
        } catch (const ProfileError& e) {
            EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos) << e.what();
        }
        EXPECT_FALSE(doc.active());
    }

    // Just at the limit it still loads, whatever the root is called.
    const QString atLimit = dir.filePath("limit.zvk");
    QByteArray text("<Other><Alarms/></Other>");
    // Pads the 24 bytes of XML to exactly MaxProfileFileSize. Spaces after the root element are
    // allowed, so the text stays well-formed.
    text.append(QByteArray(XMLDocument::MaxProfileFileSize - text.size(), ' '));
    writeFile(atLimit, text);
    XMLDocument doc;
    doc.setFileName(atLimit);
    EXPECT_NO_THROW(doc.load());
    EXPECT_TRUE(doc.active());
}

TEST(ProfileDocument, NewFileIsPrivateBeforeAnyByteIsWritten)
{
    QTemporaryDir dir;
    // With this mask a file created with the usual mode 0666 becomes 0644 and others can read it,
    // whatever mask the test was started with. The mask holds for the whole process and is put
    // back after the save.
    const mode_t oldMask = ::umask(022);
    // Non-blocking, so the read loop below ends with an error once the queue is empty instead of
    // waiting for more events.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // A watch on the folder reports the files in it, so a temporary file is seen without knowing
    // its name. It has to be set before the save, as earlier events are not reported.
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_ATTRIB | IN_MODIFY), 0);

    XMLDocument doc;
    doc.loadFromXML(ProfileTemplateText());
    WriteXMLValue(doc.dom(), "Monitoring", "Password", V, "secret");
    doc.save(dir.filePath("new.zvk"));
    ::umask(oldMask);

    // The events come in order: the mode change of the file being written must come before its
    // first write, not after the rename.
    std::vector<uint32_t> events;
    alignas(inotify_event) char buffer[8192];
    // Each record is followed by len bytes of file name, so the step is the fixed size plus len; a
    // fixed step would land inside a name.
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
            events.push_back(reinterpret_cast<inotify_event*>(p)->mask & (IN_ATTRIB | IN_MODIFY));
    ::close(watch);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), uint32_t(IN_ATTRIB)) << "first written while readable by others";
    EXPECT_EQ(QFileInfo(dir.filePath("new.zvk")).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}
