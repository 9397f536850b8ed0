#pragma once

#include <QString>

namespace nav {

// What a click on a tree node comes to.
enum class Outcome {
    ShowPage,    // show a content page in the window
    OpenAddress, // open one of the product's own addresses in the browser
    Close,       // close the main window
    LookUp,      // open what the link map holds for the caption, if anything
};

// The product's own addresses a click can open.
enum class Address { HomePage, ForumBoard, TextbookOrder, Consultation };

struct Action
{
    Outcome outcome = Outcome::LookUp;
    QString page;                        // for ShowPage
    Address address = Address::HomePage; // for OpenAddress
};

// The decision for the node caption a click finds selected. A few captions have an action
// of their own; every other one goes to the link map. Captions are compared whole and
// exactly (letter case counts, nothing is trimmed), and the built-in ones are decided
// before the link map is ever read.
Action decideTreeClick(const QString &caption);

} // namespace nav
