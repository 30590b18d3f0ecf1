#pragma once
// How the window draws the page. Qt WebEngine hands its frames to Qt Quick, which draws with
// OpenGL; where OpenGL is only emulated in software (a virtual machine, a remote desktop, a
// virtual X display) or missing, that path shows an empty dark field. There Qt Quick's own
// software renderer is chosen, which draws into the window as ordinary pixels.

#include <QString>

// The OpenGL renderer's name ("llvmpipe (LLVM 15.0.6, 256 bits)"), or "" when no context can
// be made. Needs a QGuiApplication.
QString openGlRenderer();

// Whether a renderer of that name draws in software.
bool drawsInSoftware(const QString& renderer);

// Chooses Qt Quick's software renderer when drawsInSoftware(openGlRenderer()); call after the
// application is made and before the first window. Returns whether it did.
bool chooseRendering();
