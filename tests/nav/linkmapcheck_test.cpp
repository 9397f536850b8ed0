#include "actions.h"
#include "appdir.h"
#include "catalogue.h"
#include "gbkencoder.h"
#include "linkmap.h"
#include "linkmapcheck.h"
#include "targeturl.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

using namespace Qt::Literals::StringLiterals;
using nav::MapProblem;

namespace {

// A form with a tree of six nodes, two of them built in, and another control with items
// that are no part of the tree.
const char fixtureForm[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>TForm1</class>
 <widget class="TsuiForm" name="TForm1">
  <widget class="QComboBox" name="Other">
   <item><property name="text"><string>不是目录</string></property></item>
  </widget>
  <widget class="TsuiTreeView" name="TreeView1">
   <property name="font"><font><family>宋体</family></font></property>
   <column><property name="text"><string notr="true">1</string></property></column>
   <item><property name="text"><string>在线咨询</string></property></item>
   <item><property name="text"><string>VIP会员服务</string></property></item>
   <item>
    <property name="text"><string>考试题库</string></property>
    <property name="icon"><iconset><normaloff>:/tree/x.svg</normaloff></iconset></property>
    <item><property name="text"><string>《综合素质（小学）》考试题库</string></property></item>
    <item><property name="text"><string>《综合素质（中学）》考试题库</string></property></item>
   </item>
   <item><property name="text"><string>退出</string></property></item>
  </widget>
 </widget>
</ui>
)";

QList<nav::CatalogueNode> catalogueOf(const QByteArray &form)
{
    QBuffer buffer;
    buffer.setData(form);
    buffer.open(QIODevice::ReadOnly);
    return nav::readCatalogue(buffer);
}

QList<nav::CatalogueNode> realCatalogue()
{
    QFile form(QStringLiteral(LUMORA_SOURCE_DIR "/ui/Unit1.ui"));
    if (!form.open(QIODevice::ReadOnly))
        return {};
    return nav::readCatalogue(form);
}

// Fixtures in GBK, by the encoder the checker writes templates with, whose every character
// gbk_test checks against the code page.
QByteArray gbk(const QString &text)
{
    bool ok = false;
    return nav::encodeGbk(text, &ok);
}

// A map in GBK with CRLF line ends, from its lines.
QByteArray gbkMap(const QStringList &lines)
{
    return gbk(lines.join(u"\r\n"_s) + u"\r\n"_s);
}

const QStringList cleanLines = {
    u"[kc]"_s,
    u"VIP会员服务=http://www.example.com/vip/"_s,
    u"考试题库=http://www.example.com/tiku/"_s,
    u"《综合素质（小学）》考试题库=http://www.example.com/tiku/xiaoxue.html"_s,
    u"《综合素质（中学）》考试题库=http://www.example.com/tiku/zhongxue.html"_s,
};

QStringList with(QStringList lines, int at, const QString &line)
{
    if (line.isNull())
        lines.removeAt(at);
    else if (at < lines.size())
        lines[at] = line;
    else
        lines.append(line);
    return lines;
}

QString kindName(MapProblem problem)
{
    switch (problem) {
    case MapProblem::NoSection:
        return u"NoSection"_s;
    case MapProblem::SecondSection:
        return u"SecondSection"_s;
    case MapProblem::OutsideSection:
        return u"OutsideSection"_s;
    case MapProblem::NoEntry:
        return u"NoEntry"_s;
    case MapProblem::EmptyEntry:
        return u"EmptyEntry"_s;
    case MapProblem::UnknownKey:
        return u"UnknownKey"_s;
    case MapProblem::DuplicateKey:
        return u"DuplicateKey"_s;
    case MapProblem::BuiltInEntry:
        return u"BuiltInEntry"_s;
    case MapProblem::BadAddress:
        return u"BadAddress"_s;
    case MapProblem::MissingFile:
        return u"MissingFile"_s;
    case MapProblem::NotATarget:
        return u"NotATarget"_s;
    case MapProblem::LongValue:
        return u"LongValue"_s;
    case MapProblem::Undecodable:
        return u"Undecodable"_s;
    case MapProblem::UnmarkedUtf8:
        return u"UnmarkedUtf8"_s;
    }
    return u"?"_s;
}

// "Kind line name [→ detail] [#number]", one per finding.
QStringList tokens(const nav::MapCheck &check)
{
    QStringList out;
    for (const nav::MapFinding &f : check.findings) {
        QString token = kindName(f.problem) + u' ' + QString::number(f.line) + u' ' + f.name;
        if (!f.detail.isEmpty() && f.problem != MapProblem::Undecodable)
            token += u" → "_s + f.detail;
        if (f.number)
            token += u" #"_s + QString::number(f.number);
        out.append(token);
    }
    return out;
}

struct Run
{
    int code = -1;
    QString out;
    QString err;
};

Run runChecker(const QStringList &args, const QString &program = QStringLiteral(LUMORA_CHECKER),
               const std::function<void()> &childSetUp = {})
{
    QProcess process;
#ifdef Q_OS_UNIX
    if (childSetUp)
        process.setChildProcessModifier(childSetUp);
#else
    Q_UNUSED(childSetUp);
#endif
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"NO_COLOR"_s);
    process.setProcessEnvironment(env);
    process.start(program, args);
    Run run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.code = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray shippedMap()
{
    return readFile(QStringLiteral(LUMORA_SOURCE_DIR "/data/kc.dll"));
}

// An empty template with an address filled in for every caption: a map as the template
// itself writes it.
QByteArray filledTemplate(const QByteArray &empty)
{
    QByteArray filled;
    int n = 0;
    for (const QByteArray &line : empty.split('\n')) {
        if (line.endsWith("=\r"))
            filled += line.chopped(1) + "http://www.example.com/" + QByteArray::number(++n) + '\r';
        else
            filled += line;
        filled += '\n';
    }
    filled.chop(1);
    return filled;
}

} // namespace

class LinkMapCheckTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void catalogueFromTheForm();
    void catalogueFixture();
    void captionChangedInTheForm();
    void problems_data();
    void problems();
    void savedEncodings_data();
    void savedEncodings();
    void shippedMapChecksClean();
    void templateReadBack();
    void templateKeepsEveryValue_data();
    void templateKeepsEveryValue();
    void templateInterrupted_data();
    void templateInterrupted();
    void sameTargetAsTheProgram();
    void displayWidth_data();
    void displayWidth();
    void program_data();
    void program();
    void alignedColumns();
    void atATerminal_data();
    void atATerminal();
    void defaultMapBesideTheChecker();

private:
    QTemporaryDir m_dir;
    QList<nav::CatalogueNode> m_fixture;
};

void LinkMapCheckTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_fixture = catalogueOf(QByteArray(fixtureForm));
    QCOMPARE(m_fixture.size(), 6);
}

// Catches a catalogue that misses nodes of the real form, takes them out of order, or
// loses their nesting.
void LinkMapCheckTest::catalogueFromTheForm()
{
    const QList<nav::CatalogueNode> nodes = realCatalogue();
    QCOMPARE(nodes.size(), 63);
    QCOMPARE(nodes.first().caption, u"2016报考指南"_s);
    QCOMPARE(nodes.last().caption, u"退出"_s);
    int groups = 0;
    int lookedUp = 0;
    for (const nav::CatalogueNode &node : nodes) {
        groups += node.hasChildren;
        lookedUp += nav::decideTreeClick(node.caption).outcome == nav::Outcome::LookUp;
        QVERIFY2(node.depth == (node.caption.startsWith(u"《") ? 1 : 0),
                 qUtf8Printable(node.caption));
    }
    QCOMPARE(groups, 8);
    QCOMPARE(lookedUp, 58);
    const auto at = [&](const QString &caption) {
        return std::find_if(nodes.begin(), nodes.end(),
                            [&](const auto &n) { return n.caption == caption; }) -
               nodes.begin();
    };
    QCOMPARE(at(u"《综合素质（幼儿园）》考试题库"_s), at(u"考试题库"_s) + 1);
}

// Catches items of other controls, the tree's column header or an icon taken for nodes.
void LinkMapCheckTest::catalogueFixture()
{
    QStringList captions;
    QList<int> depths;
    for (const nav::CatalogueNode &node : m_fixture) {
        captions.append(node.caption);
        depths.append(node.depth);
    }
    QCOMPARE(captions, (QStringList{u"在线咨询"_s, u"VIP会员服务"_s, u"考试题库"_s,
                                    u"《综合素质（小学）》考试题库"_s,
                                    u"《综合素质（中学）》考试题库"_s, u"退出"_s}));
    QCOMPARE(depths, (QList<int>{0, 0, 0, 1, 1, 0}));
    QVERIFY(m_fixture[2].hasChildren && !m_fixture[1].hasChildren);

    QString error;
    QBuffer none;
    none.setData("<ui><widget class=\"QWidget\" name=\"TForm1\"/></ui>");
    none.open(QIODevice::ReadOnly);
    QVERIFY(nav::readCatalogue(none, &error).isEmpty());
    QVERIFY(!error.isEmpty());
}

// Catches a checker with a catalogue of its own: a caption renamed in the form must turn
// the old key into an unknown one and ask for the new caption.
void LinkMapCheckTest::captionChangedInTheForm()
{
    const QByteArray renamed = QByteArray(fixtureForm).replace("VIP会员服务", "VIP会员专区");
    const nav::MapCheck check = nav::checkLinkMap(gbkMap(cleanLines), catalogueOf(renamed), {});
    QCOMPARE(tokens(check), (QStringList{u"NoEntry 0 VIP会员专区"_s,
                                         u"UnknownKey 2 VIP会员服务 → VIP会员专区"_s}));
}

