#pragma once

// Creates the application object. Without a usable display Qt ends the
// process with an abort (and a stack dump from the crash handlers); here it
// ends instead with one line that says what to do, and exit status 1.

#include <QApplication>
#include <QString>

#include <memory>

namespace DisplayCheck {

// "cannot open the display ":0"; use --headless" and the like.
QString messageForMissingDisplay();
std::unique_ptr<QApplication> createApplication(int& argc, char** argv, const QString& programName);

} // namespace DisplayCheck
