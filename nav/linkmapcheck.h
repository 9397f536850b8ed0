#pragma once

#include "actions.h"
#include "catalogue.h"
#include "profilereader.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// What publishers need to know about a link map before they ship it: each caption of the
// tree with what a click on it will do, and everything in the file that is wrong or has no
// effect. Everything is read by the program's own reader, so what is reported here is what
// a click does.

namespace nav {

enum class MapProblem {
    NoSection,      // no [kc] section: no caption finds its entry
    SecondSection,  // a later [kc] section, which is never read
    OutsideSection, // an entry before the first section, which is never read
    NoEntry,        // a caption that goes to the map has no entry
    EmptyEntry,     // ... or an empty one
    UnknownKey,     // a key that names no caption of the tree
    DuplicateKey,   // a key met again: the first one wins
    BuiltInEntry,   // an entry for a caption with an action of its own: ignored
    BadAddress,     // a web address that does not parse
    MissingFile,    // a local file that is not there
    NotATarget,     // neither a web address nor a local file
    LongValue,      // more than 2047 characters, which older readers cut
    Undecodable,    // bytes that did not decode
    UnmarkedUtf8,   // valid UTF-8 with non-ASCII text but no byte-order mark, read as GBK
};

struct MapFinding
{
    MapProblem problem;
    int line = 0;         // in the file, counted from 1; 0 where no line is to blame
    QString name;         // the caption, or the key as written
    QString detail;       // the nearest caption, the target, or the file's encoding
    qsizetype number = 0; // the line that wins, the value's length or the damaged sequences
};

struct CaptionCheck
{
    CatalogueNode node;
    Action action;  // what the click table says
    QString target; // what the map gives, as the program reads it
    QUrl url;       // what a click then opens
    int line = 0;   // of the entry that gives the target
    QList<MapProblem> problems;
};

struct MapCheck
{
    ProfileEncoding encoding = ProfileEncoding::Gbk;
    QList<CaptionCheck> captions; // in tree order
    // Every problem: first what is wrong with the whole file, then the captions' in tree
    // order, then by line.
    QList<MapFinding> findings;
    bool clean() const { return findings.isEmpty(); }
};

// Checks a link map's bytes against the tree. A relative path in a target is taken from
// `mapDir` (ending with a separator), the folder the map sits in beside the program.
MapCheck checkLinkMap(QByteArrayView bytes, const QList<CatalogueNode> &catalogue,
                      const QString &mapDir);

// The longest value that older readers of the format return whole.
constexpr qsizetype oldReaderValueLimit = 2047;

// The check as a person reads it: one line per caption with aligned columns, then the
// problems. `quiet` leaves only the problems; `colour` marks verdicts for a terminal.
QString formatCheck(const MapCheck &check, const QString &path, bool quiet, bool colour);

// One line per problem, as `formatCheck` lists them.
QString describe(const MapFinding &finding);

// The columns a text takes in a terminal: East Asian wide and full-width characters take
// two, combining marks none, everything else one.
int displayWidth(QStringView text);

// Why a value of the map a template is made from would not be in the template.
enum class DropReason {
    UnknownKey,   // its key names no caption of the tree
    BuiltInEntry, // its caption has an action of its own
    DuplicateKey, // a caption's later entry, which the program never reads
    OtherSection, // before the first section, in another one, or in a later [kc]
    Undecodable,  // it holds bytes that did not decode
    Unencodable,  // it holds characters GBK cannot hold
};

struct DroppedValue
{
    DropReason reason;
    int line = 0; // in the map, counted from 1
    QString key;
    QString value;
    QString detail;       // for an unknown key, the caption it was probably meant to be
    qsizetype number = 0; // for a later entry, the line of the one that is read
};

struct LinkMapTemplate
{
    QByteArray bytes;
    // Every value of `from` the bytes do not give back as the program reads them, by line.
    QList<DroppedValue> dropped;
    // `from` is UTF-8 without a byte-order mark; its dropped keys and values are given as
    // they read in UTF-8, which is what its author wrote.
    bool unmarkedUtf8 = false;
};

// A complete map for the tree: every caption that goes to the map, in tree order, with its
// value from `from` where that map gives one (read by the program's reader), otherwise
// empty. GBK with CRLF line ends, as the program's own map is shipped. A map made from one
// that is already laid out this way has the same bytes.
LinkMapTemplate linkMapTemplate(const QList<CatalogueNode> &catalogue, QByteArrayView from);

// "Line n: key=value", and why it would be lost unless `withReason` is false.
QString describe(const DroppedValue &dropped, bool withReason = true);

// The last word on a map saved as UTF-8 without a mark: what is wrong, and the commands
// that turn the file at `path` into GBK.
QString unmarkedUtf8Remedy(const QString &path);

} // namespace nav