void LinkMapCheckTest::problems_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("expected");

    const QString zx = u"《综合素质（中学）》考试题库"_s;
    QTest::newRow("clean") << gbkMap(cleanLines) << QStringList();
    QTest::newRow("Latin letters in another case, blanks, quotes")
        << gbkMap(with(cleanLines, 1, u"  vip会员服务 =\t\"http://www.example.com/vip/\" "_s))
        << QStringList();
    QTest::newRow("missing entry")
        << gbkMap(with(cleanLines, 1, QString())) << QStringList{u"NoEntry 0 VIP会员服务"_s};
    QTest::newRow("empty entry") << gbkMap(with(cleanLines, 2, u"考试题库 = "_s))
                                 << QStringList{u"EmptyEntry 3 考试题库"_s};
    QTest::newRow("typo in a key")
        << gbkMap(with(cleanLines, 4, u"《综合素质（中学）》考试题"_s + u"=http://a.example/"_s))
        << QStringList{u"NoEntry 0 "_s + zx, u"UnknownKey 5 《综合素质（中学）》考试题 → "_s + zx};
    QTest::newRow("half-width brackets in a key")
        << gbkMap(with(cleanLines, 4, u"《综合素质(中学)》考试题库=http://a.example/"_s))
        << QStringList{u"NoEntry 0 "_s + zx, u"UnknownKey 5 《综合素质(中学)》考试题库 → "_s + zx};
    QTest::newRow("key like no caption") << gbkMap(with(cleanLines, 5, u"首页=http://a.example/"_s))
                                         << QStringList{u"UnknownKey 6 首页"_s};
    QTest::newRow("duplicate key, first wins")
        << gbkMap(with(cleanLines, 5, u"VIP会员服务=http://wrong.example/"_s))
        << QStringList{u"DuplicateKey 6 VIP会员服务 #2"_s};
    QTest::newRow("second kc section")
        << gbkMap(cleanLines + QStringList{u"[other]"_s, u"[KC]"_s, u"首页=x"_s})
        << QStringList{u"SecondSection 7 KC #1"_s};
    QTest::newRow("no kc section")
        << gbkMap(with(cleanLines, 0, u"[kc2]"_s))
        << QStringList{u"NoSection 0 kc"_s, u"NoEntry 0 VIP会员服务"_s, u"NoEntry 0 考试题库"_s,
                       u"NoEntry 0 《综合素质（小学）》考试题库"_s, u"NoEntry 0 "_s + zx};
    QTest::newRow("entry before the first section")
        << gbkMap(QStringList{u"首页=x"_s} + cleanLines) << QStringList{u"OutsideSection 1 首页"_s};
    QTest::newRow("entry for a built-in caption")
        << gbkMap(cleanLines + QStringList{u"在线咨询=http://a.example/"_s})
        << QStringList{u"BuiltInEntry 6 在线咨询"_s};
    QTest::newRow("web address without host") << gbkMap(with(cleanLines, 2, u"考试题库=http://"_s))
                                              << QStringList{u"BadAddress 3 考试题库 → http://"_s};
    QTest::newRow("web address that does not parse")
        << gbkMap(with(cleanLines, 2, u"考试题库=http://exa mple.com/"_s))
        << QStringList{u"BadAddress 3 考试题库 → http://exa mple.com/"_s};
    QTest::newRow("unknown scheme") << gbkMap(with(cleanLines, 2, u"考试题库=foo:bar"_s))
                                    << QStringList{u"NotATarget 3 考试题库 → foo:bar"_s};
    QTest::newRow("www. target") << gbkMap(with(cleanLines, 2, u"考试题库=www.example.com/tiku/"_s))
                                 << QStringList();
    QTest::newRow("local file beside the program")
        << gbkMap(with(cleanLines, 2, u"考试题库=资料/讲义.pdf"_s)) << QStringList();
    QTest::newRow("local file written with Windows separators")
        << gbkMap(with(cleanLines, 2, u"考试题库=资料\\讲义.pdf"_s)) << QStringList();
    QTest::newRow("local file written with Windows separators, not there")
        << gbkMap(with(cleanLines, 2, u"考试题库=资料\\没有.pdf"_s))
        << QStringList{u"MissingFile 3 考试题库 → "_s + m_dir.filePath(u"资料/没有.pdf"_s)};
    QTest::newRow("local file not there")
        << gbkMap(with(cleanLines, 2, u"考试题库=资料/没有.pdf"_s))
        << QStringList{u"MissingFile 3 考试题库 → "_s + m_dir.filePath(u"资料/没有.pdf"_s)};
    QTest::newRow("value of 2047 characters")
        << gbkMap(with(cleanLines, 2, u"考试题库=http://a.example/"_s + QString(2047 - 17, u'x')))
        << QStringList();
    QTest::newRow("value of 2048 characters")
        << gbkMap(with(cleanLines, 2, u"考试题库=http://a.example/"_s + QString(2048 - 17, u'x')))
        << QStringList{u"LongValue 3 考试题库 #2048"_s};
    QTest::newRow("bytes that do not decode")
        << QByteArray(gbkMap(cleanLines) + "; \x81\r\n\x81;\x82\r\n")
        << QStringList{u"Undecodable 6  #1"_s, u"Undecodable 7  #2"_s};
    QTest::newRow("UTF-8 with mark")
        << QByteArray("\xef\xbb\xbf" + cleanLines.join(u'\n').toUtf8()) << QStringList();
}

// Catches any problem the checker should report going unreported, reported against the
// wrong caption or line, or reported where there is none.
void LinkMapCheckTest::problems()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, expected);

    QVERIFY(QDir(m_dir.path()).mkpath(u"资料"_s));
    QVERIFY(writeFile(m_dir.filePath(u"资料/讲义.pdf"_s), "%PDF"));
    const nav::MapCheck check = nav::checkLinkMap(file, m_fixture, m_dir.path() + u'/');
    QCOMPARE(tokens(check), expected);
    QCOMPARE(check.clean(), expected.isEmpty());
    // Every caption is listed, in tree order, whatever the file holds.
    QCOMPARE(check.captions.size(), m_fixture.size());
    for (qsizetype i = 0; i < m_fixture.size(); ++i)
        QCOMPARE(check.captions[i].node.caption, m_fixture[i].caption);
}

void LinkMapCheckTest::savedEncodings_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("notice"); // the unmarked UTF-8 named first
    QTest::addColumn<QString>("vip"); // what a click on VIP会员服务 opens

    const QString crlf = cleanLines.join(u"\r\n"_s) + u"\r\n"_s;
    const QString vip = u"http://www.example.com/vip/"_s;
    QTest::newRow("GBK") << gbkMap(cleanLines) << false << vip;
    QTest::newRow("UTF-8 with a mark")
        << QByteArray("\xef\xbb\xbf" + crlf.toUtf8()) << false << vip;
    QTest::newRow("UTF-8 without a mark") << crlf.toUtf8() << true << QString();
    QTest::newRow("UTF-8 without a mark, Chinese only in a comment")
        << QByteArray("; 链接表\r\n[kc]\r\nVIP=http://a.example/\r\n") << true << QString();
    QTest::newRow("ASCII alone") << QByteArray("[kc]\r\nVIP=http://a.example/\r\n") << false
                                 << QString();
    QTest::newRow("GBK with bytes that do not decode")
        << QByteArray(gbkMap(cleanLines) + "; \x81\r\n") << false << vip;
}

// Catches a map saved as UTF-8 without a mark whose garbled keys are listed without the
// cause, the cause named for a map that reads well, and a reader that starts guessing the
// encoding: the map is read as the Windows reader reads it, GBK without a mark.
void LinkMapCheckTest::savedEncodings()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, notice);
    QFETCH(QString, vip);

    const nav::MapCheck check = nav::checkLinkMap(file, m_fixture, m_dir.path() + u'/');
    const QStringList found = tokens(check);
    QCOMPARE(found.count(u"UnmarkedUtf8 0 "_s), notice ? 1 : 0);
    if (notice)
        QCOMPARE(found.first(), u"UnmarkedUtf8 0 "_s);
    QCOMPARE(check.captions.at(1).node.caption, u"VIP会员服务"_s);
    QCOMPARE(check.captions.at(1).target, vip);
    QCOMPARE(nav::readProfileFile(file, u"kc", u"VIP会员服务"_s), vip);
}

