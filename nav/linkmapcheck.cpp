#include "linkmapcheck.h"

#include "gbkencoder.h"
#include "targeturl.h"

#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace nav {

namespace {

const QString mapSection = u"kc"_s;
constexpr char16_t replacementCharacter = 0xFFFD;

// How a caption or key is compared when looking for the caption a key was meant to be:
// full-width and half-width forms alike, letter case and blanks ignored.
QString looseForm(const QString &text)
{
    QString out = text.normalized(QString::NormalizationForm_KC).toCaseFolded();
    out.removeIf([](QChar c) { return c.isSpace(); });
    return out;
}

// Counts the insertions, deletions and replacements that turn `a` into `b`, keeping one row of the
// usual table. After round i, row[j] is the distance between the first i characters of `a` and the
// first j of `b`. For "ab" and "b" the row goes from 0 1 to 1 1 to 2 1, so the answer is 1.
qsizetype editDistance(QStringView a, QStringView b)
{
    QList<qsizetype> row(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        // Holds the previous round's value for j - 1, which row[j - 1] no longer has once it is
        // overwritten.
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The caption a key that names none was most likely meant to be, or empty when none is
// close: at most one edit for every three characters, so that two short captions that
// merely have the same length are not taken for each other.
QString nearestCaption(const QString &key, const QList<CatalogueNode> &catalogue)
{
    const QString loose = looseForm(key);
    QString best;
    qsizetype bestDistance = LLONG_MAX;
    for (const CatalogueNode &node : catalogue) {
        // The distance is at least the difference in length, so this test drops no caption that
        // could pass the one below. Against a caption of 6 characters, a key of 9 is skipped,
        // since 3 * 3 is more than 6.
        const QString caption = looseForm(node.caption);
        // The lengths alone can rule a caption out, and a key far longer than any caption
        // (a stray line of some other file) should cost nothing.
        if (std::abs(loose.size() - caption.size()) * 3 > caption.size())
            continue;
        const qsizetype distance = editDistance(loose, caption);
        // A caption of 6 characters allows 2 edits; one of 2 characters allows none and must match
        // in its loose form. On a tie the strict comparison keeps the caption that comes first in
        // the tree.
        if (distance < bestDistance && distance * 3 <= caption.size()) {
            best = node.caption;
            bestDistance = distance;
        }
    }
    return best;
}

// What is wrong with the address a click opens, if anything.
std::optional<MapProblem> targetProblem(const QUrl &url)
{
    if (!url.isValid())
        return MapProblem::BadAddress;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https" || scheme == u"ftp") {
        if (url.host().isEmpty())
            return MapProblem::BadAddress;
        return {};
    }
    // exists() is also true for a folder, so a target may name one.
    if (scheme == u"file")
        return QFileInfo::exists(url.toLocalFile()) ? std::nullopt
                                                    : std::optional(MapProblem::MissingFile);
    // A mailto address has no host; the recipient is in the path.
    if (scheme == u"mailto")
        return url.path().isEmpty() ? std::optional(MapProblem::BadAddress) : std::nullopt;
    return MapProblem::NotATarget;
}

QString encodingName(ProfileEncoding encoding)
{
    switch (encoding) {
    case ProfileEncoding::Utf8:
        return u"UTF-8（带字节顺序标记）"_s;
    case ProfileEncoding::Utf16LE:
        return u"UTF-16 LE（带字节顺序标记）"_s;
    case ProfileEncoding::Utf16BE:
        return u"UTF-16 BE（带字节顺序标记）"_s;
    case ProfileEncoding::Gbk:
        break;
    }
    return u"GBK"_s;
}

// Most Linux editors save UTF-8 without a byte-order mark. Read as GBK, as the program reads
// every unmarked map, each Chinese character of such a file turns into others, so the check
// would list every key as unknown and every caption as missing without naming the cause.
bool savedAsUnmarkedUtf8(QByteArrayView bytes, ProfileEncoding readAs)
{
    if (readAs != ProfileEncoding::Gbk)
        return false;
    // Pure ASCII reads the same as GBK and as UTF-8, so such a file needs no warning.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; }))
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8);
    // Decoded only when taken as a string.
    const QString text = utf8.decode(bytes);
    // hasError() is meaningful only after the conversion above has run, so the text has to be
    // produced before this test.
    return !utf8.hasError() && !text.isEmpty();
}

// The last column of the table. A built-in action comes first, because the map has no say there.
// An address that does not parse is shown as it was written, so it can be found in the file.
QString shownTarget(const CaptionCheck &row)
{
    switch (row.action.outcome) {
    case Outcome::ShowPage:
        return u"内置：在窗口中显示 "_s + row.action.page;
    case Outcome::OpenAddress:
        return u"内置：在浏览器中打开产品地址"_s;
    case Outcome::Close:
        return u"内置：关闭窗口"_s;
    case Outcome::LookUp:
        break;
    }
    if (row.target.isEmpty())
        return u"（无）"_s;
    if (row.url.isLocalFile())
        return row.url.toLocalFile();
    return row.url.isValid() ? row.url.toString() : row.target;
}

QString verdictOf(const CaptionCheck &row)
{
    if (row.action.outcome != Outcome::LookUp)
        return u"内置"_s;
    if (row.problems.isEmpty())
        return u"正常"_s;
    // Only the first problem is named. checkLinkMap adds a fault of the address before LongValue,
    // so a row with both shows the address fault here, while the findings list has both.
    switch (row.problems.first()) {
    case MapProblem::NoEntry:
        return u"缺少条目"_s;
    case MapProblem::EmptyEntry:
        return u"条目为空"_s;
    case MapProblem::BadAddress:
        return u"网址有误"_s;
    case MapProblem::MissingFile:
        return u"文件不存在"_s;
    case MapProblem::NotATarget:
        return u"目标无效"_s;
    case MapProblem::LongValue:
        return u"值过长"_s;
    default:
        break;
    }
    return u"有问题"_s;
}

// Counts terminal columns, not characters: "网址" takes 4 columns, so a width of 10 adds 6 blanks.
// Text already wider than the width comes back unchanged.
QString padded(const QString &text, int width)
{
    return text + QString(std::max(0, width - displayWidth(text)), u' ');
}

// Pad the text before colouring it: displayWidth would count the characters of the escape
// sequences, which take no room on the screen.
QString coloured(const QString &text, const char *code, bool colour)
{
    if (!colour)
        return text;
    return u"\x1b["_s + QLatin1StringView(code) + u'm' + text + u"\x1b[0m"_s;
}

// A value as the reader gives it back once written: quoted where the reader would
// otherwise drop blanks or a pair of quotes the value holds.
QString writtenValue(const QString &value)
{
    if (value.isEmpty())
        return value;
    // These must stay the same characters the reader trims as blanks, or a value could lose its
    // ends when read back.
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\x1A'; };
    const QChar first = value.front();
    // The reader takes off one matching pair of quotes. A value "a" that includes its quotes is
    // therefore written as ""a"", and reading it strips only the outer pair.
    const bool quoted =
        value.size() >= 2 && (first == u'"' || first == u'\'') && value.back() == first;
    if (blank(first) || blank(value.back()) || quoted)
        return u'"' + value + u'"';
    return value;
}

// A path as a POSIX shell takes it: as it is where nothing in it means anything to the
// shell, otherwise in single quotes.
QString shellQuoted(const QString &path)
{
    const auto plain = [](QChar c) {
        return c.unicode() > 0x7F || c.isLetterOrNumber() || QStringView(u"._/-+,:@%=").contains(c);
    };
    if (!path.isEmpty() && std::all_of(path.begin(), path.end(), plain))
        return path;
    QString quoted = path;
    quoted.replace(u"'"_s, u"'\\''"_s);
    return u'\'' + quoted + u'\'';
}

// The values of `from` that `made` does not give back for the caption they belong to.
QList<DroppedValue> droppedValues(const QList<CatalogueNode> &catalogue, QByteArrayView from,
                                  QByteArrayView made)
{
    const ProfileListing listing = listProfile(from);
    const auto first =
        std::find_if(listing.sections.begin(), listing.sections.end(),
                     [](const auto &s) { return sameProfileName(s.name, mapSection); });
    const int firstSection = int(first - listing.sections.begin());
    QHash<QString, int> readAt; // the line of the entry the program reads, by folded key
    QList<DroppedValue> dropped;
    for (const ProfileListing::Entry &entry : listing.entries) {
        DroppedValue value{DropReason::OtherSection, entry.line, entry.key, entry.value, {}, 0};
        if (entry.section == firstSection) {
            const QString folded = entry.key.toCaseFolded();
            if (const auto earlier = readAt.constFind(folded); earlier != readAt.cend()) {
                value.reason = DropReason::DuplicateKey;
                value.number = *earlier;
            } else {
                readAt.insert(folded, entry.line);
                const auto node =
                    std::find_if(catalogue.begin(), catalogue.end(), [&](const auto &n) {
                        return sameProfileName(n.caption, entry.key);
                    });
                if (node == catalogue.end()) {
                    value.reason = DropReason::UnknownKey;
                    value.detail = nearestCaption(entry.key, catalogue);
                } else if (decideTreeClick(node->caption).outcome != Outcome::LookUp) {
                    value.reason = DropReason::BuiltInEntry;
                } else if (readProfileFile(made, mapSection, node->caption) == entry.value) {
                    continue;
                } else {
                    value.reason = entry.value.contains(QChar(replacementCharacter))
                                       ? DropReason::Undecodable
                                       : DropReason::Unencodable;
                }
            }
        }
        // An empty value loses nothing.
        if (!entry.value.isEmpty())
            dropped.append(value);
    }
    return dropped;
}

// The keys and values of entries of a map without a mark, as they read in UTF-8.
void readAsUtf8(QByteArrayView bytes, QList<DroppedValue> &entries)
{
    ProfileLineSplitter lines(bytes, ProfileEncoding::Gbk);
    ProfileLineDecoder utf8(ProfileEncoding::Utf8);
    QByteArrayView line;
    QStringView end;
    QString text;
    int number = 0;
    for (auto entry = entries.begin(); entry != entries.end() && lines.next(line, end);) {
        if (++number != entry->line)
            continue;
        utf8.decodeInto(line, text);
        if (const ProfileLine parsed = parseProfileLine(text); parsed.kind == ProfileLine::Entry) {
            entry->key = parsed.name.toString();
            entry->value = parsed.value.toString();
        }
        ++entry;
    }
}

} // namespace

