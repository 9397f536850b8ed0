#pragma once

#include <span>

namespace app {

// Whoever sets one of Qt's own rendering switches chooses how the page view draws
// (QT_QUICK_BACKEND, QSG_RHI_BACKEND, on X11 QT_XCB_GL_INTEGRATION, on Wayland
// QT_WAYLAND_CLIENT_BUFFER_INTEGRATION or a platform named after its integration); without
// one the program draws its pages in software. Read from the environment, which the program
// gives back as it found it once Qt has read its own switches.
bool userChoseRendering();

// Whether the page view draws through the GPU rather than in software: the user chose a
// switch, and not Qt Quick's software backend by name.
bool pageDrawsThroughGpu();

// The switches by which the platform plugins give windows OpenGL: X11's GL integration and
// the client buffer integration of Wayland's. Empty where the platform has none of them.
std::span<const char *const> glIntegrationSwitches();

// Chooses how the program draws before the application object is made, so before the platform
// plugin loads: without a switch of the user's, the windows get no GL integration and Qt's lines
// about the missing GL go into a category of their own ("lumora.rendering", off by default).
// The engine's description of its set-up is left out of standard error too, unless the user's
// logging rules ask for it.
void prepareRendering();

// The switches are environment variables, and the user's browser and the programs that open
// documents inherit the environment. The platform plugin reads its switch once, on the first
// question about OpenGL: once the application object exists, this asks that question and
// takes the variables the program set back out.
void forgetGlIntegrationSwitches();

} // namespace app