// Catches a shipped map the checker finds fault with, or a checker that reads the form
// or the map differently from the program.
void LinkMapCheckTest::shippedMapChecksClean()
{
    QFile shipped(QStringLiteral(LUMORA_SOURCE_DIR "/data/kc.dll"));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    const nav::MapCheck check = nav::checkLinkMap(shipped.readAll(), realCatalogue(), {});
    QVERIFY2(check.clean(), qUtf8Printable(tokens(check).join(u'\n')));
    QCOMPARE(check.encoding, nav::ProfileEncoding::Gbk);
    for (const nav::CaptionCheck &row : check.captions) {
        if (row.action.outcome == nav::Outcome::LookUp)
            QVERIFY2(row.url.scheme() == u"http" && row.line > 0, qUtf8Printable(row.node.caption));
    }
}

// Catches a template that misses a caption, is not GBK with CRLF, or does not read back
// as the values it was made from.
void LinkMapCheckTest::templateReadBack()
{
    const QList<nav::CatalogueNode> nodes = realCatalogue();
    const nav::LinkMapTemplate emptyTemplate = nav::linkMapTemplate(nodes, {});
    const QByteArray &empty = emptyTemplate.bytes;
    QVERIFY(emptyTemplate.dropped.isEmpty());
    QVERIFY(!empty.contains("\n\n") && !empty.contains("\r\r"));
    QCOMPARE(empty.count('\n'), empty.count("\r\n"));
    QCOMPARE(nav::profileEncoding(empty), nav::ProfileEncoding::Gbk);

    // As written: every caption that goes to the map asks for a value, and nothing else.
    nav::MapCheck check = nav::checkLinkMap(empty, nodes, {});
    QCOMPARE(check.findings.size(), 58);
    for (const nav::MapFinding &finding : check.findings)
        QCOMPARE(finding.problem, MapProblem::EmptyEntry);

    // Filled in, it checks clean, and a template made from it is the same bytes.
    const QByteArray filled = filledTemplate(empty);
    check = nav::checkLinkMap(filled, nodes, {});
    QVERIFY2(check.clean(), qUtf8Printable(tokens(check).join(u'\n')));
    QCOMPARE(nav::linkMapTemplate(nodes, filled).bytes, filled);

    // From an existing map: the values, blanks and quotes they hold included, come back,
    // and the one it cannot place is named.
    const QByteArray from =
        gbkMap({u"[KC]"_s, u"vip会员服务 = \"  spaced  \""_s, u"考试题库='\"quoted\"'"_s,
                u"首页=dropped"_s, u"2016教材电子版下载=http://www.example.com/ebook/"_s});
    const nav::LinkMapTemplate made = nav::linkMapTemplate(nodes, from);
    for (const nav::CatalogueNode &node : nodes)
        QCOMPARE(nav::readProfileFile(made.bytes, u"kc", node.caption),
                 nav::readProfileFile(from, u"kc", node.caption));
    QVERIFY(!made.bytes.contains(gbk(u"首页"_s)));
    QCOMPARE(made.dropped.size(), 1);
    QCOMPARE(nav::describe(made.dropped[0]),
             u"第 4 行的值会丢掉：首页=dropped（“首页”不是目录中的条目名称）"_s);
}

void LinkMapCheckTest::templateKeepsEveryValue_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("code");
    // Values that must be named as ones the template would lose.
    QTest::addColumn<QStringList>("dropped");

    const QString mapPath = m_dir.filePath(u"kc.dll"_s);
    QFile::remove(mapPath);
    QCOMPARE(runChecker({u"template"_s, mapPath}).code, 0);
    const QByteArray canonical = filledTemplate(readFile(mapPath));
    QVERIFY(canonical.contains("=http://www.example.com/58\r\n"));
    const QString vip = u"VIP会员服务=http://www.example.com/vip/"_s;

    QTest::newRow("map as the template writes it")
        << canonical << QStringList() << 0 << QStringList();
    QTest::newRow("shipped map") << shippedMap() << QStringList() << 0 << QStringList();
    QTest::newRow("saved as UTF-8 without a mark")
        << nav::decodeProfileText(shippedMap()).toUtf8() << QStringList() << 1
        << QStringList{vip, u"教材辅导在线订购=http://www.example.com/shop/textbooks.html"_s};
    QTest::newRow("a value with a byte that does not decode")
        << QByteArray(gbkMap({u"[kc]"_s, vip}) + gbk(u"考试题库=http://a.example/"_s) + "\x81\r\n")
        << QStringList() << 1 << QStringList{u"考试题库=http://a.example/"_s};
    QTest::newRow("a value GBK cannot hold")
        << QByteArray("\xef\xbb\xbf" + u"[kc]\r\n考试题库=http://a.example/😀\r\n"_s.toUtf8())
        << QStringList() << 1 << QStringList{u"考试题库=http://a.example/😀"_s};
    QTest::newRow("a key that names no caption")
        << gbkMap({u"[kc]"_s, vip, u"首页=http://a.example/"_s}) << QStringList() << 1
        << QStringList{u"首页=http://a.example/"_s};
    QTest::newRow("a key that names no caption, dropped on request")
        << gbkMap({u"[kc]"_s, vip, u"首页=http://a.example/"_s}) << QStringList{u"--drop"_s} << 0
        << QStringList{u"首页=http://a.example/"_s};
    QTest::newRow("a caption's second entry")
        << gbkMap({u"[kc]"_s, vip, u"vip会员服务=http://b.example/"_s}) << QStringList() << 1
        << QStringList{u"vip会员服务=http://b.example/"_s};
    QTest::newRow("an entry for a built-in caption")
        << gbkMap({u"[kc]"_s, vip, u"在线咨询=http://a.example/"_s}) << QStringList() << 1
        << QStringList{u"在线咨询=http://a.example/"_s};
    QTest::newRow("entries outside the section")
        << gbkMap({u"考试题库=http://a.example/"_s, u"[kc]"_s, vip, u"[other]"_s,
                   u"考试题库=http://b.example/"_s})
        << QStringList() << 1
        << QStringList{u"考试题库=http://a.example/"_s, u"考试题库=http://b.example/"_s};
}