MapCheck checkLinkMap(QByteArrayView bytes, const QList<CatalogueNode> &catalogue,
                      const QString &mapDir)
{
    MapCheck check;
    const ProfileListing listing = listProfile(bytes);
    check.encoding = listing.encoding;
    if (savedAsUnmarkedUtf8(bytes, listing.encoding))
        check.findings.append({MapProblem::UnmarkedUtf8, 0, {}, {}, 0});

    // Findings tied to a line are gathered apart, so they can be sorted by line and placed after
    // those of the captions.
    QList<MapFinding> byLine;
    int firstSection = -1;
    for (int i = 0; i < listing.sections.size(); ++i) {
        if (!sameProfileName(listing.sections[i].name, mapSection))
            continue;
        if (firstSection < 0)
            firstSection = i;
        else
            byLine.append({MapProblem::SecondSection,
                           listing.sections[i].line,
                           listing.sections[i].name,
                           {},
                           listing.sections[firstSection].line});
    }

    // The entries of the one section the program reads, the first of each key, by the key's
    // case-folded form: names match without regard to case.
    QHash<QString, const ProfileListing::Entry *> read;
    for (const ProfileListing::Entry &entry : listing.entries) {
        // A section index of -1 marks an entry that came before any section header.
        if (entry.section < 0) {
            byLine.append({MapProblem::OutsideSection, entry.line, entry.key, {}, 0});
            continue;
        }
        // Entries of other sections get no finding, and those of a repeated [kc] are covered by
        // the SecondSection finding on its header.
        if (entry.section != firstSection)
            continue;
        const QString folded = entry.key.toCaseFolded();
        if (const auto *earlier = read.value(folded)) {
            byLine.append({MapProblem::DuplicateKey, entry.line, entry.key, {}, earlier->line});
            continue;
        }
        read.insert(folded, &entry);
        const auto node = std::find_if(catalogue.begin(), catalogue.end(), [&](const auto &n) {
            return sameProfileName(n.caption, entry.key);
        });
        if (node == catalogue.end())
            byLine.append({MapProblem::UnknownKey, entry.line, entry.key,
                           nearestCaption(entry.key, catalogue), 0});
        else if (decideTreeClick(node->caption).outcome != Outcome::LookUp)
            byLine.append({MapProblem::BuiltInEntry, entry.line, node->caption, {}, 0});
    }
    for (const ProfileListing::Undecodable &bad : listing.undecodable)
        byLine.append(
            {MapProblem::Undecodable, bad.line, {}, encodingName(listing.encoding), bad.count});
    // Being stable, the sort keeps findings of one line in the order they were added: sections,
    // then entries, then undecodable bytes.
    std::stable_sort(byLine.begin(), byLine.end(),
                     [](const MapFinding &a, const MapFinding &b) { return a.line < b.line; });

    if (firstSection < 0)
        check.findings.append({MapProblem::NoSection, 0, mapSection, {}, 0});
    for (const CatalogueNode &node : catalogue) {
        CaptionCheck row;
        row.node = node;
        row.action = decideTreeClick(node.caption);
        // The caption is folded just as the keys were when inserted; without that, a key differing
        // only in case would seem to be missing.
        const auto *entry = read.value(node.caption.toCaseFolded());
        row.line = entry ? entry->line : 0;
        if (row.action.outcome == Outcome::LookUp) {
            // The program's own lookup, not the listing, says what a click opens.
            row.target = readProfileFile(bytes, mapSection, node.caption);
            // Records each problem both in the row, for its verdict, and in the findings, for the
            // list, so the two cannot disagree.
            const auto add = [&](MapProblem problem, const QString &detail, qsizetype number) {
                row.problems.append(problem);
                check.findings.append({problem, row.line, node.caption, detail, number});
            };
            if (row.target.isEmpty()) {
                // The target is empty in both cases; a line number shows that the entry exists and
                // merely has no value.
                add(row.line ? MapProblem::EmptyEntry : MapProblem::NoEntry, {}, 0);
            } else {
                row.url = links::externalUrlFor(row.target, mapDir);
                // For a local file the detail is the resolved path, so a relative target shows
                // where it was looked for.
                if (const auto problem = targetProblem(row.url))
                    add(*problem, row.url.isLocalFile() ? row.url.toLocalFile() : row.target, 0);
                // Tested whether or not the address had a fault. A value of 2047 characters passes
                // and one of 2048 is reported.
                if (row.target.size() > oldReaderValueLimit)
                    add(MapProblem::LongValue, {}, row.target.size());
            }
        }
        check.captions.append(row);
    }
    check.findings += byLine;
    return check;
}

