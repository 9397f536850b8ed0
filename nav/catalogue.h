#pragma once

#include <QList>
#include <QString>

class QIODevice;

namespace nav {

// One node of the navigation tree as the form lays it down.
struct CatalogueNode
{
    QString caption;
    int depth = 0; // 0 for a top-level node
    bool hasChildren = false;
};

// The nodes of the tree `TreeView1` in the window's form, in tree order (each node before
// its children). The form is where the program's own tree comes from, so reading it here
// keeps every tool's idea of the catalogue the same as the window's. Empty, with `error`
// set, when the form cannot be read or holds no such tree.
QList<CatalogueNode> readCatalogue(QIODevice &form, QString *error = nullptr);

} // namespace nav