// Catches a template that loses a publisher's values: written onto the map it is made from,
// it either keeps every value the map gives (byte for byte where the map is already as the
// template writes it), or leaves the file as it was and names each value it would lose.
void LinkMapCheckTest::templateKeepsEveryValue()
{
    QFETCH(QByteArray, from);
    QFETCH(QStringList, options);
    QFETCH(int, code);
    QFETCH(QStringList, dropped);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString mapPath = dir.filePath(u"kc.dll"_s);
    QVERIFY(writeFile(mapPath, from));
    const Run run = runChecker(QStringList{u"template"_s, mapPath, u"--from"_s, mapPath} + options);
    QCOMPARE(run.code, code);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"kc.dll"_s});
    const QByteArray written = readFile(mapPath);
    for (const QString &value : dropped)
        QVERIFY2(run.err.contains(value), qUtf8Printable(run.err));
    if (code != 0) {
        QCOMPARE(written, from);
        QVERIFY2(run.err.trimmed().split(u'\n').last().contains(u"没有写入"_s),
                 qUtf8Printable(run.err));
        return;
    }
    if (dropped.isEmpty())
        QVERIFY2(run.err.isEmpty(), qUtf8Printable(run.err));
    if (QTest::currentDataTag() == "map as the template writes it"_L1)
        QCOMPARE(written, from);
    for (const nav::CatalogueNode &node : realCatalogue()) {
        if (nav::decideTreeClick(node.caption).outcome == nav::Outcome::LookUp)
            QCOMPARE(nav::readProfileFile(written, u"kc", node.caption),
                     nav::readProfileFile(from, u"kc", node.caption));
    }
}

void LinkMapCheckTest::templateInterrupted_data()
{
    QTest::addColumn<bool>("killed"); // by the signal, or told that the write failed

    QTest::newRow("killed while writing") << true;
    QTest::newRow("write refused") << false;
}

// Catches a template written straight over the old file: a write that stops half way, here
// at a file size limit, must leave the old map as it was.
void LinkMapCheckTest::templateInterrupted()
{
#ifdef Q_OS_UNIX
    QFETCH(bool, killed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString mapPath = dir.filePath(u"kc.dll"_s);
    QVERIFY(writeFile(mapPath, shippedMap()));
    const auto limit = [killed] {
        // Far less than a template; the map read before is not limited.
        const rlimit size = {1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &size);
        ::signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
    };
    const Run run = runChecker({u"template"_s, mapPath, u"--from"_s, mapPath},
                               QStringLiteral(LUMORA_CHECKER), limit);
    if (killed) {
        QCOMPARE(run.code, -1);
    } else {
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.contains(u"无法写入"_s), qUtf8Printable(run.err));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"kc.dll"_s});
    }
    QCOMPARE(readFile(mapPath), shippedMap());
#else
    QSKIP("no file size limit here");
#endif
}