namespace {

// What the checker and the template say alike about a key that the program will not use.
QString unknownKeyText(const QString &key, const QString &meant)
{
    QString text = u"“%1”不是目录中的条目名称"_s.arg(key);
    if (!meant.isEmpty())
        text += u"，是否应为“%1”？"_s.arg(meant);
    return text;
}

QString builtInEntryText(const QString &key)
{
    return u"“%1”是内置条目，链接表中的条目会被忽略"_s.arg(key);
}

QString duplicateKeyText(const QString &key, qsizetype usedLine)
{
    return u"“%1”重复出现，生效的是第 %2 行的条目"_s.arg(key, QString::number(usedLine));
}

} // namespace

QString describe(const MapFinding &f)
{
    QString text;
    switch (f.problem) {
    case MapProblem::NoSection:
        text = u"没有 [kc] 节：所有条目都找不到地址"_s;
        break;
    case MapProblem::SecondSection:
        text = u"又一个 [%1] 节，不会被读取（只读第 %2 行的那一节）"_s.arg(
            f.name, QString::number(f.number));
        break;
    case MapProblem::OutsideSection:
        text = u"“%1”写在所有节之前，不会被读取"_s.arg(f.name);
        break;
    case MapProblem::NoEntry:
        text = u"“%1”没有条目，点击它没有反应"_s.arg(f.name);
        break;
    case MapProblem::EmptyEntry:
        text = u"“%1”的条目为空，点击它没有反应"_s.arg(f.name);
        break;
    case MapProblem::UnknownKey:
        text = unknownKeyText(f.name, f.detail);
        break;
    case MapProblem::DuplicateKey:
        text = duplicateKeyText(f.name, f.number);
        break;
    case MapProblem::BuiltInEntry:
        text = builtInEntryText(f.name);
        break;
    case MapProblem::BadAddress:
        text = u"“%1”的网址无法解析：%2"_s.arg(f.name, f.detail);
        break;
    case MapProblem::MissingFile:
        text = u"“%1”指向的本地文件不存在：%2"_s.arg(f.name, f.detail);
        break;
    case MapProblem::NotATarget:
        text = u"“%1”的目标既不是网址也不是本地文件：%2"_s.arg(f.name, f.detail);
        break;
    case MapProblem::LongValue:
        text = u"“%1”的值有 %2 个字符，超过 2047 个，旧版读取程序会将其截断"_s.arg(
            f.name, QString::number(f.number));
        break;
    case MapProblem::Undecodable:
        text = u"有 %1 处字节无法按 %2 解码"_s.arg(QString::number(f.number), f.detail);
        break;
    case MapProblem::UnmarkedUtf8:
        text = u"文件存成了不带字节顺序标记（BOM）的 UTF-8，程序按 GBK 读取，其中的中文都会读错："
               u"请另存为 GBK，或带字节顺序标记的 UTF-8"_s;
        break;
    }
    if (f.line > 0)
        return u"第 %1 行：%2"_s.arg(QString::number(f.line), text);
    return text;
}

