#pragma once

#include <QString>

namespace ui {

// Started where it cannot run, the web engine ends the whole program. So the page view asks
// first, and where the engine would not run, the window shows a notice in its place and
// works on without it. Qt Core alone: the check needs nothing of the engine itself.
struct EngineProblem
{
    // What keeps the engine from starting, in a few words for the error output; empty when
    // nothing does.
    QString cause;
    // What the page area says instead, in the words of the user.
    QString notice;

    bool isEmpty() const { return cause.isEmpty(); }
};

// What the page area says when a part of the program that the page view needs is missing or
// broken (the engine's helper or resources, the page view module): reinstall it.
QString reinstallNotice();

// Whether the course pages are there: the folder "data" where the program looks for it (see
// app::dataDir). A copy of the program without it would show the engine's English error page
// for every page.
EngineProblem pagesProblem();

// Checks what the engine needs before it is first started and, where a need can be met
// another way, sets the engine up for that.
EngineProblem prepareEngine();

// Whether the user has turned the engine's sandbox off for this start
// (QTWEBENGINE_DISABLE_SANDBOX set, or the sandbox's switch in QTWEBENGINE_CHROMIUM_FLAGS).
// The program never does so itself.
bool engineSandboxOff();

} // namespace ui