// Catches the checker and the program disagreeing with what a map says a click opens: for
// maps of every shape the reader knows, each caption's target goes through the program's
// lookup (the map beside this test program) and through the checker, and both must give
// the address the generator meant when it wrote the entry, spelled out here by hand.
void LinkMapCheckTest::sameTargetAsTheProgram()
{
    const QList<nav::CatalogueNode> nodes = realCatalogue();
    QVERIFY(!nodes.isEmpty());
    QRandomGenerator random(20161);
    const auto pick = [&](const auto &from) { return from[random.bounded(int(from.size()))]; };
    const QStringList ends = {u"\r\n"_s, u"\n"_s, u"\r"_s};
    const QStringList blanks = {QString(), u" "_s, u"\t"_s, u" \x1a"_s};
    struct Value
    {
        QString written; // after the '=', before the blanks around it
        QString target;  // what a reader must give back
        QUrl url;        // what a click then opens
    };
    const QString longTail(3000, u'v');
    const QList<Value> values = {
        {u"http://www.example.com/a.htm"_s, u"http://www.example.com/a.htm"_s,
         QUrl(u"http://www.example.com/a.htm"_s)},
        {u"www.example.com/vip/"_s, u"www.example.com/vip/"_s,
         QUrl(u"http://www.example.com/vip/"_s)},
        {u"ftp.example.com/x"_s, u"ftp.example.com/x"_s, QUrl(u"ftp://ftp.example.com/x"_s)},
        {u"docs/讲义.pdf"_s, u"docs/讲义.pdf"_s,
         QUrl::fromLocalFile(app::AppDir() + u"docs/讲义.pdf"_s)},
        {u"docs\\讲义.pdf"_s, u"docs\\讲义.pdf"_s,
         QUrl::fromLocalFile(app::AppDir() + u"docs/讲义.pdf"_s)},
        {u"/srv/题库/1.htm"_s, u"/srv/题库/1.htm"_s, QUrl::fromLocalFile(u"/srv/题库/1.htm"_s)},
        {u"\"http://q.example/\""_s, u"http://q.example/"_s, QUrl(u"http://q.example/"_s)},
        {QString(), QString(), QUrl()},
        {u"http://n.example/\0cut"_s, u"http://n.example/"_s, QUrl(u"http://n.example/"_s)},
        {u"http://www.example.com/"_s + longTail, u"http://www.example.com/"_s + longTail,
         QUrl(u"http://www.example.com/"_s + longTail)},
    };
    const Value none;

    for (int map = 0; map < 40; ++map) {
        QString text;
        const QString end = pick(ends);
        const auto line = [&](const QString &l) { text += l + end; };
        // What the first entry for each caption in the first [kc] section says.
        QHash<QString, Value> meant;
        line(u"; map "_s + QString::number(map));
        if (random.bounded(4) == 0)
            line(u"[other]"_s);
        line(random.bounded(2) ? u"[kc]"_s : u" [ KC ] "_s);
        bool firstSection = true;
        for (const nav::CatalogueNode &node : nodes) {
            const int copies = random.bounded(10) == 0 ? 2 : random.bounded(5) == 0 ? 0 : 1;
            for (int c = 0; c < copies; ++c) {
                QString key = node.caption;
                if (random.bounded(3) == 0)
                    key = key.toLower();
                const Value value = pick(values);
                line(pick(blanks) + key + pick(blanks) + u'=' + pick(blanks) + value.written +
                     pick(blanks));
                if (firstSection && !meant.contains(node.caption))
                    meant.insert(node.caption, value);
            }
            // A second [kc] section, which is never read.
            if (random.bounded(20) == 0) {
                line(u"[kc]"_s);
                firstSection = false;
            }
        }
        QByteArray bytes;
        switch (random.bounded(3)) {
        case 0:
            bytes = gbk(text);
            break;
        case 1:
            bytes = "\xef\xbb\xbf" + text.toUtf8();
            break;
        default:
            bytes = QByteArray("\xff\xfe") +
                    QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
            break;
        }
        QVERIFY(writeFile(nav::linkMapPath(), bytes));

        const nav::MapCheck check = nav::checkLinkMap(bytes, nodes, app::AppDir());
        QCOMPARE(check.captions.size(), nodes.size());
        for (const nav::CaptionCheck &row : check.captions) {
            const QString &caption = row.node.caption;
            const bool looksUp = nav::decideTreeClick(caption).outcome == nav::Outcome::LookUp;
            const Value &expected = looksUp ? meant.value(caption, none) : none;
            QUrl program;
            if (looksUp) {
                if (const QString target = nav::LookupLink(caption); !target.isEmpty())
                    program = links::externalUrlFor(target, app::AppDir());
            }
            const auto where = [&](const QString &got, const QString &wanted) {
                return u"map %1, %2: %3, meant %4"_s.arg(QString::number(map), caption,
                                                         got.left(80), wanted.left(80));
            };
            if (looksUp)
                QVERIFY2(row.target == expected.target,
                         qUtf8Printable(where(row.target, expected.target)));
            QVERIFY2(row.url == expected.url,
                     qUtf8Printable(where(row.url.toString(), expected.url.toString())));
            QVERIFY2(program == expected.url,
                     qUtf8Printable(where(program.toString(), expected.url.toString())));
        }
    }
    QFile::remove(nav::linkMapPath());
}

void LinkMapCheckTest::displayWidth_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");

    QTest::newRow("ASCII") << u"http://a/"_s << 9;
    QTest::newRow("Chinese") << u"考试题库"_s << 8;
    QTest::newRow("full-width brackets and book-title marks") << u"《综合素质（小学）》"_s << 20;
    QTest::newRow("mixed") << u"VIP会员服务"_s << 11;
    QTest::newRow("ideographic comma") << u"讲义、真题"_s << 10;
    QTest::newRow("combining mark") << u"e\u0301"_s << 1;
    QTest::newRow("half-width brackets") << u"(a)"_s << 3;
    QTest::newRow("empty") << QString() << 0;
}

// Catches columns that go out of line for Chinese captions.
void LinkMapCheckTest::displayWidth()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QCOMPARE(nav::displayWidth(text), width);
}