QString formatCheck(const MapCheck &check, const QString &path, bool quiet, bool colour)
{
    QString out;
    // A map saved as UTF-8 without a mark turns every Chinese key into others: the cause
    // goes first and last, so that the garbled keys between cannot hide it.
    const auto unmarked =
        std::find_if(check.findings.begin(), check.findings.end(),
                     [](const MapFinding &f) { return f.problem == MapProblem::UnmarkedUtf8; });
    if (!quiet) {
        out += u"链接表 %1，编码 %2"_s.arg(path, encodingName(check.encoding));
        if (unmarked != check.findings.end())
            out += u"：注意，"_s + describe(*unmarked) + u"（改法见最后一行）"_s;
        out += u"\n\n"_s;
        const QString heads[] = {u"目录条目"_s, u"结果"_s, u"点击后"_s};
        QStringList captions;
        QStringList verdicts;
        int captionWidth = displayWidth(heads[0]);
        int verdictWidth = displayWidth(heads[1]);
        for (const CaptionCheck &row : check.captions) {
            captions.append(QString(2 * row.node.depth, u' ') + row.node.caption);
            verdicts.append(verdictOf(row));
            captionWidth = std::max(captionWidth, displayWidth(captions.last()));
            verdictWidth = std::max(verdictWidth, displayWidth(verdicts.last()));
        }
        out += padded(heads[0], captionWidth + 2) + padded(heads[1], verdictWidth + 2) + heads[2] +
               u'\n';
        for (qsizetype i = 0; i < check.captions.size(); ++i) {
            const CaptionCheck &row = check.captions[i];
            const char *code = row.action.outcome != Outcome::LookUp ? "36"
                               : row.problems.isEmpty()              ? "32"
                                                                     : "31";
            out += padded(captions[i], captionWidth + 2) +
                   coloured(padded(verdicts[i], verdictWidth + 2), code, colour) +
                   shownTarget(row) + u'\n';
        }
        out += u'\n';
    }
    if (!check.findings.isEmpty()) {
        if (!quiet)
            out += u"问题：\n"_s;
        for (const MapFinding &finding : check.findings)
            out += coloured(describe(finding), "31", colour) + u'\n';
    }
    if (!quiet) {
        const auto served =
            std::count_if(check.captions.begin(), check.captions.end(),
                          [](const auto &r) { return r.action.outcome == Outcome::LookUp; });
        out += u"\n共 %1 个目录条目，其中 %2 个由链接表决定；"_s.arg(
            QString::number(check.captions.size()), QString::number(served));
        out += check.clean() ? u"没有发现问题。\n"_s
                             : u"发现 %1 个问题。\n"_s.arg(check.findings.size());
    }
    if (unmarked != check.findings.end())
        out += coloured(unmarkedUtf8Remedy(path), "31", colour) + u'\n';
    return out;
}

