#include "catalogue.h"

#include <QIODevice>
#include <QXmlStreamReader>

using namespace Qt::Literals::StringLiterals;

namespace nav {

namespace {

// Reads one <item> and the items inside it, the reader standing on its start tag.
void readItem(QXmlStreamReader &xml, int depth, QList<CatalogueNode> &nodes)
{
    const qsizetype self = nodes.size();
    nodes.append({QString(), depth, false});
    while (xml.readNextStartElement()) {
        if (xml.name() == u"item") {
            nodes[self].hasChildren = true;
            readItem(xml, depth + 1, nodes);
        } else if (xml.name() == u"property" &&
                   xml.attributes().value(QLatin1StringView("name")) == u"text") {
            // <property name="text"><string>caption</string></property>
            while (xml.readNextStartElement()) {
                if (xml.name() == u"string")
                    nodes[self].caption = xml.readElementText();
                else
                    xml.skipCurrentElement();
            }
        } else {
            xml.skipCurrentElement();
        }
    }
}

} // namespace

QList<CatalogueNode> readCatalogue(QIODevice &form, QString *error)
{
    QXmlStreamReader xml(&form);
    QList<CatalogueNode> nodes;
    bool found = false;
    while (!xml.atEnd() && !found) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"widget" &&
            xml.attributes().value(QLatin1StringView("name")) == u"TreeView1") {
            found = true;
            while (xml.readNextStartElement()) {
                if (xml.name() == u"item")
                    readItem(xml, 0, nodes);
                else
                    xml.skipCurrentElement();
            }
        }
    }
    QString problem;
    if (xml.hasError())
        problem = xml.errorString();
    else if (!found)
        problem = u"the form holds no tree TreeView1"_s;
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return {};
    }
    return nodes;
}

} // namespace nav