void LinkMapCheckTest::program_data()
{
    QTest::addColumn<QString>("map"); // what to put at the path checked; empty for nothing
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out"); // a pattern the output must match
    QTest::addColumn<QString>("err"); // a pattern standard error must match

    QTest::newRow("shipped map") << u"shipped"_s << QStringList{u"check"_s, u"%map"_s} << 0
                                 << u"没有发现问题"_s << u"^$"_s;
    QTest::newRow("shipped map, quiet")
        << u"shipped"_s << QStringList{u"check"_s, u"--quiet"_s, u"%map"_s} << 0 << u"^$"_s
        << u"^$"_s;
    QTest::newRow("a problem") << u"duplicate"_s << QStringList{u"check"_s, u"%map"_s} << 1
                               << u"第 6 行：“VIP会员服务”重复出现，生效的是第 5 行的条目"_s
                               << u"^$"_s;
    QTest::newRow("a problem, quiet")
        << u"duplicate"_s << QStringList{u"check"_s, u"%map"_s, u"--quiet"_s} << 1
        << u"^第 6 行：“VIP会员服务”重复出现，生效的是第 5 行的条目\r?\n$"_s << u"^$"_s;
    const QString unmarked = u"文件存成了不带字节顺序标记（BOM）的 UTF-8，程序按 GBK 读取，"
                             u"其中的中文都会读错：请另存为 GBK，或带字节顺序标记的 UTF-8\r?\n"_s;
    // The cause of the garbled keys, with the commands that mend the file, as the last line.
    const QString remedy =
        u"[^\n]*kc\\.dll 存成了不带字节顺序标记（BOM）的 UTF-8，程序读不对其中的"
        u"中文。改成 GBK：iconv -f UTF-8 -t GBK [^\n]*kc\\.dll > [^\n]*kc\\.dll\\.gbk "
        u"&& mv [^\n]*；或在中文 Windows 的记事本中“另存为”，编码选“ANSI”\r?\n$"_s;
    QTest::newRow("saved as UTF-8 without a mark")
        << u"unmarked"_s << QStringList{u"check"_s, u"%map"_s} << 1
        << u"(?s)^链接表 [^\n]*kc\\.dll，编码 GBK：注意，"_s + unmarked.chopped(3) +
               u"（改法见最后一行）\r?\n.*问题：\r?\n"_s + unmarked +
               u".*第 \\d+ 行：“VIP浼氬憳鏈嶅姟”不是目录中的条目名称.*发现 137 个问题。\r?\n"_s +
               remedy
        << u"^$"_s;
    QTest::newRow("saved as UTF-8 without a mark, quiet")
        << u"unmarked"_s << QStringList{u"check"_s, u"--quiet"_s, u"%map"_s} << 1
        << u"(?s)^"_s + unmarked + u"“.*\n"_s + remedy << u"^$"_s;
    QTest::newRow("template from a map saved as UTF-8 without a mark")
        << u"unmarked"_s << QStringList{u"template"_s, u"%out"_s, u"--from"_s, u"%map"_s} << 1
        << u"^$"_s
        << u"(?s)^[^\n]*kc\\.dll："_s + unmarked +
               u".*第 5 行的值会丢掉：VIP会员服务=http://www.example.com/vip/\r?\n.*"
               u"没有写入 [^\n]*made\\.dll：[^\n]*kc\\.dll 中有 58 个值放不进模板（见上）。"_s +
               remedy;
    QTest::newRow("no such file") << QString() << QStringList{u"check"_s, u"%map"_s} << 2 << u"^$"_s
                                  << u"找不到链接表 .*kc\\.dll"_s;
    QTest::newRow("FIFO") << u"fifo"_s << QStringList{u"check"_s, u"%map"_s} << 2 << u"^$"_s
                          << u"不是普通文件"_s;
    QTest::newRow("over the cap") << u"huge"_s << QStringList{u"check"_s, u"%map"_s} << 2 << u"^$"_s
                                  << u"超过 4194304 字节"_s;
    QTest::newRow("unknown command") << QString() << QStringList{u"fix"_s} << 2 << u"^$"_s
                                     << u"^lumora-linkmap: 不认识的命令“fix”\r?\n用法"_s;
    QTest::newRow("unknown option")
        << QString() << QStringList{u"check"_s, u"--loud"_s} << 2 << u"^$"_s
        << u"^lumora-linkmap: 不认识的参数“--loud”\r?\n用法"_s;
    QTest::newRow("option of the other command")
        << QString() << QStringList{u"template"_s, u"--quiet"_s} << 2 << u"^$"_s
        << u"^lumora-linkmap: 不认识的参数“--quiet”"_s;
    QTest::newRow("--from without a file")
        << QString() << QStringList{u"template"_s, u"%out"_s, u"--from"_s} << 2 << u"^$"_s
        << u"^lumora-linkmap: --from 后面缺少文件名"_s;
    QTest::newRow("help") << QString() << QStringList{u"--help"_s} << 0 << u"(?s)check.*template"_s
                          << u"^$"_s;
    QTest::newRow("template to standard output")
        << QString() << QStringList{u"template"_s} << 0 << u"^; (.*\r\n)+\\[kc\\]\r\n"_s << u"^$"_s;
    QTest::newRow("template from a map that cannot be read")
        << QString() << QStringList{u"template"_s, u"--from"_s, u"%map"_s} << 2 << u"^$"_s
        << u"找不到链接表"_s;
    QTest::newRow("template from a map with values and a stray key, dropped on request")
        << u"stray"_s << QStringList{u"template"_s, u"%out"_s, u"--from"_s, u"%map"_s, u"--drop"_s}
        << 0 << u"^$"_s
        << u"^lumora-linkmap: [^\n]*kc\\.dll 第 3 行的值会丢掉：首页=http://a.example/"
           u"（“首页”不是目录中的条目名称）\r?\n$"_s;
}

// Catches wrong exit codes, problems not printed, output in quiet mode that is not a
// problem, colour codes in a pipe, messages lost for a map that cannot be read, and a
// template that loses the values of the map given with --from.
void LinkMapCheckTest::program()
{
    QFETCH(QString, map);
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);

    const QString mapPath = m_dir.filePath(u"kc.dll"_s);
    const QString outPath = m_dir.filePath(u"made.dll"_s);
    QFile::remove(mapPath);
    QFile::remove(outPath);
    QFile shipped(QStringLiteral(LUMORA_SOURCE_DIR "/data/kc.dll"));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    const QByteArray shippedBytes = shipped.readAll();
    if (map == u"shipped") {
        QVERIFY(writeFile(mapPath, shippedBytes));
    } else if (map == u"duplicate") {
        QVERIFY(writeFile(mapPath, shippedBytes.left(shippedBytes.indexOf("\r\n\r\n") + 2) +
                                       gbk(u"VIP会员服务=http://wrong.example/\r\n"_s) +
                                       shippedBytes.mid(shippedBytes.indexOf("\r\n\r\n") + 2)));
    } else if (map == u"unmarked") {
        QVERIFY(writeFile(mapPath, nav::decodeProfileText(shippedBytes).toUtf8()));
    } else if (map == u"stray") {
        QVERIFY(writeFile(mapPath,
                          gbkMap({u"[kc]"_s, u"vip会员服务 = http://www.example.com/vip/"_s,
                                  u"首页=http://a.example/"_s, u"考试题库=\"  spaced  \""_s})));
    } else if (map == u"huge") {
        QVERIFY(writeFile(mapPath, "[kc]\r\n"));
        QFile file(mapPath);
        QVERIFY(file.resize(nav::linkMapSizeCap + 1));
    } else if (map == u"fifo") {
#ifdef Q_OS_UNIX
        QCOMPARE(::mkfifo(QFile::encodeName(mapPath).constData(), 0600), 0);
#else
        QSKIP("no FIFOs here");
#endif
    }
    args.replaceInStrings(u"%map"_s, mapPath);
    args.replaceInStrings(u"%out"_s, outPath);

    const Run run = runChecker(args);
    QCOMPARE(run.code, code);
    QVERIFY2(QRegularExpression(out).match(run.out).hasMatch(), qUtf8Printable(run.out));
    QVERIFY2(QRegularExpression(err).match(run.err).hasMatch(), qUtf8Printable(run.err));
    QVERIFY(!run.out.contains(u'\x1b'));
    // A template that names values it would lose is not written.
    if (args.first() == u"template" && code != 0)
        QVERIFY(!QFileInfo::exists(outPath));
    if (map == u"stray") {
        // The values of the old map come through, spelled as the template writes them
        // (under the caption's own spelling, quoted where blanks would be lost); the stray
        // key does not, and every other caption still asks for a value.
        QFile made(outPath);
        QVERIFY(made.open(QIODevice::ReadOnly));
        const QByteArray bytes = made.readAll();
        const QStringList lines = nav::decodeProfileText(bytes).split(u"\r\n"_s);
        for (const QString &line :
             {u"VIP会员服务=http://www.example.com/vip/"_s, u"考试题库=\"  spaced  \""_s}) {
            const QString caption = line.first(line.indexOf(u'=') + 1);
            const QRegularExpression written(u'^' + QRegularExpression::escape(caption));
            QVERIFY2(bytes.contains(QByteArray("\r\n" + gbk(line) + "\r\n")),
                     qUtf8Printable(lines.filter(written).value(0)));
        }
        QVERIFY(!bytes.contains(gbk(u"首页"_s)));
        const QList<nav::MapFinding> findings =
            nav::checkLinkMap(bytes, realCatalogue(), {}).findings;
        QCOMPARE(std::count_if(findings.begin(), findings.end(),
                               [](const auto &f) { return f.problem == MapProblem::EmptyEntry; }),
                 56);
    }
}