int displayWidth(QStringView text)
{
    int width = 0;
    // Goes by code points, so a character stored as a surrogate pair is measured once. "kc表" gives
    // 1 + 1 + 2 = 4.
    for (const char32_t c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ||
            category == QChar::Other_Format)
            continue;
        // The full-width forms stop at U+FF60, because the half-width katakana that follow take a
        // single column.
        const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
                          (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
                          (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
                          (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                          (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                          (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
                          (c >= 0x20000 && c <= 0x3FFFD);
        width += wide ? 2 : 1;
    }
    return width;
}

LinkMapTemplate linkMapTemplate(const QList<CatalogueNode> &catalogue, QByteArrayView from)
{
    LinkMapTemplate made;
    bool ok = true;
    made.bytes += encodeGbk(u"; 目录树条目所对应的地址：键为条目名称，值为点击后打开的地址。\r\n"
                            u"; 等号后填写网址，或相对于程序所在文件夹的本地文件路径。\r\n"
                            u"[kc]\r\n"_s,
                            &ok);
    for (const CatalogueNode &node : catalogue) {
        if (decideTreeClick(node.caption).outcome != Outcome::LookUp)
            continue;
        // A blank line before each group, as the tree shows them.
        if (node.depth == 0 && node.hasChildren)
            made.bytes += "\r\n";
        const QString value =
            from.isEmpty() ? QString() : readProfileFile(from, mapSection, node.caption);
        // What GBK cannot hold shows below as a value that does not read back.
        made.bytes += encodeGbk(node.caption, &ok);
        made.bytes += '=';
        made.bytes += encodeGbk(writtenValue(value), &ok);
        made.bytes += "\r\n";
    }
    if (from.isEmpty())
        return made;
    made.dropped = droppedValues(catalogue, from, made.bytes);
    made.unmarkedUtf8 = savedAsUnmarkedUtf8(from, profileEncoding(from));
    if (made.unmarkedUtf8)
        readAsUtf8(from, made.dropped);
    return made;
}

QString describe(const DroppedValue &dropped, bool withReason)
{
    const QString text = u"第 %1 行的值会丢掉：%2=%3"_s.arg(QString::number(dropped.line),
                                                            dropped.key, dropped.value);
    if (!withReason)
        return text;
    QString reason;
    switch (dropped.reason) {
    case DropReason::UnknownKey:
        reason = unknownKeyText(dropped.key, dropped.detail);
        break;
    case DropReason::BuiltInEntry:
        reason = builtInEntryText(dropped.key);
        break;
    case DropReason::DuplicateKey:
        reason = duplicateKeyText(dropped.key, dropped.number);
        break;
    case DropReason::OtherSection:
        reason = u"不在程序读取的 [kc] 节中"_s;
        break;
    case DropReason::Undecodable:
        reason = u"值中有无法解码的字节"_s;
        break;
    case DropReason::Unencodable:
        reason = u"值中有 GBK 无法表示的字符"_s;
        break;
    }
    return text + u"（"_s + reason + u"）"_s;
}

QString unmarkedUtf8Remedy(const QString &path)
{
    const QString file = shellQuoted(path);
    const QString converted = shellQuoted(path + u".gbk"_s);
    return u"%1 存成了不带字节顺序标记（BOM）的 UTF-8，程序读不对其中的中文。改成 GBK："
           u"iconv -f UTF-8 -t GBK %2 > %3 && mv %3 %2；或在中文 Windows 的记事本中"
           u"“另存为”，编码选“ANSI”"_s.arg(path, file, converted);
}

} // namespace nav