// Catches columns counted in characters rather than terminal columns: the verdict of
// every caption starts in the same column, however many wide characters come before it.
void LinkMapCheckTest::alignedColumns()
{
    const QString mapPath = m_dir.filePath(u"kc.dll"_s);
    QFile::remove(mapPath);
    QVERIFY(QFile::copy(QStringLiteral(LUMORA_SOURCE_DIR "/data/kc.dll"), mapPath));
    const Run run = runChecker({u"check"_s, mapPath});
    QCOMPARE(run.code, 0);
    QSet<int> verdictColumns;
    QSet<int> targetColumns;
    int rows = 0;
    for (const QString &line : run.out.split(u'\n')) {
        const QRegularExpressionMatch m =
            QRegularExpression(u"^(.*\\S)( +)(正常|内置) +(\\S)"_s).match(line);
        if (!m.hasMatch())
            continue;
        ++rows;
        verdictColumns.insert(nav::displayWidth(line.first(m.capturedStart(3))));
        targetColumns.insert(nav::displayWidth(line.first(m.capturedStart(4))));
    }
    QCOMPARE(rows, 63);
    QCOMPARE(verdictColumns.size(), 1);
    QCOMPARE(targetColumns.size(), 1);
}

void LinkMapCheckTest::atATerminal_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out"); // what the terminal must show

    QTest::newRow("problems in colour")
        << u"check --quiet %map"_s << 1 << u"\x1b[31m第 2 行：“首页”不是目录中的条目名称\x1b[0m"_s;
    QTest::newRow("a template asks for a file")
        << u"template"_s << 2
        << u"lumora-linkmap: 模板是 GBK 编码的文件，不在终端上显示：请给出要写入的文件"_s;
}

// Catches colour missing at a terminal, where it marks the problems for a person, and a
// template's GBK bytes poured onto a terminal, where they show as garbage.
void LinkMapCheckTest::atATerminal()
{
#ifdef Q_OS_LINUX
    QFETCH(QString, command);
    QFETCH(int, code);
    QFETCH(QString, out);
    // script(1) of util-linux gives the checker a terminal of its own as standard output.
    const QString script = QStandardPaths::findExecutable(u"script"_s);
    if (script.isEmpty())
        QSKIP("no script(1) to give the checker a terminal");
    const QString mapPath = m_dir.filePath(u"kc.dll"_s);
    QFile::remove(mapPath);
    QVERIFY(writeFile(mapPath, gbkMap({u"[kc]"_s, u"首页=x"_s})));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"NO_COLOR"_s);
    process.setProcessEnvironment(env);
    process.start(script, {u"-qec"_s,
                           u"'%1' %2"_s.arg(QStringLiteral(LUMORA_CHECKER),
                                            command.replace(u"%map"_s, u'\'' + mapPath + u'\'')),
                           u"/dev/null"_s});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), code);
    const QString shown = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(shown.contains(out), qUtf8Printable(shown));
    QVERIFY2(!shown.contains(u"[kc]"_s), qUtf8Printable(shown));
#else
    QSKIP("no util-linux script(1) here to give the checker a terminal");
#endif
}

// Catches a checker whose default map is not the one beside it, where the program looks
// (on macOS, in the bundle beside it).
void LinkMapCheckTest::defaultMapBesideTheChecker()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString copy = dir.filePath(QFileInfo(QStringLiteral(LUMORA_CHECKER)).fileName());
    QVERIFY(QFile::copy(QStringLiteral(LUMORA_CHECKER), copy));
    const QString map = app::programDataFolderBeside(dir.path() + u'/') + u"kc.dll"_s;
    QVERIFY(QDir().mkpath(QFileInfo(map).path()));
    QVERIFY(writeFile(map, gbkMap({u"[kc]"_s, u"首页=x"_s})));
    const Run run = runChecker({u"check"_s, u"--quiet"_s}, copy);
    QCOMPARE(run.code, 1);
    QVERIFY2(run.out.contains(u"第 2 行：“首页”不是目录中的条目名称"_s), qUtf8Printable(run.out));
}

QTEST_GUILESS_MAIN(LinkMapCheckTest)
#include "linkmapcheck_test.moc"
